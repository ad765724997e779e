// What the tray menu's items look like for the program's state, decided apart
// from the menu itself so that both builds share the rules; the Windows main
// window applies the result to the real menu when it opens. Also the command
// the program greets its user with, and the Setup command's bookkeeping.
#pragma once

#include <cstdint>
#include <functional>

namespace pelvar {

class SettingsStore;

// What the items depend on, each 0 or 1 (the Allow settings: 0 or not 0).
struct TrayMenuInputs {
    std::int32_t accountComplete = 0;
    std::int32_t checking = 0;
    std::int32_t setupOpen = 0;
    std::int32_t running = 0;
    std::int32_t allowExit = 1;
    std::int32_t allowSuspend = 1;
};

// The items that change; "&Read Mail" and "&About" always stay enabled.
struct TrayMenuLook {
    bool checkNowGreyed = false;
    bool suspendGreyed = false;
    bool suspendChecked = false;
    bool setupGreyed = false;
    bool exitGreyed = false;

    bool operator==(const TrayMenuLook&) const = default;
};

// The flags of the application state and the settings, read afresh.
TrayMenuInputs ReadTrayMenuInputs(SettingsStore& settings);
TrayMenuLook DecideTrayMenu(const TrayMenuInputs& in);

// The command posted at start-up: "&About" for a complete account, else "Se&tup".
unsigned FirstCommand(std::int32_t accountComplete);

// The Setup command: runs the sheet unless it is open already, and when it
// has closed with another check interval, restarts automatic checking with it.
void RunSetupCommand(SettingsStore& settings, const std::function<void()>& runSheet);

}  // namespace pelvar
