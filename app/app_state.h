// The little state the whole application shares: the process handles, the six
// state flags, the look of the tray icon that they give, and the new-mail
// signal (a blinking icon and a repeating alarm until the user acknowledges).
//
// Plain functions over process-wide state, all on the program's one thread.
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

std::int32_t GetRunning();
void SetRunning(std::int32_t on);
std::int32_t GetOffline();
void SetOffline(std::int32_t on);
std::int32_t GetLastCheckFailed();
void SetLastCheckFailed(std::int32_t on);
std::int32_t GetNewMailFound();
void SetNewMailFound(std::int32_t on);
std::int32_t GetChecking();
void SetChecking(std::int32_t on);
std::int32_t GetBlinkOn();
void SetBlinkOn(std::int32_t on);
std::int32_t GetSetupOpen();
void SetSetupOpen(std::int32_t on);

// Why the current or last check failed (CheckFailure::Text), empty while
// lastCheckFailed is 0; set with the flag.
void SetLastFailureReason(const std::string& reason);
const std::string& GetLastFailureReason();

// All flags 0 (start-up).
void ClearAppState();

// The process handles, set once at start-up. The instance is the module
// handle on Windows and opaque here.
void SetInstanceHandle(void* instance);
void* GetInstanceHandle();
void SetMainWindow(Target window);
Target GetMainWindow();

// What the state operations show and read; set at start-up. Without a tray
// view the state is chosen but shown nowhere.
void SetTrayView(TrayView* view);
// The process's one settings store; the alarm reads its period and wave afresh.
void SetAppSettings(SettingsStore* settings);
SettingsStore* GetAppSettings();

// The look the flags describe: checking, else the blink phase, else
// suspended, else failed, else idle.
TrayState ChooseTrayState();
// Shows ChooseTrayState on the tray view, also when it has not changed.
void ShowTrayState();

// Arm (or re-arm) the main window's blink and alarm timers.
void StartBlink();
void StartAlarm();
void OnBlinkTimer();
void OnAlarmTimer();
// Stops blinking and the alarm; harmless when neither runs.
void AcknowledgeNewMail();

}  // namespace pelvar
