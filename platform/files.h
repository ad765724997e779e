// Files the program removes: the mail item files once they have been read;
// and a file kept open to be written at chosen places: the seen-message file
// while a scan appends to it.
#pragma once

#include <cstddef>
#include <cstdint>

namespace pelvar {

// Gives true when the file was deleted.
bool DeleteFileAt(const char* path);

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
