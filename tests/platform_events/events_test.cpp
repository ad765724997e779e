// Delivery order of sent and posted events, timers, and detaching on destroy.
#include <gtest/gtest.h>

#include <functional>
#include <utility>
#include <vector>

#include "platform/events.h"

namespace pelvar {
namespace {

constexpr unsigned kPing = kUserMessage + 5;
constexpr unsigned kPong = kUserMessage + 6;
constexpr const char* kClass = "EVENTTESTCLASS";

// Keeps the timer and user messages it is given, in order, and answers them as handled. A message
// below kUserMessage other than the timer's returns false and leaves no entry, so tests can
// compare seen exactly.
struct Recorder : EventReceiver {
    using Event = std::pair<unsigned, std::uintptr_t>;

    bool OnEvent(unsigned message, std::uintptr_t wParam, std::intptr_t lParam, std::intptr_t& result) override {
        // Counted ahead of the filter, so that even an event the recorder does not keep shows up
        // in calls.
        ++calls;
        // The platform's own traffic (creation, activation) is not ours.
        if (message != kTimerMessage && message < kUserMessage) return false;
        seen.emplace_back(message, wParam);
        // The entry is stored first, so an action that counts its own event finds it already
        // included.
        if (action) action(message, wParam);
        // The reply depends on what was sent, which shows that it came from this handler: 41 goes
        // in and 42 comes back.
        result = lParam + 1;
        return true;
    }

    bool Saw(unsigned message, std::uintptr_t wParam) const {
        for (const Event& e : seen)
            if (e == Event(message, wParam)) return true;
        return false;
    }

    int Count(unsigned message, std::uintptr_t wParam) const {
        int n = 0;
        for (const Event& e : seen) n += e == Event(message, wParam);
        return n;
    }

    int calls = 0;
    std::vector<Event> seen;
    std::function<void(unsigned, std::uintptr_t)> action;
};

class Events : public ::testing::Test {
protected:
    void SetUp() override {
        target = CreateTarget(kClass, "events test", nullptr, &recorder);
        ASSERT_NE(target, nullptr);
    }
    void TearDown() override {
        // A test that destroys the target itself sets it to null, which keeps it from being
        // destroyed twice here.
        if (target != nullptr) DestroyTarget(target);
        UnregisterTargetClass(kClass);
    }

    Recorder recorder;
    Target target = nullptr;
};

TEST_F(Events, SentEventsAreHandledBeforeSendReturnsAndNest) {
    Recorder child;
    Target inner = CreateTarget(kClass, "child", target, &child);
    ASSERT_NE(inner, nullptr);
    std::vector<int> order;
    recorder.action = [&](unsigned message, std::uintptr_t) {
        if (message != kPing) return;
        order.push_back(1);
        // Sent from inside the ping handler. The child must push 2 and reply 10 + 1 before 3 is
        // pushed.
        EXPECT_EQ(SendEvent(inner, kPong, 0, 10), 11);
        order.push_back(3);
    };
    child.action = [&](unsigned, std::uintptr_t) { order.push_back(2); };

    EXPECT_EQ(SendEvent(target, kPing, 7, 41), 42);
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
    EXPECT_TRUE(recorder.Saw(kPing, 7));
    // The child receiver is a local of this test, so its target has to go before it does.
    DestroyTarget(inner);
}

TEST_F(Events, PostedEventRunsOnlyAfterTheCurrentHandlerReturned) {
    // Starts as true so that the check below also fails if the handler never ran.
    bool pongDuringPing = true;
    recorder.action = [&](unsigned message, std::uintptr_t) {
        if (message != kPing) return;
        EXPECT_TRUE(PostEvent(target, kPong, 1, 0));
        pongDuringPing = recorder.Saw(kPong, 1);
    };

    SendEvent(target, kPing, 0, 0);
    EXPECT_FALSE(pongDuringPing);
    // Still absent after the send has returned: it takes the running loop to deliver a posted
    // event.
    EXPECT_FALSE(recorder.Saw(kPong, 1));
    EXPECT_TRUE(RunEventsUntil([&] { return recorder.Saw(kPong, 1); }, 5000));
    EXPECT_EQ(recorder.seen, (std::vector<Recorder::Event>{{kPing, 0}, {kPong, 1}}));
}

TEST_F(Events, PostedEventsArriveInOrder) {
    for (std::uintptr_t i = 1; i <= 3; ++i) ASSERT_TRUE(PostEvent(target, kPing, i, 0));
    EXPECT_TRUE(RunEventsUntil([&] { return recorder.seen.size() == 3; }, 5000));
    EXPECT_EQ(recorder.seen, (std::vector<Recorder::Event>{{kPing, 1}, {kPing, 2}, {kPing, 3}}));
}

TEST_F(Events, TimerRepeatsUntilStopped) {
    recorder.action = [&](unsigned message, std::uintptr_t id) {
        // The third tick is already in seen here, so the timer is stopped from within its own
        // handler.
        if (message == kTimerMessage && recorder.Count(kTimerMessage, id) == 3) StopTimer(target, id);
    };
    StartTimer(target, 3, 10);
    EXPECT_TRUE(RunEventsUntil([&] { return recorder.Count(kTimerMessage, 3) == 3; }, 5000));
    // Runs the loop for the full 200 ms, some twenty periods, in which a fourth tick would show.
    RunEventsUntil([] { return false; }, 200);
    EXPECT_EQ(recorder.Count(kTimerMessage, 3), 3);
}

TEST_F(Events, SecondStartRearmsTheTimer) {
    StartTimer(target, 4, 30);
    // The same id replaces the pending 30 ms interval. Had that one survived, it would fire within
    // the 300 ms wait.
    StartTimer(target, 4, 600000);
    EXPECT_FALSE(RunEventsUntil([&] { return recorder.Saw(kTimerMessage, 4); }, 300));
    StartTimer(target, 4, 10);
    EXPECT_TRUE(RunEventsUntil([&] { return recorder.Saw(kTimerMessage, 4); }, 5000));
}

TEST_F(Events, TimersOfOneTargetAreKeptApartById) {
    StartTimer(target, 0, 10);
    StartTimer(target, 1, 10);
    // Stopped before the loop has run, so not even a first tick may arrive.
    StopTimer(target, 1);
    EXPECT_TRUE(RunEventsUntil([&] { return recorder.Count(kTimerMessage, 0) >= 2; }, 5000));
    EXPECT_FALSE(recorder.Saw(kTimerMessage, 1));
}

TEST_F(Events, DestroyTargetDetachesTheReceiver) {
    ASSERT_TRUE(PostEvent(target, kPing, 0, 0));
    StartTimer(target, 2, 10);
    // Taken before the destroy, so a call made during destruction would fail the test as well as a
    // late one.
    const int before = recorder.calls;
    DestroyTarget(target);
    target = nullptr;
    RunEventsUntil([] { return false; }, 200);
    EXPECT_EQ(recorder.calls, before);
}

TEST(EventLoop, RunEventsUntilHonoursDoneAndTheBound) {
    int asked = 0;
    // With a bound of 0 the condition is still asked, exactly once.
    EXPECT_TRUE(RunEventsUntil([&] { return ++asked > 0; }, 0));
    EXPECT_EQ(asked, 1);

    const std::uint64_t start = NowMilliseconds();
    EXPECT_FALSE(RunEventsUntil([] { return false; }, 50));
    EXPECT_GE(NowMilliseconds() - start, 50u);
}

}  // namespace
}  // namespace pelvar
