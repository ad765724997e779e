// pelvar-check --sign-in: the authorization code flow with PKCE in the
// user's browser, its loopback redirect on the event loop, the code
// exchanged for tokens and the refresh token kept for the --ini file.
#pragma once

#include "tools/pelvar-check/check_options.h"

namespace pelvar::check {

// How long the browser has to bring the answer back, unless --sign-in-wait
// says otherwise.
constexpr unsigned kSignInTimeoutMilliseconds = 5 * 60 * 1000;

// 0 when signed in, 1 (the reason on standard error) when not. No token is
// ever printed.
int SignIn(const CheckOptions& options);

}  // namespace pelvar::check
