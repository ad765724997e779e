// Waits for the greeting, then logs in with APOP or with USER and PASS;
// reports SessionLoggedIn, or SessionLoginError texts and SessionLoginFailed.
// The use-APOP choice alone decides: there is no fall-back either way.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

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
    // The server's refusal (or any other text) ends the login.
    void Fail(const char* text);
    void FailSend(const char* text);

    std::uint8_t useApop_ = 0;
};

// The APOP timestamp's start in a greeting: the last '<', with an '@' after it
// and a '>' after that. npos when the greeting has none.
std::size_t FindApopTimestamp(std::string_view greeting);

// The 32 lower-case hex digits of MD5(text).
std::string Md5Hex(std::string_view text);

}  // namespace pelvar
