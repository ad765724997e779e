// The connect, login and quit procedures of a real session against the
// project's POP3 test server on loopback: what is reported, in order, and
// what the server received.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mailcheck/login_procedure.h"
#include "tests/support/session_driver.h"
#include "tests/support/test_files.h"
#include "tests/support/test_server.h"
#ifndef _WIN32
#include "platform/posix/event_loop.h"
#endif

namespace pelvar::test {
namespace {

using Lines = std::vector<std::string>;

const char kRfcGreeting[] = "+OK POP3 server ready <1896.697170952@dbc.mtview.ca.us>";

// Reports of a session whose connection stood, from the login's outcome on.
Lines Connected(Lines login) {
    Lines all{"SessionConnected"};
    all.insert(all.end(), login.begin(), login.end());
    all.push_back("SessionQuitDone");
    all.push_back("SessionFinished");
    return all;
}

class LoginSession : public ::testing::Test {
protected:
#ifndef _WIN32
    void SetUp() override { posix::ResetEventLoop(); }
    void TearDown() override { posix::ResetEventLoop(); }
#endif
};

struct LoginCase {
    const char* what;
    ServerConfig server;
    SessionAccount account;
    Lines reports;
    Lines transcript;
};

TEST_F(LoginSession, AgainstTheTestServer) {
    TempDir files;
    ASSERT_TRUE(WriteFile(files.File("plus.txt"), "+\r\n"));
    const std::string crlfPassword = "secret\r\nDELE 1";
    const std::string longText(200, 'p');

    const LoginCase cases[] = {
        {"USER and PASS",
         {},
         {},
         Connected({"SessionLoggedIn"}),
         {"USER alice", "PASS secret", "QUIT"}},
        {"APOP with the example of RFC 1939",
         {.user = "mrose", .password = "tanstaaf", .greeting = kRfcGreeting},
         {.user = "mrose", .password = "tanstaaf", .apop = true},
         Connected({"SessionLoggedIn"}),
         {"APOP mrose c4c9334bac560ecc979e58001b3e22fb", "QUIT"}},
        {"APOP with the server's own timestamp",
         {},
         {.apop = true},
         Connected({"SessionLoggedIn"}),
         {}},  // the digest changes with every greeting
        {"a timestamp while APOP is not wanted",
         {.greeting = kRfcGreeting},
         {},
         Connected({"SessionLoggedIn"}),
         {"USER alice", "PASS secret", "QUIT"}},
        {"wrong password",
         {},
         {.password = "wrong"},
         Connected({"SessionLoginError -ERR authentication failed", "SessionLoginFailed"}),
         {"USER alice", "PASS wrong", "QUIT"}},
        {"wrong APOP password",
         {.greeting = kRfcGreeting},
         {.password = "wrong", .apop = true},
         Connected({"SessionLoginError -ERR authentication failed", "SessionLoginFailed"}),
         {}},
        {"APOP wanted, greeting without timestamp",
         {.no_timestamp = true},
         {.apop = true},
         Connected({"SessionLoginError Server does not support required APOP command",
                    "SessionLoginError +OK pelvar-test-pop3d ready", "SessionLoginFailed"}),
         {"QUIT"}},
        {"APOP wanted, an '@' after the last '<' but no '>' after it",
         {.greeting = "+OK <1.2@host> and <3@4"},
         {.apop = true},
         Connected({"SessionLoginError Server does not support required APOP command",
                    "SessionLoginError +OK <1.2@host> and <3@4", "SessionLoginFailed"}),
         {"QUIT"}},
        {"two bracketed parts: the last one is the timestamp",
         {.user = "mrose", .password = "tanstaaf",
          .greeting = "+OK <9@old> then <1896.697170952@dbc.mtview.ca.us>"},
         {.user = "mrose", .password = "tanstaaf", .apop = true},
         Connected({"SessionLoggedIn"}),
         {"APOP mrose c4c9334bac560ecc979e58001b3e22fb", "QUIT"}},
        {"text and a further '>' after the timestamp: it runs to that '>'",
         {.user = "mrose", .password = "tanstaaf", .greeting = "+OK <1896.697@dbc> and more>"},
         {.user = "mrose", .password = "tanstaaf", .apop = true},
         Connected({"SessionLoggedIn"}),
         {"APOP mrose " + Md5Hex("<1896.697@dbc> and more>tanstaaf"), "QUIT"}},
        {"negative greeting",
         {.faults = {"err:greeting"}},
         {},
         Connected({"SessionLoginError -ERR refused by test", "SessionLoginFailed"}),
         {"QUIT"}},
        {"USER refused: PASS is never sent",
         {.faults = {"err:USER=no such user"}},
         {},
         Connected({"SessionLoginError -ERR no such user", "SessionLoginFailed"}),
         {"USER alice", "QUIT"}},
        {"a lone + is positive",
         {.greeting = "+", .faults = {"raw:PASS=" + files.File("plus.txt")}},
         {},
         Connected({"SessionLoggedIn"}),
         {"USER alice", "PASS secret", "QUIT"}},
        {"OK without + is negative",
         {.greeting = "OK ready"},
         {},
         Connected({"SessionLoginError OK ready", "SessionLoginFailed"}),
         {"QUIT"}},
        {"every reply split at every byte",
         {.faults = {"chunk=1"}},
         {},
         Connected({"SessionLoggedIn"}),
         {"USER alice", "PASS secret", "QUIT"}},
        {"the server closes instead of answering PASS",
         {.faults = {"close:PASS"}},
         {},
         Connected({"SessionLoginError Network error : socket closed", "SessionLoginFailed"}),
         {"USER alice", "PASS secret"}},
        {"CR LF in the password: PASS is never sent",
         {},
         {.password = crlfPassword},
         Connected({"SessionLoginError Network error : PASS TX fail", "SessionLoginFailed"}),
         {"USER alice", "QUIT"}},
        {"a lone LF in the user name: USER is never sent",
         {},
         {.user = "alice\nDELE 1"},
         Connected({"SessionLoginError Network error : USER TX fail", "SessionLoginFailed"}),
         {"QUIT"}},
        {"CR in the user name with APOP",
         {},
         {.user = "alice\rDELE 1", .apop = true},
         Connected({"SessionLoginError Network error : APOP TX fail", "SessionLoginFailed"}),
         {"QUIT"}},
        {"a password of 200 characters is refused, not cut",
         {},
         {.password = longText},
         Connected({"SessionLoginError Network error : PASS TX fail", "SessionLoginFailed"}),
         {"USER alice", "QUIT"}},
        {"a user name of 200 characters is refused",
         {},
         {.user = longText},
         Connected({"SessionLoginError Network error : USER TX fail", "SessionLoginFailed"}),
         {"QUIT"}},
        {"timestamp and password longer than 127 characters",
         {.greeting = kRfcGreeting},
         {.password = std::string(95, 'p'), .apop = true},
         Connected({"SessionLoginError Network error : APOP TX fail", "SessionLoginFailed"}),
         {"QUIT"}},
        {"timestamp and password of exactly 127 characters",
         {.password = std::string(94, 'p'), .greeting = kRfcGreeting},
         {.password = std::string(94, 'p'), .apop = true},
         Connected({"SessionLoggedIn"}),
         {}},
        {"greeting from its last '<' longer than 127 characters",
         {.greeting = std::string(kRfcGreeting) + std::string(100, ' ') + "."},
         {.apop = true},
         Connected({"SessionLoginError Network error : APOP TX fail", "SessionLoginFailed"}),
         {"QUIT"}},
    };
    for (const LoginCase& c : cases) {
        SCOPED_TRACE(c.what);
        TestServer server(c.server);
        ASSERT_TRUE(server.Started());
        SessionAccount account = c.account;
        account.port = server.Port();
        SessionDriver driver;
        ASSERT_TRUE(driver.Run(account));
        EXPECT_EQ(driver.reports(), c.reports);
        EXPECT_EQ(driver.lateReports(), 0);
        if (!c.transcript.empty()) {
            server.Stop();
            EXPECT_EQ(server.Transcript(), c.transcript);
        }
    }
}

TEST_F(LoginSession, NoConnection) {
    // A port that was just listening and is closed now refuses.
    std::uint16_t closedPort = 0;
    {
        TestServer server({});
        ASSERT_TRUE(server.Started());
        closedPort = server.Port();
    }
    struct Case {
        const char* what;
        std::string host;
        int port;
        std::string error;
    };
    const Case cases[] = {
        {"refused port", "127.0.0.1", closedPort, "(Sockets error = 10061)"},
        // A label over 63 characters fails inside the resolver, asking no server.
        {"unknown host", std::string(70, 'x') + ".invalid", 110, "(Sockets error = 11001)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SessionDriver driver;
        ASSERT_TRUE(driver.Run({.host = c.host, .port = c.port}));
        EXPECT_EQ(driver.reports(), (Lines{"SessionConnectError " + c.error, "SessionConnectFailed",
                                           "SessionQuitDone", "SessionFinished"}));
    }
}

#ifndef _WIN32
// The 60-second waits, in the POSIX loop's virtual time.
TEST_F(LoginSession, TimeOutsInVirtualTime) {
    posix::UseVirtualTime(true);
    // Long enough that a busy machine's loopback never looks like silence.
    posix::SetVirtualTimeGrace(300);

    {
        SCOPED_TRACE("a greeting that never comes");
        TestServer server({.faults = {"stall:greeting"}});
        ASSERT_TRUE(server.Started());
        SessionDriver driver;
        ASSERT_TRUE(driver.Run({.port = server.Port()}));
        EXPECT_EQ(driver.reports(), Connected({"SessionLoginError Network error : RX timeout",
                                                "SessionLoginFailed"}));
        const std::uint64_t waited = driver.TimeOf("SessionLoginError") - driver.TimeOf("SessionConnected");
        EXPECT_GE(waited, 60000u);
        EXPECT_LT(waited, 65000u);
        server.Stop();
        EXPECT_EQ(server.Transcript(), Lines{});  // the socket was closed: no QUIT
    }
    {
        SCOPED_TRACE("QUIT answered, the connection never closed");
        TestServer server({.faults = {"noclose:QUIT"}});
        ASSERT_TRUE(server.Started());
        SessionDriver driver;
        ASSERT_TRUE(driver.Run({.port = server.Port()}));
        EXPECT_EQ(driver.reports(), Connected({"SessionLoggedIn"}));
        const std::uint64_t waited = driver.TimeOf("SessionQuitDone") - driver.TimeOf("SessionLoggedIn");
        EXPECT_GE(waited, 60000u);
        EXPECT_LT(waited, 65000u);
        server.Stop();
        EXPECT_EQ(server.Transcript(), (Lines{"USER alice", "PASS secret", "QUIT"}));
    }
}
#endif

}  // namespace
}  // namespace pelvar::test
