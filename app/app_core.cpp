#include "app/app_core.h"

#include <ctime>
#include <memory>
#include <string>

#include "app/app_state.h"
#include "base/secure_wipe.h"
#include "base/text_bound.h"
#include "config/mail_client.h"
#include "config/oauth_access.h"
#include "config/settings_store.h"
#include "mailcheck/check_failure.h"
#include "mailcheck/check_log.h"
#include "mailitem/header_reader.h"
#include "platform/events.h"
#include "platform/files.h"
#include "platform/message_box.h"
#include "platform/sound.h"

namespace pelvar {

namespace {

constexpr int kAnnounceAttempts = 10;
constexpr unsigned kAnnouncePause = 250;  // milliseconds

struct Core {
    CheckNotifyTable table = kCheckNotifyTable;
    CheckRequest request;
    std::unique_ptr<CheckController> controller;
    NewMailView* newMail = nullptr;
    // The OAuth access token lives here between checks, never in a file.
    OAuthAccess oauth;
    bool oauthRefused = false;  // the server refused the token in this check
    bool oauthRetry = false;    // this check is the one retry after that
};

Core& TheCore() {
    static Core core;
    return core;
}

void OnNewItem(const char* path) {
    SettingsStore* settings = GetAppSettings();
    HeaderReader reader(path);
    std::string from = ShownValue(reader.FindFirstHeader(HeaderFrom));
    std::string subject = ShownValue(reader.FindFirstHeader(HeaderSubject));
    NewMailView* view = TheCore().newMail;
    if (settings && settings->GetNotifyDisDialog() != 0 && view) {
        view->OpenNewMailDialog(GetMainWindow(), ReadMail, nullptr);
        view->AddNewMailRow(from, subject);
    }
    DeleteFileAt(path);
    SetNewMailFound(1);
}

void PlayAnnouncement(SettingsStore& settings) {
    // Copied at once: the store's text lives only until its next read.
    const std::string wave = settings.GetNotifAnnounceWave();
    for (int attempt = 0; attempt < kAnnounceAttempts; ++attempt) {
        if (PlayWaveFile(wave.c_str(), kSndFilename | kSndNoStop) == 1) return;
        SleepMilliseconds(kAnnouncePause);
    }
}

void OnCheckFinished() {
    Core& core = TheCore();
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
}

void EndCheckUnstarted(FailureCode code) {
    WipeText(TheCore().request.password);
    TheCore().oauthRetry = false;
    SetLastCheckFailed(1);
    SetLastFailureReason(CheckFailure{code}.Text());
    SetChecking(0);
    ShowTrayState();
}

// The access token of an OAuth account; false when the check can't go on,
// with its failure shown.
bool TakeAccessToken(SettingsStore& settings, std::string& token) {
    // Without TLS the login would refuse the token: none is asked for.
    if (settings.GetSecurity() == 0) {
        EndCheckUnstarted(FailureCode::OAuthNeedsTls);
        return false;
    }
    const OAuthClient client = OAuthClientFrom(settings);
    const OAuthAccessResult result =
        TheCore().oauth.Acquire(settings.SettingsFile(), client, static_cast<std::int64_t>(std::time(nullptr)), token);
    switch (result.kind) {
    case OAuthAccessResult::Kind::Ready: return true;
    case OAuthAccessResult::Kind::NotSignedIn: EndCheckUnstarted(FailureCode::OAuthNoToken); return false;
    case OAuthAccessResult::Kind::Failed: EndCheckUnstarted(FailureCode::OAuthTokenFailed); return false;
    case OAuthAccessResult::Kind::SignedOut:
        // Told once: the refresh token is gone, so later checks find the
        // account not signed in and say so only in the tray.
        EndCheckUnstarted(FailureCode::OAuthSignedOut);
        ShowMessageBox(GetMainWindow(), kSignInAgainText, "Pelvar LL", kMbOk);
        return false;
    }
    return false;
}

}  // namespace

void SetNewMailView(NewMailView* view) { TheCore().newMail = view; }
CheckNotifyTable& AppCheckNotifyTable() { return TheCore().table; }
bool IsCheckUnderWay() { return TheCore().controller != nullptr; }

void CheckNow() {
    if (GetChecking() == 1) return;
    SettingsStore* settings = GetAppSettings();
    if (!settings) return;
    Core& core = TheCore();
    // Each text is copied as it is read.
    core.request.server = settings->GetServer();
    core.request.port = settings->GetPort();
    core.request.userName = settings->GetUsername();
    core.request.security = settings->GetSecurity();
    core.request.trustedCertificate = settings->GetTrustedCertificate();
    const std::int32_t method = settings->EffectiveAuthMethod();
    // An OAuth account never falls back to its password: without an access
    // token its login fails with the reason.
    core.request.password = method == kAuthOAuth ? std::string() : settings->GetPassword();
    core.oauthRefused = false;
    if (method != kAuthOAuth) core.oauthRetry = false;
    SetLastCheckFailed(0);
    SetLastFailureReason("");
    SetChecking(1);
    if (method == kAuthOAuth && !TakeAccessToken(*settings, core.request.password)) return;
    core.request.seenFile = settings->GetUIDLFile();
    core.request.useApop = static_cast<std::uint8_t>(method);
    // Named afresh for each check: an empty LogFile writes nothing.
    SetCheckLogFile(settings->GetLogFile());

    ShowTrayState();

    core.controller = std::make_unique<CheckController>(GetMainWindow(), core.table);
    if (core.controller->target() == nullptr) {
        // No check can run, so no CheckFinished would ever come: end it as a
        // failed one rather than show "checking" for good.
        core.controller.reset();
        WipeText(core.request.password);
        SetLastCheckFailed(1);
        SetLastFailureReason(CheckFailure{FailureCode::CheckNotStarted}.Text());
        SetChecking(0);
        ShowTrayState();
        return;
    }
    core.controller->Start(core.request, kMailItemDirectory);
}

void OnCheckNotify(std::uintptr_t code, std::intptr_t lParam) {
    const CheckNotifyTable& table = TheCore().table;
    const auto c = static_cast<std::int64_t>(code);
    if (c == table.newItem) {
        OnNewItem(reinterpret_cast<const char*>(lParam));
    } else if (c == table.scanFailed || c == table.failed) {
        const CheckFailure* failure = CheckFailureOf(lParam);
        if (failure != nullptr && failure->code == FailureCode::OAuthRefused) TheCore().oauthRefused = true;
        SetLastCheckFailed(1);
        SetLastFailureReason(failure != nullptr ? failure->Text() : std::string());
        ShowTrayState();
    } else if (c == table.finished) {
        OnCheckFinished();
    }
}

void Suspend() {
    if (GetRunning() != 1) return;
    SetRunning(0);
    ShowTrayState();
    StopTimer(GetMainWindow(), TIMER_CHECK);
}

void Resume() {
    SetRunning(1);
    ShowTrayState();
    CheckNow();
    SettingsStore* settings = GetAppSettings();
    if (settings) StartTimer(GetMainWindow(), TIMER_CHECK, static_cast<unsigned>(settings->GetCheckFreq()));
}

void CheckIntervalChanged() {
    if (GetRunning() != 1) return;
    Suspend();
    Resume();
}

void ReadMail() {
    SettingsStore* settings = GetAppSettings();
    if (!settings) return;
    const std::string commandLine = settings->GetClientFile();
    LaunchMailClient(commandLine.c_str());
}

void AbandonCheck() {
    TheCore().controller.reset();
    WipeText(TheCore().request.password);
    TheCore().oauth.Clear();
    TheCore().oauthRefused = TheCore().oauthRetry = false;
}

}  // namespace pelvar
