// Waits for the greeting, then logs in with APOP or with USER and PASS;
// reports SessionLoggedIn, or SessionLoginError texts and SessionLoginFailed.
// The use-APOP choice alone decides: there is no fall-back either way.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "mailcheck/check_failure.h"
#include "mailcheck/session_procedure.h"

namespace pelvar {

class LoginProcedure : public SessionProcedure {
public:
    static constexpr int WaitGreeting = 1;
    static constexpr int WaitApopReply = 2;
    static constexpr int WaitUserReply = 3;
    static constexpr int WaitPassReply = 4;

    using SessionProcedure::SessionProcedure;
    void Start(std::uint8_t useApop);
    int HandleEvent(int event, int value) override;

private:
    int OnGreeting(int event);
    int OnUserReply(int event);
    int OnFinalReply(int event);
    void SendApop(const std::string& greeting, std::size_t timestampStart);
    // The server's refusal (or any other text) ends the login, for reason.
    void Fail(const char* text, FailureCode reason);
    void FailSend(const char* text, const CheckFailure& reason);

    std::uint8_t useApop_ = 0;
};

// The APOP timestamp's start in a greeting: the last '<', with an '@' after it
// and a '>' after that. npos when the greeting has none.
std::size_t FindApopTimestamp(std::string_view greeting);

// Why a user name or password can't go into a command: too long for the
// session's buffers or holding a line break; None when it can.
CheckFailure ArgumentFailure(std::string_view text, FailureCode tooLong, FailureCode lineBreak);

// The 32 lower-case hex digits of MD5(text).
std::string Md5Hex(std::string_view text);

}  // namespace pelvar
