// What the POSIX poll loop offers beyond platform/events.h: file-descriptor
// watching for the network side, virtual time for tests, and a reset.
//
// The loop is process-wide and single-threaded; only RunOnLoop may be called
// from another thread.
#pragma once

#include <cstdint>
#include <functional>

#include "platform/events.h"

namespace pelvar::posix {

// Called from the loop with poll's revents for the descriptor.
using FdCallback = std::function<void(short revents)>;

// Watches fd for the poll events (POLLIN, POLLOUT). A watch with no events is
// left out of poll altogether, so a hung-up descriptor does not spin the loop.
// Gives the watch's id (never 0); ids are not reused.
std::uint64_t WatchFd(int fd, short events, FdCallback callback);
void SetFdEvents(std::uint64_t watch, short events);
void UnwatchFd(std::uint64_t watch);

// Runs work on the loop's thread, from the loop, in the order given. Safe from
// any thread; wakes the loop.
void RunOnLoop(std::function<void()> work);

// In virtual time SleepMilliseconds moves the clock on at once, and when the
// loop has nothing to deliver and no descriptor became ready within the grace
// period of real waiting, the clock jumps to the next deadline (a timer, or the
// end of the running RunEventsUntil). The clock never goes back.
void UseVirtualTime(bool on);
bool UsingVirtualTime();
void SetVirtualTimeGrace(unsigned realMilliseconds);

// While a hold is taken the clock does not jump (work outside the loop, such
// as a name lookup, is under way). Release from the loop's thread.
std::uint64_t HoldVirtualTime();
void ReleaseVirtualTime(std::uint64_t hold);

// Forgets every target, queued event, timer, watch and hold, and goes
// back to real time. Between tests.
void ResetEventLoop();

// For tests.
bool TargetExists(Target target);
std::size_t TargetCount();
std::size_t QueuedEventCount();

}  // namespace pelvar::posix
