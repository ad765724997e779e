#include "mailcheck/sasl_oauth.h"

#include <vector>

#include "base/base64.h"
#include "base/json_object.h"

namespace pelvar {

namespace {

bool Carries(std::string_view text) {
    for (char c : text)
        if (c == '\x01' || c == '\r' || c == '\n' || c == '\0') return false;
    return true;
}

std::string Printable(std::string_view text, std::size_t max) {
    std::string out;
    for (char c : text.substr(0, max)) out += (c >= 0x20 && c < 0x7F) ? c : '?';
    return out;
}

}  // namespace

const char* SaslMechanismName(SaslOAuthMechanism mechanism) {
    return mechanism == SaslOAuthMechanism::XOAuth2 ? "XOAUTH2" : "OAUTHBEARER";
}

std::string SaslOAuthResponse(SaslOAuthMechanism mechanism, std::string_view user, std::string_view host, int port,
                              std::string_view token) {
    if (user.empty() || token.empty() || !Carries(user) || !Carries(token) || !Carries(host)) return std::string();
    // Room for the whole response at once: a growing one would leave parts of
    // the token behind in blocks given back unwiped.
    std::string out;
    out.reserve(3 * user.size() + host.size() + token.size() + 64);
    if (mechanism == SaslOAuthMechanism::XOAuth2) {
        out = "user=";
        out += user;
        out +=
            "\x01"
            "auth=Bearer ";
        out += token;
        out += "\x01\x01";
        return out;
    }
    out = "n,a=";
    for (char c : user) {
        if (c == ',')
            out += "=2C";
        else if (c == '=')
            out += "=3D";
        else
            out += c;
    }
    out +=
        ",\x01"
        "host=";
    out += host;
    out +=
        "\x01"
        "port=" +
        std::to_string(port);
    out +=
        "\x01"
        "auth=Bearer ";
    out += token;
    out += "\x01\x01";
    return out;
}

bool ReadSaslOAuthChallenge(std::string_view base64Text, SaslOAuthError& error) {
    error = SaslOAuthError{};
    std::string json;
    // Base64 spends 4 characters on 3 bytes; the bound, with 4 to spare for rounding and padding,
    // refuses oversized text before decoding it.
    if (base64Text.size() > 4 * kMaxJsonText / 3 + 4 || !DecodeBase64(base64Text, json)) return false;
    std::vector<JsonMember> members;
    if (!ReadJsonObject(json, members)) return false;
    auto take = [&members](std::string_view name, std::string& out) {
        const JsonMember* m = FindJsonMember(members, name);
        // A missing member or one that isn't a JSON string leaves its field empty: "401" in quotes
        // is taken, a bare 401 is not.
        if (m && m->type == JsonMember::Type::String) out = Printable(m->value, 100);
    };
    take("status", error.status);
    take("scope", error.scope);
    take("schemes", error.schemes);
    return true;
}

std::string SaslOAuthFailureText(std::string_view reply, const SaslOAuthError* challenge) {
    std::string text = "OAuth login refused: " + Printable(reply, 200);
    // The status is added as it stands; ReadSaslOAuthChallenge has already made it printable.
    if (challenge && !challenge->status.empty()) text += " (status " + challenge->status + ")";
    return text;
}

std::string SaslOAuthServerReason(std::string_view reply, const SaslOAuthError* challenge) {
    std::string_view text = reply;
    if (text.substr(0, 4) == "-ERR") {
        text.remove_prefix(4);
    } else {
        text = {};
    }
    const auto skipBlanks = [&text] {
        while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
    };
    skipBlanks();
    if (!text.empty() && text.front() == '[') {
        const std::size_t end = text.find(']');
        // Without a closing bracket nothing after it counts as a reason, so "-ERR [AUTH" falls
        // back to the challenge's status.
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        skipBlanks();
    }
    while (!text.empty() && (text.back() == ' ' || text.back() == '\r')) text.remove_suffix(1);
    // The line's trailing CR had to go first, or Printable would show it as '?'.
    if (!text.empty()) return Printable(text, 100);
    return challenge ? challenge->status : std::string();
}

}  // namespace pelvar
