// The little state the whole application shares: the process handles, the six
// state flags, the look of the tray icon that they give, and the new-mail
// signal (a blinking icon and a repeating alarm until the user acknowledges).
//
// Members of the Application (app/app_core.h), on the program's one thread.
// The two timers belong to the main window, which passes their ticks back here.
#pragma once

#include <cstdint>
#include <string>

#include "app/app_views.h"
#include "base/message_numbers.h"
#include "platform/events.h"

namespace pelvar {

class SettingsStore;

constexpr unsigned kBlinkPeriod = 500;  // milliseconds

// Each flag is 0 or 1; all 0 at start-up.
struct AppState {
    std::int32_t running = 0;          // automatic checking is on
    std::int32_t lastCheckFailed = 0;  // the current or last check reported a failure
    std::int32_t newMailFound = 0;     // the current check has delivered new mail
    std::int32_t checking = 0;         // a check is under way
    std::int32_t blinkOn = 0;          // the bright phase of blinking
    std::int32_t setupOpen = 0;        // the Setup sheet is open
    std::int32_t offline = 0;          // a scheduled check found no network and waits for it
};

}  // namespace pelvar
