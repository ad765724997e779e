// PostForm against the mock authorization server: the answer's status and
// body whatever the status, and no answer at all when the peer's certificate
// is not to be trusted, when it is slower than the time-out, or when the
// address is not https.
#include <gtest/gtest.h>

#include <string>

#include "platform/https.h"
#include "tests/support/oauth_server.h"

namespace pelvar::test {
namespace {

std::string Ca() { return std::string(PELVAR_TEST_CERTS) + "/ca.pem"; }

TEST(HttpsSeam, GivesStatusAndBodyOfEveryAnswer) {
    OAuthServer mock({.certs = PELVAR_TEST_CERTS});
    ASSERT_TRUE(mock.Started());
    struct Case {
        const char* what;
        std::string path, form;
        long status;
        const char* bodyStart;
    } cases[] = {
        {"an error answer", "/token", "grant_type=refresh_token&refresh_token=none&client_id=pelvar-test", 400,
         "{\"error\":\"invalid_grant\""},
        {"a wrong client", "/token", "grant_type=refresh_token&client_id=other", 401, "{\"error\":\"invalid_client\""},
        {"no such endpoint", "/nothing", "a=b", 404, "not found"},
    };
    // PostForm returns true for 400, 401 and 404 alike: its result says that an answer came, not
    // that the request was granted. Callers must look at status for that, and failure stays empty
    // even for an error status.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        HttpsReply reply;
        ASSERT_TRUE(PostForm({.url = mock.Base() + c.path, .form = c.form, .caFile = Ca()}, reply)) << reply.failure;
        EXPECT_EQ(reply.status, c.status);
        // Just the start is compared, so the mock may add more fields or text after it.
        EXPECT_TRUE(reply.body.starts_with(c.bodyStart)) << reply.body;
        EXPECT_TRUE(reply.failure.empty());
    }
}

TEST(HttpsSeam, NoAnswerFromAPeerNotTrustedOrTooSlow) {
    struct Case {
        const char* what;
        const char* cert;
        const char* fault;
        unsigned timeout;
    } cases[] = {
        {"certificate of an unknown CA", "unknown-chain.pem", "", 10},
        {"certificate for another name", "wrongname.pem", "", 10},
        {"expired certificate", "expired.pem", "", 10},
        {"answer slower than the time-out", "good.pem", "delay:3", 1},
    };
    // Each case needs a server of its own, since the certificate and the fault are fixed when it
    // is built. The certificate cases get 10 seconds, ample for the handshake to fail for its own
    // reason; the slow case sets a limit of 1 second against a delay of 3.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        OAuthServerConfig config{.certs = PELVAR_TEST_CERTS, .cert = c.cert};
        if (*c.fault) config.faults = {c.fault};
        OAuthServer mock(config);
        ASSERT_TRUE(mock.Started());
        HttpsReply reply;
        // Without an answer the reply must still be well defined: status 0, an empty body and a
        // reason in failure.
        EXPECT_FALSE(PostForm(
            {.url = mock.Base() + "/token", .form = "grant_type=x", .caFile = Ca(), .timeoutSeconds = c.timeout},
            reply));
        EXPECT_EQ(reply.status, 0);
        EXPECT_TRUE(reply.body.empty());
        EXPECT_FALSE(reply.failure.empty());
        // Nothing reached the endpoint but on the slow one.
        EXPECT_EQ(mock.Log().size(), *c.fault ? 1u : 0u);
    }
}

TEST(HttpsSeam, RefusesAnAddressThatIsNotHttps) {
    OAuthServer mock({.certs = PELVAR_TEST_CERTS});
    ASSERT_TRUE(mock.Started());
    HttpsReply reply;
    // The port is that of a running mock, so the empty log below shows that no request was made of
    // it. The exact failure text tells this refusal from a connection that merely failed.
    EXPECT_FALSE(
        PostForm({.url = "http://127.0.0.1:" + std::to_string(mock.Port()) + "/token", .form = "grant_type=x"}, reply));
    EXPECT_EQ(reply.failure, "not an https address");
    EXPECT_TRUE(mock.Log().empty());
}

}  // namespace
}  // namespace pelvar::test
