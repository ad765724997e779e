// Many checks in a row in one process, through the real CheckController,
// against one test server whose mailbox grows now and then and which fails
// some of the checks: refused commands, a connection dropped in the middle of
// a head, a wrong password, a stall (natively), and now and then nothing
// listening at all. Every message must be reported exactly once in the end,
// and the process must hold no more at the end than after the first checks:
// heap, descriptors or handles, and on Windows window (USER) and GDI objects.
// Natively 1,000 checks in virtual time; under Wine 100 in real time.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "tests/reliability_support/check_driver.h"
#include "tests/reliability_support/process_usage.h"
#include "tests/reliability_support/seen_file.h"
#include "tests/support/test_files.h"
#include "tests/support/test_server.h"
#ifndef _WIN32
#include "platform/posix/event_loop_posix.h"
#endif

namespace pelvar::test {
namespace {

#ifdef _WIN32
constexpr int kChecks = 100;
constexpr int kWarmUp = 10;
#else
constexpr int kChecks = 1000;
constexpr int kWarmUp = 20;
#endif

// Which checks fail, and how: connection numbers of the server (a check that
// finds nothing listening opens none, so they drift from check numbers; what
// matters is the mix).
const std::vector<std::string> kFaults = {
    "0%10/err:UIDL",      // the scan fails before the listing
    "3%10/close:TOP@40",  // dropped in the middle of the first head, if any
    "6%10/err:PASS",      // the login fails
    "8%10/err:TOP",       // the first head is refused, if any
#ifndef _WIN32
    "55%250/stall:UIDL@40",  // silence in the middle of a listing line: a time-out
#endif
};

std::string Subject(int message) { return "message " + std::to_string(message); }

// The messages the mailbox will hold at most.
constexpr int kMaxMessages = 3 + (kChecks / 7) + (kChecks / 50);

TEST(Soak, ManyChecksInOneProcess) {
#ifndef _WIN32
    posix::ResetEventLoop();
    posix::UseVirtualTime(true);
    // Long enough that a busy machine's loopback never looks like silence.
    posix::SetVirtualTimeGrace(1000);
#endif
    TempDir box, items, state;
    const std::string seenPath = state.File("alice.uidl");
    int messages = 0;
    auto addMessage = [&] {
        ++messages;
        char name[32];
        std::snprintf(name, sizeof name, "%05d.eml", messages);
        WriteMessageFile(box.Path(), name, "Ann <ann@example.com>", Subject(messages));
    };
    for (int i = 0; i < 3; ++i) addMessage();

    TestServer server({.mailbox = box.Path(), .faults = kFaults, .lifetime_seconds = 900});
    ASSERT_TRUE(server.Started());
    std::uint16_t closedPort = 0;
    {
        TestServer gone({});
        ASSERT_TRUE(gone.Started());
        closedPort = gone.Port();
    }

    // Sized before the first measurement, so the test's own counting does not
    // look like growth.
    std::vector<int> reported(kMaxMessages + 1, 0);
    int strangers = 0;
    auto count = [&](const ReportedItem& item) {
        const int m = std::atoi(item.subject.c_str() + std::min<std::size_t>(8, item.subject.size()));
        if (item.subject == Subject(m) && m <= kMaxMessages) {
            ++reported[m];
        } else {
            ++strangers;
        }
    };
    // Each failure with the reason its fault gives, and nothing else.
    std::map<std::string, int> outcomes = {{"CheckScanDone", 0},
                                           {"CheckScanFailed UIDL refused", 0},
                                           {"CheckScanFailed TOP refused", 0},
                                           {"CheckScanFailed connection closed by the server", 0},
#ifndef _WIN32
                                           {"CheckScanFailed receive time-out", 0},
#endif
                                           {"CheckFailed USER-PASS login fail", 0},
                                           {"CheckFailed connection refused (10061)", 0}};
    const std::size_t expectedOutcomes = outcomes.size();
    ProcessUsage warm, end;
    {
        CheckDriver driver;
        for (int check = 1; check <= kChecks; ++check) {
            // New mail before some checks, two at a time now and then.
            if (check % 7 == 0) addMessage();
            if (check % 50 == 0) addMessage();
            const bool refused = check % 97 == 0;
            const CheckRequest request = TestAccount(refused ? closedPort : server.Port(), seenPath);
            const CheckRun run = driver.Run(request, items.Path(), 10 * 60 * 1000, 60000);
            ASSERT_TRUE(run.finished) << "check " << check;
            ASSERT_GE(run.notifications.size(), 3u) << "check " << check;
            EXPECT_EQ(run.notifications.front(), "CheckStarted");
            EXPECT_EQ(run.notifications.back(), "CheckFinished");
            const std::string& outcome = run.notifications[run.notifications.size() - 2];
            ++outcomes[outcome];
            EXPECT_EQ(run.notifications.size(), run.items.size() + 3) << "check " << check;
            for (const ReportedItem& item : run.items) {
                EXPECT_TRUE(item.existed);
                count(item);
            }
            const SeenFile seen = ReadSeenFile(seenPath);
            ASSERT_TRUE(seen.valid || !seen.exists) << "check " << check << ": " << seen.problem;
            if (check == kWarmUp) warm = MeasureProcessUsage();
        }
        // One check against a server without faults, so that a head whose
        // fetch failed last is fetched now.
        {
            TestServer plain({.mailbox = box.Path()});
            ASSERT_TRUE(plain.Started());
            const CheckRun last = driver.Run(TestAccount(plain.Port(), seenPath), items.Path(), 60000, 60000);
            EXPECT_EQ(last.notifications.back(), "CheckFinished");
            for (const ReportedItem& item : last.items) count(item);
        }
        driver.Drain();
        EXPECT_EQ(driver.lateNotifications(), 0);
        end = MeasureProcessUsage();
    }

    for (const auto& [outcome, count] : outcomes) std::printf("%5d x %s\n", count, outcome.c_str());
    EXPECT_EQ(outcomes.size(), expectedOutcomes) << "an outcome no fault gives";
    EXPECT_GE(outcomes["CheckScanDone"], kChecks / 2);
    int scanFailed = 0;
    for (const auto& [outcome, count] : outcomes)
        if (outcome.rfind("CheckScanFailed ", 0) == 0) scanFailed += count;
    EXPECT_GE(scanFailed, kChecks / 10);
    EXPECT_GE(outcomes["CheckScanFailed UIDL refused"], 1);
    EXPECT_GE(outcomes["CheckFailed USER-PASS login fail"], 1);
    EXPECT_GE(outcomes["CheckFailed connection refused (10061)"], 1);

    // Every message exactly once: failed checks leave theirs for later, and no
    // check reports one twice.
    for (int m = 1; m <= messages; ++m) EXPECT_EQ(reported[m], 1) << Subject(m);
    EXPECT_EQ(strangers, 0);
    const SeenFile seen = ReadSeenFile(seenPath);
    EXPECT_TRUE(seen.valid) << seen.problem;
    EXPECT_EQ(seen.ids.size(), static_cast<std::size_t>(messages));
    EXPECT_EQ(ItemFiles(items.Path()), std::vector<std::string>{});

    std::printf("after %d checks: %s\nafter %d checks: %s\n", kWarmUp, Describe(warm).c_str(), kChecks + 1,
                Describe(end).c_str());
#ifdef _WIN32
    // Commit charge, which moves in pages and with Wine's own caches.
    constexpr std::int64_t kHeapMargin = 2 << 20;
#else
    constexpr std::int64_t kHeapMargin = 16 << 10;
#endif
    EXPECT_LE(end.heapBytes - warm.heapBytes, kHeapMargin);
    EXPECT_LE(end.handles, warm.handles + 2);
    EXPECT_LE(end.sockets, warm.sockets);
    EXPECT_LE(end.gdiObjects, warm.gdiObjects + 2);
    EXPECT_LE(end.userObjects, warm.userObjects);
#ifndef _WIN32
    posix::ResetEventLoop();
#endif
}

}  // namespace
}  // namespace pelvar::test
