// A C library file that closes itself.
#pragma once

#include <cstdio>
#include <memory>

namespace pelvar {

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using UniqueFile = std::unique_ptr<std::FILE, FileCloser>;

// Closes the file and gives whether everything written to it reached the
// system; true when no file is held.
inline bool CloseChecked(UniqueFile& file) {
    if (!file) return true;
    std::FILE* f = file.release();
    const bool written = !std::ferror(f);
    return std::fclose(f) == 0 && written;
}

}  // namespace pelvar
