#include "app/app_core.h"

#include <ctime>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "app/app_state.h"
#include "base/secure_wipe.h"
#include "base/text_bound.h"
#include "launcher/mail_client.h"
#include "mailcheck/check_failure.h"
#include "mailcheck/check_log.h"
#include "mailitem/header_reader.h"
#include "mailitem/printable_text.h"
#include "oauth/check_account.h"
#include "oauth/oauth_access.h"
#include "platform/events.h"
#include "platform/files.h"
#include "platform/message_box.h"
#include "platform/network.h"
#include "platform/sound.h"
#include "settings/settings_store.h"

namespace pelvar {

namespace {

constexpr int kAnnounceAttempts = 10;
constexpr unsigned kAnnouncePause = 250;  // milliseconds

}  // namespace

struct Application::Core {
    CheckNotifyTable table = kCheckNotifyTable;
    CheckRequest request;
    std::unique_ptr<CheckController> controller;
    NewMailView* newMail = nullptr;
    // The OAuth access token lives here between checks, never in a file.
    OAuthAccess oauth;
    bool oauthRefused = false;  // the server refused the token in this check
    bool oauthRetry = false;    // this check is the one retry after that
    TrustView* trust = nullptr;
    // The certificates the user did not trust: not asked about again while the
    // program runs. One trusted and later forgotten is asked about again.
    std::set<std::string> declined;
    // The trust dialog is open; its loop runs checks meanwhile.
    bool askingTrust = false;
    // Trusted while a check (started from the dialog's loop) was under way:
    // the check again follows that one.
    bool checkAfterTrust = false;
    // Between a wake-up and its check (TIMER_RESUME armed), and whether a
    // check has started since the wake-up, which then stands for that check.
    bool resumeWait = false;
    bool checkedSinceResume = false;
};

Application::Application() : core_(std::make_unique<Core>()) {}
Application::~Application() = default;

void Application::OnNewItem(const char* path) {
    SettingsStore* settings = GetAppSettings();
    HeaderReader reader(path);
    std::string from = ShownValue(reader.FindFirstHeader(HeaderFrom));
    std::string subject = ShownValue(reader.FindFirstHeader(HeaderSubject));
    NewMailView* view = core_->newMail;
    if (settings && settings->GetNotifyDisDialog() != 0 && view) {
        view->OpenNewMailDialog(
            GetMainWindow(), [this] { ReadMail(); }, nullptr);
        view->AddNewMailRow(from, subject);
    }
    DeleteFileAt(path);
    SetNewMailFound(1);
}

namespace {

void PlayAnnouncement(SettingsStore& settings) {
    // Copied at once: the store's text lives only until its next read.
    const std::string wave = settings.GetNotifAnnounceWave();
    for (int attempt = 0; attempt < kAnnounceAttempts; ++attempt) {
        if (PlayWaveFile(wave.c_str(), kSndFilename | kSndNoStop) == 1) return;
        SleepMilliseconds(kAnnouncePause);
    }
}

}  // namespace

void Application::StartCheckTimer() {
    if (SettingsStore* settings = GetAppSettings())
        StartTimer(GetMainWindow(), TIMER_CHECK, static_cast<unsigned>(settings->GetCheckFreq()));
}

void Application::EndResumeWait() {
    Core& core = *core_;
    if (!core.resumeWait) return;
    core.resumeWait = false;
    StopTimer(GetMainWindow(), TIMER_RESUME);
}

namespace {

// A server on a loopback address needs no network.
bool NeedsNetwork(SettingsStore& settings) {
    const std::optional<SocketAddress> literal = NetChannel::ParseLiteral(settings.GetServer().c_str());
    return !(literal && literal->IsLoopback());
}

}  // namespace

void Application::EndOfflineWait() {
    if (GetOffline() == 0) return;
    SetOffline(0);
    StopTimer(GetMainWindow(), TIMER_ONLINE);
}

// The user is asked about a certificate once: a Cancel is not asked again at
// every check, a new certificate is (a pin that changed too).
void Application::AskAboutCertificate(const CheckTlsOutcome& outcome) {
    Core& core = *core_;
    SettingsStore* settings = GetAppSettings();
    if (!core.trust || !settings || core.askingTrust || !TrustCanHelp(outcome.failure) || !outcome.handshakeDone)
        return;
    const std::string& fingerprint = outcome.facts.fingerprint;
    if (fingerprint.empty() || core.declined.count(fingerprint) != 0) return;
    // Under the account's lock, or with a pin of the administrator's, the
    // administrator decides what is trusted.
    if (settings->GetAllowModifyAccountDetails() == 0 || settings->IsForced(SettingId::TrustedCertificate) ||
        core.request.trustStrict)
        return;
    // The OAuth providers' servers have certificates of public CAs: one that
    // fails there is an attack or a broken network, never a user's to trust.
    if (core.request.login == LoginMethod::OAuth) return;
    const CertificateQuestion question{core.request.server, outcome.failure, outcome.facts};
    core.askingTrust = true;
    const bool trusted = core.trust->AskToTrust(question);
    core.askingTrust = false;
    if (!trusted) {
        core.declined.insert(fingerprint);
        return;
    }
    StoreUserTrust(*settings, fingerprint, core.request.server, core.request.port);
    if (IsCheckUnderWay())
        core.checkAfterTrust = true;
    else
        CheckNow();
}

void Application::OnCheckFinished() {
    Core& core = *core_;
    const CheckTlsOutcome outcome = core.controller ? core.controller->tlsOutcome() : CheckTlsOutcome{};
    core.controller.reset();
    // The controller read the password while the check ran; it is not kept.
    WipeText(core.request.password);
    if (core.oauthRefused && !core.oauthRetry) {
        // A token the server refuses may have been revoked before its time:
        // one more check with a fresh one, then the failure stands.
        core.oauth.Refused();
        core.oauthRetry = true;
        SetChecking(0);
        CheckNow();
        return;
    }
    core.oauthRetry = false;
    SettingsStore* settings = GetAppSettings();
    const bool newMail = GetNewMailFound() == 1;
    if (settings && newMail && settings->GetNotifyVoice() != 0) PlayAnnouncement(*settings);
    if (settings && newMail && settings->GetNotifyAlarm() != 0) StartAlarm();
    if (newMail) StartBlink();
    SetNewMailFound(0);
    SetChecking(0);
    ShowTrayState();
    if (core.checkAfterTrust) {
        // This check began before the certificate was trusted.
        core.checkAfterTrust = false;
        CheckNow();
        return;
    }
    AskAboutCertificate(outcome);
}

void Application::EndCheckUnstarted(FailureCode code) {
    WipeText(core_->request.password);
    core_->oauthRetry = false;
    SetLastCheckFailed(1);
    SetLastFailureReason(CheckFailure{code}.Text());
    SetChecking(0);
    ShowTrayState();
}

// An OAuth account's access token could not be had: the check ends with
// the reason; a refresh refused for good is told once, in words.
void Application::EndWithoutToken(const OAuthAccessResult& result) {
    switch (result.kind) {
    case OAuthAccessResult::Kind::NotSignedIn: EndCheckUnstarted(FailureCode::OAuthNoToken); return;
    case OAuthAccessResult::Kind::SignedOut:
        // Told once: the refresh token is gone, so later checks find the
        // account not signed in and say so only in the tray.
        EndCheckUnstarted(FailureCode::OAuthSignedOut);
        ShowMessageBox(GetMainWindow(), kSignInAgainText, "Pelvar LL", kMbOk);
        return;
    default: EndCheckUnstarted(FailureCode::OAuthTokenFailed); return;
    }
}

// The token came back from the endpoint (on the loop: the tray answered
// meanwhile, and a Check Now in between was this check).
void Application::OnAccessToken(const OAuthAccessResult& result, std::string& token) {
    Core& core = *core_;
    if (result.kind != OAuthAccessResult::Kind::Ready) {
        EndWithoutToken(result);
        return;
    }
    WipeText(core.request.password);
    core.request.password = std::move(token);
    WipeText(token);
    StartController();
}

// The access token of an OAuth account, asked for without holding up the
// thread: true when the check can go on at once; false when it ended (with
// its failure shown) or waits for OnAccessToken.
bool Application::TakeAccessToken(SettingsStore& settings, std::string& token) {
    // Without TLS the login would refuse the token: none is asked for.
    if (settings.GetSecurity() == 0) {
        EndCheckUnstarted(FailureCode::OAuthNeedsTls);
        return false;
    }
    const OAuthClient client = OAuthClientFrom(settings);
    const OAuthAccessResult result = core_->oauth.Begin(
        settings.SettingsFile(), client, static_cast<std::int64_t>(std::time(nullptr)), token, GetMainWindow(),
        [this](const OAuthAccessResult& r, std::string& t) { OnAccessToken(r, t); });
    if (result.kind == OAuthAccessResult::Kind::Ready) return true;
    if (result.kind == OAuthAccessResult::Kind::Pending) {
        // A wake-up's check is this one while its token is on the way.
        if (core_->resumeWait) core_->checkedSinceResume = true;
        ShowTrayState();
        return false;
    }
    EndWithoutToken(result);
    return false;
}

// The rest of a check once its credentials are there.
void Application::StartController() {
    SettingsStore* settings = GetAppSettings();
    Core& core = *core_;
    if (!settings) {
        EndCheckUnstarted(FailureCode::CheckNotStarted);
        return;
    }
    // Named afresh for each check: an empty LogFile writes nothing.
    SetCheckLogFile(settings->GetLogFile());

    ShowTrayState();

    core.controller = std::make_unique<CheckController>(GetMainWindow(), core.table);
    if (core.controller->target() == nullptr) {
        // No check can run, so no CheckFinished would ever come: end it as a
        // failed one rather than show "checking" for good.
        core.controller.reset();
        EndCheckUnstarted(FailureCode::CheckNotStarted);
        return;
    }
    if (core.resumeWait) core.checkedSinceResume = true;
    core.controller->Start(core.request, kMailItemDirectory);
}

void Application::SetNewMailView(NewMailView* view) { core_->newMail = view; }
void Application::SetTrustView(TrustView* view) { core_->trust = view; }
CheckNotifyTable& Application::AppCheckNotifyTable() { return core_->table; }
bool Application::IsCheckUnderWay() { return core_->controller != nullptr || core_->oauth.Pending(); }

void Application::CheckNow() {
    if (GetChecking() == 1) return;
    SettingsStore* settings = GetAppSettings();
    if (!settings) return;
    Core& core = *core_;
    // The one reading of the account, pelvar-check's too.
    CheckAccount account = ReadCheckAccount(*settings);
    const std::optional<LoginMethod> method = account.login;
    core.request.server = std::move(account.server);
    core.request.port = account.port;
    core.request.userName = std::move(account.username);
    core.request.seenFile = std::move(account.uidlFile);
    core.request.security = account.security;
    // The user's trust only where it was given; the administrator's pin anywhere.
    const CertificateTrust trust = TrustForServer(*settings, core.request.server, core.request.port);
    core.request.trustedCertificate = trust.fingerprint;
    core.request.trustStrict = trust.administrator;
    core.oauthRefused = false;
    if (method != LoginMethod::OAuth) core.oauthRetry = false;
    // Check Now while offline tries all the same, and ends the wait.
    EndOfflineWait();
    SetLastCheckFailed(0);
    SetLastFailureReason("");
    SetChecking(1);
    // A setting not understood ends the check before anything is sent: no
    // token asked for, no password kept.
    if (const CheckFailure fault = SettingsFault(account.security, method, account.trustedCertificate);
        fault.failed()) {
        WipeText(account.password);
        EndCheckUnstarted(fault.code);
        return;
    }
    // An OAuth account never falls back to its password: without an access
    // token its login fails with the reason.
    WipeText(core.request.password);
    core.request.password = method == LoginMethod::OAuth ? std::string() : account.password;
    WipeText(account.password);
    // Decided here: a token that comes later never goes out as a password,
    // whatever Setup changed meanwhile.
    core.request.login = method;
    if (method == LoginMethod::OAuth && !TakeAccessToken(*settings, core.request.password)) return;
    StartController();
}

void Application::OnCheckNotify(std::uintptr_t code, std::intptr_t lParam) {
    const CheckNotifyTable& table = core_->table;
    const auto c = static_cast<std::int64_t>(code);
    if (c == table.newItem) {
        OnNewItem(reinterpret_cast<const char*>(lParam));
    } else if (c == table.scanFailed || c == table.failed) {
        const CheckFailure* failure = CheckFailureOf(lParam);
        if (failure != nullptr && failure->code == FailureCode::OAuthRefused) core_->oauthRefused = true;
        SetLastCheckFailed(1);
        // The tip may carry the server's own words.
        SetLastFailureReason(failure != nullptr ? PrintableText(failure->Shown()) : std::string());
        ShowTrayState();
    } else if (c == table.finished) {
        OnCheckFinished();
    }
}

void Application::Suspend() {
    if (GetRunning() != 1) return;
    SetRunning(0);
    ShowTrayState();
    StopTimer(GetMainWindow(), TIMER_CHECK);
    EndResumeWait();
}

void Application::Resume() {
    EndResumeWait();
    SetRunning(1);
    ShowTrayState();
    CheckNow();
    StartCheckTimer();
}

void Application::OnSystemResumed() {
    if (GetRunning() != 1) return;
    // A tick of the interval now would find no network yet; the interval
    // starts again from the check after the wake-up.
    StopTimer(GetMainWindow(), TIMER_CHECK);
    Core& core = *core_;
    core.resumeWait = true;
    core.checkedSinceResume = false;
    StartTimer(GetMainWindow(), TIMER_RESUME, kResumeCheckDelay);
}

void Application::OnResumeTimer() {
    Core& core = *core_;
    if (!core.resumeWait) {
        StopTimer(GetMainWindow(), TIMER_RESUME);
        return;
    }
    // A check from before the sleep still waits for its time-out: the next
    // tick tries again.
    if (GetChecking() == 1 && !core.checkedSinceResume) return;
    const bool checked = core.checkedSinceResume;
    EndResumeWait();
    if (GetRunning() != 1) return;
    // The wake-up's check is a scheduled one: without a network it waits too.
    if (!checked) OnCheckTimer();
    StartCheckTimer();
}

void Application::OnCheckTimer() {
    SettingsStore* settings = GetAppSettings();
    if (GetChecking() == 1 || !settings) return;
    if (NeedsNetwork(*settings) && !NetworkUp()) {
        // Not a failure: nothing was tried.
        SetOffline(1);
        SetLastCheckFailed(0);
        SetLastFailureReason("");
        ShowTrayState();
        return;
    }
    CheckNow();
}

void Application::OnNetworkChanged() {
    if (GetOffline() == 0 || !NetworkUp()) return;
    // Addresses and routes settle a moment after an interface comes up.
    StartTimer(GetMainWindow(), TIMER_ONLINE, kOnlineCheckDelay);
}

void Application::OnOnlineTimer() {
    StopTimer(GetMainWindow(), TIMER_ONLINE);
    if (GetOffline() == 0) return;
    EndOfflineWait();
    ShowTrayState();
    if (GetRunning() == 1) CheckNow();
}

void Application::CheckIntervalChanged() {
    if (GetRunning() != 1) return;
    Suspend();
    Resume();
}

void Application::ReadMail() {
    SettingsStore* settings = GetAppSettings();
    if (!settings) return;
    const std::string commandLine = settings->GetClientFile();
    LaunchMailClient(commandLine.c_str());
}

void Application::ForgetAccessToken() {
    Core& core = *core_;
    core.oauth.Clear();
    if (!core.oauth.Pending()) return;
    // A refresh on its way is the old sign-in's: its answer must neither give
    // this check an old token nor, refused, sign the new sign-in out. The
    // check asks again with the new one.
    core.oauth.DropPending();
    SettingsStore* settings = GetAppSettings();
    if (!settings) {
        EndCheckUnstarted(FailureCode::CheckNotStarted);
        return;
    }
    if (TakeAccessToken(*settings, core.request.password)) StartController();
}

void Application::ForgetDeclinedCertificates() {
    core_->declined.clear();
    core_->checkAfterTrust = false;
}

void Application::AbandonCheck() {
    core_->oauth.DropPending();
    core_->controller.reset();
    WipeText(core_->request.password);
    core_->oauth.Clear();
    core_->oauthRefused = core_->oauthRetry = false;
}

}  // namespace pelvar
