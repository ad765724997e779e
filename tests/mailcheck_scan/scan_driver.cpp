/*
 * Plays the controller's part for one Pop3Session: connect, login, header scan, quit. Run starts
 * the connect and turns the event loop, and OnEvent starts the next step from inside the report of
 * the last one, until SessionFinished sets finished_ and Run returns. Along the way it copies the
 * item files and the seen file as they stand at each retrieved item, so a test can compare them
 * after the files have changed or gone.
 */
#include "tests/mailcheck_scan/scan_driver.h"

#include <cstdio>

#include "mailcheck/header_scan_procedure.h"
#include "mailcheck/session_events.h"
#include "tests/support/test_files.h"

namespace pelvar::test {

std::string BaseName(const std::string& path) {
    const std::size_t cut = path.find_last_of("/\\");
    return cut == std::string::npos ? path : path.substr(cut + 1);
}

ScanDriver::ScanDriver() {
    target_ = CreateTarget("SCANTESTCLASS", "scan test", nullptr, this, Unhandled::AnswerZero);
}

ScanDriver::~ScanDriver() {
    session_.reset();
    if (target_ != nullptr) {
        DestroyTarget(target_);
        UnregisterTargetClass("SCANTESTCLASS");
    }
}

bool ScanDriver::Run(const ScanAccount& account, std::uint64_t maxMilliseconds) {
    if (target_ == nullptr) return false;
    account_ = account;
    session_ = std::make_unique<Pop3Session>(target_, "127.0.0.1", account.port, account.user.c_str(),
                                             account.password.c_str(), account.directory.c_str());
    session_->StartConnect(target_);
    return RunEventsUntil([this] { return finished_; }, maxMilliseconds);
}

std::uint64_t ScanDriver::TimeOf(const std::string& name) const {
    for (std::size_t i = 0; i < reports_.size(); ++i)
        if (reports_[i] == name || reports_[i].rfind(name + " ", 0) == 0) return times_[i];
    return 0;
}

bool ScanDriver::OnEvent(unsigned message, std::uintptr_t wParam, std::intptr_t lParam,
                         std::intptr_t& result) {
    if (message != WM_SESSION_EVENT) return false;
    result = 0;
    const int code = static_cast<int>(wParam);
    // The session is gone after SessionFinished; a late report is only noted, so it shows up as an
    // extra entry when a test compares the list.
    if (finished_) {
        reports_.push_back("late " + std::string(SessionEventName(code)));
        return true;
    }
    std::string entry = SessionEventName(code);
    const char* text = SessionEventText(lParam);
    if (code == SessionItemRetrieved && text != nullptr) {
        const std::string path = text;
        // Both files are read here, inside the report, because the item file may be removed on the
        // next line and the seen file can change as the scan goes on.
        items_.push_back({path, ReadFile(path), ReadFile(account_.seenFile)});
        if (account_.deleteItems) std::remove(path.c_str());
        // Only the file name is kept, so expected reports need not know the temporary folder.
        entry += " " + BaseName(path);
    } else if (text != nullptr) {
        entry += std::string(" ") + text;
    }
    reports_.push_back(entry);
    times_.push_back(NowMilliseconds());
    switch (code) {
    case SessionConnected:
        session_->StartLogin(target_, 0);
        break;
    case SessionLoggedIn:
        session_->StartHeaderScan(target_, account_.seenFile.c_str());
        break;
    case SessionConnectFailed:
    case SessionLoginFailed:
    case SessionScanDone:
    case SessionScanFailed:
        session_->StartQuit(target_);
        break;
    case SessionFinished:
        // Asked before the reset, which ends the session the procedure is reached through. It is
        // null-checked because a failed connect or login also ends here.
        if (auto* scan = static_cast<HeaderScanProcedure*>(session_->scanProcedure()))
            itemFileOpenAtEnd_ = scan->holdsItemFile();
        session_.reset();
        finished_ = true;
        break;
    default:
        break;
    }
    return true;
}

}  // namespace pelvar::test
