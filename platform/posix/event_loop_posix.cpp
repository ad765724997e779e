// The POSIX event loop: one thread, one poll.
//
// Targets are entries looked up by id (the Target handle carries the id, and
// ids are never reused), so an event for a destroyed target finds nothing and
// is dropped. Like a Windows message loop, posted events come first in FIFO
// order and timers fire only when nothing is queued.
#include "platform/posix/event_loop_posix.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <deque>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/events.h"

namespace pelvar {
namespace {

// Stands for "no deadline": no timer is set, or a run has no time limit.
constexpr std::uint64_t kNever = std::numeric_limits<std::uint64_t>::max();
// Windows raises timers set below this to it.
constexpr std::uint64_t kMinimumTimerPeriod = 10;

// The steady clock doesn't follow changes to the system's date and time, so deadlines stay true
// when those are set.
std::uint64_t RealMilliseconds() {
    using namespace std::chrono;
    return static_cast<std::uint64_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

// Stops at kNever instead of wrapping round: a run with the largest possible limit would otherwise
// get a deadline in the past and end at once.
std::uint64_t SaturatingAdd(std::uint64_t a, std::uint64_t b) { return b > kNever - a ? kNever : a + b; }

using TargetId = std::uintptr_t;

// The handle is only the id in pointer form; it points to nothing and must not be dereferenced.
TargetId IdOf(Target target) { return reinterpret_cast<TargetId>(target); }
Target TargetOf(TargetId id) { return reinterpret_cast<Target>(id); }

// Nothing here looks a target up by class or title, and an unhandled event
// answers 0 whatever the class says, so the loop keeps neither.
struct TargetEntry {
    // 0 for a top-level target; no target has that id, so destroying others never takes it along
    // by mistake.
    TargetId parent = 0;
    // Not owned, and may be null: Deliver then answers 0.
    EventReceiver* receiver = nullptr;
};

// Holds the id, not the entry, so an event may outlive its target in the queue; Deliver then drops
// it.
struct Posted {
    TargetId target;
    unsigned message;
    std::uintptr_t wParam;
    std::intptr_t lParam;
};

struct Timer {
    std::uint64_t period;
    std::uint64_t deadline;
    std::uint64_t order;  // breaks ties between timers due at once
};

// The callback is shared so that Poll can keep it alive while it runs, even if it removes its own
// watch.
struct Watch {
    int fd;
    short events;
    std::shared_ptr<posix::FdCallback> callback;
};

// All state except injected_ is used without a lock and belongs to the loop's thread; other
// threads come in through RunOnLoop. RunUntil drives Step, and handlers called from Step may post,
// start timers, destroy targets or start a nested RunUntil.
class Loop {
public:
    Loop() {
        int fds[2];
        // The pipe lets RunOnLoop end a wait in poll. If it can't be made, both ends stay -1 and
        // handed-in work is found only when a round next begins or its wait runs out.
        if (pipe(fds) == 0) {
            for (int fd : fds) {
                // Both ends must not block: Poll reads until the pipe is empty, and a writer must
                // not hang when it is full.
                fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
                // Keeps the pipe from being inherited by programs that are started with exec.
                fcntl(fd, F_SETFD, FD_CLOEXEC);
            }
            wakeRead_ = fds[0];
            wakeWrite_ = fds[1];
        }
    }

    // Targets

    Target Create(const char* className, Target parent, EventReceiver* receiver) {
        if (className == nullptr) return nullptr;
        // A parent that has been destroyed is refused, so no child is made that nothing would take
        // down.
        if (parent != nullptr && targets_.count(IdOf(parent)) == 0) return nullptr;
        TargetId id = nextTarget_++;
        targets_[id] = TargetEntry{IdOf(parent), receiver};
        return TargetOf(id);
    }

    // Children go with their parent, as child windows do.
    void Destroy(Target target) {
        TargetId id = IdOf(target);
        if (targets_.count(id) == 0) return;
        std::vector<TargetId> doomed{id};
        // The list grows while it is walked, so grandchildren and deeper levels are found too:
        // each entry added has its own children looked up in turn.
        for (std::size_t i = 0; i < doomed.size(); ++i) {
            for (const auto& [child, entry] : targets_) {
                if (entry.parent == doomed[i]) doomed.push_back(child);
            }
        }
        for (TargetId d : doomed) {
            targets_.erase(d);
            // Timers are removed here, but events already queued stay; they find no target when
            // their turn comes.
            for (auto it = timers_.begin(); it != timers_.end();) {
                it = it->first.first == d ? timers_.erase(it) : std::next(it);
            }
        }
    }

    bool Exists(Target target) const { return targets_.count(IdOf(target)) != 0; }
    std::size_t TargetCount() const { return targets_.size(); }
    std::size_t QueuedCount() const { return queue_.size(); }

    // Events

    std::intptr_t Send(Target target, unsigned message, std::uintptr_t wParam, std::intptr_t lParam) {
        // Runs the handler at once, ahead of everything queued, and gives its answer.
        return Deliver(IdOf(target), message, wParam, lParam);
    }

    bool Post(Target target, unsigned message, std::uintptr_t wParam, std::intptr_t lParam) {
        // False means the target doesn't exist now. True promises no delivery, as the target may
        // be destroyed before the event's turn.
        if (!Exists(target)) return false;
        queue_.push_back(Posted{IdOf(target), message, wParam, lParam});
        return true;
    }

    // Timers

    void StartTimer(Target target, unsigned id, unsigned milliseconds) {
        if (!Exists(target)) return;
        std::uint64_t period = std::max<std::uint64_t>(milliseconds, kMinimumTimerPeriod);
        // Starting a timer that is already running replaces it, with a new deadline counted from
        // now and a later place among equals.
        timers_[{IdOf(target), id}] = Timer{period, SaturatingAdd(Now(), period), nextTimerOrder_++};
    }

    void StopTimer(Target target, unsigned id) { timers_.erase({IdOf(target), id}); }

    // Clock

    std::uint64_t Now() const { return RealMilliseconds() + offset_; }

    // Blocks the loop: no event or timer is delivered meanwhile. In virtual time it returns at
    // once with the clock moved on, and timers passed over fire in later rounds.
    void Sleep(unsigned milliseconds) {
        if (virtualTime_) {
            offset_ += milliseconds;
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
        }
    }

    void UseVirtualTime(bool on) { virtualTime_ = on; }
    bool UsingVirtualTime() const { return virtualTime_; }
    void SetGrace(unsigned ms) { grace_ = ms; }

    // While any hold is left, Step doesn't jump the virtual clock, so an answer still being worked
    // out elsewhere isn't overtaken by a time-out.
    std::uint64_t Hold() {
        std::uint64_t h = nextHold_++;
        holds_.insert(h);
        return h;
    }
    // Ids aren't reused, so releasing twice, or after Reset, touches no other hold.
    void Release(std::uint64_t hold) { holds_.erase(hold); }

    // Descriptors

    std::uint64_t AddWatch(int fd, short events, posix::FdCallback callback) {
        std::uint64_t id = nextWatch_++;
        watches_[id] = Watch{fd, events, std::make_shared<posix::FdCallback>(std::move(callback))};
        return id;
    }
    // With events 0 the watch stays but is left out of poll, and no longer delays the virtual
    // clock.
    void SetWatchEvents(std::uint64_t watch, short events) {
        auto it = watches_.find(watch);
        if (it != watches_.end()) it->second.events = events;
    }
    void RemoveWatch(std::uint64_t watch) { watches_.erase(watch); }

    // May be called from any thread. The work is queued before the byte is written, so a loop
    // woken by the byte finds it.
    void RunOnLoop(std::function<void()> work) {
        {
            std::lock_guard<std::mutex> lock(injectedMutex_);
            injected_.push_back(std::move(work));
        }
        if (wakeWrite_ >= 0) {
            char byte = 1;
            // A full pipe already means a wake-up is pending.
            [[maybe_unused]] ssize_t n = write(wakeWrite_, &byte, 1);
        }
    }

    // Running

    bool RunUntil(const std::function<bool()>& done, std::uint64_t maxMilliseconds) {
        if (done()) return true;
        std::uint64_t deadline = SaturatingAdd(Now(), maxMilliseconds);
        // A handler may call RunUntil itself; the outer run's deadline is put back when the inner
        // one ends.
        std::uint64_t outer = runDeadline_;
        runDeadline_ = deadline;
        bool result = false;
        for (;;) {
            // At least one round is made even with a limit of 0, and done is asked before the
            // clock, so a condition met in the last round still gives true.
            Step();
            if (done()) {
                result = true;
                break;
            }
            if (Now() >= deadline) break;
        }
        runDeadline_ = outer;
        return result;
    }

    // The id counters and the wake-up pipe are kept too, so handles from before the reset match no
    // new target, watch or hold.
    void Reset() {
        targets_.clear();
        queue_.clear();
        timers_.clear();
        watches_.clear();
        holds_.clear();
        {
            std::lock_guard<std::mutex> lock(injectedMutex_);
            injected_.clear();
        }
        virtualTime_ = false;
        grace_ = kDefaultGrace;
        // The clock keeps its offset: it never goes back.
    }

private:
    static constexpr unsigned kDefaultGrace = 50;

    std::intptr_t Deliver(TargetId id, unsigned message, std::uintptr_t wParam, std::intptr_t lParam) {
        auto it = targets_.find(id);
        if (it == targets_.end() || it->second.receiver == nullptr) return 0;
        // The handler may destroy targets, this one included: hold nothing of the entry.
        EventReceiver* receiver = it->second.receiver;
        std::intptr_t result = 0;
        // An event the receiver doesn't handle answers 0, whatever it left in result.
        if (!receiver->OnEvent(message, wParam, lParam, result)) return 0;
        return result;
    }

    // One round: outside work, then ready descriptors, then one queued event or
    // one due timer; waits in poll when there is nothing to do.
    void Step() {
        bool progressed = RunInjected();
        bool work = progressed || !queue_.empty() || DueTimer() != timers_.end();
        // The wait, or the virtual jump, must not pass the end of the run: with a timer 5000 ms
        // off and 2000 ms left, it stops at 2000.
        std::uint64_t next = std::min(NextTimerDeadline(), runDeadline_);
        int timeout = 0;
        if (!work) {
            std::uint64_t now = Now();
            std::uint64_t wait = next > now ? next - now : 0;
            // With no descriptor watched and nothing held, nothing from outside
            // can come: the clock may jump at once.
            if (virtualTime_) {
                bool outsideWork = AnyWatchActive() || !holds_.empty();
                // Virtual time spends at most grace_ real milliseconds waiting for a descriptor or
                // held work, and none when neither can bring anything.
                wait = std::min<std::uint64_t>(wait, outsideWork ? grace_ : 0);
            }
            // -1 waits without limit, which is right only when neither a timer nor the run has a
            // deadline. The cap of 60000 ms keeps the value within an int; a longer wait is made
            // up of several rounds.
            timeout = next == kNever && !virtualTime_ ? -1 : static_cast<int>(std::min<std::uint64_t>(wait, 60000));
        }
        // Called even when work is waiting, with a time-out of 0, so a busy queue doesn't starve
        // the descriptors.
        int ready = Poll(timeout);
        // Run again because the wait may have ended for it; an event handed in from outside then
        // joins the queue in time for this same round.
        progressed = RunInjected() || progressed;
        if (!queue_.empty()) {
            // Taken off before delivery, as the handler may run a nested loop that would otherwise
            // deliver it again.
            Posted p = queue_.front();
            queue_.pop_front();
            Deliver(p.target, p.message, p.wParam, p.lParam);
            return;
        }
        auto due = DueTimer();
        if (due != timers_.end()) {
            // Copied, since the handler may stop the timer and so erase the entry.
            auto [target, id] = due->first;
            // Counted from now, not from the missed deadline, so a late timer doesn't fire in a
            // burst: with period 100, due at 1000 and served at 1350, it is next due at 1450. Set
            // before delivery, so that a StartTimer or StopTimer in the handler has the last word.
            due->second.deadline = SaturatingAdd(Now(), due->second.period);
            Deliver(target, kTimerMessage, id, 0);
            return;
        }
        // The clock jumps only after a round in which nothing happened and nothing is held. An
        // interrupted poll gives -1 and so doesn't count as quiet.
        if (virtualTime_ && !work && !progressed && ready == 0 && holds_.empty()) {
            std::uint64_t now = Now();
            if (next != kNever && next > now) offset_ += next - now;
        }
    }

    bool RunInjected() {
        std::vector<std::function<void()>> work;
        {
            std::lock_guard<std::mutex> lock(injectedMutex_);
            // Swapped out so the work runs without the lock: it may call RunOnLoop itself, and
            // what it adds waits for the next call.
            work.swap(injected_);
        }
        for (auto& w : work) w();
        return !work.empty();
    }

    // Gives the number of watched descriptors that were ready, -1 when interrupted.
    int Poll(int timeout) {
        std::vector<pollfd> fds;
        std::vector<std::uint64_t> ids;
        if (wakeRead_ >= 0) {
            fds.push_back(pollfd{wakeRead_, POLLIN, 0});
            // Id 0 marks the pipe; watch ids start at 1.
            ids.push_back(0);
        }
        for (const auto& [id, w] : watches_) {
            // poll reports errors and hang-ups even when asked for no events, so a paused watch
            // must be left out or it could end every wait at once.
            if (w.events == 0) continue;
            fds.push_back(pollfd{w.fd, w.events, 0});
            ids.push_back(id);
        }
        if (fds.empty()) {
            // With nothing to poll, sleeping takes its place; an endless wait is cut into seconds
            // so that handed-in work is still found.
            if (timeout != 0) std::this_thread::sleep_for(std::chrono::milliseconds(timeout < 0 ? 1000 : timeout));
            return 0;
        }
        int n = poll(fds.data(), fds.size(), timeout);
        if (n < 0) return -1;  // a signal cut the wait short: not a quiet spell
        if (n == 0) return 0;
        int ready = 0;
        for (std::size_t i = 0; i < fds.size(); ++i) {
            if (fds[i].revents == 0) continue;
            if (ids[i] == 0) {
                char buffer[64];
                // Many wake-ups may have piled up; one drain answers them all, as RunInjected
                // takes the whole list.
                while (read(wakeRead_, buffer, sizeof buffer) > 0) {}
                continue;
            }
            // An earlier callback may have removed this watch, or replaced it.
            auto it = watches_.find(ids[i]);
            if (it == watches_.end() || it->second.fd != fds[i].fd) continue;
            // This copy keeps the function alive if the callback removes its own watch.
            auto callback = it->second.callback;
            ++ready;
            (*callback)(fds[i].revents);
        }
        return ready;
    }

    std::map<std::pair<TargetId, unsigned>, Timer>::iterator DueTimer() {
        std::uint64_t now = Now();
        auto best = timers_.end();
        for (auto it = timers_.begin(); it != timers_.end(); ++it) {
            if (it->second.deadline > now) continue;
            // The earliest deadline wins, and among equals the timer started first; the map's
            // order by target and id has no say.
            if (best == timers_.end() || it->second.deadline < best->second.deadline ||
                (it->second.deadline == best->second.deadline && it->second.order < best->second.order)) {
                best = it;
            }
        }
        return best;
    }

    bool AnyWatchActive() const {
        // Paused watches don't count: nothing can arrive through them.
        for (const auto& [id, w] : watches_) {
            if (w.events != 0) return true;
        }
        return false;
    }

    std::uint64_t NextTimerDeadline() const {
        std::uint64_t next = kNever;
        for (const auto& [key, t] : timers_) next = std::min(next, t.deadline);
        return next;
    }

    std::unordered_map<TargetId, TargetEntry> targets_;
    std::deque<Posted> queue_;
    std::map<std::pair<TargetId, unsigned>, Timer> timers_;
    std::map<std::uint64_t, Watch> watches_;
    std::set<std::uint64_t> holds_;

    std::mutex injectedMutex_;
    // Guarded by injectedMutex_, as other threads add to it.
    std::vector<std::function<void()>> injected_;
    int wakeRead_ = -1;
    int wakeWrite_ = -1;

    bool virtualTime_ = false;
    unsigned grace_ = kDefaultGrace;
    std::uint64_t offset_ = 0;
    std::uint64_t runDeadline_ = kNever;

    // Well above 0, so no valid handle is null.
    TargetId nextTarget_ = 0x10000;
    std::uint64_t nextTimerOrder_ = 1;
    std::uint64_t nextWatch_ = 1;
    std::uint64_t nextHold_ = 1;
};

// Never destroyed: lookup threads may still hand in their answers at exit.
Loop& TheLoop() {
    static Loop* loop = new Loop;
    return *loop;
}

}  // namespace

// The class name is only checked for null; title and unhandled have no effect here.
Target CreateTarget(const char* className, const char* /*title*/, Target parent, EventReceiver* receiver,
                    Unhandled /*unhandled*/) {
    return TheLoop().Create(className, parent, receiver);
}

void DestroyTarget(Target target) { TheLoop().Destroy(target); }

void RegisterTargetClass(const char* /*className*/, Unhandled /*unhandled*/) {}

void UnregisterTargetClass(const char* /*className*/) {}

std::intptr_t SendEvent(Target target, unsigned message, std::uintptr_t wParam, std::intptr_t lParam) {
    return TheLoop().Send(target, message, wParam, lParam);
}

bool PostEvent(Target target, unsigned message, std::uintptr_t wParam, std::intptr_t lParam) {
    return TheLoop().Post(target, message, wParam, lParam);
}

// Holds virtual time until PostFromOutside is given the same number. The set of holds has no lock,
// so call this on the loop's thread before handing the work to another.
std::uint64_t BeginOutsideWork() { return TheLoop().Hold(); }

// May be called from the working thread. The hold is released and the event queued in one step on
// the loop, so virtual time can't jump between them; the hold goes even if the target is gone.
void PostFromOutside(std::uint64_t work, Target target, unsigned message, std::uintptr_t wParam, std::intptr_t lParam) {
    // The queue is the loop's own: the event is posted from the loop.
    TheLoop().RunOnLoop([work, target, message, wParam, lParam] {
        TheLoop().Release(work);
        TheLoop().Post(target, message, wParam, lParam);
    });
}

void StartTimer(Target target, unsigned id, unsigned milliseconds) { TheLoop().StartTimer(target, id, milliseconds); }

void StopTimer(Target target, unsigned id) { TheLoop().StopTimer(target, id); }

void SleepMilliseconds(unsigned milliseconds) { TheLoop().Sleep(milliseconds); }

std::uint64_t NowMilliseconds() { return TheLoop().Now(); }

bool RunEventsUntil(const std::function<bool()>& done, std::uint64_t maxMilliseconds) {
    return TheLoop().RunUntil(done, maxMilliseconds);
}

namespace posix {

std::uint64_t WatchFd(int fd, short events, FdCallback callback) {
    return TheLoop().AddWatch(fd, events, std::move(callback));
}
void SetFdEvents(std::uint64_t watch, short events) { TheLoop().SetWatchEvents(watch, events); }
void UnwatchFd(std::uint64_t watch) { TheLoop().RemoveWatch(watch); }
void RunOnLoop(std::function<void()> work) { TheLoop().RunOnLoop(std::move(work)); }
void UseVirtualTime(bool on) { TheLoop().UseVirtualTime(on); }
bool UsingVirtualTime() { return TheLoop().UsingVirtualTime(); }
void SetVirtualTimeGrace(unsigned realMilliseconds) { TheLoop().SetGrace(realMilliseconds); }
std::uint64_t HoldVirtualTime() { return TheLoop().Hold(); }
void ReleaseVirtualTime(std::uint64_t hold) { TheLoop().Release(hold); }
void ResetEventLoop() { TheLoop().Reset(); }
bool TargetExists(Target target) { return TheLoop().Exists(target); }
std::size_t TargetCount() { return TheLoop().TargetCount(); }
std::size_t QueuedEventCount() { return TheLoop().QueuedCount(); }

}  // namespace posix
}  // namespace pelvar
