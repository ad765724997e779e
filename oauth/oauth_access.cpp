#include "oauth/oauth_access.h"

#include <algorithm>

#include "base/secure_wipe.h"
#include "oauth/oauth_token_store.h"
#include "settings/settings_store.h"

namespace pelvar {

namespace {

// A token this close to its end is refreshed before a check rather than
// refused in its middle; short lives get a tenth of their length.
constexpr std::int64_t kExpiryMargin = 60;

std::int64_t ExpiryOf(std::int64_t now, std::int64_t expiresIn) {
    if (expiresIn < 0) return 0;
    const std::int64_t margin = std::min(kExpiryMargin, expiresIn / 10);
    return now + expiresIn - margin;
}

}  // namespace

OAuthClient OAuthClientFrom(SettingsStore& settings) {
    OAuthClient client;
    client.authorizeUrl = settings.GetOAuthAuthorizeUrl();
    client.tokenUrl = settings.GetOAuthTokenUrl();
    client.clientId = settings.GetOAuthClientId();
    client.clientSecret = settings.GetOAuthClientSecret();
    client.scope = settings.GetOAuthScope();
    return client;
}

void OAuthAccess::Clear() {
    WipeText(token_);
    token_.clear();
    expiresAt_ = 0;
}

void OAuthAccess::Keep(const TokenAnswer& answer, std::int64_t now) {
    Clear();
    token_ = answer.accessToken;
    expiresAt_ = ExpiryOf(now, answer.expiresIn);
    // A life of 0 (or one shorter than the margin) is spent at once.
    if (answer.expiresIn >= 0 && expiresAt_ <= now) expiresAt_ = now;
}

OAuthAccessResult OAuthAccess::Kept(const std::string& settingsFile, std::int64_t now, std::string& token,
                                    std::string& refresh) {
    OAuthAccessResult result;
    WipeText(token);
    token.clear();
    if (!token_.empty() && (expiresAt_ == 0 || now < expiresAt_)) {
        token = token_;
        result.kind = OAuthAccessResult::Kind::Ready;
        return result;
    }
    Clear();
    if (!LoadRefreshToken(settingsFile, refresh)) {
        result.kind = OAuthAccessResult::Kind::NotSignedIn;
        result.reason = "not signed in";
        return result;
    }
    return result;  // Failed, no reason yet: the refresh follows
}

OAuthAccessResult OAuthAccess::Finish(const std::string& settingsFile, std::int64_t now, TokenResult& answer,
                                      std::string& token) {
    OAuthAccessResult result;
    WipeText(token);
    token.clear();
    if (answer.kind == TokenResult::Kind::Ok) {
        // Some endpoints hand out a new refresh token with each refresh.
        if (!answer.answer.refreshToken.empty()) SaveRefreshToken(settingsFile, answer.answer.refreshToken);
        Keep(answer.answer, now);
        WipeTokens(answer.answer);
        token = token_;
        result.kind = OAuthAccessResult::Kind::Ready;
        return result;
    }
    WipeTokens(answer.answer);
    result.reason = answer.reason;
    if (answer.kind == TokenResult::Kind::Refused && answer.answer.error == "invalid_grant") {
        ForgetRefreshToken(settingsFile);
        result.kind = OAuthAccessResult::Kind::SignedOut;
        return result;
    }
    result.kind = OAuthAccessResult::Kind::Failed;
    return result;
}

OAuthAccessResult OAuthAccess::Acquire(const std::string& settingsFile, const OAuthClient& client, std::int64_t now,
                                       std::string& token) {
    std::string refresh;
    OAuthAccessResult kept = Kept(settingsFile, now, token, refresh);
    if (kept.kind != OAuthAccessResult::Kind::Failed) return kept;
    TokenResult answer = RefreshAccessToken(client, refresh);
    WipeText(refresh);
    return Finish(settingsFile, now, answer, token);
}

OAuthAccessResult OAuthAccess::Begin(const std::string& settingsFile, const OAuthClient& client, std::int64_t now,
                                     std::string& token, Target parent, Done done) {
    std::string refresh;
    OAuthAccessResult kept = Kept(settingsFile, now, token, refresh);
    if (kept.kind != OAuthAccessResult::Kind::Failed) return kept;
    HttpsRequest request = RefreshRequest(client, refresh);
    WipeText(refresh);
    // The token's life counts from the request, as the endpoint counts it.
    const bool started =
        post_.Start(parent, std::move(request),
                    [this, settingsFile, now, done = std::move(done)](bool answered, HttpsReply& reply) {
                        TokenResult answer = ReadTokenReply(answered, reply);
                        std::string fresh;
                        const OAuthAccessResult result = Finish(settingsFile, now, answer, fresh);
                        done(result, fresh);
                        WipeText(fresh);
                    });
    if (!started) {
        kept.reason = "token request could not start";
        return kept;
    }
    kept.kind = OAuthAccessResult::Kind::Pending;
    return kept;
}

}  // namespace pelvar
