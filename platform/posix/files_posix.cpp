/*
 * Deletes files and wraps raw descriptors for two uses, reading front to back and writing at given
 * offsets. Each object keeps its descriptor in handle_, with kNone when closed. Open closes what
 * was held before it tries the new path, so a failed Open leaves the object closed.
 */
#include "platform/files.h"

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace pelvar {

bool DeleteFileAt(const char* path) { return path && unlink(path) == 0; }

bool SequentialReadFile::Open(const char* path) {
    Close();
    if (path == nullptr) return false;
    const int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    handle_ = fd;
    return true;
}

std::size_t SequentialReadFile::ReadSome(void* buffer, std::size_t size) {
    if (!IsOpen()) return 0;
    for (;;) {
        const ssize_t n = read(static_cast<int>(handle_), buffer, size);
        if (n < 0 && errno == EINTR) continue;
        // End of file and a read error both give 0.
        return n > 0 ? static_cast<std::size_t>(n) : 0;
    }
}

void SequentialReadFile::Close() {
    if (!IsOpen()) return;
    close(static_cast<int>(handle_));
    handle_ = kNone;
}

bool PlacedWriteFile::Open(const char* path) {
    Close();
    if (path == nullptr) return false;
    // Without O_CREAT or O_TRUNC the file must already exist, and its contents are kept.
    const int fd = open(path, O_WRONLY | O_CLOEXEC);
    if (fd < 0) return false;
    handle_ = fd;
    return true;
}

std::int64_t PlacedWriteFile::Size() const {
    struct stat st;
    if (!IsOpen() || fstat(static_cast<int>(handle_), &st) != 0) return -1;
    return static_cast<std::int64_t>(st.st_size);
}

bool PlacedWriteFile::WriteAt(std::int64_t offset, const void* data, std::size_t size) {
    if (!IsOpen() || offset < 0) return false;
    const char* bytes = static_cast<const char*>(data);
    while (size > 0) {
        // pwrite may take only a part. With 10 bytes for offset 100 and 4 written, the next round
        // writes 6 at 104.
        const ssize_t n = pwrite(static_cast<int>(handle_), bytes, size, static_cast<off_t>(offset));
        if (n < 0 && errno == EINTR) continue;
        // 0 counts as failure too, or the loop could spin without progress.
        if (n <= 0) return false;
        bytes += n;
        size -= static_cast<std::size_t>(n);
        offset += n;
    }
    return true;
}

void PlacedWriteFile::Close() {
    if (!IsOpen()) return;
    close(static_cast<int>(handle_));
    handle_ = kNone;
}

}  // namespace pelvar
