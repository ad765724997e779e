// The access token of the signed-in account had from its refresh token at the
// mock authorization server: kept while it lives, refreshed when it has
// expired or the mail server refused it; a refresh token the endpoint refuses
// for good is forgotten (the account is signed out), any other failure keeps it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "oauth/oauth_access.h"
#include "oauth/oauth_token_store.h"
#include "tests/support/oauth_server.h"

namespace pelvar::test {
namespace {

using Lines = std::vector<std::string>;

// The present as handed to Acquire. Lifetimes are tested by adding seconds to it, not by waiting.
constexpr std::int64_t kNow = 1'700'000'000;

// An account that is signed in, with the mock's side to match: the same refresh token goes into
// the account's store and into the state file given to the server. dir has to stay the first
// member, since the paths after it are made from it in order of declaration, and it is destroyed
// last.
struct Signed {
    TempDir dir;
    std::string ini = dir.File("account.ini");
    std::string state = dir.File("mock-state");
    std::string tokens = dir.File("access-tokens");
    Signed() {
        WriteFile(state, "rt-known\n");
        SaveRefreshToken(ini, "rt-known");
    }
    // Takes the address from a mock that is already running, so it is called after Started() has
    // been checked.
    OAuthClient Client(const OAuthServer& mock) const {
        OAuthClient c;
        c.tokenUrl = mock.Base() + "/token";
        c.clientId = "pelvar-test";
        c.caFile = std::string(PELVAR_TEST_CERTS) + "/ca.pem";
        return c;
    }
};

TEST(OAuthRefresh, KeepsTheTokenWhileItLivesAndRefreshesWhenSpentOrRefused) {
    Signed s;
    OAuthServer mock({.certs = PELVAR_TEST_CERTS, .accessLife = 600, .tokensFile = s.tokens, .stateFile = s.state});
    ASSERT_TRUE(mock.Started());
    OAuthAccess access;
    std::string first, token;
    ASSERT_EQ(access.Acquire(s.ini, s.Client(mock), kNow, first).kind, OAuthAccessResult::Kind::Ready);
    EXPECT_TRUE(IsMockAccessToken(first)) << first;
    EXPECT_EQ(first.size(), kMockTokenSize);
    EXPECT_EQ(ReadFile(s.tokens), first + "\n");  // the mail server would take it

    // Still alive (600 s, refreshed 60 s before its end): no request.
    ASSERT_EQ(access.Acquire(s.ini, s.Client(mock), kNow + 539, token).kind, OAuthAccessResult::Kind::Ready);
    EXPECT_EQ(token, first);
    EXPECT_EQ(mock.Log(), (Lines{"token refresh_token"}));

    // Near its end: a new one.
    ASSERT_EQ(access.Acquire(s.ini, s.Client(mock), kNow + 540, token).kind, OAuthAccessResult::Kind::Ready);
    EXPECT_NE(token, first);
    const std::string second = token;

    // Refused by the mail server: a new one at once.
    access.Refused();
    ASSERT_EQ(access.Acquire(s.ini, s.Client(mock), kNow + 541, token).kind, OAuthAccessResult::Kind::Ready);
    EXPECT_NE(token, second);
    EXPECT_EQ(mock.Log(), (Lines{"token refresh_token", "token refresh_token", "token refresh_token"}));
    std::string refresh;
    EXPECT_TRUE(LoadRefreshToken(s.ini, refresh));
    EXPECT_EQ(refresh, "rt-known");
}

// The mock issues JWT-shaped tokens of the sizes real providers do: each
// comes whole from its answer, up to the bound; a longer one is not taken.
TEST(OAuthRefresh, AccessTokensOfRealSizeComeWhole) {
    struct SizeCase {
        long size;
        bool taken;
    };
    for (const SizeCase c : {SizeCase{0, true}, SizeCase{12 * 1024, true}, SizeCase{long(kMaxTokenLength), true},
                             SizeCase{long(kMaxTokenLength) + 1, false}}) {
        SCOPED_TRACE(c.size);
        Signed s;
        OAuthServer mock(
            {.certs = PELVAR_TEST_CERTS, .accessSize = c.size, .tokensFile = s.tokens, .stateFile = s.state});
        ASSERT_TRUE(mock.Started());
        OAuthAccess access;
        std::string token;
        const OAuthAccessResult result = access.Acquire(s.ini, s.Client(mock), kNow, token);
        const std::string issued = ReadFile(s.tokens);
        if (!c.taken) {
            EXPECT_EQ(result.kind, OAuthAccessResult::Kind::Failed);
            EXPECT_EQ(result.reason, "token endpoint answer not understood (HTTP 200)");
            EXPECT_TRUE(token.empty());
            continue;
        }
        ASSERT_EQ(result.kind, OAuthAccessResult::Kind::Ready) << result.reason;
        EXPECT_EQ(token.size(), c.size != 0 ? std::size_t(c.size) : kMockTokenSize);
        EXPECT_TRUE(IsMockAccessToken(token)) << token;
        EXPECT_EQ(issued, token + "\n") << "not the token the mock issued";
    }
}

TEST(OAuthRefresh, AnEndpointThatHandsOutANewRefreshTokenHasItStored) {
    Signed s;
    OAuthServer mock({.certs = PELVAR_TEST_CERTS, .faults = {"rotate"}, .stateFile = s.state});
    ASSERT_TRUE(mock.Started());
    OAuthAccess access;
    std::string token, refresh;
    ASSERT_EQ(access.Acquire(s.ini, s.Client(mock), kNow, token).kind, OAuthAccessResult::Kind::Ready);
    ASSERT_TRUE(LoadRefreshToken(s.ini, refresh));
    EXPECT_TRUE(refresh.starts_with("rt-"));
    EXPECT_NE(refresh, "rt-known");
    // The mock's state now lists the new refresh token and nothing else. Had the account kept
    // rt-known, its next refresh would bring a token that the server no longer lists.
    EXPECT_EQ(ReadFile(s.state), refresh + "\n");
}

TEST(OAuthRefresh, OnlyARefusedGrantSignsTheAccountOut) {
    struct Case {
        const char* what;
        std::vector<std::string> faults;
        OAuthAccessResult::Kind kind;
        bool kept;
        const char* reason;
    } cases[] = {
        {"refresh token revoked",
         {"revoke"},
         OAuthAccessResult::Kind::SignedOut,
         false,
         "sign-in refused: invalid_grant"},
        {"client refused", {"refuse-client"}, OAuthAccessResult::Kind::Failed, true, "sign-in refused: invalid_client"},
        {"malformed answer",
         {"malformed"},
         OAuthAccessResult::Kind::Failed,
         true,
         "token endpoint answer not understood (HTTP 200)"},
        {"server error",
         {"server-error"},
         OAuthAccessResult::Kind::Failed,
         true,
         "token endpoint answer not understood (HTTP 500)"},
        // Tokens the mail server would take, in an answer whose status says
        // the request failed: not taken.
        {"tokens with status 400",
         {"tokens-status:400"},
         OAuthAccessResult::Kind::Failed,
         true,
         "token endpoint answer not understood (HTTP 400)"},
        {"tokens with status 500",
         {"tokens-status:500"},
         OAuthAccessResult::Kind::Failed,
         true,
         "token endpoint answer not understood (HTTP 500)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Signed s;
        OAuthServer mock({.certs = PELVAR_TEST_CERTS, .faults = c.faults, .stateFile = s.state});
        ASSERT_TRUE(mock.Started());
        OAuthAccess access;
        std::string token = "left over";
        const OAuthAccessResult result = access.Acquire(s.ini, s.Client(mock), kNow, token);
        EXPECT_EQ(result.kind, c.kind);
        EXPECT_TRUE(result.reason.starts_with(c.reason)) << result.reason;
        EXPECT_TRUE(token.empty());
        EXPECT_FALSE(access.HasToken());
        std::string refresh;
        EXPECT_EQ(LoadRefreshToken(s.ini, refresh), c.kept);
        if (c.kept) {
            EXPECT_EQ(refresh, "rt-known");
        }
        // Signed out: the next check asks nobody.
        const OAuthAccessResult again = access.Acquire(s.ini, s.Client(mock), kNow, token);
        EXPECT_EQ(again.kind, c.kept ? OAuthAccessResult::Kind::Failed : OAuthAccessResult::Kind::NotSignedIn);
        EXPECT_EQ(mock.Log().size(), c.kept ? 2u : 1u);
    }
}

TEST(OAuthRefresh, AnUnreachableEndpointKeepsTheRefreshToken) {
    Signed s;
    OAuthClient client;
    {
        // The mock lives just for this block. The client keeps its address, and once the server is
        // gone nothing answers there.
        OAuthServer mock({.certs = PELVAR_TEST_CERTS});
        ASSERT_TRUE(mock.Started());
        client = s.Client(mock);
    }
    OAuthAccess access;
    std::string token;
    const OAuthAccessResult result = access.Acquire(s.ini, client, kNow, token);
    // Failed, not SignedOut: a network fault says nothing about the grant, so the user need not
    // sign in again.
    EXPECT_EQ(result.kind, OAuthAccessResult::Kind::Failed);
    EXPECT_TRUE(result.reason.starts_with("token endpoint unreachable: ")) << result.reason;
    std::string refresh;
    EXPECT_TRUE(LoadRefreshToken(s.ini, refresh));
}

}  // namespace
}  // namespace pelvar::test
