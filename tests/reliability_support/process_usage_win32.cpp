#include <windows.h>
#include <psapi.h>

#include "tests/reliability_support/process_usage.h"

namespace pelvar::test {

ProcessUsage MeasureProcessUsage() {
    ProcessUsage usage;
    HANDLE self = GetCurrentProcess();
    PROCESS_MEMORY_COUNTERS_EX memory{};
    memory.cb = sizeof memory;
    if (GetProcessMemoryInfo(self, reinterpret_cast<PROCESS_MEMORY_COUNTERS*>(&memory), sizeof memory)) {
        usage.heapBytes = static_cast<std::int64_t>(memory.PrivateUsage);
        usage.residentBytes = static_cast<std::int64_t>(memory.WorkingSetSize);
    }
    DWORD handles = 0;
    if (GetProcessHandleCount(self, &handles)) usage.handles = static_cast<int>(handles);
    usage.gdiObjects = static_cast<int>(GetGuiResources(self, GR_GDIOBJECTS));
    usage.userObjects = static_cast<int>(GetGuiResources(self, GR_USEROBJECTS));
    return usage;
}

}  // namespace pelvar::test
