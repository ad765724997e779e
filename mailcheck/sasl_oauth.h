// The SASL mechanisms of an OAuth 2.0 login: XOAUTH2 (as the large mail
// services define it) and OAUTHBEARER (RFC 7628): the client's response,
// and the reading of the server's error challenge.
#pragma once

#include <string>
#include <string_view>

namespace pelvar {

enum class SaslOAuthMechanism { XOAuth2, OAuthBearer };

const char* SaslMechanismName(SaslOAuthMechanism mechanism);

// The response before base64: XOAUTH2 "user=U^Aauth=Bearer T^A^A";
// OAUTHBEARER "n,a=U,^Ahost=H^Aport=P^Aauth=Bearer T^A^A" (',' and '=' of
// the user escaped as =2C and =3D). Empty when the user or token holds a
// byte the mechanism can't carry (a ^A, a line break, a zero).
std::string SaslOAuthResponse(SaslOAuthMechanism mechanism, std::string_view user, std::string_view host, int port,
                              std::string_view token);

// What a server's error challenge says, as far as it is readable.
struct SaslOAuthError {
    std::string status;  // "401", "invalid_token", ...
    std::string scope;
    std::string schemes;
};

// A challenge is base64 of a JSON object (RFC 7628, 3.2.2). False when it is
// not one; error holds only printable ASCII, each text at most 100 bytes.
bool ReadSaslOAuthChallenge(std::string_view base64Text, SaslOAuthError& error);

// The reason a failed OAuth login gives: "OAuth login refused: <server's
// reply>" and the challenge's status when there was one.
std::string SaslOAuthFailureText(std::string_view reply, const SaslOAuthError* challenge);

// The server's reason in its refusal: the text after "-ERR" and any response
// code in brackets ("-ERR [AUTH] invalid token": "invalid token"), printable
// ASCII, at most 100 bytes; else the challenge's status; else empty.
std::string SaslOAuthServerReason(std::string_view reply, const SaslOAuthError* challenge);

}  // namespace pelvar
