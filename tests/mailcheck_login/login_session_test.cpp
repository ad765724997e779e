// The connect, login and quit procedures of a real session against the
// project's POP3 test server on loopback: what is reported, in order, and
// what the server received.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "base/md5.h"
#include "mailcheck/login_procedure.h"
#include "mailcheck/session_events.h"
#include "platform/events.h"
#include "tests/support/session_driver.h"
#include "tests/support/test_files.h"
#include "tests/support/test_server.h"
#ifndef _WIN32
#include "platform/posix/event_loop_posix.h"
#endif

namespace pelvar::test {
namespace {

using Lines = std::vector<std::string>;

// The bracketed part is 33 characters long, brackets included. The length cases below build on
// that: with a 94-character password it makes exactly 127, with 95 it makes 128.
const char kRfcGreeting[] = "+OK POP3 server ready <1896.697170952@dbc.mtview.ca.us>";

// Reports of a session whose connection stood, from the login's outcome on.
Lines Connected(Lines login) {
    // The quit and the finish follow a failed login as well as a good one, so both share this
    // tail. Connected({"SessionLoggedIn"}) gives SessionConnected, SessionLoggedIn,
    // SessionQuitDone, SessionFinished.
    Lines all{"SessionConnected"};
    all.insert(all.end(), login.begin(), login.end());
    all.push_back("SessionQuitDone");
    all.push_back("SessionFinished");
    return all;
}

class LoginSession : public ::testing::Test {
protected:
#ifndef _WIN32
    // The loop is reached through free functions and so is shared by the tests of this process.
    // Resetting it on both sides keeps one test's loop from carrying over into the next.
    void SetUp() override { posix::ResetEventLoop(); }
    void TearDown() override { posix::ResetEventLoop(); }
#endif
};

// One row of the login table. The account's port is filled in at run time, and an empty transcript
// means "not compared", not "the server received nothing".
struct LoginCase {
    const char* what;
    ServerConfig server;
    SessionAccount account;
    Lines reports;
    Lines transcript;
};

// Each row gets a server and a session of its own, so no connection state passes from one case to
// the next. Fields a row leaves out keep their defaults: user alice, password secret, no APOP.
TEST_F(LoginSession, AgainstTheTestServer) {
    TempDir files;
    // The "lone +" row has the server send this file as its raw answer to PASS. It must exist
    // before the loop starts, and the directory object must outlive the loop.
    ASSERT_TRUE(WriteFile(files.File("plus.txt"), "+\r\n"));
    // Sent unchanged, this password would end the PASS line early and put a second command, DELE
    // 1, on the wire. The row expects neither to reach the server.
    const std::string crlfPassword = "secret\r\nDELE 1";
    const std::string longText(200, 'p');

    // The digest covers the timestamp with its brackets, directly followed by the password. The
    // timestamp runs from the greeting's last '<' to the last '>' after it, so "<1.2@host> and
    // <3@4" yields none although its first part is complete. The 127-character limit shows at 33 +
    // 94 = 127, which logs in, and 33 + 95 = 128, which fails before APOP is sent. In the last row
    // the text from '<' is 33 + 100 + 1 = 134 characters, too long even before a password is
    // added.
    const LoginCase cases[] = {
        {"USER and PASS", {}, {}, Connected({"SessionLoggedIn"}), {"CAPA", "USER alice", "PASS secret", "QUIT"}},
        {"APOP with the example of RFC 1939",
         {.user = "mrose", .password = "tanstaaf", .greeting = kRfcGreeting},
         {.user = "mrose", .password = "tanstaaf", .apop = true},
         Connected({"SessionLoggedIn"}),
         {"CAPA", "APOP mrose c4c9334bac560ecc979e58001b3e22fb", "QUIT"}},
        {"APOP with the server's own timestamp",
         {},
         {.apop = true},
         Connected({"SessionLoggedIn"}),
         {}},  // the digest changes with every greeting
        {"a timestamp while APOP is not wanted",
         {.greeting = kRfcGreeting},
         {},
         Connected({"SessionLoggedIn"}),
         {"CAPA", "USER alice", "PASS secret", "QUIT"}},
        {"wrong password",
         {},
         {.password = "wrong"},
         Connected({"SessionLoginError -ERR authentication failed", "SessionLoginFailed"}),
         {"CAPA", "USER alice", "PASS wrong", "QUIT"}},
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
         {.user = "mrose", .password = "tanstaaf", .greeting = "+OK <9@old> then <1896.697170952@dbc.mtview.ca.us>"},
         {.user = "mrose", .password = "tanstaaf", .apop = true},
         Connected({"SessionLoggedIn"}),
         {"CAPA", "APOP mrose c4c9334bac560ecc979e58001b3e22fb", "QUIT"}},
        {"text and a further '>' after the timestamp: it runs to that '>'",
         {.user = "mrose", .password = "tanstaaf", .greeting = "+OK <1896.697@dbc> and more>"},
         {.user = "mrose", .password = "tanstaaf", .apop = true},
         Connected({"SessionLoggedIn"}),
         {"CAPA", "APOP mrose " + Md5Hex("<1896.697@dbc> and more>tanstaaf"), "QUIT"}},
        {"negative greeting",
         {.faults = {"err:greeting"}},
         {},
         Connected({"SessionLoginError -ERR refused by test", "SessionLoginFailed"}),
         {"QUIT"}},
        {"USER refused: PASS is never sent",
         {.faults = {"err:USER=no such user"}},
         {},
         Connected({"SessionLoginError -ERR no such user", "SessionLoginFailed"}),
         {"CAPA", "USER alice", "QUIT"}},
        {"a lone + is positive",
         {.greeting = "+", .faults = {"raw:PASS=" + files.File("plus.txt")}},
         {},
         Connected({"SessionLoggedIn"}),
         {"CAPA", "USER alice", "PASS secret", "QUIT"}},
        {"OK without + is negative",
         {.greeting = "OK ready"},
         {},
         Connected({"SessionLoginError OK ready", "SessionLoginFailed"}),
         {"QUIT"}},
        {"every reply split at every byte",
         {.faults = {"chunk=1"}},
         {},
         Connected({"SessionLoggedIn"}),
         {"CAPA", "USER alice", "PASS secret", "QUIT"}},
        {"the server closes instead of answering PASS",
         {.faults = {"close:PASS"}},
         {},
         Connected({"SessionLoginError Network error : socket closed", "SessionLoginFailed"}),
         {"CAPA", "USER alice", "PASS secret"}},
        {"CR LF in the password: PASS is never sent",
         {},
         {.password = crlfPassword},
         Connected({"SessionLoginError Network error : PASS TX fail", "SessionLoginFailed"}),
         {"CAPA", "USER alice", "QUIT"}},
        {"a lone LF in the user name: USER is never sent",
         {},
         {.user = "alice\nDELE 1"},
         Connected({"SessionLoginError Network error : USER TX fail", "SessionLoginFailed"}),
         {"CAPA", "QUIT"}},
        {"CR in the user name with APOP",
         {},
         {.user = "alice\rDELE 1", .apop = true},
         Connected({"SessionLoginError Network error : APOP TX fail", "SessionLoginFailed"}),
         {"CAPA", "QUIT"}},
        {"a password of 200 characters is refused, not cut",
         {},
         {.password = longText},
         Connected({"SessionLoginError Network error : PASS TX fail", "SessionLoginFailed"}),
         {"CAPA", "USER alice", "QUIT"}},
        {"a user name of 200 characters is refused",
         {},
         {.user = longText},
         Connected({"SessionLoginError Network error : USER TX fail", "SessionLoginFailed"}),
         {"CAPA", "QUIT"}},
        {"timestamp and password longer than 127 characters",
         {.greeting = kRfcGreeting},
         {.password = std::string(95, 'p'), .apop = true},
         Connected({"SessionLoginError Network error : APOP TX fail", "SessionLoginFailed"}),
         {"CAPA", "QUIT"}},
        {"timestamp and password of exactly 127 characters",
         {.password = std::string(94, 'p'), .greeting = kRfcGreeting},
         {.password = std::string(94, 'p'), .apop = true},
         Connected({"SessionLoggedIn"}),
         {}},
        {"greeting from its last '<' longer than 127 characters",
         {.greeting = std::string(kRfcGreeting) + std::string(100, ' ') + "."},
         {.apop = true},
         Connected({"SessionLoginError Network error : APOP TX fail", "SessionLoginFailed"}),
         {"CAPA", "QUIT"}},
    };
    for (const LoginCase& c : cases) {
        SCOPED_TRACE(c.what);
        TestServer server(c.server);
        ASSERT_TRUE(server.Started());
        // The table is const and the port is known only once the server has started, so the port
        // goes into a copy.
        SessionAccount account = c.account;
        account.port = server.Port();
        // Declared after the server and therefore destroyed before it: the session is gone by the
        // time its peer goes away.
        SessionDriver driver;
        ASSERT_TRUE(driver.Run(account));
        EXPECT_EQ(driver.reports(), c.reports);
        // SessionFinished has to be the last report. Comparing the list alone would not say
        // whether something was raised after it.
        EXPECT_EQ(driver.lateReports(), 0);
        // Rows with a digest over the server's own changing greeting cannot name the APOP line in
        // advance, so they leave the transcript empty and rest on the reports alone.
        if (!c.transcript.empty()) {
            server.Stop();
            EXPECT_EQ(server.Transcript(), c.transcript);
        }
    }
}

// CAPA after the greeting: what the session keeps, and a refusal or an odd
// answer that changes nothing about the login.
TEST_F(LoginSession, Capabilities) {
    // No account here: each row logs in with the driver's defaults. Unlike in the login table, an
    // empty list is compared too, so {} for capabilities means that none may be kept.
    struct Case {
        const char* what;
        ServerConfig server;
        Lines reports;
        Lines capabilities;
        Lines transcript;
    };
    // The commands of an undisturbed login. Rows with a refused, empty or oddly opened list expect
    // the same four, which is how they show that CAPA's outcome does not steer the login.
    const Lines login = {"CAPA", "USER alice", "PASS secret", "QUIT"};
    // Tags and arguments are kept as sent, letter case included, but without the stuffing: a line
    // that POP3 carries as "..X-DOT" must come out as ".X-DOT". Where the list breaks off or never
    // ends, no capabilities are expected, although part of the list was already sent.
    const Case cases[] = {
        {"the test server's list",
         {},
         Connected({"SessionLoggedIn"}),
         {"TOP", "UIDL", "USER", "PIPELINING", "IMPLEMENTATION pelvar-test-pop3d"},
         login},
        {"CAPA refused: no capabilities, the login goes on",
         {.faults = {"err:CAPA"}},
         Connected({"SessionLoggedIn"}),
         {},
         login},
        {"an empty list", {.extra_args = {"--capa", ""}}, Connected({"SessionLoggedIn"}), {}, login},
        {"a dot-stuffed line and arguments",
         {.extra_args = {"--capa", ".X-DOT,SASL PLAIN LOGIN,stls"}},
         Connected({"SessionLoggedIn"}),
         {".X-DOT", "SASL PLAIN LOGIN", "stls"},
         login},
        {"a lone + opens the list",
         {.faults = {"plus:CAPA"}, .extra_args = {"--capa", "UIDL"}},
         Connected({"SessionLoggedIn"}),
         {"UIDL"},
         login},
        {"the list cut in the middle of a line, one byte at a time",
         {.faults = {"chunk:CAPA=1"}},
         Connected({"SessionLoggedIn"}),
         {"TOP", "UIDL", "USER", "PIPELINING", "IMPLEMENTATION pelvar-test-pop3d"},
         login},
        {"the server closes in the middle of the list: nothing else is sent",
         {.faults = {"close:CAPA#3"}},
         Connected({"SessionLoginError Network error : socket closed", "SessionLoginFailed"}),
         {},
         {"CAPA"}},
        // The QUIT that follows may be lost with the reset of a connection
        // closed on unread data, so it is not looked for.
        {"a list that never ends",
         {.faults = {"endless:CAPA"}},
         Connected({"SessionLoginError Network error : CAPA listing too long", "SessionLoginFailed"}),
         {},
         {"CAPA"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TestServer server(c.server);
        ASSERT_TRUE(server.Started());
        SessionDriver driver;
        ASSERT_TRUE(driver.Run({.port = server.Port()}));
        EXPECT_EQ(driver.reports(), c.reports);
        EXPECT_EQ(driver.capabilitiesAtLogin(), c.capabilities);
        server.Stop();
        Lines sent = server.Transcript();
        // With the QUIT taken out, both possible outcomes, {"CAPA", "QUIT"} and {"CAPA"}, compare
        // equal to the expected {"CAPA"}. Other rows keep their QUIT, so a missing one still fails
        // there.
        if (c.server.faults == std::vector<std::string>{"endless:CAPA"}) std::erase(sent, "QUIT");
        EXPECT_EQ(sent, c.transcript);
    }
}

// Needs no server or event loop: the session is never connected, and the list is set by hand.
TEST(Pop3SessionCapabilities, TagsMatchWithoutLetterCase) {
    Pop3Session session(nullptr, "127.0.0.1", 110, "alice", "secret", ".");
    EXPECT_FALSE(session.HasCapability("PIPELINING"));
    // Each entry guards one rule: lower case must match, only the first word of "SASL PLAIN" is
    // the tag, and "STLSX" must not pass for "STLS". The empty entry is there so that asking for
    // "" would find something if empty tags were compared.
    session.SetCapabilities({"pipelining", "SASL PLAIN", "STLSX", ""});
    EXPECT_TRUE(session.HasCapability("PIPELINING"));
    EXPECT_TRUE(session.HasCapability("sasl"));
    EXPECT_FALSE(session.HasCapability("PLAIN"));
    EXPECT_FALSE(session.HasCapability("STLS"));
    EXPECT_FALSE(session.HasCapability(""));
}

// A session that, once connected, tries USER, PASS and APOP itself, with no
// login procedure and TLS never started, then quits.
class BareLoginCommands : public EventReceiver {
public:
    // The target has to exist before Run, which hands it to the session as the place its events go
    // to; from there they reach OnEvent.
    BareLoginCommands() { target_ = CreateTarget(kClass, "bare login", nullptr, this, Unhandled::AnswerZero); }
    ~BareLoginCommands() override {
        // The session holds the target, so it goes first; the other way round it could still raise
        // events to a destroyed target.
        session_.reset();
        if (target_ != nullptr) {
            DestroyTarget(target_);
            UnregisterTargetClass(kClass);
        }
    }

    // The results of the three sends, "USER 1 PASS 1 APOP 1" when all went;
    // a NOOP follows them, and once the server has it, the session quits.
    std::string Run(TestServer& server, int security) {
        session_ = std::make_unique<Pop3Session>(target_, "127.0.0.1", server.Port(), "alice", "secret", ".");
        // Set before the connect starts, so that the setting is already in force when
        // SessionConnected arrives and the sends are tried.
        session_->SetSecurity(security, "", "");
        session_->StartConnect(target_);
        // OnEvent sets connected_ only after the three sends and the NOOP, so this wait covers
        // them too. finished_ ends it when the connection failed.
        RunEventsUntil([this] { return connected_ || finished_; }, 60000);
        // A limit in real time, because the server's record is polled here. When it passes, the
        // condition turns true and Run goes on to the quit; the caller then finds no NOOP and
        // fails instead of hanging.
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        RunEventsUntil(
            [&server, giveUp] {
                const Lines got = server.Transcript();
                return std::find(got.begin(), got.end(), "NOOP") != got.end() ||
                       std::chrono::steady_clock::now() > giveUp;
            },
            60000);
        // After a failed connection SessionFinished may already have destroyed the session in
        // OnEvent, hence the check.
        if (session_) session_->StartQuit(target_);
        RunEventsUntil([this] { return finished_; }, 60000);
        return sent_;
    }

    // Messages other than the session's are left to the target's default answer by returning
    // false. A session event is claimed even when the switch does nothing with it.
    bool OnEvent(unsigned message, std::uintptr_t wParam, std::intptr_t, std::intptr_t& result) override {
        if (message != WM_SESSION_EVENT) return false;
        result = 0;
        switch (static_cast<int>(wParam)) {
        case SessionConnected:
            // The sends go out back to back without waiting for replies, since only their return
            // values and the server's record matter. They are separate statements so that USER,
            // PASS and APOP keep that order. If this event never comes, sent_ still reads "not
            // connected".
            sent_ = "USER " + std::to_string(session_->SendUser("alice"));
            sent_ += " PASS " + std::to_string(session_->SendPass("secret"));
            sent_ += " APOP " + std::to_string(session_->SendApop("alice", "c4c9334bac560ecc979e58001b3e22fb"));
            session_->SendCommandLine("NOOP");
            connected_ = true;
            break;
        // A failed connection does not finish the session by itself; the quit brings the
        // SessionFinished that Run waits for.
        case SessionConnectFailed: session_->StartQuit(target_); break;
        case SessionFinished:
            session_.reset();
            finished_ = true;
            break;
        default: break;
        }
        return true;
    }

private:
    static constexpr const char* kClass = "BARELOGINCLASS";
    Target target_ = nullptr;
    std::unique_ptr<Pop3Session> session_;
    std::string sent_ = "not connected";
    bool connected_ = false;
    bool finished_ = false;
};

// With Security 1 or 2 the session itself, whoever asks it, sends no login
// command while TLS is not up: not only the login procedure holds it back.
TEST_F(LoginSession, TheSessionSendsNoLoginCommandInTheClearWhenTlsIsAskedFor) {
    // Security 0 is the control: the same three sends succeed there, so the zeros under 1 and 2
    // come from the setting and not from a broken connection.
    for (const int security : {0, 1, 2}) {
        SCOPED_TRACE("Security " + std::to_string(security));
        TestServer server({});
        ASSERT_TRUE(server.Started());
        BareLoginCommands session;
        const std::string sent = session.Run(server, security);
        server.Stop();
        Lines received = server.Transcript();
        std::erase(received, "QUIT");
        // Calling back() or pop_back() on an empty list is undefined, so the test stops here if
        // nothing arrived.
        ASSERT_FALSE(received.empty());
        // TCP keeps the order of what was sent, so a login command that got out would stand before
        // NOOP. Once NOOP has arrived, an empty remainder proves that none was sent.
        EXPECT_EQ(received.back(), "NOOP");
        received.pop_back();
        if (security == 0) {
            EXPECT_EQ(sent, "USER 1 PASS 1 APOP 1");
            EXPECT_EQ(received, (Lines{"USER alice", "PASS secret", "APOP alice c4c9334bac560ecc979e58001b3e22fb"}));
        } else {
            EXPECT_EQ(sent, "USER 0 PASS 0 APOP 0");
            EXPECT_EQ(received, Lines{});
        }
    }
}

TEST_F(LoginSession, NoConnection) {
    // A port that was just listening and is closed now refuses.
    std::uint16_t closedPort = 0;
    {
        TestServer server({});
        ASSERT_TRUE(server.Started());
        // Copied out before the block ends, as the server and its port go away with it.
        closedPort = server.Port();
    }
    struct Case {
        const char* what;
        std::string host;
        int port;
        std::string error;
    };
    // The numbers are Winsock's, for connection refused and host not found, and the same ones are
    // expected on POSIX.
    const Case cases[] = {
        {"refused port", "127.0.0.1", closedPort, "(Sockets error = 10061)"},
        // A label over 63 characters fails inside the resolver, asking no server.
        {"unknown host", std::string(70, 'x') + ".invalid", 110, "(Sockets error = 11001)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SessionDriver driver;
        ASSERT_TRUE(driver.Run({.host = c.host, .port = c.port}));
        // Even without a connection the session goes through quit and finish, but neither
        // SessionConnected nor any login report may appear.
        EXPECT_EQ(driver.reports(), (Lines{"SessionConnectError " + c.error, "SessionConnectFailed", "SessionQuitDone",
                                           "SessionFinished"}));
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
        EXPECT_EQ(driver.reports(), Connected({"SessionLoginError Network error : RX timeout", "SessionLoginFailed"}));
        // TimeOf gives 0 for a report that never came. The unsigned difference then becomes huge,
        // whichever of the two is missing, and the upper bound below fails.
        const std::uint64_t waited = driver.TimeOf("SessionLoginError") - driver.TimeOf("SessionConnected");
        EXPECT_GE(waited, 60000u);
        EXPECT_LT(waited, 65000u);
        server.Stop();
        EXPECT_EQ(server.Transcript(), Lines{});  // the socket was closed: no QUIT
    }
    {
        SCOPED_TRACE("a capability list that stops in the middle");
        TestServer server({.faults = {"stall:CAPA#2"}});
        ASSERT_TRUE(server.Started());
        SessionDriver driver;
        ASSERT_TRUE(driver.Run({.port = server.Port()}));
        // Silence in the middle of the list is treated like silence at the greeting. The lines
        // already received do not count as an answer, so USER is not sent and the login fails.
        EXPECT_EQ(driver.reports(), Connected({"SessionLoginError Network error : RX timeout", "SessionLoginFailed"}));
        server.Stop();
        EXPECT_EQ(server.Transcript(), Lines{"CAPA"});
    }
    {
        SCOPED_TRACE("QUIT answered, the connection never closed");
        TestServer server({.faults = {"noclose:QUIT"}});
        ASSERT_TRUE(server.Started());
        SessionDriver driver;
        ASSERT_TRUE(driver.Run({.port = server.Port()}));
        EXPECT_EQ(driver.reports(), Connected({"SessionLoggedIn"}));
        // The quit starts right after the login's outcome, so this span is the wait for the server
        // to close. It runs out after 60 seconds without an error report, and the login still
        // counts as successful.
        const std::uint64_t waited = driver.TimeOf("SessionQuitDone") - driver.TimeOf("SessionLoggedIn");
        EXPECT_GE(waited, 60000u);
        EXPECT_LT(waited, 65000u);
        server.Stop();
        EXPECT_EQ(server.Transcript(), (Lines{"CAPA", "USER alice", "PASS secret", "QUIT"}));
    }
}
#endif

}  // namespace
}  // namespace pelvar::test
