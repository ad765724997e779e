// Replacing a file whole: write a new file beside it, put its bytes on disk,
// then move it over the old one, so that a crash leaves one or the other.
#pragma once

#include <cstdio>

namespace pelvar {

// Flushes the stream and asks the system to put the file's bytes on disk.
// Gives true on success.
bool SyncFileToDisk(std::FILE* file);

// Moves the file at from to to, replacing a file that is there, in one step.
// Gives true on success; on failure both files stay as they were.
bool MoveFileOver(const char* from, const char* to);

}  // namespace pelvar
