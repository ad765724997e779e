/*
 * Checks the parts of an OAuth sign-in one by one, with no network: the JSON reader, the PKCE and
 * state values, the authorize URL and the token forms, the reading of token answers, and the SASL
 * texts exchanged with the mail server. Most tests hand literal input to a function and compare
 * the whole result, so a change of order or encoding shows too. Table rows carry on after a failed
 * one. The TokenReply test also looks at the bytes that wiped strings leave behind.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "base/base64.h"
#include "base/json_object.h"
#include "oauth/oauth_flow.h"
#include "platform/https.h"
#include "mailcheck/sasl_oauth.h"
#include "tests/support/token_shape.h"

namespace pelvar {
namespace {

TEST(JsonObject, TakesWellFormedObjectsAndRefusesTheRest) {
    struct Case {
        const char* text;
        bool ok;
    };
    // Blanks around a closed top-level object are accepted; an empty text, an array or anything
    // after the closing brace is not. Numbers follow the JSON grammar: no leading zero, and at
    // least one digit after a point.
    const Case cases[] = {
        {"{}", true},
        {" \r\n{ \"a\" : \"b\" }\t", true},
        {"{\"a\":1,\"b\":-0.5e+3,\"c\":true,\"d\":null,\"e\":[1,{\"x\":[]}],\"f\":{\"g\":\"h\"}}", true},
        {"", false},
        {"[]", false},
        {"{\"a\":\"b\"} x", false},
        {"{\"a\":\"b\",}", false},
        {"{\"a\":\"b\" \"c\":1}", false},
        {"{\"a\":\"b\",\"a\":\"c\"}", false},  // named twice
        {"{\"a\":01}", false},
        {"{\"a\":1.}", false},
        {"{\"a\":\"\x01\"}", false},  // a control character unescaped
        {"{\"a\":\"\\x\"}", false},
        {"{\"a\":\"\\ud800\"}", false},  // a lone surrogate
        {"{\"a\":\"\\udc00\"}", false},
        {"{\"a\":\"abc}", false},
        {"{\"a\":tru}", false},
        {"{\"a\":", false},
    };
    for (const Case& c : cases) {
        std::vector<JsonMember> members;
        EXPECT_EQ(ReadJsonObject(c.text, members), c.ok) << c.text;
    }
}

TEST(JsonObject, UnescapesStringsToUtf8AndKeepsNumbersAsWritten) {
    std::vector<JsonMember> m;
    ASSERT_TRUE(ReadJsonObject(R"({"s":"a\"\\\/\n\u00e9\ud83d\ude00","n":3599,"o":{"s":"inner"}})", m));
    // Three, not four: the nested object counts as one member, and its own "s" is not added to the
    // list.
    ASSERT_EQ(m.size(), 3u);
    EXPECT_EQ(m[0].value, "a\"\\/\n\xC3\xA9\xF0\x9F\x98\x80");
    EXPECT_EQ(m[1].type, JsonMember::Type::Number);
    EXPECT_EQ(m[1].value, "3599");
    EXPECT_EQ(m[2].type, JsonMember::Type::Other);
    EXPECT_EQ(FindJsonMember(m, "inner"), nullptr);
}

TEST(JsonObject, BoundsDepthMembersAndSize) {
    std::vector<JsonMember> m;
    // The arrays alone go one level past the bound, so the text is too deep whether or not the
    // outer object is counted. Every bracket is closed, which leaves depth as the reason for the
    // refusal.
    std::string deep = "{\"a\":" + std::string(kMaxJsonDepth + 1, '[') + std::string(kMaxJsonDepth + 1, ']') + "}";
    EXPECT_FALSE(ReadJsonObject(deep, m));
    std::string many = "{";
    // The loop includes the bound, so it writes kMaxJsonMembers + 1 members. Their names differ
    // (k0, k1, ...) because a repeated name would be refused for that alone.
    for (std::size_t i = 0; i <= kMaxJsonMembers; ++i) many += (i ? ",\"k" : "\"k") + std::to_string(i) + "\":1";
    EXPECT_FALSE(ReadJsonObject(many + "}", m));
    // The value by itself fills kMaxJsonText; the eight characters around it take the whole text
    // over the bound.
    EXPECT_FALSE(ReadJsonObject("{\"a\":\"" + std::string(kMaxJsonText, 'x') + "\"}", m));
}

TEST(Pkce, ChallengeOfTheRfcExampleAndFreshPairs) {
    // RFC 7636, appendix B.
    EXPECT_EQ(PkceChallenge("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk"),
              "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM");
    Pkce a, b;
    ASSERT_TRUE(MakePkce(a));
    ASSERT_TRUE(MakePkce(b));
    // 43 characters are what 32 bytes take in base64url without padding (256 bits / 6, rounded
    // up), and the shortest verifier RFC 7636 allows.
    EXPECT_EQ(a.verifier.size(), 43u);
    EXPECT_NE(a.verifier, b.verifier);
    // The server works the challenge out again from the verifier, so a pair that disagrees could
    // not be redeemed.
    EXPECT_EQ(a.challenge, PkceChallenge(a.verifier));
    // The cast is needed because isalnum is undefined for a negative char. "-" and "_" stand where
    // plain base64 has "+" and "/", and no "=" padding may appear.
    for (char c : a.verifier) EXPECT_TRUE(isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_') << c;
    std::string s1, s2;
    ASSERT_TRUE(MakeState(s1));
    ASSERT_TRUE(MakeState(s2));
    // 16 bytes in unpadded base64url: 128 bits / 6, rounded up, is 22.
    EXPECT_EQ(s1.size(), 22u);
    EXPECT_NE(s1, s2);
}

TEST(AuthorizeUrl, AddsEveryParameterEncodedToTheEndpointsQuery) {
    OAuthClient client;
    client.authorizeUrl = "https://login.example/authorize";
    client.clientId = "id 1&x";
    client.scope = "https://mail.example/POP offline_access";
    // A blank is written as %20, not "+", and the "&" of the client id as %26, so it cannot start
    // a parameter of its own. The redirect address is encoded whole, down to its colons and
    // slashes.
    EXPECT_EQ(AuthorizeUrl(client, LoopbackRedirect(49152), "st", "ch"),
              "https://login.example/authorize?response_type=code&client_id=id%201%26x"
              "&redirect_uri=http%3A%2F%2F127.0.0.1%3A49152%2F"
              "&scope=https%3A%2F%2Fmail.example%2FPOP%20offline_access&state=st&code_challenge=ch"
              "&code_challenge_method=S256");
    // This endpoint has a query already, so the parameters are joined on with "&" instead of a
    // second "?". The fragment is dropped, and an empty scope leaves out its parameter altogether.
    client.authorizeUrl = "https://login.example/a?tenant=x#frag";
    client.scope.clear();
    EXPECT_EQ(AuthorizeUrl(client, "r", "s", "c"),
              "https://login.example/a?tenant=x&response_type=code&client_id=id%201%26x&redirect_uri=r"
              "&state=s&code_challenge=c&code_challenge_method=S256");
}

TEST(TokenForms, CarryTheGrantAndTheClientSecretOnlyWhenSet) {
    OAuthClient client;
    client.clientId = "cid";
    EXPECT_EQ(CodeExchangeForm(client, "c/1", "http://127.0.0.1:5/", "v"),
              "grant_type=authorization_code&code=c%2F1&redirect_uri=http%3A%2F%2F127.0.0.1%3A5%2F"
              "&code_verifier=v&client_id=cid");
    // The "+" of the secret must become %2B, since a bare "+" in a form is read as a blank. With
    // no secret set, as above, the form has no client_secret field at all.
    client.clientSecret = "s+";
    client.scope = "a b";
    EXPECT_EQ(RefreshForm(client, "r=1"),
              "grant_type=refresh_token&refresh_token=r%3D1&client_id=cid&client_secret=s%2B&scope=a%20b");
}

TEST(TokenAnswer, ReadsTokensErrorsAndRefusesTheMalformed) {
    // One answer and what must come of it; expires is -1 when no lifetime is to be reported.
    struct Case {
        const char* json;
        TokenAnswerKind kind;
        const char* access;
        const char* refresh;
        long long expires;
    };
    // The token type is compared without regard to case and must be present. A lifetime may be a
    // number or a string of digits, but a negative, exponent or oversized one spoils the whole
    // answer. So does a blank or control character in either token.
    const Case cases[] = {
        {R"({"access_token":"AT","token_type":"Bearer","expires_in":3599,"refresh_token":"RT","scope":"x"})",
         TokenAnswerKind::Tokens, "AT", "RT", 3599},
        {R"({"access_token":"AT","token_type":"bearer","expires_in":"3600"})", TokenAnswerKind::Tokens, "AT", "", 3600},
        {R"({"access_token":"AT","token_type":"Bearer"})", TokenAnswerKind::Tokens, "AT", "", -1},
        {R"({"error":"invalid_grant","error_description":"AADSTS70008: expired"})", TokenAnswerKind::Error, "", "", -1},
        {R"({"access_token":"AT","token_type":"mac"})", TokenAnswerKind::Malformed, "", "", -1},
        {R"({"access_token":"AT"})", TokenAnswerKind::Malformed, "", "", -1},
        {R"({"access_token":"A T","token_type":"Bearer"})", TokenAnswerKind::Malformed, "", "", -1},
        {R"({"access_token":"AT\n","token_type":"Bearer"})", TokenAnswerKind::Malformed, "", "", -1},
        {R"({"access_token":"","token_type":"Bearer"})", TokenAnswerKind::Malformed, "", "", -1},
        {R"({"access_token":7,"token_type":"Bearer"})", TokenAnswerKind::Malformed, "", "", -1},
        {R"({"access_token":"AT","token_type":"Bearer","refresh_token":"R\u0000"})", TokenAnswerKind::Malformed, "", "",
         -1},
        {R"({"access_token":"AT","token_type":"Bearer","expires_in":-5})", TokenAnswerKind::Malformed, "", "", -1},
        {R"({"access_token":"AT","token_type":"Bearer","expires_in":1e3})", TokenAnswerKind::Malformed, "", "", -1},
        {R"({"access_token":"AT","token_type":"Bearer","expires_in":99999999999})", TokenAnswerKind::Malformed, "", "",
         -1},
        {R"({"error":""})", TokenAnswerKind::Malformed, "", "", -1},
        {R"(<html>502</html>)", TokenAnswerKind::Malformed, "", "", -1},
    };
    // The token fields are compared for every kind, so a malformed answer must leave them empty
    // even where its access token could be read, as in the row with expires_in -5.
    for (const Case& c : cases) {
        TokenAnswer a;
        EXPECT_EQ(ReadTokenAnswer(c.json, a), c.kind) << c.json;
        EXPECT_EQ(a.accessToken, c.access) << c.json;
        EXPECT_EQ(a.refreshToken, c.refresh) << c.json;
        EXPECT_EQ(a.expiresIn, c.expires) << c.json;
    }
    TokenAnswer a;
    ASSERT_EQ(ReadTokenAnswer(R"({"error":"invalid_grant","error_description":"revoked"})", a), TokenAnswerKind::Error);
    EXPECT_EQ(a.error, "invalid_grant");
    EXPECT_EQ(a.errorDescription, "revoked");
    // One character over the bound; the loop below takes a token of exactly kMaxTokenLength, so
    // both sides of the limit are held.
    std::string longToken(kMaxTokenLength + 1, 'a');
    EXPECT_EQ(ReadTokenAnswer("{\"access_token\":\"" + longToken + "\",\"token_type\":\"Bearer\"}", a),
              TokenAnswerKind::Malformed);
    // Signed tokens of real providers run to a few kilobytes: taken whole up
    // to the bound, a refresh token beside them too.
    EXPECT_GE(kMaxTokenLength, 16u * 1024);
    for (const std::size_t size : {std::size_t{2400}, std::size_t{12 * 1024}, kMaxTokenLength}) {
        const std::string token = test::MockShapedToken(size);
        const std::string refresh = test::MockShapedToken(size, 'r');
        ASSERT_EQ(ReadTokenAnswer("{\"access_token\":\"" + token + "\",\"token_type\":\"Bearer\",\"refresh_token\":\"" +
                                      refresh + "\",\"expires_in\":3599}",
                                  a),
                  TokenAnswerKind::Tokens)
            << size;
        EXPECT_EQ(a.accessToken, token);
        EXPECT_EQ(a.refreshToken, refresh);
    }
}

// Whether the bytes a string still holds (up to its capacity) are all zero:
// a wiped text leaves none of itself behind.
bool LeavesNothing(const std::string& text) {
    // Reads past size() up to capacity() on purpose: clear() resets the length but need not
    // overwrite the old characters. The empty() check is needed as well, because a string made of
    // zero bytes would pass the byte check alone.
    const char* bytes = text.data();
    return text.empty() && std::all_of(bytes, bytes + text.capacity(), [](char c) { return c == '\0'; });
}

// An answer whose status is not 200 is a failed request whatever its body
// carries: tokens in it are not taken, and they and the body are wiped.
TEST(TokenReply, TokensInAnAnswerOfAFailedRequestAreNotTakenAndAreWiped) {
    // At 99 characters the tokens are longer than the buffer common standard libraries keep inside
    // the string object. The "at-" prefix is what the reason text is searched for below.
    const std::string access = "at-" + std::string(96, 'A');
    const std::string refresh = "rt-" + std::string(96, 'R');
    const std::string json = R"({"access_token":")" + access + R"(","token_type":"Bearer","refresh_token":")" +
                             refresh + R"(","expires_in":3600})";
    // The same body is read under each status, so 200 is the counter-check: it shows the tokens
    // are readable and that the status alone made the others fail.
    for (const long status : {400L, 500L, 200L}) {
        SCOPED_TRACE(status);
        HttpsReply reply;
        reply.status = status;
        // A copy, because ReadTokenReply wipes the body it is given and json is needed again in
        // the next round.
        reply.body = json;
        TokenResult result = ReadTokenReply(true, reply);
        EXPECT_TRUE(LeavesNothing(reply.body));
        if (status == 200) {
            EXPECT_EQ(result.kind, TokenResult::Kind::Ok);
            EXPECT_EQ(result.answer.accessToken, access);
            EXPECT_EQ(result.answer.refreshToken, refresh);
            continue;
        }
        EXPECT_EQ(result.kind, TokenResult::Kind::Malformed);
        // The reason names the status and repeats nothing of the body, which may hold tokens.
        EXPECT_EQ(result.reason, "token endpoint answer not understood (HTTP " + std::to_string(status) + ")");
        EXPECT_TRUE(LeavesNothing(result.answer.accessToken));
        EXPECT_TRUE(LeavesNothing(result.answer.refreshToken));
        EXPECT_EQ(result.reason.find("at-"), std::string::npos);
    }
}

TEST(SaslOAuth, ResponsesOfBothMechanisms) {
    // The example of the XOAUTH2 description, and of RFC 7628, 4.1.
    EXPECT_EQ(EncodeBase64(SaslOAuthResponse(SaslOAuthMechanism::XOAuth2, "someuser@example.com", "", 0,
                                             "ya29.vF9dft4qmTc2Nvb3RlckBhdHRhdmlzdGEuY29tCg")),
              "dXNlcj1zb21ldXNlckBleGFtcGxlLmNvbQFhdXRoPUJlYXJlciB5YTI5LnZGOWRmdDRxbVRjMk52YjNSbGNrQmhkSFJoZG1semRH"
              "RXVZMjl0Q2cBAQ==");
    // The literal is split before "auth" because a hex escape takes every hex digit after it:
    // "\x01auth" would read the "a" as part of the escape. The same split is needed in the next
    // case.
    EXPECT_EQ(SaslOAuthResponse(SaslOAuthMechanism::OAuthBearer, "user@example.com", "server.example.com", 143,
                                "vF9dft4qmTc2Nvb3RlckBhbHRhdmlzdGEuY29tCg=="),
              "n,a=user@example.com,\x01host=server.example.com\x01port=143\x01"
              "auth=Bearer vF9dft4qmTc2Nvb3RlckBhbHRhdmlzdGEuY29tCg==\x01\x01");
    // "," and "=" have a meaning of their own in the header before the first \x01, so a user name
    // carries them as =2C and =3D.
    EXPECT_EQ(SaslOAuthResponse(SaslOAuthMechanism::OAuthBearer, "a,b=c", "h", 1, "t"),
              "n,a=a=2Cb=3Dc,\x01host=h\x01port=1\x01"
              "auth=Bearer t\x01\x01");
    // \x01 separates the fields of the response, so one inside a user name or token could add a
    // field. Such input gives an empty response, as line breaks and an empty user name do.
    for (const char* bad : {"a\x01", "a\r", "a\n"}) {
        EXPECT_EQ(SaslOAuthResponse(SaslOAuthMechanism::XOAuth2, bad, "", 0, "t"), "");
        EXPECT_EQ(SaslOAuthResponse(SaslOAuthMechanism::XOAuth2, "u", "", 0, bad), "");
    }
    EXPECT_EQ(SaslOAuthResponse(SaslOAuthMechanism::XOAuth2, "", "", 0, "t"), "");
}

TEST(SaslOAuth, ReadsErrorChallenges) {
    SaslOAuthError e;
    ASSERT_TRUE(ReadSaslOAuthChallenge(
        EncodeBase64(R"({"status":"401","schemes":"bearer","scope":"https://mail.google.com/"})"), e));
    EXPECT_EQ(e.status, "401");
    EXPECT_EQ(e.schemes, "bearer");
    EXPECT_EQ(e.scope, "https://mail.google.com/");
    // The JSON escape is decoded to a control character first and then replaced by "?", so it
    // cannot reach a message.
    ASSERT_TRUE(ReadSaslOAuthChallenge(EncodeBase64("{\"status\":\"invalid_token\\u0007\"}"), e));
    EXPECT_EQ(e.status, "invalid_token?");
    EXPECT_FALSE(ReadSaslOAuthChallenge("not base64!", e));
    EXPECT_FALSE(ReadSaslOAuthChallenge(EncodeBase64("status=401"), e));
    // The refused challenges leave no status from the earlier one, and the text below therefore
    // has no "(status ...)" part.
    EXPECT_EQ(e.status, "");
    EXPECT_EQ(SaslOAuthFailureText("-ERR [AUTH] denied", &e), "OAuth login refused: -ERR [AUTH] denied");
    e.status = "401";
    EXPECT_EQ(SaslOAuthFailureText("-ERR no\x01", &e), "OAuth login refused: -ERR no? (status 401)");
}

// The reason a refusal gives the user: the server's words without the
// response code, or the challenge's status when it has none.
TEST(SaslOAuth, TheServersReasonIsItsWordsAfterTheResponseCode) {
    SaslOAuthError challenge;
    challenge.status = "401";
    // The status steps in when the reply gives no words: nothing after the code, or a "+" line
    // instead of -ERR. Without a challenge the reason is then empty. A control character inside
    // the words becomes "?", while a trailing CR or blanks are cut off.
    const struct {
        const char* reply;
        const SaslOAuthError* challenge;
        const char* reason;
    } cases[] = {
        {"-ERR [AUTH] invalid token", &challenge, "invalid token"},
        {"-ERR Authentication failure  ", nullptr, "Authentication failure"},
        {"-ERR [AUTH]", &challenge, "401"},
        {"-ERR [AUTH] ", nullptr, ""},
        {"-ERR [AUTH unclosed", nullptr, ""},
        {"-ERR no\x01way\r", nullptr, "no?way"},
        {"+ eyJzdGF0dXMiOiI0MDEifQ==", &challenge, "401"},
        {"", nullptr, ""},
    };
    for (const auto& c : cases) EXPECT_EQ(SaslOAuthServerReason(c.reply, c.challenge), c.reason) << c.reply;
    // A long reply is cut to its first 100 characters.
    EXPECT_EQ(SaslOAuthServerReason("-ERR " + std::string(300, 'x'), nullptr), std::string(100, 'x'));
}

}  // namespace
}  // namespace pelvar
