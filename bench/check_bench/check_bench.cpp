// check-bench: runs whole checks through the CheckController, each new message
// handled as the application core handles it (header reader, decoder, file
// deleted), and prints the client's own CPU time and the wall time of each.
//
//   check-bench --port N [--server HOST] [--user NAME] [--password TEXT]
//               --seen FILE [--seen-start FILE] [--dir DIR] [--repeat K]
//
// Before each check the seen file is copied from --seen-start (when given), so
// every repetition meets the same mailbox state. One line per check:
//   check listed=N new=K cpu_ms=X wall_ms=Y
// then the medians:
//   median listed=N new=K cpu_ms=X wall_ms=Y cpu_us_per_listed=A wall_us_per_listed=B
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "mailcheck/check_controller.h"
#include "mailitem/encoded_words.h"
#include "mailitem/header_reader.h"
#include "platform/events.h"
#include "platform/files.h"

namespace {

using pelvar::CheckController;
using pelvar::CheckRequest;

// User and system time of the whole process, all its threads included. The caller subtracts two
// readings.
double CpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// The steady clock doesn't jump when the system time is set. Its start is arbitrary, so only
// differences mean something.
double WallSeconds() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

// Reads the source whole before it opens the target, and replaces whatever the target held.
bool CopyFile(const std::string& from, const std::string& to) {
    std::ifstream in(from, std::ios::binary);
    if (!in) return false;
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::ofstream out(to, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

// The count at the head of a seen file: after a complete check, every listed message.
long SeenCount(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    unsigned char b[4] = {};
    // A file that is missing or shorter than four bytes gives -1, which differs from an empty
    // list's 0.
    if (!in.read(reinterpret_cast<char*>(b), 4)) return -1;
    // Low byte first: 2C 01 00 00 gives 44 + 256 = 300. The top byte is widened before its shift
    // so that it can't run into the sign bit of an int.
    return static_cast<long>(b[0] | (b[1] << 8) | (b[2] << 16) | (static_cast<unsigned long>(b[3]) << 24));
}

// Stands in for the application's main window: it owns the target that the controller notifies and
// turns the notifications into a count and two flags. Run starts a check and waits; OnEvent is
// called during that wait.
class BenchCheck : private pelvar::EventReceiver {
public:
    BenchCheck() { target_ = pelvar::CreateTarget("CHECKBENCH", "check-bench", nullptr, this); }
    ~BenchCheck() override {
        // The controller goes first, as it was given target_ to notify; then the target, then the
        // class it belongs to.
        controller_.reset();
        if (target_ != nullptr) pelvar::DestroyTarget(target_);
        pelvar::UnregisterTargetClass("CHECKBENCH");
    }

    // Gives true when the scan finished.
    bool Run(const CheckRequest& request, const std::string& directory) {
        newItems = 0;
        // Cleared before the start, so that nothing from an earlier run can end the wait at once.
        done_ = ok_ = false;
        controller_ = std::make_unique<CheckController>(target_, pelvar::kCheckNotifyTable);
        controller_->Start(request, directory.c_str());
        // Delivers events to OnEvent until CheckFinished has set done_, or until the limit of
        // 1,800,000 is reached.
        pelvar::RunEventsUntil([this] { return done_; }, 30 * 60 * 1000);
        // Destroyed here and not in OnEvent, which only raises the flag. This is still inside the
        // time that main measures.
        controller_.reset();
        return ok_;
    }

    int newItems = 0;

private:
    // Gives false for messages other than WM_CHECK_NOTIFY, leaving result untouched.
    bool OnEvent(unsigned message, std::uintptr_t wParam, std::intptr_t lParam, std::intptr_t& result) override {
        if (message != pelvar::WM_CHECK_NOTIFY) return false;
        result = 0;
        // A path only for CheckNewItem. With other codes lParam is 0 or points to a failure
        // record, so path must not be read outside that case.
        const char* path = reinterpret_cast<const char*>(lParam);
        switch (static_cast<int>(wParam)) {
        case pelvar::CheckNewItem: {
            ++newItems;
            // Reads and decodes the From and Subject headers for the cost of the work alone; the
            // texts are dropped.
            const pelvar::HeaderReader reader(path);
            for (int kind : {pelvar::HeaderFrom, pelvar::HeaderSubject})
                pelvar::ShownHeaderText(pelvar::ShownValue(reader.FindFirstHeader(kind)));
            // The receiver has to delete the item file, else each repetition would leave its files
            // in the directory.
            pelvar::DeleteFileAt(path);
            break;
        }
        // Success and end are separate signals: the scan's completion sets ok_, while
        // CheckFinished ends the wait. The failure codes fall to default and leave ok_ false.
        case pelvar::CheckScanDone: ok_ = true; break;
        case pelvar::CheckFinished: done_ = true; break;
        default: break;
        }
        return true;
    }

    pelvar::Target target_ = nullptr;
    std::unique_ptr<CheckController> controller_;
    bool done_ = false;
    bool ok_ = false;
};

// Takes a copy, so sorting leaves the caller's order alone. An even count gives the upper of the
// middle two: 1, 2, 3, 4 gives 3.
double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

}  // namespace

// Exits with 2 for wrong options, 1 when a copy or a check fails, and 0 after the medians.
int main(int argc, char** argv) {
    CheckRequest request;
    request.server = "127.0.0.1";
    request.userName = "alice";
    request.password = "secret";
    // Zero marks a port not given. atoi also gives 0 for a text without a number, so the test
    // after the loop catches both.
    request.port = 0;
    std::string seenStart, directory = ".";
    int repeat = 5;
    // Options are pairs of name and value, hence the step of two.
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string name = argv[i];
        const char* value = argv[i + 1];
        if (name == "--server")
            request.server = value;
        else if (name == "--port")
            request.port = std::atoi(value);
        else if (name == "--user")
            request.userName = value;
        else if (name == "--password")
            request.password = value;
        else if (name == "--seen")
            request.seenFile = value;
        else if (name == "--seen-start")
            seenStart = value;
        else if (name == "--dir")
            directory = value;
        else if (name == "--repeat")
            repeat = std::max(1, std::atoi(value));
        else {
            std::fprintf(stderr, "check-bench: unknown option %s\n", argv[i]);
            return 2;
        }
    }
    if (request.port <= 0 || request.seenFile.empty()) {
        std::fprintf(stderr,
                     "usage: check-bench --port N --seen FILE [--seen-start FILE] [--server HOST]"
                     " [--user NAME] [--password TEXT] [--dir DIR] [--repeat K]\n");
        return 2;
    }

    std::vector<double> cpu, wall;
    long listed = -1;
    int newItems = 0;
    for (int k = 0; k < repeat; ++k) {
        // Done before the clocks are read, so the copy isn't part of the measured time.
        if (!seenStart.empty() && !CopyFile(seenStart, request.seenFile)) {
            std::fprintf(stderr, "check-bench: cannot copy %s\n", seenStart.c_str());
            return 1;
        }
        // A new object for each repetition, with its target made before the first reading and
        // destroyed after the last.
        BenchCheck check;
        const double cpu0 = CpuSeconds(), wall0 = WallSeconds();
        const bool ok = check.Run(request, directory);
        const double cpu1 = CpuSeconds(), wall1 = WallSeconds();
        // One failed check ends the program, so the medians cover complete checks only.
        if (!ok) {
            std::fprintf(stderr, "check-bench: the check failed\n");
            return 1;
        }
        // Read once the check is over and the clocks have stopped.
        listed = SeenCount(request.seenFile);
        newItems = check.newItems;
        cpu.push_back(cpu1 - cpu0);
        wall.push_back(wall1 - wall0);
        std::printf("check listed=%ld new=%d cpu_ms=%.2f wall_ms=%.2f\n", listed, newItems, cpu.back() * 1e3,
                    wall.back() * 1e3);
    }
    // With no listed messages, or an unreadable count of -1, the divisor is 1 and the figures per
    // message equal the totals.
    const double n = listed > 0 ? static_cast<double>(listed) : 1.0;
    // The CPU and wall medians are taken separately and may come from different repetitions;
    // listed and new are those of the last one. A median of 0.020 s over 1000 messages prints as
    // 20 ms and 20 us per message.
    std::printf(
        "median listed=%ld new=%d cpu_ms=%.2f wall_ms=%.2f cpu_us_per_listed=%.3f"
        " wall_us_per_listed=%.3f\n",
        listed, newItems, Median(cpu) * 1e3, Median(wall) * 1e3, Median(cpu) * 1e6 / n, Median(wall) * 1e6 / n);
    return 0;
}
