// The check cycle: checks of the mailbox one at a time, each run by a
// CheckController; the new mail it reports shown and announced; automatic
// checking on the main window's timer, suspended and resumed by the user; and
// the start of the user's e-mail client.
//
// One Application, owned by the program's entry (each test builds its own),
// holds all of it and the state of app/app_state.h, on the program's one
// thread. The main window reaches it through its window data and passes in
// its commands, the ticks of its timers, the machine's wake-ups and the
// controller's notifications (WM_CHECK_NOTIFY).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "app/app_state.h"
#include "app/app_views.h"
#include "base/message_numbers.h"
#include "mailcheck/check_controller.h"

namespace pelvar {

struct OAuthAccessResult;

// Where a check writes its mail item files: the current directory.
constexpr char kMailItemDirectory[] = ".";

constexpr unsigned kResumeCheckDelay = 30000;  // milliseconds (OnSystemResumed)
constexpr unsigned kOnlineCheckDelay = 3000;   // milliseconds (OnNetworkChanged)

class Application {
public:
    Application();
    ~Application();
    Application(const Application&) = delete;
    Application& operator=(const Application&) = delete;

    // The state: the six flags, the failure's reason, the process handles and views.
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

    // The check cycle.

    // The New mail dialog; set at start-up. Without one no rows are shown (the
    // files are still read and deleted).
    void SetNewMailView(NewMailView* view);
    // Asked once per certificate when a check fails only because its certificate
    // is not trusted; null: never asked.
    void SetTrustView(TrustView* view);

    // The table the controllers notify with; start-up fills it.
    CheckNotifyTable& AppCheckNotifyTable();

    // Starts one check unless one is under way ("&Check Now", each TIMER_CHECK tick).
    void CheckNow();
    // Automatic checking off and on ("&Suspend"); Resume checks at once.
    void Suspend();
    void Resume();
    // One notification of the current check: the code and its lParam.
    void OnCheckNotify(std::uintptr_t code, std::intptr_t lParam);
    // Setup changed CheckFreq: while running, a check now and the new period.
    void CheckIntervalChanged();
    // The machine woke from sleep: while running, the interval's timer waits and
    // one check follows kResumeCheckDelay later, once the network is back; the
    // interval counts again from that check. A check under way from before the
    // sleep ends by its time-out first.
    void OnSystemResumed();
    // Each TIMER_RESUME tick.
    void OnResumeTimer();
    // Each TIMER_CHECK tick: a check, unless the computer has no network and the
    // server is not on a loopback address; then the tray shows idle with the tip
    // "offline, waiting for the network", and the check follows
    // kOnlineCheckDelay after the network is back (WM_NETWORK_CHANGED).
    void OnCheckTimer();
    void OnNetworkChanged();
    // The TIMER_ONLINE tick.
    void OnOnlineTimer();
    // Starts the e-mail client of the ClientFile setting ("&Read Mail", "&Read Now").
    void ReadMail();

    // True while a check is under way: its access token on the way, or its controller.
    bool IsCheckUnderWay();
    // Drops a check under way without its end (shut-down, tests).
    void AbandonCheck();
    // A new sign-in: the access token held between checks belongs to the old one.
    void ForgetAccessToken();
    // Forgets the certificates the user declined to trust (tests: a new run).
    void ForgetDeclinedCertificates();

private:
    struct Core;

    AppState& Flags() { return flags_; }
    void OnNewItem(const char* path);
    void StartCheckTimer();
    void EndResumeWait();
    void EndOfflineWait();
    void AskAboutCertificate(const CheckTlsOutcome& outcome);
    void OnCheckFinished();
    void EndCheckUnstarted(FailureCode code);
    void EndWithoutToken(const OAuthAccessResult& result);
    void OnAccessToken(const OAuthAccessResult& result, std::string& token);
    bool TakeAccessToken(SettingsStore& settings, std::string& token);
    void StartController();

    AppState flags_;
    std::string lastFailure_;
    void* instance_ = nullptr;
    Target mainWindow_ = nullptr;
    TrayView* tray_ = nullptr;
    SettingsStore* settings_ = nullptr;
    std::unique_ptr<Core> core_;
};

}  // namespace pelvar
