/*
 * Takes one Pop3Session from connect through login to quit by answering its reports. Run creates
 * the session and turns the event loop; OnEvent receives the reports, notes them with their times
 * and starts the step that follows from each code. They share finished_, set on SessionFinished,
 * which ends Run's wait; what comes in the 100 ms after that is only counted.
 */
#include "tests/mailcheck_login/session_driver.h"

#include "mailcheck/session_events.h"

namespace pelvar::test {

SessionDriver::SessionDriver() {
    target_ = CreateTarget("LOGINTESTCLASS", "login test", nullptr, this, Unhandled::AnswerZero);
}

SessionDriver::~SessionDriver() {
    // The session reports to target_, so it goes before the target does.
    session_.reset();
    if (target_ != nullptr) {
        DestroyTarget(target_);
        UnregisterTargetClass("LOGINTESTCLASS");
    }
}

bool SessionDriver::Run(const SessionAccount& account, std::uint64_t maxMilliseconds) {
    if (target_ == nullptr) return false;
    apop_ = account.apop;
    session_ = std::make_unique<Pop3Session>(target_, account.host.c_str(), account.port,
                                             account.user.c_str(), account.password.c_str(), ".");
    session_->StartConnect(target_);
    const bool done = RunEventsUntil([this] { return finished_; }, maxMilliseconds);
    // Anything still on its way would show up now.
    RunEventsUntil([] { return false; }, 100);
    return done;
}

std::uint64_t SessionDriver::TimeOf(const std::string& name) const {
    // The blank after the name keeps "SessionConnect" from matching "SessionConnected".
    for (std::size_t i = 0; i < reports_.size(); ++i)
        if (reports_[i] == name || reports_[i].rfind(name + " ", 0) == 0) return times_[i];
    return 0;
}

bool SessionDriver::OnEvent(unsigned message, std::uintptr_t wParam, std::intptr_t lParam,
                            std::intptr_t& result) {
    if (message != WM_SESSION_EVENT) return false;
    result = 0;
    const int code = static_cast<int>(wParam);
    // session_ is already null by now, so a late report must not reach the switch.
    if (finished_) {
        ++late_;
        return true;
    }
    std::string entry = SessionEventName(code);
    if (const char* text = SessionEventText(lParam)) entry += std::string(" ") + text;
    reports_.push_back(entry);
    times_.push_back(NowMilliseconds());
    switch (code) {
    case SessionConnected:
        session_->StartLogin(target_, apop_ ? 1 : 0);
        break;
    // A failure also goes through the quit, since only SessionFinished ends the wait in Run.
    case SessionConnectFailed:
    case SessionLoggedIn:
    case SessionLoginFailed:
        session_->StartQuit(target_);
        break;
    case SessionFinished:
        session_.reset();
        finished_ = true;
        break;
    default:
        break;
    }
    return true;
}

}  // namespace pelvar::test
