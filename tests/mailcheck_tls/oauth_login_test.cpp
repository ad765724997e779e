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
#include "base/text_bound.h"
#include "mailcheck/check_controller.h"
#include "platform/events.h"
#include "platform/files.h"
#include "tests/support/session_driver.h"
#include "tests/support/test_files.h"
#include "tests/support/test_server.h"
#include "tests/support/token_shape.h"
#ifndef _WIN32
#include "platform/posix/event_loop_posix.h"
#endif

namespace pelvar::test {
namespace {

using Lines = std::vector<std::string>;

// A path in the form the server process opens: plain slashes, no drive, whatever platform the test
// itself is built for.
std::string ServerPath(const std::string& name) { return std::string(PELVAR_TEST_CERTS) + "/" + name; }
// The same file as ServerPath names, in the form this process opens. In a Windows build
// "/certs/ca.pem" becomes "Z:\certs\ca.pem", Wine's Z: drive being the Unix root. A file both
// sides use is written through this path and handed to the server through the other.
std::string ClientPath(const std::string& name) {
#ifdef _WIN32
    std::string path = "Z:" + ServerPath(name);
    std::replace(path.begin(), path.end(), '/', '\\');
    return path;
#else
    return ServerPath(name);
#endif
}

// Matches on the start of a report, so a caller can give the bare event name and leave out the
// detail that follows it.
int Count(const Lines& reports, const std::string& prefix) {
    return static_cast<int>(
        std::count_if(reports.begin(), reports.end(), [&](const std::string& r) { return r.starts_with(prefix); }));
}

bool Has(const Lines& lines, const std::string& prefix) { return Count(lines, prefix) > 0; }

// One row of the login table. The expectations are independent: an empty sentPrefixes or error
// leaves that check out, while accepted is checked in every row.
struct OAuthCase {
    const char* what;
    const char* mode;   // the server's --tls
    // 2 is paired with a server in "implicit" mode and 1 with "stls"; 0 asks for no TLS at all.
    int security;       // the client's
    Lines capa;         // empty: the default answer (SASL XOAUTH2 OAUTHBEARER)
    std::string token;  // the client's
    bool accepted;
    Lines sentPrefixes;  // lines the server must have heard, in order of the prefixes
    const char* error;   // a SessionLoginError that must be reported, or ""
};

// Natively the event loop is reset on both sides of a test. TearDown runs after a failed ASSERT
// too, so a test that stopped halfway doesn't hand its loop on to the next.
class OAuthLogin : public ::testing::Test {
protected:
#ifndef _WIN32
    void SetUp() override { posix::ResetEventLoop(); }
    void TearDown() override { posix::ResetEventLoop(); }
#endif
};

// Each row gets a server and a session of its own, then is judged twice: by what the client
// reported and by what the server heard.
TEST_F(OAuthLogin, OverTlsOnlyWithTheServersReasonOnRefusal) {
    const std::string good = "ya29.short-token";
    // 1504 characters. With the 23 bytes before it and the 2 after it the response is 1529 bytes,
    // or 2040 in base64, which the table expects on a separate line; the short token's 41 bytes
    // make 56 and stay on the AUTH line.
    const std::string longToken = "eyJ0" + std::string(1500, 'x');
    const std::string tokens = "oauth-tokens-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed());
    // The tokens the server accepts, one to a line. "revoked" is left out on purpose, which is
    // what makes its row a refusal.
    ASSERT_TRUE(WriteFile(ClientPath(tokens), "other\n" + good + "\n" + longToken + "\n"));
    // The literal is split after \x01 because a hex escape takes in every hex digit that follows:
    // "\x01a" would be the single character 0x1A, and the "a" of "auth" would be lost.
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
        // The capabilities travel as one argument joined by commas, since an entry may itself hold
        // spaces: "UIDL" and "SASL PLAIN" become "UIDL,SASL PLAIN".
        if (!c.capa.empty()) {
            std::string list;
            for (const std::string& l : c.capa) list += (list.empty() ? "" : ",") + l;
            config.extra_args.insert(config.extra_args.end(), {"--capa", list});
        }
        TestServer server(config);
        ASSERT_TRUE(server.Started());
        SessionDriver driver;
        // The token goes in the password field; setting oauth below is what makes the session log
        // in with it as a bearer token.
        SessionAccount account{.host = "localhost", .port = server.Port(), .user = "alice", .password = c.token};
        account.oauth = true;
        account.security = c.security;
        account.caFile = ClientPath("ca.pem");
        ASSERT_TRUE(driver.Run(account));
        const Lines& r = driver.reports();
        // A login ends in exactly one of the two outcomes, and SessionFinished follows once either
        // way.
        EXPECT_EQ(Count(r, "SessionLoggedIn"), c.accepted ? 1 : 0);
        EXPECT_EQ(Count(r, "SessionLoginFailed"), c.accepted ? 0 : 1);
        EXPECT_EQ(Count(r, "SessionFinished"), 1);
        // An empty error is skipped, as every report starts with the empty string and the check
        // would prove nothing.
        if (*c.error) {
            EXPECT_TRUE(Has(r, c.error)) << testing::PrintToString(r);
        }
        server.Stop();
        const Lines sent = server.Transcript();
        // The position only moves forward, so the prefixes must turn up in their order. An entry
        // may match at either end of a line, and one that isn't found leaves the position at the
        // end, failing those after it too.
        std::size_t at = 0;
        for (const std::string& prefix : c.sentPrefixes) {
            while (at < sent.size() && !sent[at].starts_with(prefix) && !sent[at].ends_with(prefix)) ++at;
            EXPECT_LT(at, sent.size()) << "not heard: " << prefix << " in " << testing::PrintToString(sent);
        }
        for (const std::string& line : sent) {
            // The token must not go out as an ordinary password either, not even after OAuth was
            // refused or wasn't offered.
            EXPECT_FALSE(line.starts_with("USER") || line.starts_with("PASS")) << line;
            if (line.starts_with("AUTH") || line.starts_with("dXNl") || line.empty()) {
                EXPECT_TRUE(line.ends_with("[tls]") || line == " [tls]") << "in the clear: " << line;
            }
        }
        // This row's server runs in "stls" mode, yet the client must neither log in nor upgrade
        // the connection of its own accord.
        if (c.security == 0) {
            EXPECT_FALSE(Has(sent, "AUTH")) << testing::PrintToString(sent);
            EXPECT_FALSE(Has(sent, "STLS")) << testing::PrintToString(sent);
        }
    }
    DeleteFileAt(ClientPath(tokens).c_str());
}

// One whole check through the check controller, as the tray program and
// pelvar-check run it; what it notified, "CheckFailed <reason>" included.
class OAuthCheck : public EventReceiver {
public:
    OAuthCheck() { target_ = CreateTarget("OAUTHCHECKTEST", "oauth check", nullptr, this, Unhandled::AnswerZero); }
    // The controller goes first because it was given the target to notify; the class name is
    // unregistered only once its target is gone.
    ~OAuthCheck() override {
        controller_.reset();
        if (target_ != nullptr) DestroyTarget(target_);
        UnregisterTargetClass("OAUTHCHECKTEST");
    }
    // Pumps events until CheckFinished has been handled, or gives up at the limit. Nothing sets
    // finished_ back to false, so an object serves for one check only.
    bool Run(const CheckRequest& request, const std::string& directory) {
        controller_ = std::make_unique<CheckController>(target_, kCheckNotifyTable);
        controller_->Start(request, directory.c_str());
        return RunEventsUntil([this] { return finished_; }, 60000);
    }
    const Lines& notified() const { return notified_; }
    // Turns each notification into a line of text, in order of arrival. What lParam holds depends
    // on the code: a failure for CheckFailed and CheckScanFailed, a file's path for CheckNewItem.
    bool OnEvent(unsigned message, std::uintptr_t wParam, std::intptr_t lParam, std::intptr_t& result) override {
        if (message != static_cast<unsigned>(kCheckNotifyTable.message)) return false;
        const int code = static_cast<int>(wParam);
        std::string line = CheckNotifyName(code);
        if (code == CheckFailed || code == CheckScanFailed) line += " " + CheckFailureOf(lParam)->Text();
        // The test needs only the notification, so the file delivered with it is deleted at once.
        if (code == CheckNewItem) DeleteFileAt(reinterpret_cast<const char*>(lParam));
        notified_.push_back(line);
        // The controller is released before finished_ is set, so it is already gone when Run
        // returns; the destructor's reset then has nothing left to do.
        if (code == CheckFinished) {
            controller_.reset();
            finished_ = true;
        }
        result = 0;
        return true;
    }

private:
    Target target_ = nullptr;
    std::unique_ptr<CheckController> controller_;
    Lines notified_;
    bool finished_ = false;
};

// Access tokens of the sizes the large providers issue (a signed JWT of a
// few kilobytes) and the bound itself reach the server whole through the
// check controller, on a line of their own after the server's "+"; one
// past the bound is refused before anything of the login is sent, never cut.
TEST_F(OAuthLogin, AccessTokensOfRealSizeReachTheServerWhole) {
    struct SizeCase {
        std::size_t size;
        bool sent;
        bool bearer = false;  // the server offers OAUTHBEARER only
    };
    // The bound is tried from both sides, and once more with OAUTHBEARER, whose response carries
    // more ahead of the token. Base64 adds a third: the 12288-byte token makes a response of 12313
    // bytes, 16420 characters on the wire.
    const SizeCase sizes[] = {{kMockTokenSize, true},
                              {12 * 1024, true},
                              {kMaxTokenLength, true},
                              {kMaxTokenLength, true, true},
                              {kMaxTokenLength + 1, false}};
    const std::string tokens = "oauth-sizes-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed());
    TempDir mailbox, work;
    // A single message, so that a completed check gives exactly one CheckNewItem.
    ASSERT_TRUE(WriteFile(mailbox.File("1.eml"), MakeMessage("Ann <ann@example.com>", "Token of real size")));
    for (const SizeCase& c : sizes) {
        SCOPED_TRACE(c.size);
        const std::string token = MockShapedToken(c.size);
        // The file holds this row's token alone and is written before the server starts, so a
        // shortened token would match nothing in it.
        ASSERT_TRUE(WriteFile(ClientPath(tokens), token + "\n"));
        ServerConfig config;
        config.mailbox = mailbox.Path();
        config.extra_args = {"--tls",          "implicit",
                             "--tls-cert",     ServerPath("good.pem"),
                             "--tls-key",      ServerPath("leaf.key"),
                             "--oauth-tokens", ServerPath(tokens)};
        if (c.bearer) config.extra_args.insert(config.extra_args.end(), {"--capa", "TOP,UIDL,SASL OAUTHBEARER"});
        TestServer server(config);
        ASSERT_TRUE(server.Started());
        // Each row has its own seenFile; with a shared one the message would count as seen after
        // the first row and CheckNewItem would not come. The "b" separates the two rows of equal
        // size.
        const CheckRequest request{.server = "localhost",
                                   .port = server.Port(),
                                   .userName = "alice",
                                   .password = token,
                                   .seenFile = work.File("seen-" + std::to_string(c.size) + (c.bearer ? "b" : "")),
                                   .login = LoginMethod::OAuth,
                                   .security = 2,
                                   .caFile = ClientPath("ca.pem")};
        OAuthCheck check;
        ASSERT_TRUE(check.Run(request, work.Path()));
        server.Stop();
        const Lines sent = server.Transcript();
        if (!c.sent) {
            EXPECT_EQ(check.notified(),
                      (Lines{"CheckStarted", "CheckFailed OAuth access token over 16 KiB", "CheckFinished"}));
            EXPECT_FALSE(Has(sent, "AUTH")) << testing::PrintToString(sent);
            continue;
        }
        EXPECT_EQ(check.notified(), (Lines{"CheckStarted", "CheckNewItem", "CheckScanDone", "CheckFinished"}));
        // The whole line is compared, so an AUTH command with an initial response behind it
        // doesn't count.
        const auto auth =
            std::find(sent.begin(), sent.end(), c.bearer ? "AUTH OAUTHBEARER [tls]" : "AUTH XOAUTH2 [tls]");
        ASSERT_NE(auth, sent.end()) << "no AUTH on a line of its own";
        // The response is read from the entry after AUTH, which therefore has to exist.
        ASSERT_NE(auth + 1, sent.end());
        // Takes off the server's six-character mark, which is not part of the base64 text.
        const std::string response = auth[1].substr(0, auth[1].size() - std::string(" [tls]").size());
        std::string decoded;
        ASSERT_TRUE(DecodeBase64(response, decoded));
        // The expected bytes are built here independently of the client. The two mechanisms differ
        // only in what precedes "auth=Bearer": OAUTHBEARER also names the host and port.
        const std::string whole =
            (c.bearer ? "n,a=alice,\x01host=localhost\x01port=" + std::to_string(server.Port()) + "\x01"
                      : std::string("user=alice\x01")) +
            "auth=Bearer " + token + "\x01\x01";
        // Compared inside EXPECT_TRUE so that a failure prints two lengths instead of kilobytes of
        // token.
        EXPECT_TRUE(decoded == whole) << "the server got " << decoded.size() << " bytes of " << whole.size();
    }
    DeleteFileAt(ClientPath(tokens).c_str());
}

}  // namespace
}  // namespace pelvar::test
