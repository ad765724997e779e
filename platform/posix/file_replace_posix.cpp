/*
 * Flushes a stdio stream to the disk and renames one file over another, either failing on an
 * injected fault.
 */
#include "platform/file_replace.h"

#include <cerrno>
#include <cstdio>

#include <unistd.h>

#include "platform/files.h"

namespace pelvar {

bool SyncFileToDisk(std::FILE* file) {
    // fflush comes first: fsync only reaches what has left stdio's own buffer.
    if (!file || std::fflush(file) != 0) return false;
    if (InjectedFileFault(FileOperation::Sync, "") != FileFault::None) return false;
    return fsync(fileno(file)) == 0;
}

bool MoveFileOver(const char* from, const char* to) {
    if (!from || !to) return false;
    if (InjectedFileFault(FileOperation::Rename, from) != FileFault::None) return false;
    return std::rename(from, to) == 0;
}

}  // namespace pelvar
