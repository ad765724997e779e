/*
 * Runs the browser sign-in as one blocking call: the flow is started, the user is told what to do,
 * and events are pumped until the flow's callback has stored its result in locals.
 */
#include "tools/pelvar-check/sign_in.h"

#include <cstdio>

#include "oauth/oauth_sign_in.h"
#include "platform/events.h"

namespace pelvar::check {

namespace {

int Failed(const std::string& reason) {
    std::fprintf(stderr, "pelvar-check: %s\n", reason.c_str());
    return 1;
}

}  // namespace

int SignIn(const CheckOptions& options) {
    OAuthClient client = options.oauthClient;
    client.caFile = options.caFile;
    OAuthSignIn signIn;
    bool ended = false, signedIn = false;
    std::string reason;
    auto finished = [&](bool ok, const std::string& why) {
        ended = true;
        signedIn = ok;
        reason = why;
    };
    // In milliseconds: --sign-in-wait 90 gives 90000, and the loop below then runs for at most
    // 100000.
    const unsigned wait =
        options.signInWaitSeconds > 0 ? options.signInWaitSeconds * 1000u : kSignInTimeoutMilliseconds;
    if (!signIn.Start(client, options.iniFile, wait, finished, reason)) return Failed(reason);
    if (signIn.BrowserOpened()) {
        std::fprintf(stderr, "pelvar-check: signing in through the browser; waiting for its answer\n");
    } else {
        std::printf("Open this address in a browser to sign in:\n%s\n", signIn.AuthorizeAddress().c_str());
    }
    // Flushed before the wait, or a buffered address might not be seen in time.
    std::fflush(stdout);
    std::fflush(stderr);
    // The extra ten seconds let the flow report its own time-out first.
    RunEventsUntil([&ended] { return ended; }, wait + 10000);
    if (!ended) return Failed("the sign-in did not end");
    if (!signedIn) return Failed(reason);
    std::fprintf(stderr, "pelvar-check: signed in\n");
    return 0;
}

}  // namespace pelvar::check
