/*
 * Runs one mailbox check as a chain of events. Start opens the session, and each report the
 * session sends to the controller's own target picks the next procedure and, for some, a
 * notification to the application. A failure reported by the session goes through Fail, which
 * keeps the reason, notifies and then quits, so it ends by the same SessionFinished step as a good
 * check. A settings fault is answered inside Start, with no session at all. SessionFinished is put
 * off while a sent notification is still being handled.
 */
#include "mailcheck/check_controller.h"

#include "base/secure_wipe.h"
#include "base/text_bound.h"
#include "mailcheck/check_log.h"
#include "mailcheck/login_procedure.h"
#include "mailcheck/pop3_session.h"
#include "mailcheck/session_events.h"
#include "mailitem/mail_item_name.h"

namespace pelvar {
namespace {

// Request texts are held as 260-byte buffers would hold them.
std::string Bounded(std::string text) {
    CutToTextLimit(text);
    return text;
}

// The password, or an OAuth access token, which travels whole: the login
// refuses one past kMaxTokenLength rather than send a cut one.
std::string Secret(const CheckRequest& request) {
    return request.login == LoginMethod::OAuth ? request.password : Bounded(request.password);
}

// The receiver gets a bare pointer, so the failure must outlive the handling: callers pass the
// failure_ member, never a local.
std::intptr_t FailureParam(const CheckFailure& failure) { return reinterpret_cast<std::intptr_t>(&failure); }

// A failure that a procedure left without a reason still gets one.
CheckFailure OrElse(const CheckFailure& reason, FailureCode fallback) {
    return reason.failed() ? reason : CheckFailure{fallback};
}

// A login the server refused, as the method names it.
FailureCode LoginRefusal(LoginMethod login) {
    switch (login) {
    case LoginMethod::OAuth: return FailureCode::OAuthRefused;
    case LoginMethod::Apop: return FailureCode::ApopRefused;
    case LoginMethod::Password: break;
    }
    return FailureCode::LoginRefused;
}

}  // namespace

// The first fault found wins: security 3 with no login gives SecurityNotUnderstood. An empty pin
// is no fault, and with security 0 the pin isn't looked at.
CheckFailure SettingsFault(std::int32_t security, std::optional<LoginMethod> login,
                           const std::string& trustedCertificate) {
    if (security < 0 || security > 2) return {FailureCode::SecurityNotUnderstood};
    if (!login) return {FailureCode::LoginNotUnderstood};
    if (security != 0 && !trustedCertificate.empty() && NormaliseFingerprint(trustedCertificate).empty())
        return {FailureCode::PinNotUnderstood};
    return {};
}

const char* CheckNotifyName(int code) {
    switch (code) {
    case CheckStarted: return "CheckStarted";
    case CheckNewItem: return "CheckNewItem";
    case CheckScanFailed: return "CheckScanFailed";
    case CheckFailed: return "CheckFailed";
    case CheckScanDone: return "CheckScanDone";
    case CheckFinished: return "CheckFinished";
    default: return "CheckUnknown";
    }
}

// The class has to be registered before a target of it can be created, and the target gets this
// object as its receiver.
CheckController::CheckController(Target notifyTarget, const CheckNotifyTable& table)
    : itemLock_(kMailItemLockName), notifyTarget_(notifyTarget), table_(table) {
    RegisterTargetClass(kClassName);
    target_ = CreateTarget(kClassName, kTitle, notifyTarget, this);
}

CheckController::~CheckController() {
    session_.reset();  // its socket target is a child of ours
    if (target_ != nullptr) DestroyTarget(target_);
    UnregisterTargetClass(kClassName);
}

// The guard turns away a second call only while a session exists. The item count and failure_ are
// not reset here, which is why a controller serves one check.
void CheckController::Start(const CheckRequest& request, const char* directory) {
    if (target_ == nullptr || session_) return;
    request_ = &request;
    directory_ = Bounded(directory != nullptr ? directory : "");
    if (const CheckFailure fault = SettingsFault(request.security, request.login, request.trustedCertificate);
        fault.failed()) {
        startedAt_ = NowMilliseconds();
        LogCheckStarted(request);
        Notify(table_.started, 0);
        // Stored before notifying, because the notification carries a pointer to this member.
        failure_ = fault;
        LogFailure(failure_);
        Notify(table_.failed, FailureParam(failure_));
        LogCheckEnded(failure_, NowMilliseconds() - startedAt_);
        NotifyPosted(table_.finished, 0);
        return;
    }
    // This plain copy is wiped as soon as the constructor returns, so the session can't go on
    // reading through the pointer it was given.
    std::string password = Secret(request);
    session_ = std::make_unique<Pop3Session>(target_, Bounded(request.server).c_str(), request.port,
                                             Bounded(request.userName).c_str(), password.c_str(), directory_.c_str());
    WipeText(password);
    // Security, pin and address families have to be set before StartConnect, which begins using
    // the network.
    session_->SetSecurity(request.security, request.trustedCertificate, Bounded(request.caFile));
    session_->SetPinStrict(request.trustStrict);
    session_->SetFamilies(request.families);
    startedAt_ = NowMilliseconds();
    LogCheckStarted(request);
    Notify(table_.started, 0);
    session_->StartConnect(target_);
}

bool CheckController::OnEvent(unsigned message, std::uintptr_t wParam, std::intptr_t lParam, std::intptr_t& result) {
    if (message == WM_SESSION_EVENT) {
        OnSessionEvent(static_cast<int>(wParam), lParam);
        result = 0;
        return true;
    }
    if (message == kDestroyMessage) {
        result = 0;
        return true;
    }
    return false;
}

// Each action, the start of the next procedure included, runs before the
// reply, so the session goes on with the next procedure already current.
void CheckController::OnSessionEvent(int code, std::intptr_t lParam) {
    // A report still queued when the session was destroyed is dropped here.
    if (!session_) return;
    switch (code) {
    case SessionConnected:
        LogStep("connected");
        // Dereferencing the login is sound because Start refuses a request without one before it
        // creates a session.
        session_->StartLogin(target_, *request_->login);
        break;
    case SessionConnectFailed: Fail(table_.failed, OrElse(session_->failure(), FailureCode::ConnectFailed)); break;
    case SessionLoggedIn:
        LogStep("login accepted");
        session_->StartHeaderScan(target_, Bounded(request_->seenFile).c_str());
        break;
    case SessionLoginFailed:
        LogStep("login refused");
        // Copied now, since the TLS layer is reached through the session and is out of reach after
        // SessionFinished. The peer's facts are taken only from a completed handshake.
        if (session_->tlsFailure() != FailureCode::None) {
            const TlsLayer* tls = session_->tls();
            tlsOutcome_.failure = session_->tlsFailure();
            tlsOutcome_.handshakeDone = tls != nullptr && tls->handshakeDone();
            if (tlsOutcome_.handshakeDone) tlsOutcome_.facts = tls->facts();
        }
        Fail(table_.failed, OrElse(session_->failure(), LoginRefusal(*request_->login)));
        break;
    case SessionScanDone:
        LogNewMessages(itemsReported_);
        Notify(table_.scanDone, 0);
        Quit();
        break;
    case SessionItemRetrieved:
        ++itemsReported_;
        Notify(table_.newItem, lParam);
        break;
    case SessionScanFailed:
        // Messages reported before the scan broke off still count in the log; a scan that failed
        // with none adds no line, while a finished one logs even 0.
        if (itemsReported_ > 0) LogNewMessages(itemsReported_);
        Fail(table_.scanFailed, OrElse(session_->failure(), FailureCode::Unexpected));
        break;
    case SessionFinished:
        // For example, a receiver of CheckFailed opens a message box: notifying_ is 1,
        // SessionFinished arrives here and is only noted, and Notify posts it again once the box
        // is closed.
        if (notifying_ > 0) {
            finishDeferred_ = true;
            break;
        }
        session_.reset();
        LogCheckEnded(failure_, NowMilliseconds() - startedAt_);
        NotifyPosted(table_.finished, 0);
        break;
    default: break;
    }
}

// The reason goes with the notification and stays readable until the
// controller is destroyed.
void CheckController::Fail(std::int32_t code, const CheckFailure& reason) {
    failure_ = reason;
    LogFailure(failure_);
    Notify(code, FailureParam(failure_));
    Quit();
}

// Leaves the session alive: it is released when its SessionFinished report comes back.
void CheckController::Quit() {
    if (session_) session_->StartQuit(target_);
}

// Returns only after the receiver has handled the event, which may run other events of this
// controller meanwhile.
void CheckController::Notify(std::int32_t code, std::intptr_t lParam) {
    if (table_.message == 0) return;
    // A count and not a flag, since notifications can nest: going from 2 to 1 keeps the finish
    // waiting, and only the step to 0 releases it.
    ++notifying_;
    SendEvent(notifyTarget_, static_cast<unsigned>(table_.message), static_cast<std::uintptr_t>(code), lParam);
    --notifying_;
    if (notifying_ == 0 && finishDeferred_) {
        // Handled once the session's code has returned to the loop.
        finishDeferred_ = false;
        PostEvent(target_, WM_SESSION_EVENT, static_cast<std::uintptr_t>(SessionFinished), 0);
    }
}

// Returns before the receiver runs, so it isn't counted in notifying_.
void CheckController::NotifyPosted(std::int32_t code, std::intptr_t lParam) {
    if (table_.message == 0) return;
    PostEvent(notifyTarget_, static_cast<unsigned>(table_.message), static_cast<std::uintptr_t>(code), lParam);
}

}  // namespace pelvar
