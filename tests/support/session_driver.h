// Runs one Pop3Session the way the check controller does: the login once
// connected, then (given a seen file) the scan, the quit after the outcome,
// and the session destroyed on SessionFinished. Each new message is handled
// as the application does: its item file is read (and, unless told
// otherwise, deleted) before the report returns. Records every report as
// "Name" or "Name text" with the loop's clock, and the items.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "mailcheck/pop3_session.h"
#include "platform/events.h"

namespace pelvar::test {

struct SessionAccount {
    std::string host = "127.0.0.1";
    int port = 110;
    std::string user = "alice";
    std::string password = "secret";
    bool apop = false;
    bool oauth = false;      // password is the access token, sent by SASL
    int security = 0;        // 0 none, 1 STLS, 2 TLS from the first byte
    std::string pin;         // a trusted SHA-256 fingerprint
    bool pinStrict = false;  // the administrator's: no other certificate
    std::string caFile;      // the one CA to trust
    // Empty: the session quits after the login.
    std::string seenFile;
    std::string directory = ".";
    bool deleteItems = true;
};

struct RetrievedItem {
    std::string path;
    std::string content;       // the file as it was when reported
    std::string seenAtReport;  // the seen file's bytes at that moment
};

class SessionDriver : public EventReceiver {
public:
    SessionDriver();
    ~SessionDriver() override;

    // Gives true when the session finished within maxMilliseconds of the loop's clock.
    bool Run(const SessionAccount& account, std::uint64_t maxMilliseconds = 300000);

    // A retrieved item as "SessionItemRetrieved" and its file name; a report
    // after SessionFinished as "late Name".
    const std::vector<std::string>& reports() const { return reports_; }
    const std::vector<RetrievedItem>& items() const { return items_; }
    // The loop's clock at the first report of that name; 0 when none came.
    std::uint64_t TimeOf(const std::string& name) const;
    // Reports that came after SessionFinished.
    int lateReports() const { return late_; }
    // Why TLS failed, when the login failed for it.
    FailureCode tlsFailure() const { return tlsFailure_; }
    // Why the login failed, as the session noted it.
    FailureCode loginFailure() const { return loginFailure_; }
    // The session's capabilities when it reported SessionLoggedIn.
    const std::vector<std::string>& capabilitiesAtLogin() const { return capabilities_; }
    // Whether the scan still held an open item file when the session finished.
    bool itemFileOpenAtEnd() const { return itemFileOpenAtEnd_; }

    bool OnEvent(unsigned message, std::uintptr_t wParam, std::intptr_t lParam, std::intptr_t& result) override;

private:
    void OnReport(int code, const char* text);

    Target target_ = nullptr;
    SessionAccount account_;
    std::unique_ptr<Pop3Session> session_;
    bool finished_ = false;
    bool itemFileOpenAtEnd_ = false;
    int late_ = 0;
    std::vector<std::string> reports_;
    std::vector<std::uint64_t> times_;
    std::vector<RetrievedItem> items_;
    std::vector<std::string> capabilities_;
    FailureCode tlsFailure_ = FailureCode::None;
    FailureCode loginFailure_ = FailureCode::None;
};

// The file name part of a path (after the last '/' or '\').
std::string BaseName(const std::string& path);

}  // namespace pelvar::test
