/*
 * Flushes a stdio stream through to disk and renames one path over another, replacing an existing
 * file.
 */
#include "platform/file_replace.h"

#include <cstdio>

#include <unistd.h>

namespace pelvar {

bool SyncFileToDisk(std::FILE* file) {
    // fsync covers only what has left the stdio buffer, so fflush must come first.
    if (!file || std::fflush(file) != 0) return false;
    return fsync(fileno(file)) == 0;
}

bool MoveFileOver(const char* from, const char* to) { return from && to && std::rename(from, to) == 0; }

}  // namespace pelvar
