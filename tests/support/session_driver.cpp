/*
 * Drives one Pop3Session from connect to finish by reacting to its reports. Run creates the
 * session and pumps the event loop; OnEvent receives the reports on target_, and OnReport records
 * each one and starts the step that follows it. The outcomes lead to a quit, and SessionFinished
 * destroys the session and sets finished_, which ends Run's wait.
 */
#include "tests/support/session_driver.h"

#include <cstdio>

#include "mailcheck/header_scan_procedure.h"
#include "mailcheck/session_events.h"
#include "tests/support/test_files.h"

namespace pelvar::test {
namespace {
constexpr const char* kClass = "SESSIONTESTCLASS";
}  // namespace

std::string BaseName(const std::string& path) {
    const std::size_t cut = path.find_last_of("/\\");
    return cut == std::string::npos ? path : path.substr(cut + 1);
}

SessionDriver::SessionDriver() { target_ = CreateTarget(kClass, "session test", nullptr, this, Unhandled::AnswerZero); }

SessionDriver::~SessionDriver() {
    // The session goes first, as it was given target_ to report to.
    session_.reset();
    if (target_ != nullptr) {
        DestroyTarget(target_);
        UnregisterTargetClass(kClass);
    }
}

bool SessionDriver::Run(const SessionAccount& account, std::uint64_t maxMilliseconds) {
    if (target_ == nullptr) return false;
    // Kept as a member because OnReport reads it while later events arrive. An object serves one
    // Run: finished_ is not cleared again, so reports of a second would count as late.
    account_ = account;
    session_ = std::make_unique<Pop3Session>(target_, account.host.c_str(), account.port, account.user.c_str(),
                                             account.password.c_str(), account.directory.c_str());
    session_->SetSecurity(account.security, account.pin, account.caFile);
    session_->SetPinStrict(account.pinStrict);
    session_->StartConnect(target_);
    const bool done = RunEventsUntil([this] { return finished_; }, maxMilliseconds);
    // Anything still on its way would show up now.
    RunEventsUntil([] { return false; }, 100);
    return done;
}

std::uint64_t SessionDriver::TimeOf(const std::string& name) const {
    // The space after the name keeps "SessionLogin" from matching "SessionLoginFailed". Reports
    // and times are added in pairs, so one index serves both.
    for (std::size_t i = 0; i < reports_.size(); ++i)
        if (reports_[i] == name || reports_[i].rfind(name + " ", 0) == 0) return times_[i];
    return 0;
}

bool SessionDriver::OnEvent(unsigned message, std::uintptr_t wParam, std::intptr_t lParam, std::intptr_t& result) {
    if (message != WM_SESSION_EVENT) return false;
    result = 0;
    const int code = static_cast<int>(wParam);
    // By now session_ is null, so a late report is only recorded and must not reach OnReport,
    // which would use it.
    if (finished_) {
        ++late_;
        reports_.push_back("late " + std::string(SessionEventName(code)));
        times_.push_back(NowMilliseconds());
        return true;
    }
    OnReport(code, SessionEventText(lParam));
    return true;
}

void SessionDriver::OnReport(int code, const char* text) {
    std::string entry = SessionEventName(code);
    if (code == SessionItemRetrieved && text != nullptr) {
        const std::string path = text;
        // Both files are read before the item is deleted, so the record shows what the seen file
        // held at the moment of the report.
        items_.push_back({path, ReadFile(path), ReadFile(account_.seenFile)});
        if (account_.deleteItems) std::remove(path.c_str());
        entry += " " + BaseName(path);
    } else if (text != nullptr) {
        entry += std::string(" ") + text;
    }
    // Recorded before the switch, so the entry stands ahead of whatever the next step reports.
    reports_.push_back(entry);
    times_.push_back(NowMilliseconds());
    switch (code) {
    case SessionConnected:
        // OAuth wins when both flags are set; the password is used when neither is.
        session_->StartLogin(target_, account_.oauth  ? LoginMethod::OAuth
                                      : account_.apop ? LoginMethod::Apop
                                                      : LoginMethod::Password);
        break;
    case SessionLoggedIn:
        // Copied now, as the session no longer exists once Run returns from a finished check.
        capabilities_ = session_->capabilities();
        if (account_.seenFile.empty()) {
            session_->StartQuit(target_);
        } else {
            session_->StartHeaderScan(target_, account_.seenFile.c_str());
        }
        break;
    case SessionLoginFailed:
        tlsFailure_ = session_->tlsFailure();
        loginFailure_ = session_->failure().code;
        session_->StartQuit(target_);
        break;
    case SessionConnectFailed:
    case SessionScanDone:
    case SessionScanFailed: session_->StartQuit(target_); break;
    case SessionFinished:
        // Has to come before the reset below, since the scan is reached through the session. It is
        // null-checked, as a session without a seen file starts no scan.
        if (auto* scan = static_cast<HeaderScanProcedure*>(session_->scanProcedure()))
            itemFileOpenAtEnd_ = scan->holdsItemFile();
        session_.reset();
        finished_ = true;
        break;
    default: break;
    }
}

}  // namespace pelvar::test
