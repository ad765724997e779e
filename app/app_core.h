// The check cycle: checks of the mailbox one at a time, each run by a
// CheckController; the new mail it reports shown and announced; automatic
// checking on the main window's timer, suspended and resumed by the user; and
// the start of the user's e-mail client.
//
// Plain functions over process-wide state, on the program's one thread. The
// main window passes in its commands, the ticks of TIMER_CHECK and
// TIMER_RESUME, the machine's wake-ups and the controller's notifications
// (WM_CHECK_NOTIFY).
#pragma once

#include <cstdint>

#include "app/app_views.h"
#include "base/message_numbers.h"
#include "mailcheck/check_controller.h"

namespace pelvar {

// Where a check writes its mail item files: the current directory.
constexpr char kMailItemDirectory[] = ".";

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
constexpr unsigned kResumeCheckDelay = 30000;  // milliseconds
void OnSystemResumed();
// Each TIMER_RESUME tick.
void OnResumeTimer();
// Each TIMER_CHECK tick: a check, unless the computer has no network and the
// server is not on a loopback address; then the tray shows idle with the tip
// "offline, waiting for the network", and the check follows
// kOnlineCheckDelay after the network is back (WM_NETWORK_CHANGED).
constexpr unsigned kOnlineCheckDelay = 3000;  // milliseconds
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

}  // namespace pelvar
