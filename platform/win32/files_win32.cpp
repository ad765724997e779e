#include "platform/files.h"

#include <windows.h>

namespace pelvar {

namespace {

HANDLE AsHandle(std::intptr_t handle) { return reinterpret_cast<HANDLE>(handle); }

// An injected fault as the system would give it: false, with the last error set.
bool Refused(FileOperation operation, const char* path) {
    switch (InjectedFileFault(operation, path)) {
    case FileFault::None: return false;
    case FileFault::IoError: SetLastError(ERROR_IO_DEVICE); return true;
    case FileFault::DiskFull: SetLastError(ERROR_DISK_FULL); return true;
    case FileFault::SharingViolation: SetLastError(ERROR_SHARING_VIOLATION); return true;
    }
    return false;
}

bool WriteAll(HANDLE file, const void* data, std::size_t size) {
    const char* bytes = static_cast<const char*>(data);
    while (size > 0) {
        const DWORD step = size > 0x40000000u ? 0x40000000u : static_cast<DWORD>(size);
        DWORD written = 0;
        if (!WriteFile(file, bytes, step, &written, nullptr)) return false;
        if (written == 0) {
            SetLastError(ERROR_DISK_FULL);
            return false;
        }
        bytes += written;
        size -= written;
    }
    return true;
}

}  // namespace

bool DeleteFileAt(const char* path) { return path && !Refused(FileOperation::Remove, path) && DeleteFileA(path) != 0; }

bool SequentialReadFile::Open(const char* path) {
    Close();
    if (path == nullptr) return false;
    HANDLE file = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    handle_ = reinterpret_cast<std::intptr_t>(file);
    return true;
}

bool SequentialReadFile::OpenOwn(const char* path) {
    refused_ = false;
    return Open(path);
}

std::int64_t SequentialReadFile::Size() const {
    LARGE_INTEGER size;
    if (!IsOpen() || !GetFileSizeEx(AsHandle(handle_), &size)) return -1;
    return static_cast<std::int64_t>(size.QuadPart);
}

// Gives 0 at the end of the file and also when the read fails or nothing is open; otherwise it may
// give less than size, so a caller reads on until 0.
std::size_t SequentialReadFile::ReadSome(void* buffer, std::size_t size) {
    if (!IsOpen()) return 0;
    const DWORD step = size > 0x40000000u ? 0x40000000u : static_cast<DWORD>(size);
    DWORD got = 0;
    if (!ReadFile(AsHandle(handle_), buffer, step, &got, nullptr)) return 0;
    return got;
}

void SequentialReadFile::Close() {
    if (!IsOpen()) return;
    CloseHandle(AsHandle(handle_));
    handle_ = kNone;
}

bool PlacedWriteFile::Open(const char* path) {
    Close();
    if (path == nullptr || Refused(FileOperation::Open, path)) return false;
    HANDLE file = CreateFileA(path, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    handle_ = reinterpret_cast<std::intptr_t>(file);
    path_ = path;
    return true;
}

std::int64_t PlacedWriteFile::Size() const {
    LARGE_INTEGER size;
    if (!IsOpen() || !GetFileSizeEx(AsHandle(handle_), &size)) return -1;
    return static_cast<std::int64_t>(size.QuadPart);
}

bool PlacedWriteFile::WriteAt(std::int64_t offset, const void* data, std::size_t size) {
    if (!IsOpen() || offset < 0 || Refused(FileOperation::Write, path_.c_str())) return false;
    // The file pointer moved, then a plain write: a write given its offset
    // in an OVERLAPPED also queues a completion, which under Wine is a call
    // to the wineserver per write.
    LARGE_INTEGER at;
    at.QuadPart = offset;
    if (!SetFilePointerEx(AsHandle(handle_), at, nullptr, FILE_BEGIN)) return false;
    return WriteAll(AsHandle(handle_), data, size);
}

bool PlacedWriteFile::Truncate(std::int64_t size) {
    if (!IsOpen() || size < 0 || Refused(FileOperation::Truncate, path_.c_str())) return false;
    LARGE_INTEGER at;
    at.QuadPart = size;
    return SetFilePointerEx(AsHandle(handle_), at, nullptr, FILE_BEGIN) && SetEndOfFile(AsHandle(handle_));
}

void PlacedWriteFile::Close() {
    if (!IsOpen()) return;
    CloseHandle(AsHandle(handle_));
    handle_ = kNone;
}

bool NewFile::Failed() {
    const DWORD error = GetLastError();
    diskFull_ = error == ERROR_DISK_FULL || error == ERROR_HANDLE_DISK_FULL;
    return false;
}

bool NewFile::Create(const char* path) {
    Close();
    diskFull_ = false;
    if (path == nullptr) return false;
    if (Refused(FileOperation::Create, path)) return Failed();
    // A file left under our name by an earlier run goes first; the new one is
    // then made, never opened.
    if (!DeleteFileA(path)) {
        const DWORD error = GetLastError();
        if (error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND) return Failed();
    }
    HANDLE file = CreateFileA(path, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return Failed();
    handle_ = reinterpret_cast<std::intptr_t>(file);
    path_ = path;
    return true;
}

bool NewFile::Write(const void* data, std::size_t size) {
    if (!IsOpen()) return false;
    if (Refused(FileOperation::Write, path_.c_str()) || !WriteAll(AsHandle(handle_), data, size)) return Failed();
    return true;
}

bool NewFile::Sync() {
    if (!IsOpen()) return false;
    if (Refused(FileOperation::Sync, path_.c_str()) || !FlushFileBuffers(AsHandle(handle_))) return Failed();
    return true;
}

bool NewFile::Close() {
    if (!IsOpen()) return false;
    HANDLE file = AsHandle(handle_);
    handle_ = kNone;
    if (!CloseHandle(file)) return Failed();
    return true;
}

}  // namespace pelvar
