#include "platform/file_replace.h"

#include <cstdio>
#include <io.h>

#include <windows.h>

namespace pelvar {

bool SyncFileToDisk(std::FILE* file) {
    if (!file || std::fflush(file) != 0) return false;
    const intptr_t os = _get_osfhandle(_fileno(file));
    if (os == -1) return false;
    return FlushFileBuffers(reinterpret_cast<HANDLE>(os)) != 0;
}

bool MoveFileOver(const char* from, const char* to) {
    // rename() of the C library refuses to replace an existing file here.
    return from && to && MoveFileExA(from, to, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
}

}  // namespace pelvar
