// What the tray menu's items look like for the program's state, decided apart
// from the menu itself so that both builds share the rules; the Windows main
// window applies the result to the real menu when it opens. Also the command
// the program greets its user with, and the Setup command's bookkeeping.
#pragma once

#include <cstdint>
#include <functional>

namespace pelvar {

class Application;
class SettingsStore;

// What the items depend on: each flag set when it is 1, each Allow setting
// when it is not 0.
struct TrayMenuInputs {
    bool accountComplete = false;
    bool checking = false;
    bool setupOpen = false;
    bool running = false;
    bool allowExit = true;
    bool allowSuspend = true;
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
TrayMenuInputs ReadTrayMenuInputs(Application& app, SettingsStore& settings);
TrayMenuLook DecideTrayMenu(const TrayMenuInputs& in);

// The command posted at start-up: "&About" for a complete account, else "Se&tup".
unsigned FirstCommand(std::int32_t accountComplete);

// The Setup command: runs the sheet unless it is open already, and when it
// has closed with another check interval, restarts automatic checking with it.
void RunSetupCommand(Application& app, SettingsStore& settings, const std::function<void()>& runSheet);

}  // namespace pelvar
