// Runs one Pop3Session the way the check controller does for a login: starts
// the login once connected, the quit after the login's outcome, and destroys
// the session on SessionFinished. Records every report as "Name" or
// "Name text", with the loop's clock.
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
};

class SessionDriver : public EventReceiver {
public:
    SessionDriver();
    ~SessionDriver() override;

    // Gives true when the session finished within maxMilliseconds of the loop's clock.
    bool Run(const SessionAccount& account, std::uint64_t maxMilliseconds = 180000);

    const std::vector<std::string>& reports() const { return reports_; }
    // The loop's clock at the first report of that name; 0 when none came.
    std::uint64_t TimeOf(const std::string& name) const;
    // Reports that came after SessionFinished.
    int lateReports() const { return late_; }

    bool OnEvent(unsigned message, std::uintptr_t wParam, std::intptr_t lParam,
                 std::intptr_t& result) override;

private:
    Target target_ = nullptr;
    std::unique_ptr<Pop3Session> session_;
    bool apop_ = false;
    bool finished_ = false;
    int late_ = 0;
    std::vector<std::string> reports_;
    std::vector<std::uint64_t> times_;
};

}  // namespace pelvar::test
