#include "tools/pelvar-check/sign_in.h"

#include <cstdio>

#include "base/secure_wipe.h"
#include "config/oauth_flow.h"
#include "config/oauth_redirect.h"
#include "config/oauth_token_store.h"
#include "platform/events.h"
#include "platform/programs.h"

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
    // The user types the account's password into that page.
    if (client.authorizeUrl.rfind("https://", 0) != 0) return Failed("OAuthAuthorizeUrl is not an https:// address");
    Pkce pkce;
    std::string state;
    if (!MakePkce(pkce) || !MakeState(state)) return Failed("no random numbers for the sign-in");
    RedirectListener listener;
    const std::uint16_t port = listener.Start(state, kSignInTimeoutMilliseconds);
    if (port == 0) return Failed(listener.outcome().reason);
    const std::string redirect = LoopbackRedirect(port);
    const std::string url = AuthorizeUrl(client, redirect, state, pkce.challenge);
    unsigned error = 0;
    if (OpenInBrowser(url, error)) {
        std::fprintf(stderr, "pelvar-check: signing in through the browser; waiting for its answer\n");
    } else {
        std::printf("Open this address in a browser to sign in:\n%s\n", url.c_str());
    }
    std::fflush(stdout);
    std::fflush(stderr);
    RunEventsUntil([&listener] { return listener.Finished(); }, kSignInTimeoutMilliseconds + 10000);
    RedirectListener::Outcome& outcome = listener.outcome();
    if (outcome.kind == RedirectListener::Outcome::Kind::Waiting) return Failed("the sign-in did not end");
    if (outcome.kind != RedirectListener::Outcome::Kind::Code) return Failed(outcome.reason);
    TokenResult result = ExchangeCode(client, outcome.code, redirect, pkce.verifier);
    WipeText(outcome.code);
    WipeText(pkce.verifier);
    if (result.kind != TokenResult::Kind::Ok) return Failed(result.reason);
    const bool kept =
        !result.answer.refreshToken.empty() && SaveRefreshToken(options.iniFile, result.answer.refreshToken);
    const bool hadRefresh = !result.answer.refreshToken.empty();
    WipeTokens(result.answer);
    if (!hadRefresh) return Failed("the token endpoint gave no refresh token: the sign-in cannot be kept");
    if (!kept) return Failed("the sign-in could not be kept for " + options.iniFile);
    std::fprintf(stderr, "pelvar-check: signed in\n");
    return 0;
}

}  // namespace pelvar::check
