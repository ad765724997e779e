#include <windows.h>
#include <psapi.h>

#include "tests/reliability_support/process_usage.h"

namespace pelvar::test {
namespace {

// Wine answers GetProcessHandleCount with 0: count the handle values that
// name an object instead (handles are small multiples of 4).
int ProbeHandles() {
    int count = 0;
    for (std::uintptr_t value = 4; value < (1u << 16); value += 4) {
        DWORD flags = 0;
        if (GetHandleInformation(reinterpret_cast<HANDLE>(value), &flags)) ++count;
    }
    return count;
}

BOOL CALLBACK CountWindow(HWND window, LPARAM counter) {
    ++*reinterpret_cast<int*>(counter);
    EnumChildWindows(window, CountWindow, counter);
    return TRUE;
}

// Wine answers GetGuiResources with 0: the USER objects the program makes
// are its windows, so count this thread's, children included.
int CountThreadWindows() {
    int count = 0;
    EnumThreadWindows(GetCurrentThreadId(), CountWindow, reinterpret_cast<LPARAM>(&count));
    return count;
}

bool Counters(PROCESS_MEMORY_COUNTERS_EX& memory) {
    memory = {};
    memory.cb = sizeof memory;
    return GetProcessMemoryInfo(GetCurrentProcess(), reinterpret_cast<PROCESS_MEMORY_COUNTERS*>(&memory),
                                sizeof memory) != 0;
}

}  // namespace

std::int64_t HeapInUse() {
    PROCESS_MEMORY_COUNTERS_EX memory;
    if (!Counters(memory)) return 0;
    // Wine leaves PrivateUsage 0; its commit charge is the same thing there.
    return static_cast<std::int64_t>(memory.PrivateUsage != 0 ? memory.PrivateUsage : memory.PagefileUsage);
}

ProcessUsage MeasureProcessUsage() {
    ProcessUsage usage;
    HANDLE self = GetCurrentProcess();
    usage.heapBytes = HeapInUse();
    PROCESS_MEMORY_COUNTERS_EX memory;
    if (Counters(memory)) usage.residentBytes = static_cast<std::int64_t>(memory.WorkingSetSize);
    DWORD handles = 0;
    if (GetProcessHandleCount(self, &handles) && handles != 0) {
        usage.handles = static_cast<int>(handles);
    } else {
        usage.handles = ProbeHandles();
    }
    usage.gdiObjects = static_cast<int>(GetGuiResources(self, GR_GDIOBJECTS));
    const int userObjects = static_cast<int>(GetGuiResources(self, GR_USEROBJECTS));
    usage.userObjects = userObjects != 0 ? userObjects : CountThreadWindows();
    return usage;
}

}  // namespace pelvar::test
