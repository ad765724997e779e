/*
 * Drives one Pop3Session by its events, for a check that stops at the login. Run refuses unusable
 * settings, starts the connect and then only pumps events; OnEvent passes each session report to
 * OnSessionEvent, which starts the next step. The two meet in finished_, which ends the loop, and
 * loggedIn_, which decides the exit status.
 */
#include "tools/pelvar-check/session_runner.h"

#include <cstdio>

#include "mailcheck/session_events.h"
#include "mailitem/printable_text.h"

namespace pelvar::check {
namespace {
// A session ends by itself (every wait is bounded by the 60 s reply time-out,
// a connect by the TCP stack); this only keeps a broken one from hanging.
constexpr std::uint64_t kRunLimitMs = 15 * 60 * 1000;
}  // namespace

SessionRunner::SessionRunner(const CheckOptions& options) : options_(options) {
    target_ = CreateTarget("PELVARCHECK", "pelvar-check", nullptr, this, Unhandled::AnswerZero);
}

SessionRunner::~SessionRunner() {
    session_.reset();  // its socket target is a child of ours
    // Null when CreateTarget failed; Run then gave up before making a session.
    if (target_ != nullptr) {
        DestroyTarget(target_);
        UnregisterTargetClass("PELVARCHECK");
    }
}

int SessionRunner::Run() {
    if (target_ == nullptr) {
        std::fprintf(stderr, "pelvar-check: cannot create the event target\n");
        return kExitFailed;
    }
    // As a whole check does: nothing sent with a setting not understood.
    if (const CheckFailure fault = SettingsFault(options_.security, options_.CheckedLogin(), options_.fingerprint);
        fault.failed()) {
        std::fprintf(stderr, "pelvar-check: %s\n", fault.Text().c_str());
        return kExitFailed;
    }
    session_ = std::make_unique<Pop3Session>(target_, options_.server.c_str(), options_.port, options_.user.c_str(),
                                             options_.password.c_str(), ".");
    // Security, pin strictness and address family are set before StartConnect, so the connect
    // begins with them in place.
    session_->SetSecurity(options_.security, options_.fingerprint, options_.caFile);
    session_->SetPinStrict(options_.fingerprintStrict);
    session_->SetFamilies(options_.families);
    session_->StartConnect(target_);
    // Running out of time counts as failed even if the login succeeded; the destructor then
    // releases the session.
    if (!RunEventsUntil([this] { return finished_; }, kRunLimitMs)) {
        std::fprintf(stderr, "pelvar-check: the session did not finish\n");
        return kExitFailed;
    }
    return loggedIn_ ? kExitLoggedIn : kExitFailed;
}

bool SessionRunner::OnEvent(unsigned message, std::uintptr_t wParam, std::intptr_t lParam, std::intptr_t& result) {
    if (message != WM_SESSION_EVENT) return false;
    OnSessionEvent(static_cast<int>(wParam), SessionEventText(lParam));
    result = 0;
    return true;
}

void SessionRunner::OnSessionEvent(int code, const char* text) {
    if (options_.trace) {
        if (text != nullptr)
            std::fprintf(stderr, "session %d %s %s\n", code, SessionEventName(code), PrintableText(text).c_str());
        else
            std::fprintf(stderr, "session %d %s\n", code, SessionEventName(code));
    }
    switch (code) {
    // Login() is enough here, since Run has already put CheckedLogin() through SettingsFault.
    case SessionConnected: session_->StartLogin(target_, options_.Login()); break;
    case SessionLoggedIn:
        loggedIn_ = true;
        AfterLogin();
        break;
    case SessionLoginFailed:
        // Taken now because SessionFinished destroys the session, while the caller reads
        // tlsOutcome() after Run. The facts are filled in only when a TLS layer exists and its
        // handshake was done.
        if (session_->tlsFailure() != FailureCode::None) {
            const TlsLayer* tls = session_->tls();
            tlsOutcome_.failure = session_->tlsFailure();
            tlsOutcome_.handshakeDone = tls != nullptr && tls->handshakeDone();
            if (tlsOutcome_.handshakeDone) tlsOutcome_.facts = tls->facts();
        }
        session_->StartQuit(target_);
        break;
    // Even a failed connect goes through StartQuit: finished_ is set only on SessionFinished, so
    // Run would otherwise wait out its limit.
    case SessionConnectFailed:
    case SessionScanDone:
    case SessionScanFailed: session_->StartQuit(target_); break;
    case SessionFinished:
        session_.reset();
        finished_ = true;
        break;
    default: break;
    }
}

void SessionRunner::AfterLogin() { session_->StartQuit(target_); }

}  // namespace pelvar::check
