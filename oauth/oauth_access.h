// The access token of the signed-in account: kept in memory only, for as long
// as it lives, and had afresh from the stored refresh token when there is
// none, when it has expired, or when the mail server refused it. A refresh
// the token endpoint refuses for good (invalid_grant: the refresh token was
// revoked or has expired) signs the account out, so it turns incomplete and
// the user is told once.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "oauth/oauth_flow.h"
#include "platform/events.h"
#include "platform/https.h"

namespace pelvar {

class SettingsStore;

// The provider of the settings (endpoints, client id and secret, scope).
OAuthClient OAuthClientFrom(SettingsStore& settings);

struct OAuthAccessResult {
    enum class Kind {
        Ready,        // token holds an access token
        NotSignedIn,  // no refresh token is kept
        SignedOut,    // the endpoint refused the refresh token: it is forgotten
        Failed,       // unreachable, malformed, or refused for another reason: kept
        Pending,      // Begin: the refresh is on its way; its done will tell
    } kind = Kind::Failed;
    std::string reason;  // in words; never holds a token
};

// What the user is told once when a refresh signs the account out.
constexpr const char kSignInAgainText[] =
    "The mail account's sign-in has expired or was revoked. Open Setup and choose \"Sign in...\" to sign in again.";

class OAuthAccess {
public:
    OAuthAccess() = default;
    ~OAuthAccess() { Clear(); }
    OAuthAccess(const OAuthAccess&) = delete;
    OAuthAccess& operator=(const OAuthAccess&) = delete;

    // An access token good at now (seconds since the epoch), refreshed through
    // the token endpoint when needed. The caller wipes its copy after use.
    OAuthAccessResult Acquire(const std::string& settingsFile, const OAuthClient& client, std::int64_t now,
                              std::string& token);
    // As Acquire, but a refresh goes to the endpoint on a thread of its own
    // (the tray's thread goes on): then Pending, and done runs later on the
    // program's thread, from its loop, with the result and the token (which
    // done wipes after use). Otherwise the result at once and done never.
    // parent: where the request's hidden target lives.
    using Done = std::function<void(const OAuthAccessResult& result, std::string& token)>;
    OAuthAccessResult Begin(const std::string& settingsFile, const OAuthClient& client, std::int64_t now,
                            std::string& token, Target parent, Done done);
    bool Pending() const { return post_.Pending(); }
    // Forgets a refresh on its way: its done never runs.
    void DropPending() { post_.Drop(); }

    // Takes a token from the sign-in's answer (its refresh token is stored
    // by the caller).
    void Keep(const TokenAnswer& answer, std::int64_t now);
    // The mail server refused the token: the next Acquire refreshes.
    void Refused() { Clear(); }
    void Clear();
    bool HasToken() const { return !token_.empty(); }

private:
    // The token kept, or the refresh needed (Failed with an empty reason);
    // NotSignedIn with no refresh token kept.
    OAuthAccessResult Kept(const std::string& settingsFile, std::int64_t now, std::string& token, std::string& refresh);
    OAuthAccessResult Finish(const std::string& settingsFile, std::int64_t now, TokenResult& answer,
                             std::string& token);

    HttpsPost post_;
    std::string token_;
    std::int64_t expiresAt_ = 0;  // 0: not said, taken as good until refused
};

}  // namespace pelvar
