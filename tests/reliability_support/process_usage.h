// What a process holds, for tests that look for growth over many checks:
// heap in use, descriptors or handles, and on Windows GDI and USER objects.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>

namespace pelvar::test {

struct ProcessUsage {
    // Bytes the program's allocations hold (the sanitizer's count natively
    // when it runs, else the C library's; private bytes on Windows).
    std::int64_t heapBytes = 0;
    std::int64_t residentBytes = 0;
    // Open file descriptors natively, kernel handles on Windows.
    int handles = 0;
    // Of those, sockets (natively; -1 where not known).
    int sockets = -1;
    // Windows only; -1 elsewhere.
    int gdiObjects = -1;
    int userObjects = -1;
};

ProcessUsage MeasureProcessUsage();
// Its heapBytes alone; cheap, and safe from any thread.
std::int64_t HeapInUse();

// One line for a test's log.
std::string Describe(const ProcessUsage& usage);

// The largest heap in use seen while it runs: a thread that samples
// MeasureProcessUsage's heap every millisecond.
class PeakHeapSampler {
public:
    PeakHeapSampler();
    ~PeakHeapSampler();
    PeakHeapSampler(const PeakHeapSampler&) = delete;
    PeakHeapSampler& operator=(const PeakHeapSampler&) = delete;

    std::int64_t baseline() const { return baseline_; }
    // The peak so far, less the heap in use when the sampler started.
    std::int64_t PeakGrowth() const { return peak_.load() - baseline_; }

private:
    std::int64_t baseline_ = 0;
    std::atomic<std::int64_t> peak_{0};
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

}  // namespace pelvar::test
