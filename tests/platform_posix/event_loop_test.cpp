// The POSIX loop beyond the portable contract: virtual time, targets gone
// mid-flight, descriptor watches and work handed in from other threads.
#include "platform/posix/event_loop_posix.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <poll.h>
#include <thread>
#include <vector>

#include "platform/events.h"

namespace pelvar {
namespace {

constexpr unsigned kPing = kUserMessage + 1;
constexpr const char* kClass = "LOOPTESTCLASS";

// Stores every event with the loop's clock reading at delivery, so a test can check counts, order
// and spacing once the loop has returned.
struct Recorder : EventReceiver {
    struct Seen {
        unsigned message;
        std::uintptr_t wParam;
        std::uint64_t at;
    };
    bool OnEvent(unsigned message, std::uintptr_t wParam, std::intptr_t, std::intptr_t&) override {
        seen.push_back({message, wParam, NowMilliseconds()});
        // The event is stored before the action runs, so an action that destroys the target still
        // leaves its entry behind.
        if (action) action(message, wParam);
        return true;
    }
    int Count(unsigned message) const {
        int n = 0;
        for (const Seen& s : seen) n += s.message == message;
        return n;
    }
    std::vector<Seen> seen;
    std::function<void(unsigned, std::uintptr_t)> action;
};

// As a condition this makes RunEventsUntil run to its full bound, which gives stray events time to
// show up.
bool Never() { return false; }

class Loop : public ::testing::Test {
protected:
    // The loop's state is shared by the whole process. Resetting on both sides keeps targets,
    // queued events and virtual time from leaking between tests.
    void SetUp() override { posix::ResetEventLoop(); }
    void TearDown() override { posix::ResetEventLoop(); }

    Target Make(Recorder& r, Target parent = nullptr) {
        Target t = CreateTarget(kClass, "loop test", parent, &r);
        EXPECT_NE(t, nullptr);
        return t;
    }
};

TEST_F(Loop, VirtualTimeJumpsToTheNextTimer) {
    posix::UseVirtualTime(true);
    Recorder r;
    Target t = Make(r);
    const std::uint64_t start = NowMilliseconds();
    const auto realStart = std::chrono::steady_clock::now();
    StartTimer(t, 0, 60000);

    // The 120000 bound is counted on the same virtual clock, so it has to exceed the timer's
    // 60000.
    ASSERT_TRUE(RunEventsUntil([&] { return r.Count(kTimerMessage) == 1; }, 120000));
    EXPECT_GE(r.seen[0].at - start, 60000u);
    EXPECT_LT(r.seen[0].at - start, 61000u);
    // The whole point: a minute of silence must not cost a real minute.
    EXPECT_LT(std::chrono::steady_clock::now() - realStart, std::chrono::seconds(30));
}

TEST_F(Loop, VirtualSleepAndTheRunBoundMoveTheClock) {
    posix::UseVirtualTime(true);
    std::uint64_t start = NowMilliseconds();
    SleepMilliseconds(100000);
    EXPECT_GE(NowMilliseconds() - start, 100000u);

    start = NowMilliseconds();
    // No timer is running here, so the bound itself is what the clock moves to.
    EXPECT_FALSE(RunEventsUntil(Never, 600000));
    EXPECT_GE(NowMilliseconds() - start, 600000u);
}

TEST_F(Loop, SecondStartCountsFromTheRestart) {
    posix::UseVirtualTime(true);
    Recorder r;
    Target t = Make(r);
    const std::uint64_t start = NowMilliseconds();
    StartTimer(t, 7, 1000);
    SleepMilliseconds(600);
    // Restarted at 600 with a period of 1000, the first tick is due at 1600 instead of 1000. The
    // second tick, one period later, shows that the timer repeats.
    StartTimer(t, 7, 1000);
    ASSERT_TRUE(RunEventsUntil([&] { return r.Count(kTimerMessage) == 2; }, 10000));
    EXPECT_GE(r.seen[0].at - start, 1600u);
    EXPECT_GE(r.seen[1].at - r.seen[0].at, 1000u);
}

TEST_F(Loop, AHoldKeepsTheClockFromJumping) {
    posix::UseVirtualTime(true);
    Recorder r;
    Target t = Make(r);
    StartTimer(t, 0, 60000);
    std::uint64_t hold = posix::HoldVirtualTime();
    // While the hold lasts, these 200 ms pass at real speed, so a timer 60000 ms away can't come
    // due. After the release the same wait succeeds by jumping.
    EXPECT_FALSE(RunEventsUntil([&] { return r.Count(kTimerMessage) > 0; }, 200));
    posix::ReleaseVirtualTime(hold);
    EXPECT_TRUE(RunEventsUntil([&] { return r.Count(kTimerMessage) > 0; }, 120000));
}

TEST_F(Loop, NothingReachesADestroyedTargetOrItsChildren) {
    Recorder parent, child, other;
    Target p = Make(parent);
    Target c = Make(child, p);
    Target o = Make(other);
    ASSERT_TRUE(PostEvent(p, kPing, 1, 0));
    ASSERT_TRUE(PostEvent(c, kPing, 2, 0));
    // Posted last to an unrelated target: its arrival shows that the loop did run after the
    // destruction.
    ASSERT_TRUE(PostEvent(o, kPing, 3, 0));
    StartTimer(c, 1, 10);

    DestroyTarget(p);
    EXPECT_FALSE(posix::TargetExists(c));
    EXPECT_FALSE(PostEvent(c, kPing, 4, 0));
    EXPECT_EQ(SendEvent(p, kPing, 5, 0), 0);
    DestroyTarget(c);  // already gone with its parent: harmless

    EXPECT_TRUE(RunEventsUntil([&] { return other.Count(kPing) == 1; }, 5000));
    // Ten periods of the child's 10 ms timer, enough for it to fire if it had outlived its target.
    RunEventsUntil(Never, 100);
    EXPECT_TRUE(parent.seen.empty());
    EXPECT_TRUE(child.seen.empty());

    // A handle is never handed out again.
    Recorder fresh;
    Target f = Make(fresh);
    EXPECT_NE(f, p);
    EXPECT_NE(f, c);
}

TEST_F(Loop, AHandlerMayDestroyItsOwnTarget) {
    Recorder r;
    Target t = Make(r);
    // Runs inside OnEvent, so the target goes away while its own delivery is still on the stack.
    // The second ping and the timer must then be dropped, leaving one entry.
    r.action = [&](unsigned, std::uintptr_t) { DestroyTarget(t); };
    ASSERT_TRUE(PostEvent(t, kPing, 1, 0));
    ASSERT_TRUE(PostEvent(t, kPing, 2, 0));
    StartTimer(t, 0, 10);
    EXPECT_TRUE(RunEventsUntil([&] { return !r.seen.empty(); }, 5000));
    RunEventsUntil(Never, 100);
    EXPECT_EQ(r.seen.size(), 1u);
    // An empty queue shows that the second ping was removed and isn't merely waiting.
    EXPECT_EQ(posix::QueuedEventCount(), 0u);
}

TEST_F(Loop, ResetForgetsEverythingButTheClockGoesOn) {
    Recorder r;
    Target t = Make(r);
    ASSERT_TRUE(PostEvent(t, kPing, 1, 0));
    posix::UseVirtualTime(true);
    SleepMilliseconds(1000000);
    const std::uint64_t before = NowMilliseconds();

    posix::ResetEventLoop();
    EXPECT_FALSE(posix::UsingVirtualTime());
    EXPECT_EQ(posix::TargetCount(), 0u);
    EXPECT_EQ(posix::QueuedEventCount(), 0u);
    // Virtual time ran 1000000 ms ahead. Falling back to the real clock on reset would make time
    // run backwards.
    EXPECT_GE(NowMilliseconds(), before);
    RunEventsUntil(Never, 20);
    EXPECT_TRUE(r.seen.empty());
}

TEST_F(Loop, WatchedDescriptorsCallBackFromTheLoop) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    int calls = 0;
    // Declared before the call because the callback captures it by reference and needs the
    // assigned handle. Callbacks run only from the loop, so the assignment comes first.
    std::uint64_t watch = 0;
    watch = posix::WatchFd(fds[0], POLLIN, [&](short revents) {
        EXPECT_TRUE(revents & POLLIN);
        ++calls;
        posix::UnwatchFd(watch);  // from inside its own callback
    });
    ASSERT_EQ(write(fds[1], "x", 1), 1);
    EXPECT_EQ(calls, 0);
    EXPECT_TRUE(RunEventsUntil([&] { return calls == 1; }, 5000));
    // The byte is never read and the pipe stays readable, so only the unwatching keeps the count
    // at 1.
    RunEventsUntil(Never, 50);
    EXPECT_EQ(calls, 1);

    // A watch without events is left out of poll, even on a hung-up pipe.
    close(fds[1]);
    calls = 0;
    std::uint64_t idle = posix::WatchFd(fds[0], 0, [&](short) { ++calls; });
    RunEventsUntil(Never, 50);
    EXPECT_EQ(calls, 0);
    posix::SetFdEvents(idle, POLLIN);
    // The unread byte makes the pipe ready at once. It stays ready, so the callback may run more
    // than once and the test asks only for more than zero.
    EXPECT_TRUE(RunEventsUntil([&] { return calls > 0; }, 5000));
    posix::UnwatchFd(idle);
    close(fds[0]);
}

TEST_F(Loop, WorkFromAnotherThreadRunsOnTheLoop) {
    const auto loopThread = std::this_thread::get_id();
    std::vector<int> order;
    bool sameThread = false;
    // Both pieces of work run on the loop's thread, so the vector they share with the condition
    // needs no lock.
    std::thread worker([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        posix::RunOnLoop([&] { order.push_back(1); });
        posix::RunOnLoop([&] {
            order.push_back(2);
            sameThread = std::this_thread::get_id() == loopThread;
        });
    });
    // The loop waits in poll with nothing to do; the hand-over wakes it.
    EXPECT_TRUE(RunEventsUntil([&] { return order.size() == 2; }, 60000));
    // The wait above uses EXPECT, not ASSERT, so that this is reached even on failure: destroying
    // a joinable thread ends the process.
    worker.join();
    EXPECT_EQ(order, (std::vector<int>{1, 2}));
    EXPECT_TRUE(sameThread);
}

}  // namespace
}  // namespace pelvar
