// How a check logs in: the one spelling of it from the settings to the login
// procedure. Each value is the AuthMethod setting's number for it.
#pragma once

#include <cstdint>

namespace pelvar {

enum class LoginMethod : std::uint8_t {
    Password = 0,  // USER and PASS
    Apop = 1,
    OAuth = 2,  // SASL XOAUTH2 or OAUTHBEARER; the password is the access token
};

// The AuthMethod setting's number for a method.
constexpr std::int32_t AuthMethodNumber(LoginMethod method) { return static_cast<std::int32_t>(method); }

}  // namespace pelvar
