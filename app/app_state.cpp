#include "app/app_state.h"

#include "config/settings_store.h"
#include "platform/sound.h"

namespace pelvar {

namespace {

struct Process {
    AppState flags;
    std::string lastFailure;
    void* instance = nullptr;
    Target mainWindow = nullptr;
    TrayView* tray = nullptr;
    SettingsStore* settings = nullptr;
};

Process& TheProcess() {
    static Process process;
    return process;
}

AppState& Flags() { return TheProcess().flags; }

}  // namespace

std::int32_t GetRunning() { return Flags().running; }
void SetRunning(std::int32_t on) { Flags().running = on; }
std::int32_t GetOffline() { return Flags().offline; }
void SetOffline(std::int32_t on) { Flags().offline = on; }
std::int32_t GetLastCheckFailed() { return Flags().lastCheckFailed; }
void SetLastCheckFailed(std::int32_t on) { Flags().lastCheckFailed = on; }
std::int32_t GetNewMailFound() { return Flags().newMailFound; }
void SetNewMailFound(std::int32_t on) { Flags().newMailFound = on; }
std::int32_t GetChecking() { return Flags().checking; }
void SetChecking(std::int32_t on) { Flags().checking = on; }
std::int32_t GetBlinkOn() { return Flags().blinkOn; }
void SetBlinkOn(std::int32_t on) { Flags().blinkOn = on; }
std::int32_t GetSetupOpen() { return Flags().setupOpen; }
void SetSetupOpen(std::int32_t on) { Flags().setupOpen = on; }

void SetLastFailureReason(const std::string& reason) { TheProcess().lastFailure = reason; }
const std::string& GetLastFailureReason() { return TheProcess().lastFailure; }

void ClearAppState() {
    Flags() = AppState{};
    TheProcess().lastFailure.clear();
}

void SetInstanceHandle(void* instance) { TheProcess().instance = instance; }
void* GetInstanceHandle() { return TheProcess().instance; }
void SetMainWindow(Target window) { TheProcess().mainWindow = window; }
Target GetMainWindow() { return TheProcess().mainWindow; }

void SetTrayView(TrayView* view) { TheProcess().tray = view; }
void SetAppSettings(SettingsStore* settings) { TheProcess().settings = settings; }
SettingsStore* GetAppSettings() { return TheProcess().settings; }

TrayState ChooseTrayState() {
    const AppState& f = Flags();
    if (f.checking == 1) return TrayChecking;
    if (f.blinkOn == 1) return TrayBlink;
    if (f.running == 0) return TraySuspended;
    if (f.lastCheckFailed == 1) return TrayFailed;
    return TrayIdle;
}

void ShowTrayState() {
    const TrayState state = ChooseTrayState();
    TrayView* tray = TheProcess().tray;
    if (!tray) return;
    static const std::string kNone;
    tray->ShowFailureReason(state == TrayFailed ? TheProcess().lastFailure : kNone);
    if (state == TrayIdle && TheProcess().flags.offline == 1) tray->ShowOffline();
    tray->ShowState(state);
}

void StartBlink() { StartTimer(GetMainWindow(), TIMER_BLINK, kBlinkPeriod); }

void StartAlarm() {
    SettingsStore* settings = GetAppSettings();
    if (!settings) return;
    StartTimer(GetMainWindow(), TIMER_ALARM, static_cast<unsigned>(settings->GetAlarmPeriod()));
}

void OnBlinkTimer() {
    SetBlinkOn(GetBlinkOn() == 1 ? 0 : 1);
    ShowTrayState();
}

void OnAlarmTimer() {
    SettingsStore* settings = GetAppSettings();
    if (!settings) return;
    // Copied at once: the store's text lives only until its next read.
    const std::string wave = settings->GetNotifAlarmWave();
    PlayWaveFile(wave.c_str(), kSndFilename);
}

void AcknowledgeNewMail() {
    StopTimer(GetMainWindow(), TIMER_BLINK);
    SetBlinkOn(0);
    ShowTrayState();
    StopTimer(GetMainWindow(), TIMER_ALARM);
}

}  // namespace pelvar
