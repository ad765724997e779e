/*
 * Keeps the application's flags, handles and view pointers, and turns the flags into one tray look
 * and the new-mail signal. The setters only store a value, so a caller changes its flags first and
 * then calls ShowTrayState to make them visible. StartBlink and StartAlarm arm timers on the main
 * window, whose ticks return through OnBlinkTimer and OnAlarmTimer until AcknowledgeNewMail stops
 * both.
 */
#include "app/app_state.h"

#include "app/app_core.h"
#include "platform/sound.h"
#include "settings/settings_store.h"

namespace pelvar {

std::int32_t Application::GetRunning() { return Flags().running; }
void Application::SetRunning(std::int32_t on) { Flags().running = on; }
std::int32_t Application::GetOffline() { return Flags().offline; }
void Application::SetOffline(std::int32_t on) { Flags().offline = on; }
std::int32_t Application::GetLastCheckFailed() { return Flags().lastCheckFailed; }
void Application::SetLastCheckFailed(std::int32_t on) { Flags().lastCheckFailed = on; }
std::int32_t Application::GetNewMailFound() { return Flags().newMailFound; }
void Application::SetNewMailFound(std::int32_t on) { Flags().newMailFound = on; }
std::int32_t Application::GetChecking() { return Flags().checking; }
void Application::SetChecking(std::int32_t on) { Flags().checking = on; }
std::int32_t Application::GetBlinkOn() { return Flags().blinkOn; }
void Application::SetBlinkOn(std::int32_t on) { Flags().blinkOn = on; }
std::int32_t Application::GetSetupOpen() { return Flags().setupOpen; }
void Application::SetSetupOpen(std::int32_t on) { Flags().setupOpen = on; }

void Application::SetLastFailureReason(const std::string& reason) { lastFailure_ = reason; }
// The reference is to the live member, so its text changes with the next SetLastFailureReason.
const std::string& Application::GetLastFailureReason() { return lastFailure_; }

void Application::SetInstanceHandle(void* instance) { instance_ = instance; }
void* Application::GetInstanceHandle() { return instance_; }
void Application::SetMainWindow(Target window) { mainWindow_ = window; }
Target Application::GetMainWindow() { return mainWindow_; }

void Application::SetTrayView(TrayView* view) { tray_ = view; }
// Kept as a plain pointer and never deleted here; while it is null, the alarm is neither armed nor
// played.
void Application::SetAppSettings(SettingsStore* settings) { settings_ = settings; }
SettingsStore* Application::GetAppSettings() { return settings_; }

// The first match wins: checking = 1 with blinkOn = 1 gives TrayChecking. In the dark phase
// blinkOn is 0, so blinking alternates with whatever look the later tests give.
TrayState Application::ChooseTrayState() {
    const AppState& f = Flags();
    if (f.checking == 1) return TrayChecking;
    if (f.blinkOn == 1) return TrayBlink;
    if (f.running == 0) return TraySuspended;
    if (f.lastCheckFailed == 1) return TrayFailed;
    return TrayIdle;
}

void Application::ShowTrayState() {
    const TrayState state = ChooseTrayState();
    TrayView* tray = tray_;
    if (!tray) return;
    static const std::string kNone;
    // A reason left in lastFailure_ is held back while another look, such as TrayChecking, covers
    // the failure.
    tray->ShowFailureReason(state == TrayFailed ? lastFailure_ : kNone);
    if (state == TrayIdle && flags_.offline == 1) tray->ShowOffline();
    tray->ShowState(state);
}

void Application::StartBlink() { StartTimer(GetMainWindow(), TIMER_BLINK, kBlinkPeriod); }

void Application::StartAlarm() {
    SettingsStore* settings = GetAppSettings();
    if (!settings) return;
    StartTimer(GetMainWindow(), TIMER_ALARM, static_cast<unsigned>(settings->GetAlarmPeriod()));
}

void Application::OnBlinkTimer() {
    SetBlinkOn(GetBlinkOn() == 1 ? 0 : 1);
    ShowTrayState();
}

void Application::OnAlarmTimer() {
    SettingsStore* settings = GetAppSettings();
    if (!settings) return;
    // Copied at once: the store's text lives only until its next read.
    const std::string wave = settings->GetNotifAlarmWave();
    // One attempt, without the announcement's kSndNoStop and retries; the next tick plays the wave
    // again.
    PlayWaveFile(wave.c_str(), kSndFilename);
}

void Application::AcknowledgeNewMail() {
    StopTimer(GetMainWindow(), TIMER_BLINK);
    // Stopping the timer in the bright phase would otherwise leave the icon at TrayBlink.
    SetBlinkOn(0);
    ShowTrayState();
    StopTimer(GetMainWindow(), TIMER_ALARM);
}

}  // namespace pelvar
