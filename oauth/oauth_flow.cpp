/*
 * Builds the texts an OAuth sign-in sends and turns the token endpoint's answer into one result.
 * MakePkce and MakeState run first and their challenge and state go into AuthorizeUrl; the
 * verifier is held back until ExchangeCode sends it with the code, together with the same
 * redirect. ExchangeCode and RefreshAccessToken build a form and hand it to Post, which sends it
 * and has ReadTokenReply judge the reply. RefreshRequest and ReadTokenReply are that path cut in
 * two at the post. Forms and reply bodies can hold secrets, so they are wiped once used.
 */
#include "oauth/oauth_flow.h"

#include <vector>

#include "base/ascii_case.h"
#include "base/base64.h"
#include "base/json_object.h"
#include "base/secure_wipe.h"
#include "platform/crypto.h"
#include "platform/https.h"

namespace pelvar {

namespace {

bool IsUnreserved(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
           c == '_' || c == '~';
}

std::string RandomText(std::size_t bytes) {
    std::string raw(bytes, '\0');
    // An empty text is the only sign of failure; MakePkce and MakeState turn it into false.
    if (!RandomBytes(raw.data(), raw.size())) return std::string();
    std::string text = Base64Url(raw);
    WipeText(raw);
    return text;
}

void AddField(std::string& form, std::string_view name, std::string_view value) {
    if (!form.empty()) form += '&';
    // The name goes in as it stands, so it must need no escaping. The value is encoded: "a&b"
    // becomes "a%26b" and can't begin a field of its own.
    form += name;
    form += '=';
    form += PercentEncode(value);
}

void AddClient(std::string& form, const OAuthClient& client) {
    AddField(form, "client_id", client.clientId);
    // A client without a secret sends no such field at all, rather than an empty one.
    if (!client.clientSecret.empty()) AddField(form, "client_secret", client.clientSecret);
}

bool ParseSeconds(const JsonMember& m, std::int64_t& seconds) {
    // Some endpoints send the number as a string.
    if (m.type != JsonMember::Type::Number && m.type != JsonMember::Type::String) return false;
    // Nine digits at most, so n stays within 999999999 and needs no overflow check. A sign,
    // fraction or exponent fails below: "3600" is taken, "3600.0" and "-1" are not.
    if (m.value.empty() || m.value.size() > 9) return false;
    std::int64_t n = 0;
    for (char c : m.value) {
        if (c < '0' || c > '9') return false;
        n = n * 10 + (c - '0');
    }
    seconds = n;
    return true;
}

// A text from the endpoint shown to the user: printable ASCII, bounded.
std::string Shown(std::string_view text) {
    std::string out;
    for (char c : text.substr(0, 200)) out += (c >= 0x20 && c < 0x7F) ? c : '?';
    return out;
}

TokenResult Post(const OAuthClient& client, std::string& form) {
    HttpsRequest request = TokenRequest(client, form);
    HttpsReply reply;
    const bool answered = PostForm(request, reply);
    // TokenRequest has emptied the caller's form, so this is the text left to wipe. It goes
    // whether or not the post succeeded.
    WipeText(request.form);
    return ReadTokenReply(answered, reply);
}

}  // namespace

HttpsRequest TokenRequest(const OAuthClient& client, std::string& form) {
    HttpsRequest request;
    request.url = client.tokenUrl;
    request.form = std::move(form);
    request.caFile = client.caFile;
    // Moving a short string may copy its characters and leave them behind in form, hence the wipe
    // after the move. From here on the caller has request.form to wipe.
    WipeText(form);
    return request;
}

HttpsRequest RefreshRequest(const OAuthClient& client, std::string_view refreshToken) {
    std::string form = RefreshForm(client, refreshToken);
    return TokenRequest(client, form);
}

TokenResult ReadTokenReply(bool answered, HttpsReply& reply) {
    TokenResult result;
    if (!answered) {
        result.kind = TokenResult::Kind::Unreachable;
        result.reason = "token endpoint unreachable: " + reply.failure;
        return result;
    }
    const TokenAnswerKind kind = ReadTokenAnswer(reply.body, result.answer);
    // The answer has its own copies by now. The body can't be read again after this call.
    WipeText(reply.body);
    // Both must hold: well-formed tokens under any other status end as Malformed, and are wiped
    // below.
    if (kind == TokenAnswerKind::Tokens && reply.status == 200) {
        result.kind = TokenResult::Kind::Ok;
        return result;
    }
    // Only the two tokens go; the error texts stay, as the reason is built from them.
    WipeTokens(result.answer);
    if (kind == TokenAnswerKind::Error) {
        result.kind = TokenResult::Kind::Refused;
        result.reason = "sign-in refused: " + Shown(result.answer.error);
        if (!result.answer.errorDescription.empty())
            result.reason += " (" + Shown(result.answer.errorDescription) + ")";
        return result;
    }
    result.kind = TokenResult::Kind::Malformed;
    result.reason = "token endpoint answer not understood (HTTP " + std::to_string(reply.status) + ")";
    return result;
}

std::string Base64Url(std::string_view bytes) {
    // 32 bytes give 44 characters ending in one '=', so 43 remain; 16 bytes give 24 ending in two,
    // so 22 remain.
    std::string text = EncodeBase64(bytes);
    while (!text.empty() && text.back() == '=') text.pop_back();
    for (char& c : text) {
        if (c == '+') c = '-';
        if (c == '/') c = '_';
    }
    return text;
}

std::string PkceChallenge(std::string_view verifier) {
    Sha256Digest digest{};
    if (!Sha256(verifier, digest)) return std::string();
    // The 32 raw digest bytes are encoded, not their hex text.
    return Base64Url(std::string_view(reinterpret_cast<const char*>(digest.data()), digest.size()));
}

bool MakePkce(Pkce& pkce) {
    pkce.verifier = RandomText(32);
    // An empty verifier must not be hashed: the empty text has a valid digest too, and a failure
    // of the random source would pass for success.
    pkce.challenge = pkce.verifier.empty() ? std::string() : PkceChallenge(pkce.verifier);
    return !pkce.challenge.empty();
}

bool MakeState(std::string& state) {
    state = RandomText(16);
    return !state.empty();
}

std::string PercentEncode(std::string_view text) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (char ch : text) {
        // Shifting a negative char would give a negative index into kHex. As unsigned, 0xE9 gives
        // 14 and 9, so "%E9".
        const auto c = static_cast<unsigned char>(ch);
        if (IsUnreserved(c)) {
            out += ch;
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 0x0F];
        }
    }
    return out;
}

std::string LoopbackRedirect(int port) { return "http://127.0.0.1:" + std::to_string(port) + "/"; }

std::string AuthorizeUrl(const OAuthClient& client, std::string_view redirect, std::string_view state,
                         std::string_view challenge) {
    std::string query;
    AddField(query, "response_type", "code");
    AddField(query, "client_id", client.clientId);
    AddField(query, "redirect_uri", redirect);
    if (!client.scope.empty()) AddField(query, "scope", client.scope);
    AddField(query, "state", state);
    AddField(query, "code_challenge", challenge);
    AddField(query, "code_challenge_method", "S256");
    std::string url = client.authorizeUrl;
    // A fragment would swallow the query.
    url = url.substr(0, url.find('#'));
    url += url.find('?') == std::string::npos ? '?' : '&';
    return url + query;
}

std::string CodeExchangeForm(const OAuthClient& client, std::string_view code, std::string_view redirect,
                             std::string_view verifier) {
    std::string form;
    AddField(form, "grant_type", "authorization_code");
    AddField(form, "code", code);
    AddField(form, "redirect_uri", redirect);
    AddField(form, "code_verifier", verifier);
    AddClient(form, client);
    return form;
}

std::string RefreshForm(const OAuthClient& client, std::string_view refreshToken) {
    std::string form;
    AddField(form, "grant_type", "refresh_token");
    AddField(form, "refresh_token", refreshToken);
    AddClient(form, client);
    if (!client.scope.empty()) AddField(form, "scope", client.scope);
    return form;
}

bool IsTokenText(std::string_view text) {
    if (text.empty() || text.size() > kMaxTokenLength) return false;
    // Works whether char is signed or not: a byte such as 0xE9 is either below zero or above 0x7F,
    // and fails both ways.
    for (char c : text)
        if (c <= 0x20 || c >= 0x7F) return false;
    return true;
}

TokenAnswerKind ReadTokenAnswer(std::string_view json, TokenAnswer& answer) {
    // Wiped before the assignment, which could release the old buffers with the tokens still in
    // them.
    WipeTokens(answer);
    answer = TokenAnswer{};
    std::vector<JsonMember> members;
    if (!ReadJsonObject(json, members)) return TokenAnswerKind::Malformed;
    // An absent member is fine and leaves out untouched; false means it is there but isn't a
    // string.
    auto text = [&members](std::string_view name, std::string& out) {
        const JsonMember* m = FindJsonMember(members, name);
        if (!m) return true;  // absent
        if (m->type != JsonMember::Type::String) return false;
        out = m->value;
        return true;
    };
    TokenAnswerKind kind = TokenAnswerKind::Malformed;
    // The error is looked at first, so an answer with both an error text and tokens counts as
    // Error.
    if (text("error", answer.error) && !answer.error.empty()) {
        // The result is ignored on purpose: a description of the wrong type doesn't make the error
        // less of one.
        text("error_description", answer.errorDescription);
        kind = TokenAnswerKind::Error;
    } else if (answer.error.empty() && text("access_token", answer.accessToken) &&
               text("refresh_token", answer.refreshToken) && text("token_type", answer.tokenType) &&
               IsTokenText(answer.accessToken) && EqualsAsciiNoCase(answer.tokenType, "bearer") &&
               (answer.refreshToken.empty() || IsTokenText(answer.refreshToken))) {
        // Without "expires_in" the field keeps its -1; one that can't be read spoils the whole
        // answer.
        const JsonMember* expires = FindJsonMember(members, "expires_in");
        if (!expires || ParseSeconds(*expires, answer.expiresIn)) kind = TokenAnswerKind::Tokens;
    }
    for (JsonMember& m : members) WipeText(m.value);
    // A token may have been copied before a later check failed, so the caller gets an empty answer
    // instead of a half-filled one.
    if (kind == TokenAnswerKind::Malformed) {
        WipeTokens(answer);
        answer = TokenAnswer{};
    }
    return kind;
}

TokenResult ExchangeCode(const OAuthClient& client, std::string_view code, std::string_view redirect,
                         std::string_view verifier) {
    std::string form = CodeExchangeForm(client, code, redirect, verifier);
    return Post(client, form);
}

TokenResult RefreshAccessToken(const OAuthClient& client, std::string_view refreshToken) {
    std::string form = RefreshForm(client, refreshToken);
    return Post(client, form);
}

void WipeTokens(TokenAnswer& answer) {
    WipeText(answer.accessToken);
    WipeText(answer.refreshToken);
}

}  // namespace pelvar
