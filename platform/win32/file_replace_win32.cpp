#include "platform/file_replace.h"

#include <cstdio>
#include <io.h>

#include <windows.h>

#include "platform/files.h"

namespace pelvar {

bool SyncFileToDisk(std::FILE* file) {
    if (!file || std::fflush(file) != 0) return false;
    const intptr_t os = _get_osfhandle(_fileno(file));
    if (os == -1 || InjectedFileFault(FileOperation::Sync, "") != FileFault::None) return false;
    return FlushFileBuffers(reinterpret_cast<HANDLE>(os)) != 0;
}

bool MoveFileOver(const char* from, const char* to) {
    if (!from || !to) return false;
    switch (InjectedFileFault(FileOperation::Rename, from)) {
    case FileFault::None: break;
    case FileFault::DiskFull: SetLastError(ERROR_DISK_FULL); return false;
    case FileFault::IoError: SetLastError(ERROR_IO_DEVICE); return false;
    case FileFault::SharingViolation: SetLastError(ERROR_SHARING_VIOLATION); return false;
    }
    // rename() of the C library refuses to replace an existing file here.
    return MoveFileExA(from, to, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
}

}  // namespace pelvar
