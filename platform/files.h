// Files the program removes: the mail item files once they have been read;
// a file read from start to end in blocks (a mail item file); and a file kept
// open to be written at chosen places: the seen-message file while a scan
// appends to it.
#pragma once

#include <cstddef>
#include <cstdint>

namespace pelvar {

// Gives true when the file was deleted.
bool DeleteFileAt(const char* path);

// An existing file opened for reading, closed with the object. ReadSome makes
// one system call: a block that comes back short is all there is for now, so
// a reader that has found what it wants needs no second call to learn that
// the file has ended. Shared for reading and writing, as the C library opens
// a file.
class SequentialReadFile {
public:
    SequentialReadFile() = default;
    ~SequentialReadFile() { Close(); }
    SequentialReadFile(const SequentialReadFile&) = delete;
    SequentialReadFile& operator=(const SequentialReadFile&) = delete;

    bool Open(const char* path);
    bool IsOpen() const { return handle_ != kNone; }
    // Up to size bytes into buffer; 0 at the end of the file or on an error.
    std::size_t ReadSome(void* buffer, std::size_t size);
    void Close();

private:
    static constexpr std::intptr_t kNone = -1;
    std::intptr_t handle_ = kNone;  // file descriptor, or HANDLE
};

// An existing file opened for writing in place, closed with the object. On
// Windows it is shared for reading, writing and deleting, so another copy of
// the program can still replace it.
class PlacedWriteFile {
public:
    PlacedWriteFile() = default;
    ~PlacedWriteFile() { Close(); }
    PlacedWriteFile(const PlacedWriteFile&) = delete;
    PlacedWriteFile& operator=(const PlacedWriteFile&) = delete;

    // False when the file does not exist or cannot be written.
    bool Open(const char* path);
    bool IsOpen() const { return handle_ != kNone; }
    // The file's size in bytes, -1 when unknown.
    std::int64_t Size() const;
    // Writes all size bytes at the offset; false when they did not all go.
    bool WriteAt(std::int64_t offset, const void* data, std::size_t size);
    void Close();

private:
    static constexpr std::intptr_t kNone = -1;
    std::intptr_t handle_ = kNone;  // file descriptor, or HANDLE
};

}  // namespace pelvar
