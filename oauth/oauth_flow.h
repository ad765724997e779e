// The pieces of an OAuth 2.0 sign-in (RFC 6749) for a native program: PKCE
// (RFC 7636, S256), the authorize address with a loopback redirect
// (RFC 8252), the forms posted to the token endpoint, and the reading of its
// answer. The endpoints, the client id and the scope come from the settings.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/text_bound.h"  // kMaxTokenLength
#include "platform/https.h"

namespace pelvar {

struct OAuthClient {
    std::string authorizeUrl;
    std::string tokenUrl;
    std::string clientId;
    std::string clientSecret;  // optional
    std::string scope;
    std::string caFile;  // tests: the one CA the token endpoint is trusted by
};

// Base64 with the URL alphabet and no padding (RFC 4648, 5).
std::string Base64Url(std::string_view bytes);

// A verifier of 43 characters from 32 random bytes, and its S256 challenge.
struct Pkce {
    std::string verifier;
    std::string challenge;
};
bool MakePkce(Pkce& pkce);
// BASE64URL(SHA256(verifier)); empty when the digest can't be had.
std::string PkceChallenge(std::string_view verifier);
// 22 characters from 16 random bytes.
bool MakeState(std::string& state);

// Unreserved characters kept, every other byte as %XX (upper case).
std::string PercentEncode(std::string_view text);

// "http://127.0.0.1:<port>/"
std::string LoopbackRedirect(int port);

// The authorize endpoint with response_type, client_id, redirect_uri, scope,
// state, code_challenge and code_challenge_method added to its query.
std::string AuthorizeUrl(const OAuthClient& client, std::string_view redirect, std::string_view state,
                         std::string_view challenge);

// The forms posted to the token endpoint.
std::string CodeExchangeForm(const OAuthClient& client, std::string_view code, std::string_view redirect,
                             std::string_view verifier);
std::string RefreshForm(const OAuthClient& client, std::string_view refreshToken);

// A token endpoint's answer, as far as the program uses it.
struct TokenAnswer {
    std::string accessToken;
    std::string refreshToken;     // empty when the endpoint kept the old one
    std::int64_t expiresIn = -1;  // seconds; -1 when not said
    std::string tokenType;
    std::string error;
    std::string errorDescription;
};

// A token: printable ASCII without blanks, at most kMaxTokenLength long.
bool IsTokenText(std::string_view text);

enum class TokenAnswerKind { Tokens, Error, Malformed };

// Reads the JSON of an answer. Tokens: a bearer access token that passes
// IsTokenText (and a refresh token that does, when there is one). Error: an
// "error" text that says why. Anything else is Malformed.
TokenAnswerKind ReadTokenAnswer(std::string_view json, TokenAnswer& answer);

// The failure of a request to the token endpoint, in words for the user.
struct TokenResult {
    enum class Kind { Ok, Refused, Unreachable, Malformed } kind = Kind::Malformed;
    TokenAnswer answer;
    std::string reason;  // never holds a token
};

// Post the form to the token endpoint and read its answer. Both wipe the
// forms they send.
TokenResult ExchangeCode(const OAuthClient& client, std::string_view code, std::string_view redirect,
                         std::string_view verifier);
TokenResult RefreshAccessToken(const OAuthClient& client, std::string_view refreshToken);

// The same in two halves, for a post on a thread of its own (HttpsPost):
// the request of a refresh, and the reading of the reply (its body wiped).
HttpsRequest RefreshRequest(const OAuthClient& client, std::string_view refreshToken);
TokenResult ReadTokenReply(bool answered, HttpsReply& reply);
// The request that posts form (taken and wiped) to the token endpoint.
HttpsRequest TokenRequest(const OAuthClient& client, std::string& form);

// Wipes the tokens of an answer.
void WipeTokens(TokenAnswer& answer);

}  // namespace pelvar
