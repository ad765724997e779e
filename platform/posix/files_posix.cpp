/*
 * Reads, rewrites, creates and deletes files through bare descriptors, giving failure as false, -1
 * or 0 bytes. The writing classes and the delete ask Refused before the system call, so an
 * injected fault looks like the system's own, errno included. Each class holds one descriptor in
 * handle_, and opening or creating closes the former one first. NewFile also notes in diskFull_
 * whether its latest failure was for want of space, which Failed reads from errno, so nothing may
 * change errno in between.
 */
#include "platform/files.h"

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace pelvar {
namespace {

// An injected fault as the system would give it: false, with errno set.
bool Refused(FileOperation operation, const char* path) {
    switch (InjectedFileFault(operation, path)) {
    case FileFault::None: return false;
    case FileFault::IoError: errno = EIO; return true;
    case FileFault::DiskFull: errno = ENOSPC; return true;
    case FileFault::SharingViolation: errno = EBUSY; return true;
    }
    return false;
}

// Writes all size bytes or fails, going on after a short write: of 10 bytes with 4 taken, the next
// call gets the other 6, at offset + 4 when placed. Otherwise the descriptor's own position counts
// and offset is ignored.
bool WriteAllAt(int fd, const char* bytes, std::size_t size, off_t offset, bool placed) {
    while (size > 0) {
        const ssize_t n = placed ? pwrite(fd, bytes, size, offset) : write(fd, bytes, size);
        // A signal before anything was written is no failure; the same bytes are tried again.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) {
            // A write that takes nothing sets no errno, so one is set here, or Failed would read a
            // stale value.
            errno = ENOSPC;
            return false;
        }
        bytes += n;
        size -= static_cast<std::size_t>(n);
        offset += n;
    }
    return true;
}

}  // namespace

bool DeleteFileAt(const char* path) { return path && !Refused(FileOperation::Remove, path) && unlink(path) == 0; }

bool SequentialReadFile::Open(const char* path) {
    Close();
    if (path == nullptr) return false;
    const int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    handle_ = fd;
    return true;
}

bool SequentialReadFile::OpenOwn(const char* path) {
    Close();
    refused_ = false;
    if (path == nullptr) return false;
    // Not blocking, so a pipe put in its place can't hold the check up.
    const int fd = open(path, O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) {
        // O_NOFOLLOW fails on a link with ELOOP: something is there but is not taken, unlike a
        // missing file, which leaves refused_ false.
        refused_ = errno == ELOOP;
        return false;
    }
    struct stat st;
    // Asked of the open descriptor, not of the path, so what is checked is what will be read.
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != geteuid()) {
        close(fd);
        refused_ = true;
        return false;
    }
    handle_ = fd;
    return true;
}

std::int64_t SequentialReadFile::Size() const {
    struct stat st;
    if (!IsOpen() || fstat(static_cast<int>(handle_), &st) != 0) return -1;
    return static_cast<std::int64_t>(st.st_size);
}

// Gives 0 both at the end of the file and on an error; a short read is no sign of either.
std::size_t SequentialReadFile::ReadSome(void* buffer, std::size_t size) {
    if (!IsOpen()) return 0;
    for (;;) {
        const ssize_t n = read(static_cast<int>(handle_), buffer, size);
        if (n < 0 && errno == EINTR) continue;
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
    if (path == nullptr || Refused(FileOperation::Open, path)) return false;
    const int fd = open(path, O_WRONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return false;
    handle_ = fd;
    path_ = path;
    return true;
}

std::int64_t PlacedWriteFile::Size() const {
    struct stat st;
    if (!IsOpen() || fstat(static_cast<int>(handle_), &st) != 0) return -1;
    return static_cast<std::int64_t>(st.st_size);
}

bool PlacedWriteFile::WriteAt(std::int64_t offset, const void* data, std::size_t size) {
    if (!IsOpen() || offset < 0 || Refused(FileOperation::Write, path_.c_str())) return false;
    return WriteAllAt(static_cast<int>(handle_), static_cast<const char*>(data), size, static_cast<off_t>(offset),
                      true);
}

bool PlacedWriteFile::Truncate(std::int64_t size) {
    if (!IsOpen() || size < 0 || Refused(FileOperation::Truncate, path_.c_str())) return false;
    return ftruncate(static_cast<int>(handle_), static_cast<off_t>(size)) == 0;
}

void PlacedWriteFile::Close() {
    if (!IsOpen()) return;
    close(static_cast<int>(handle_));
    handle_ = kNone;
}

// Gives false in every case, so that callers can return it directly.
bool NewFile::Failed() {
    diskFull_ = errno == ENOSPC;
#ifdef EDQUOT
    diskFull_ = diskFull_ || errno == EDQUOT;
#endif
    return false;
}

bool NewFile::Create(const char* path) {
    Close();
    diskFull_ = false;
    if (path == nullptr) return false;
    if (Refused(FileOperation::Create, path)) return Failed();
    // A file left under our name by an earlier run goes first; exclusive and
    // not following a link, the open then never reaches a file another user
    // put in its place.
    if (unlink(path) != 0 && errno != ENOENT) return Failed();
    const int fd = open(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return Failed();
    handle_ = fd;
    path_ = path;
    return true;
}

bool NewFile::Write(const void* data, std::size_t size) {
    if (!IsOpen()) return false;
    if (Refused(FileOperation::Write, path_.c_str()) ||
        !WriteAllAt(static_cast<int>(handle_), static_cast<const char*>(data), size, 0, false))
        return Failed();
    return true;
}

bool NewFile::Sync() {
    if (!IsOpen()) return false;
    if (Refused(FileOperation::Sync, path_.c_str()) || fsync(static_cast<int>(handle_)) != 0) return Failed();
    return true;
}

bool NewFile::Close() {
    if (!IsOpen()) return false;
    const int fd = static_cast<int>(handle_);
    // Forgotten before the close: even after a failed one the number may belong to another file,
    // so it must not be closed again.
    handle_ = kNone;
    // Some file systems report a failed write only here, so the file counts as written only once
    // this succeeds.
    if (close(fd) != 0) return Failed();
    return true;
}

}  // namespace pelvar
