// What the POSIX build does in place of the Windows desktop, and what tests
// read of it: the sounds asked for, the message boxes shown, a list of
// top-level windows (none unless a test sets some), and the programs started.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/events.h"

namespace pelvar::posix {

// No sound is played here: a file that exists and can be read counts as
// played at once, any other gives the failure PlaySoundA gives.
struct SoundCall {
    std::string file;
    unsigned flags;
    int result;
    std::uint64_t at;  // NowMilliseconds()
};
const std::vector<SoundCall>& SoundCalls();

// Message boxes return at once; each is also written to the standard error.
struct MessageBoxCall {
    std::string text;
    std::string caption;
    unsigned type;
};
const std::vector<MessageBoxCall>& MessageBoxCalls();

struct FakeWindow {
    Target window;
    std::string title;
};
void SetTopLevelWindows(std::vector<FakeWindow> windows);
// When refused, BringWindowToFront fails as SetForegroundWindow can.
void RefuseForeground(bool refuse);
// The windows brought to the front, in order.
const std::vector<Target>& WindowsBroughtToFront();

// Waits for every program that StartProgram has started to end.
void WaitForStartedPrograms();

void ClearSoundCalls();
void ClearMessageBoxCalls();
// Forgets the windows, those brought to the front and the refusal.
void ClearTopLevelWindows();

inline void ClearDesktopRecord() {
    ClearSoundCalls();
    ClearMessageBoxCalls();
    ClearTopLevelWindows();
}

}  // namespace pelvar::posix
