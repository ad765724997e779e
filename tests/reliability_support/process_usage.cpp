/*
 * Formats one usage measurement as a log line, leaving out counts of -1, and tracks the heap's
 * peak on a background thread.
 */
#include "tests/reliability_support/process_usage.h"

#include <chrono>
#include <sstream>

namespace pelvar::test {

std::string Describe(const ProcessUsage& usage) {
    std::ostringstream out;
    out << "heap " << usage.heapBytes << " B, resident " << usage.residentBytes << " B, handles " << usage.handles;
    if (usage.sockets >= 0) out << " (sockets " << usage.sockets << ")";
    if (usage.gdiObjects >= 0) out << ", GDI " << usage.gdiObjects;
    if (usage.userObjects >= 0) out << ", USER " << usage.userObjects;
    return out.str();
}

PeakHeapSampler::PeakHeapSampler() {
    baseline_ = HeapInUse();
    peak_ = baseline_;
    thread_ = std::thread([this] {
        while (!stop_.load()) {
            const std::int64_t now = HeapInUse();
            std::int64_t seen = peak_.load();
            // A failed exchange reloads seen, so the loop ends once now is stored or a peak at
            // least as large is there.
            while (now > seen && !peak_.compare_exchange_weak(seen, now)) {}
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
}

PeakHeapSampler::~PeakHeapSampler() {
    stop_ = true;
    thread_.join();
}

}  // namespace pelvar::test
