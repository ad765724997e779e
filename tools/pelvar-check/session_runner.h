// Runs one POP3 session to its end, playing the check controller's part:
// logs in once connected, quits after the login (or its failure), and
// destroys the session on SessionFinished.
#pragma once

#include <cstdint>
#include <memory>

#include "mailcheck/check_controller.h"
#include "mailcheck/pop3_session.h"
#include "platform/events.h"
#include "tools/pelvar-check/check_options.h"

namespace pelvar::check {

enum ExitStatus { kExitLoggedIn = 0, kExitFailed = 1, kExitUsage = 2 };

class SessionRunner : public EventReceiver {
public:
    explicit SessionRunner(const CheckOptions& options);
    ~SessionRunner() override;
    SessionRunner(const SessionRunner&) = delete;
    SessionRunner& operator=(const SessionRunner&) = delete;

    // Runs the session until SessionFinished; gives the exit status.
    int Run();
    const CheckTlsOutcome& tlsOutcome() const { return tlsOutcome_; }

    bool OnEvent(unsigned message, std::uintptr_t wParam, std::intptr_t lParam, std::intptr_t& result) override;

private:
    void OnSessionEvent(int code, const char* text);
    // What follows a successful login; for now always the quit.
    void AfterLogin();

    const CheckOptions& options_;
    Target target_ = nullptr;
    std::unique_ptr<Pop3Session> session_;
    CheckTlsOutcome tlsOutcome_;
    bool loggedIn_ = false;
    bool finished_ = false;
};

}  // namespace pelvar::check
