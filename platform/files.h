// Files the program removes: the mail item files once they have been read;
// a file read from start to end in blocks (a mail item file); a file kept
// open to be written at chosen places: the seen-message file while a scan
// appends to it; and a new file written from its start: a mail item file,
// the seen file's replacement.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace pelvar {

// Tests fail chosen file operations through this hook; unset, it costs a
// test of one pointer per operation.
enum class FileOperation { Create, Open, Write, Sync, Truncate, Rename, Remove };
enum class FileFault {
    None,
    IoError,
    DiskFull,
    // Windows: another program (an antivirus scanner) holds the file.
    SharingViolation,
};
using FileFaultHook = FileFault (*)(FileOperation operation, const char* path, void* context);
void SetFileFaultHook(FileFaultHook hook, void* context);
// What the hook chooses for the operation; None when no hook is set.
FileFault InjectedFileFault(FileOperation operation, const char* path);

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
    // The same for a file the user keeps: natively a link in its place, a
    // file of another owner or anything but a plain file is not opened, and
    // refused() tells that it was there.
    bool OpenOwn(const char* path);
    bool refused() const { return refused_; }
    bool IsOpen() const { return handle_ != kNone; }
    // The file's size in bytes, -1 when unknown.
    std::int64_t Size() const;
    // Up to size bytes into buffer; 0 at the end of the file or on an error.
    std::size_t ReadSome(void* buffer, std::size_t size);
    void Close();

private:
    static constexpr std::intptr_t kNone = -1;
    std::intptr_t handle_ = kNone;  // file descriptor, or HANDLE
    bool refused_ = false;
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
    // Cuts the file to size bytes.
    bool Truncate(std::int64_t size);
    void Close();

private:
    static constexpr std::intptr_t kNone = -1;
    std::intptr_t handle_ = kNone;  // file descriptor, or HANDLE
    std::string path_;              // for the fault hook
};

// A new file written from its start, closed with the object. A file of that
// name is removed first (a link itself, never what it points to); the new
// one is made exclusively, for the user alone where the system knows owners.
class NewFile {
public:
    NewFile() = default;
    ~NewFile() { Close(); }
    NewFile(const NewFile&) = delete;
    NewFile& operator=(const NewFile&) = delete;

    bool Create(const char* path);
    bool IsOpen() const { return handle_ != kNone; }
    // Writes all size bytes after the ones before; false when they did not all go.
    bool Write(const void* data, std::size_t size);
    // Puts the file's bytes on disk.
    bool Sync();
    // False when the file was not open or the system reports a write lost.
    bool Close();
    // Whether the last failure was for want of room (disk or quota).
    bool diskFull() const { return diskFull_; }

private:
    bool Failed();

    static constexpr std::intptr_t kNone = -1;
    std::intptr_t handle_ = kNone;  // file descriptor, or HANDLE
    std::string path_;
    bool diskFull_ = false;
};

}  // namespace pelvar
