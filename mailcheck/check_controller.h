// One check of the mailbox: the controller creates the POP3 session, drives
// it through connect, login, scan and quit by answering its reports, and
// turns those reports into a few notifications for the application's target.
//
// Notifications are SendEvent(notify target, table.message, code, lParam),
// handled before the controller goes on; CheckFinished alone is posted, once
// the session is destroyed, so the application destroys the controller when
// none of its code is running. The controller itself is never restarted.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "mailcheck/check_failure.h"
#include "base/login_method.h"
#include "base/message_numbers.h"
#include "mailcheck/tls_layer.h"
#include "platform/events.h"
#include "platform/named_lock.h"
#include "platform/network.h"

namespace pelvar {

class Pop3Session;

// The application's window hears from a check by WM_CHECK_NOTIFY with a
// CheckNotifyCode (base/message_numbers.h).

// The message id (0 silences every notification) and the code of each one.
struct CheckNotifyTable {
    std::int32_t message;
    std::int32_t started;
    std::int32_t newItem;
    std::int32_t scanFailed;
    std::int32_t failed;
    std::int32_t scanDone;
    std::int32_t finished;
};

constexpr CheckNotifyTable kCheckNotifyTable = {static_cast<std::int32_t>(WM_CHECK_NOTIFY),
                                                CheckStarted,
                                                CheckNewItem,
                                                CheckScanFailed,
                                                CheckFailed,
                                                CheckScanDone,
                                                CheckFinished};

// "CheckStarted" ... "CheckFinished", or "CheckUnknown".
const char* CheckNotifyName(int code);

// The account details of one check, filled by the application and left
// unchanged until the check ends. Each text is taken up to 259 characters,
// but an access token (LoginMethod::OAuth) whole.
struct CheckRequest {
    std::string server;  // host name, IPv4 address, IPv6 address (bare or in brackets)
    std::int32_t port = 110;
    std::string userName;
    std::string password;  // plain
    std::string seenFile;  // the seen-message file
    // OAuth 2.0: the password is the access token. None: AuthMethod not
    // understood, and the check fails before anything is sent.
    std::optional<LoginMethod> login = LoginMethod::Password;
    std::int32_t security = 0;                  // 0 none, 1 STLS, 2 TLS from the first byte
    std::string trustedCertificate;             // SHA-256 fingerprint trusted in place of the issuer
    bool trustStrict = false;                   // the administrator's: the only certificate accepted
    std::string caFile;                         // the one CA to trust; empty: the system's store
    FamilyChoice families = FamilyChoice::Any;  // the addresses of the name to try
};

// What of the account's settings a check can't go on with, found before
// anything is sent: a security that is none of 0, 1, 2 or no login (a setting
// not understood); with TLS, a trusted certificate that is no SHA-256
// fingerprint, which no certificate could match. None when all are understood.
CheckFailure SettingsFault(std::int32_t security, std::optional<LoginMethod> login,
                           const std::string& trustedCertificate);

// How TLS ended on a check that failed for it.
struct CheckTlsOutcome {
    FailureCode failure = FailureCode::None;
    bool handshakeDone = false;  // facts hold the peer's certificate
    TlsPeerFacts facts;
};

class CheckController : private EventReceiver {
public:
    static constexpr const char* kClassName = "CHECKCLASS";
    static constexpr const char* kTitle = "CheckClassWnd";

    // The table must outlive the controller. The own target is a hidden child
    // of notifyTarget.
    CheckController(Target notifyTarget, const CheckNotifyTable& table);
    ~CheckController() override;
    CheckController(const CheckController&) = delete;
    CheckController& operator=(const CheckController&) = delete;

    // Creates the session, notifies CheckStarted and starts the connect. The
    // request must outlive the check; the directory (where mail item files
    // go) is copied. Once per controller. A request with a SettingsFault
    // fails with it (CheckStarted, CheckFailed, CheckFinished) and never
    // connects.
    void Start(const CheckRequest& request, const char* directory);

    // The "CHECKCLASS" target, where the session reports; null when it could
    // not be created (then Start does nothing).
    Target target() const { return target_; }
    Pop3Session* session() const { return session_.get(); }
    // Why the check failed; None while it has not.
    const CheckFailure& failure() const { return failure_; }
    // Kept when the login failed for TLS, also after the session is gone.
    const CheckTlsOutcome& tlsOutcome() const { return tlsOutcome_; }

protected:
    bool OnEvent(unsigned message, std::uintptr_t wParam, std::intptr_t lParam, std::intptr_t& result) override;

private:
    void OnSessionEvent(int code, std::intptr_t lParam);
    void Notify(std::int32_t code, std::intptr_t lParam);
    void NotifyPosted(std::int32_t code, std::intptr_t lParam);
    void Quit();
    void Fail(std::int32_t code, const CheckFailure& reason);

    // The mail item files of the check are read under one handle of their lock.
    NamedLockKeeper itemLock_;
    Target notifyTarget_;
    const CheckNotifyTable& table_;
    std::unique_ptr<Pop3Session> session_;
    Target target_ = nullptr;
    std::string directory_;
    const CheckRequest* request_ = nullptr;
    CheckFailure failure_;
    std::uint64_t startedAt_ = 0;
    int itemsReported_ = 0;
    CheckTlsOutcome tlsOutcome_;
    // Sent notifications under way: a message loop run by their receiver (a
    // message box) can dispatch SessionFinished while the session's code is
    // still on the stack below, so its destruction waits until they return.
    int notifying_ = 0;
    bool finishDeferred_ = false;
};

}  // namespace pelvar
