/*
 * Carries one browser sign-in at a time from checked settings to a stored refresh token. Start
 * makes fresh secrets, arms a loopback listener and keeps what the later exchange needs; the
 * listener's notice then reaches OnEvent on the event loop, which trades the code for tokens,
 * saves the refresh token, wipes and reports. Cancel puts the object back to idle, and both Start
 * and the destructor go through it, so two waits never overlap.
 */
#include "oauth/oauth_sign_in.h"

#include <utility>

#include "base/message_numbers.h"
#include "base/secure_wipe.h"
#include "oauth/oauth_token_store.h"
#include "platform/programs.h"

namespace pelvar {

namespace {

constexpr char kSignInClass[] = "SIGNINCLASS";

}  // namespace

OAuthSignIn::~OAuthSignIn() {
    // The listener goes before the target it posts to.
    Cancel();
    if (target_) DestroyTarget(target_);
}

void OAuthSignIn::Wipe() {
    WipeText(pkce_.verifier);
    WipeText(client_.clientSecret);
}

bool OAuthSignIn::Start(const OAuthClient& client, const std::string& settingsFile, unsigned timeoutMilliseconds,
                        Finished finished, std::string& reason) {
    Cancel();
    // The user types the account's password into that page.
    if (client.authorizeUrl.rfind("https://", 0) != 0) {
        reason = "OAuthAuthorizeUrl is not an https:// address";
        return false;
    }
    if (client.tokenUrl.rfind("https://", 0) != 0) {
        reason = "OAuthTokenUrl is not an https:// address";
        return false;
    }
    if (client.clientId.empty()) {
        reason = "no OAuthClientId";
        return false;
    }
    if (!target_) target_ = CreateTarget(kSignInClass, "Pelvar LL sign-in", nullptr, this, Unhandled::AnswerZero);
    if (!target_) {
        reason = "the sign-in could not start (no window for it)";
        return false;
    }
    std::string state;
    if (!MakePkce(pkce_) || !MakeState(state)) {
        reason = "no random numbers for the sign-in";
        return false;
    }
    listener_ = std::make_unique<RedirectListener>(target_);
    listener_->NotifyWhenFinished(target_, WM_SIGN_IN_ANSWERED);
    const std::uint16_t port = listener_->Start(state, timeoutMilliseconds);
    if (port == 0) {
        // Copied before the reset below, which destroys the outcome.
        reason = listener_->outcome().reason;
        listener_.reset();
        Wipe();
        WipeText(state);
        return false;
    }
    client_ = client;
    settingsFile_ = settingsFile;
    // Kept because the token request must name the same redirect as the authorize request.
    redirect_ = LoopbackRedirect(port);
    url_ = AuthorizeUrl(client_, redirect_, state, pkce_.challenge);
    WipeText(state);
    finished_ = std::move(finished);
    waiting_ = true;
    // Needs waiting_ and url_ set first: OpenBrowserAgain gives false while nothing waits. A false
    // here leaves the wait running.
    browserOpened_ = OpenBrowserAgain();
    return true;
}

bool OAuthSignIn::OpenBrowserAgain() {
    if (!waiting_) return false;
    unsigned error = 0;
    return OpenInBrowser(url_, error);
}

void OAuthSignIn::Cancel() {
    // A notice already posted finds no listener and is let go.
    listener_.reset();
    waiting_ = false;
    finished_ = nullptr;
    Wipe();
}

bool OAuthSignIn::OnEvent(unsigned message, std::uintptr_t, std::intptr_t, std::intptr_t& result) {
    if (message != WM_SIGN_IN_ANSWERED) return false;
    result = 0;
    // After a Cancel and a new Start, an old notice can find the new listener unfinished; it is
    // swallowed as handled and the new wait goes on.
    if (!waiting_ || !listener_ || !listener_->Finished()) return true;
    waiting_ = false;
    RedirectListener::Outcome& outcome = listener_->outcome();
    bool signedIn = false;
    std::string reason = outcome.reason;
    if (outcome.kind == RedirectListener::Outcome::Kind::Code) {
        TokenResult answer = ExchangeCode(client_, outcome.code, redirect_, pkce_.verifier);
        WipeText(outcome.code);
        if (answer.kind != TokenResult::Kind::Ok) {
            reason = answer.reason;
        } else if (answer.answer.refreshToken.empty()) {
            reason = "the token endpoint gave no refresh token: the sign-in cannot be kept";
        } else if (!SaveRefreshToken(settingsFile_, answer.answer.refreshToken)) {
            reason = "the sign-in could not be kept for " + settingsFile_;
        } else {
            signedIn = true;
            reason.clear();
        }
        WipeTokens(answer.answer);
    } else if (outcome.kind == RedirectListener::Outcome::Kind::Waiting) {
        reason = "the sign-in did not end";
    }
    Wipe();
    // The last thing done here: the receiver may start another sign-in.
    Finished finished = std::move(finished_);
    finished_ = nullptr;
    // Called from a local, since a Start inside it runs Cancel, which clears finished_; reason is
    // a copy too and outlives the listener.
    if (finished) finished(signedIn, reason);
    return true;
}

}  // namespace pelvar
