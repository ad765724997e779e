// The post on a thread of its own and the access token had through it: the
// reply comes back on the loop's thread while the loop goes on, one post at a
// time, and a post dropped while its endpoint is slow holds nothing up and
// tells nobody. Against the mock authorization server, in real time (its
// delay is real).
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "oauth/oauth_access.h"
#include "oauth/oauth_token_store.h"
#include "platform/https.h"
#include "platform/posix/event_loop_posix.h"
#include "tests/support/oauth_server.h"

namespace pelvar::test {
namespace {

using Lines = std::vector<std::string>;
using Clock = std::chrono::steady_clock;

constexpr std::int64_t kNow = 1'700'000'000;
constexpr unsigned kTick = 1;

std::string Ca() { return std::string(PELVAR_TEST_CERTS) + "/ca.pem"; }

HttpsRequest Refresh(const OAuthServer& mock, const std::string& token) {
    return {.url = mock.Base() + "/token",
            .form = "grant_type=refresh_token&client_id=pelvar-test&refresh_token=" + token,
            .caFile = Ca()};
}

// Counts the ticks of a timer while the loop runs.
class Ticker : public EventReceiver {
public:
    Ticker() : target(CreateTarget("TICKER", "", nullptr, this)) { StartTimer(target, kTick, 20); }
    ~Ticker() override { DestroyTarget(target); }
    bool OnEvent(unsigned message, std::uintptr_t, std::intptr_t, std::intptr_t& result) override {
        result = 0;
        if (message == kTimerMessage) ++ticks;
        return true;
    }
    Target target;
    int ticks = 0;
};

class HttpsPostTest : public ::testing::Test {
protected:
    void SetUp() override { posix::ResetEventLoop(); }
    void TearDown() override {
        // No post's thread may outlive the test.
        for (int i = 0; i < 1000 && HttpsPost::Running() > 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        EXPECT_EQ(HttpsPost::Running(), 0) << "a post's thread did not end";
        posix::ResetEventLoop();
    }
};

TEST_F(HttpsPostTest, TheReplyComesBackOnTheLoopsThreadWhileTheLoopGoesOn) {
    TempDir dir;
    WriteFile(dir.File("state"), "rt-known\n");
    OAuthServer mock({.certs = PELVAR_TEST_CERTS, .faults = {"delay:1"}, .stateFile = dir.File("state")});
    ASSERT_TRUE(mock.Started());
    Ticker ticker;
    HttpsPost post;
    int calls = 0;
    bool answered = false;
    HttpsReply got;
    std::thread::id doneOn;
    const auto begun = Clock::now();
    ASSERT_TRUE(post.Start(nullptr, Refresh(mock, "rt-known"), [&](bool a, HttpsReply& reply) {
        ++calls;
        answered = a;
        got = reply;
        doneOn = std::this_thread::get_id();
    }));
    EXPECT_LT(Clock::now() - begun, std::chrono::milliseconds(500)) << "Start waited for the answer";
    EXPECT_TRUE(post.Pending());
    // One at a time.
    EXPECT_FALSE(post.Start(nullptr, Refresh(mock, "rt-known"), [&](bool, HttpsReply&) { ++calls; }));
    ASSERT_TRUE(RunEventsUntil([&] { return calls > 0; }, 10000)) << "no reply";
    EXPECT_EQ(calls, 1);
    EXPECT_FALSE(post.Pending());
    EXPECT_EQ(doneOn, std::this_thread::get_id());
    ASSERT_TRUE(answered) << got.failure;
    EXPECT_EQ(got.status, 200);
    EXPECT_TRUE(got.body.starts_with("{\"access_token\":\"" + std::string(kMockTokenHeader) + ".")) << got.body;
    EXPECT_GE(ticker.ticks, 20) << "the loop stood still during the second of delay";
    EXPECT_EQ(mock.Log(), (Lines{"token refresh_token"}));

    // And again, with the same object.
    calls = 0;
    ASSERT_TRUE(post.Start(nullptr, Refresh(mock, "rt-known"), [&](bool a, HttpsReply&) {
        ++calls;
        answered = a;
    }));
    ASSERT_TRUE(RunEventsUntil([&] { return calls > 0; }, 10000));
    EXPECT_TRUE(answered);
}

TEST_F(HttpsPostTest, APostDroppedWhileItsEndpointIsSlowHoldsNothingUpAndTellsNobody) {
    OAuthServer mock({.certs = PELVAR_TEST_CERTS, .faults = {"delay:2"}});
    ASSERT_TRUE(mock.Started());
    int calls = 0;
    {
        HttpsPost post;
        ASSERT_TRUE(post.Start(nullptr, Refresh(mock, "rt-x"), [&](bool, HttpsReply&) { ++calls; }));
        RunEventsUntil([] { return false; }, 300);
        const auto dropped = Clock::now();
        post.Drop();
        EXPECT_FALSE(post.Pending());
        EXPECT_LT(Clock::now() - dropped, std::chrono::milliseconds(500));

        // A new post goes ahead; the dropped one's end is not taken for it.
        ASSERT_TRUE(post.Start(nullptr, Refresh(mock, "rt-y"), [&](bool, HttpsReply&) { calls += 10; }));
        // The object goes with a post under way.
    }
    RunEventsUntil([] { return false; }, 5000);
    EXPECT_EQ(calls, 0) << "a dropped post told its end";
}

// The access token through the post: at once while one lives, else Pending
// and the result on the loop; a revoked refresh signs the account out there.
TEST_F(HttpsPostTest, BeginGivesALivingTokenAtOnceAndARefreshLater) {
    TempDir dir;
    const std::string ini = dir.File("account.ini");
    WriteFile(dir.File("state"), "rt-known\n");
    SaveRefreshToken(ini, "rt-known");
    OAuthServer mock({.certs = PELVAR_TEST_CERTS, .faults = {"delay:1"}, .stateFile = dir.File("state")});
    ASSERT_TRUE(mock.Started());
    OAuthClient client;
    client.tokenUrl = mock.Base() + "/token";
    client.clientId = "pelvar-test";
    client.caFile = Ca();

    OAuthAccess access;
    std::vector<OAuthAccessResult::Kind> results;
    std::string token;
    const auto done = [&](const OAuthAccessResult& r, std::string& t) {
        results.push_back(r.kind);
        token = t;
    };
    std::string now;
    EXPECT_EQ(access.Begin(ini, client, kNow, now, nullptr, done).kind, OAuthAccessResult::Kind::Pending);
    EXPECT_TRUE(now.empty());
    EXPECT_TRUE(access.Pending());
    ASSERT_TRUE(RunEventsUntil([&] { return !results.empty(); }, 10000));
    ASSERT_EQ(results, std::vector<OAuthAccessResult::Kind>{OAuthAccessResult::Kind::Ready});
    EXPECT_TRUE(IsMockAccessToken(token)) << token;
    EXPECT_FALSE(access.Pending());

    // Alive: no request, no done.
    EXPECT_EQ(access.Begin(ini, client, kNow + 60, now, nullptr, done).kind, OAuthAccessResult::Kind::Ready);
    EXPECT_EQ(now, token);
    EXPECT_EQ(mock.Log(), (Lines{"token refresh_token"}));

    // Refused by the mail server, and the refresh token revoked meanwhile.
    access.Refused();
    mock.Stop();
    OAuthServer revoking({.certs = PELVAR_TEST_CERTS, .faults = {"revoke"}, .stateFile = dir.File("state")});
    ASSERT_TRUE(revoking.Started());
    client.tokenUrl = revoking.Base() + "/token";
    results.clear();
    EXPECT_EQ(access.Begin(ini, client, kNow + 61, now, nullptr, done).kind, OAuthAccessResult::Kind::Pending);
    ASSERT_TRUE(RunEventsUntil([&] { return !results.empty(); }, 10000));
    EXPECT_EQ(results, std::vector<OAuthAccessResult::Kind>{OAuthAccessResult::Kind::SignedOut});
    EXPECT_TRUE(token.empty());
    std::string kept;
    EXPECT_FALSE(LoadRefreshToken(ini, kept));
    // Signed out: told at once, nothing asked.
    EXPECT_EQ(access.Begin(ini, client, kNow + 62, now, nullptr, done).kind, OAuthAccessResult::Kind::NotSignedIn);
    EXPECT_EQ(results.size(), 1u);
}

}  // namespace
}  // namespace pelvar::test
