// OAuth 2.0 logins (SASL XOAUTH2, OAUTHBEARER) against the project's test
// server over TLS: the initial response or, for a long token, a line of its
// own; the server's error challenge answered with an empty line and its reason
// reported; no SASL offered; and no TLS at all, refused before anything of the
// login is sent.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "base/base64.h"
#include "platform/files.h"
#include "tests/support/session_driver.h"
#include "tests/support/test_files.h"
#include "tests/support/test_server.h"
#ifndef _WIN32
#include "platform/posix/event_loop_posix.h"
#endif

namespace pelvar::test {
namespace {

using Lines = std::vector<std::string>;

std::string ServerPath(const std::string& name) { return std::string(PELVAR_TEST_CERTS) + "/" + name; }
std::string ClientPath(const std::string& name) {
#ifdef _WIN32
    std::string path = "Z:" + ServerPath(name);
    std::replace(path.begin(), path.end(), '/', '\\');
    return path;
#else
    return ServerPath(name);
#endif
}

int Count(const Lines& reports, const std::string& prefix) {
    return static_cast<int>(
        std::count_if(reports.begin(), reports.end(), [&](const std::string& r) { return r.starts_with(prefix); }));
}

bool Has(const Lines& lines, const std::string& prefix) { return Count(lines, prefix) > 0; }

struct OAuthCase {
    const char* what;
    const char* mode;   // the server's --tls
    int security;       // the client's
    Lines capa;         // empty: the default answer (SASL XOAUTH2 OAUTHBEARER)
    std::string token;  // the client's
    bool accepted;
    Lines sentPrefixes;  // lines the server must have heard, in order of the prefixes
    const char* error;   // a SessionLoginError that must be reported, or ""
};

class OAuthLogin : public ::testing::Test {
protected:
#ifndef _WIN32
    void SetUp() override { posix::ResetEventLoop(); }
    void TearDown() override { posix::ResetEventLoop(); }
#endif
};

TEST_F(OAuthLogin, OverTlsOnlyWithTheServersReasonOnRefusal) {
    const std::string good = "ya29.short-token";
    const std::string longToken = "eyJ0" + std::string(1500, 'x');
    const std::string tokens = "oauth-tokens-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed());
    ASSERT_TRUE(WriteFile(ClientPath(tokens), "other\n" + good + "\n" + longToken + "\n"));
    const std::string ir = EncodeBase64(
        "user=alice\x01"
        "auth=Bearer " +
        good + "\x01\x01");
    const OAuthCase cases[] = {
        {"XOAUTH2 with its initial response",
         "implicit",
         2,
         {},
         good,
         true,
         {"CAPA [tls]", "AUTH XOAUTH2 " + ir + " [tls]"},
         ""},
        {"after STLS", "stls", 1, {}, good, true, {"CAPA", "STLS", "CAPA [tls]", "AUTH XOAUTH2 " + ir + " [tls]"}, ""},
        {"a long token goes on a line of its own",
         "implicit",
         2,
         {},
         longToken,
         true,
         {"CAPA [tls]", "AUTH XOAUTH2 [tls]", "dXNlcj1hbGljZQFhdXRoPUJlYXJlciBleUow"},
         ""},
        {"OAUTHBEARER when only it is offered",
         "implicit",
         2,
         {"UIDL", "SASL PLAIN OAUTHBEARER"},
         good,
         true,
         {"CAPA [tls]", "AUTH OAUTHBEARER bixhPWFsaWNlLAFob3N0PWxvY2FsaG9zdAFwb3J0"},
         ""},
        {"a token the server refuses",
         "implicit",
         2,
         {},
         "revoked",
         false,
         {"CAPA [tls]", "AUTH XOAUTH2 ", " [tls]"},
         "SessionLoginError OAuth login refused: -ERR [AUTH] invalid token (status 401)"},
        {"no SASL mechanism for OAuth",
         "implicit",
         2,
         {"UIDL", "SASL PLAIN"},
         good,
         false,
         {"CAPA [tls]"},
         "SessionLoginError Server does not offer SASL XOAUTH2 or OAUTHBEARER"},
        {"no TLS", "stls", 0, {}, good, false, {}, "SessionLoginError OAuth 2.0 needs a secure connection"},
    };
    for (const OAuthCase& c : cases) {
        SCOPED_TRACE(c.what);
        ServerConfig config;
        config.extra_args = {"--tls",          c.mode,
                             "--tls-cert",     ServerPath("good.pem"),
                             "--tls-key",      ServerPath("leaf.key"),
                             "--oauth-tokens", ServerPath(tokens)};
        if (!c.capa.empty()) {
            std::string list;
            for (const std::string& l : c.capa) list += (list.empty() ? "" : ",") + l;
            config.extra_args.insert(config.extra_args.end(), {"--capa", list});
        }
        TestServer server(config);
        ASSERT_TRUE(server.Started());
        SessionDriver driver;
        SessionAccount account{.host = "localhost", .port = server.Port(), .user = "alice", .password = c.token};
        account.oauth = true;
        account.security = c.security;
        account.caFile = ClientPath("ca.pem");
        ASSERT_TRUE(driver.Run(account));
        const Lines& r = driver.reports();
        EXPECT_EQ(Count(r, "SessionLoggedIn"), c.accepted ? 1 : 0);
        EXPECT_EQ(Count(r, "SessionLoginFailed"), c.accepted ? 0 : 1);
        EXPECT_EQ(Count(r, "SessionFinished"), 1);
        if (*c.error) {
            EXPECT_TRUE(Has(r, c.error)) << testing::PrintToString(r);
        }
        server.Stop();
        const Lines sent = server.Transcript();
        std::size_t at = 0;
        for (const std::string& prefix : c.sentPrefixes) {
            while (at < sent.size() && !sent[at].starts_with(prefix) && !sent[at].ends_with(prefix)) ++at;
            EXPECT_LT(at, sent.size()) << "not heard: " << prefix << " in " << testing::PrintToString(sent);
        }
        for (const std::string& line : sent) {
            EXPECT_FALSE(line.starts_with("USER") || line.starts_with("PASS")) << line;
            if (line.starts_with("AUTH") || line.starts_with("dXNl") || line.empty()) {
                EXPECT_TRUE(line.ends_with("[tls]") || line == " [tls]") << "in the clear: " << line;
            }
        }
        if (c.security == 0) {
            EXPECT_FALSE(Has(sent, "AUTH")) << testing::PrintToString(sent);
            EXPECT_FALSE(Has(sent, "STLS")) << testing::PrintToString(sent);
        }
    }
    DeleteFileAt(ClientPath(tokens).c_str());
}

}  // namespace
}  // namespace pelvar::test
