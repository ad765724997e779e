/*
 * Measures this process on Linux: the heap from the allocator's own counters, the rest from
 * /proc/self. A /proc entry that cannot be opened leaves its figures at 0, so a zero may mean not
 * measured.
 */
#include <dirent.h>
#include <malloc.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "tests/reliability_support/process_usage.h"

#if defined(__SANITIZE_ADDRESS__)
#define PELVAR_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define PELVAR_ASAN 1
#endif
#endif
#ifdef PELVAR_ASAN
// The sanitizer's own count (sanitizer/allocator_interface.h, which GCC does
// not install).
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
#endif

namespace pelvar::test {

std::int64_t HeapInUse() {
#ifdef PELVAR_ASAN
    // The sanitizer's allocator serves every malloc; the C library's counters
    // see none of it.
    return static_cast<std::int64_t>(__sanitizer_get_current_allocated_bytes());
#else
    // uordblks leaves out the large blocks that malloc maps separately; hblkhd adds them.
    const struct mallinfo2 info = mallinfo2();
    return static_cast<std::int64_t>(info.uordblks + info.hblkhd);
#endif
}

namespace {

std::int64_t Resident() {
    std::FILE* statm = std::fopen("/proc/self/statm", "r");
    if (statm == nullptr) return 0;
    long size = 0, resident = 0;
    const int got = std::fscanf(statm, "%ld %ld", &size, &resident);
    std::fclose(statm);
    // The second field counts pages: 2500 pages of 4096 bytes are 10240000 bytes.
    return got == 2 ? static_cast<std::int64_t>(resident) * sysconf(_SC_PAGESIZE) : 0;
}

}  // namespace

ProcessUsage MeasureProcessUsage() {
    ProcessUsage usage;
    usage.heapBytes = HeapInUse();
    usage.residentBytes = Resident();
    usage.sockets = 0;
    DIR* fds = opendir("/proc/self/fd");
    if (fds == nullptr) return usage;
    const int own = dirfd(fds);
    while (const dirent* entry = readdir(fds)) {
        if (entry->d_name[0] == '.') continue;
        // Listing the directory opens a descriptor of its own, which would add one to each
        // measurement.
        if (std::atoi(entry->d_name) == own) continue;
        ++usage.handles;
        char target[128] = {};
        const std::string link = std::string("/proc/self/fd/") + entry->d_name;
        // readlink writes no terminating zero; the byte held back from it keeps target a string.
        if (readlink(link.c_str(), target, sizeof target - 1) > 0 && std::strncmp(target, "socket:", 7) == 0)
            ++usage.sockets;
    }
    closedir(fds);
    return usage;
}

}  // namespace pelvar::test
