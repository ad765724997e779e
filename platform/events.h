// Event delivery between the layers: targets, sent and posted events, timers.
//
// Everything runs on the program's one thread. A target is where events for one
// object arrive: a hidden window on Windows (the Target is its HWND), an entry of
// the poll loop on POSIX. A sent event is handled before SendEvent returns; a
// posted one is queued and handled after the current handler has returned.
#pragma once

#include <cstdint>
#include <functional>

namespace pelvar {

using Target = void*;

// Message numbers are shared with Win32 so that both sides read alike.
// The program's own numbers are in base/message_numbers.h.
constexpr unsigned kDestroyMessage = 0x0002;  // WM_DESTROY
constexpr unsigned kTimerMessage = 0x0113;    // WM_TIMER; wParam is the timer id
constexpr unsigned kUserMessage = 0x0400;     // WM_USER

class EventReceiver {
public:
    virtual ~EventReceiver() = default;
    // Gives true and sets result when the event was handled; false leaves it to
    // the platform's default handling (DefWindowProc on Windows, 0 on POSIX).
    virtual bool OnEvent(unsigned message, std::uintptr_t wParam, std::intptr_t lParam, std::intptr_t& result) = 0;
};

// How a class of targets answers events it does not handle itself.
enum class Unhandled { DefaultProcessing, AnswerZero };

// Creates a hidden child target of the class (registered on first use) with
// the given title. parent may be null. Gives null when it can't be created.
Target CreateTarget(const char* className, const char* title, Target parent, EventReceiver* receiver,
                    Unhandled unhandled = Unhandled::DefaultProcessing);
// Registers the class ahead of its first CreateTarget with the look of an
// ordinary window class (redrawn when resized, the application icon, the
// arrow cursor, a white background), for targets that other programs and
// tools look at. Nothing when the class exists; the POSIX loop has no looks.
void RegisterTargetClass(const char* className, Unhandled unhandled = Unhandled::DefaultProcessing);
// Detaches the receiver first, so nothing reaches it during destruction.
void DestroyTarget(Target target);
// Refused (harmlessly) while a target of the class still exists.
void UnregisterTargetClass(const char* className);

std::intptr_t SendEvent(Target target, unsigned message, std::uintptr_t wParam, std::intptr_t lParam);
bool PostEvent(Target target, unsigned message, std::uintptr_t wParam, std::intptr_t lParam);

// A second start with the same id re-arms the timer. Timers repeat until stopped.
void StartTimer(Target target, unsigned id, unsigned milliseconds);
void StopTimer(Target target, unsigned id);

// Work on a thread of its own that ends by posting an event (an HTTPS
// request): BeginOutsideWork on the program's thread before it starts (the
// POSIX loop's virtual clock waits for it meanwhile, as for a name lookup),
// PostFromOutside from that thread once, when it ends. PostFromOutside is safe
// from any thread and wakes the loop; a target gone by then gets nothing.
std::uint64_t BeginOutsideWork();
void PostFromOutside(std::uint64_t work, Target target, unsigned message, std::uintptr_t wParam, std::intptr_t lParam);

// Blocks the thread (SendWithRetry's pause). On the POSIX loop in virtual time
// the clock moves on instead.
void SleepMilliseconds(unsigned milliseconds);

// Monotonic milliseconds of the loop's clock (virtual time where it runs).
std::uint64_t NowMilliseconds();

// Dispatches events until done() gives true (checked after each event) or
// maxMilliseconds of the loop's clock have passed. Gives done()'s last answer.
// For console programs and tests; the tray program runs its own message loop.
bool RunEventsUntil(const std::function<bool()>& done, std::uint64_t maxMilliseconds);

}  // namespace pelvar
