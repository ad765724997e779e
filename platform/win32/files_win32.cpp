/*
 * Deletes files, reads them front to back and writes into existing ones at given offsets, through
 * Win32 handles. The two file classes keep the handle as an integer, with kNone for closed; Open
 * closes the earlier file first, so a failed Open leaves the object closed. The other methods test
 * IsOpen before using the handle.
 */
#include "platform/files.h"

#include <windows.h>

namespace pelvar {

bool DeleteFileAt(const char* path) { return DeleteFileA(path) != 0; }

namespace {

HANDLE AsHandle(std::intptr_t handle) { return reinterpret_cast<HANDLE>(handle); }

}  // namespace

bool SequentialReadFile::Open(const char* path) {
    Close();
    if (path == nullptr) return false;
    HANDLE file = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    handle_ = reinterpret_cast<std::intptr_t>(file);
    return true;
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
    if (path == nullptr) return false;
    // OPEN_EXISTING makes a missing file a failure and leaves the old contents in place.
    HANDLE file = CreateFileA(path, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    handle_ = reinterpret_cast<std::intptr_t>(file);
    return true;
}

std::int64_t PlacedWriteFile::Size() const {
    LARGE_INTEGER size;
    if (!IsOpen() || !GetFileSizeEx(AsHandle(handle_), &size)) return -1;
    return static_cast<std::int64_t>(size.QuadPart);
}

bool PlacedWriteFile::WriteAt(std::int64_t offset, const void* data, std::size_t size) {
    if (!IsOpen() || offset < 0) return false;
    // The file pointer moved, then a plain write: a write given its offset
    // in an OVERLAPPED also queues a completion, which under Wine is a call
    // to the wineserver per write.
    LARGE_INTEGER at;
    at.QuadPart = offset;
    if (!SetFilePointerEx(AsHandle(handle_), at, nullptr, FILE_BEGIN)) return false;
    const char* bytes = static_cast<const char*>(data);
    while (size > 0) {
        const DWORD step = size > 0x40000000u ? 0x40000000u : static_cast<DWORD>(size);
        DWORD written = 0;
        // WriteFile may take less than step, so the loop goes on from what was written; a write of
        // 0 bytes counts as a failure, or the loop would not end.
        if (!WriteFile(AsHandle(handle_), bytes, step, &written, nullptr) || written == 0) return false;
        bytes += written;
        size -= written;
    }
    return true;
}

void PlacedWriteFile::Close() {
    if (!IsOpen()) return;
    CloseHandle(AsHandle(handle_));
    handle_ = kNone;
}

}  // namespace pelvar
