// The check's log, written by whole checks against the project's POP3 test
// server: one line per step behind the local time, nothing at all while no
// file is named, and never the password or anything of a message.
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "mailcheck/check_log.h"
#include "tests/mailcheck_controller/check_recorder.h"
#include "tests/support/test_files.h"
#include "tests/support/test_server.h"
#include "tests/support/token_shape.h"
#ifndef _WIN32
#include "platform/posix/event_loop_posix.h"
#endif

namespace pelvar::test {
namespace {

using Lines = std::vector<std::string>;

// Distinctive enough that finding it anywhere in the log can only mean it was written.
const std::string kPassword = "Kestrel-7qZ-unguessable";
const std::string kSubject = "Lunch on Thursday, quince tart";

// The log's lines without their time stamps; a line that lacks one is kept
// whole behind "no time: ".
Lines LogSteps(const std::string& log) {
    static const std::regex stamped(R"(^\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}\.\d{3} (.*)$)");
    Lines steps;
    std::size_t start = 0;
    while (start < log.size()) {
        std::size_t end = log.find('\n', start);
        if (end == std::string::npos) end = log.size();
        std::string line = log.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        std::smatch m;
        steps.push_back(std::regex_match(line, m, stamped) ? m[1].str() : "no time: " + line);
        start = end + 1;
    }
    return steps;
}

// "check done in 123 ms" with the number left out.
Lines WithoutTimes(Lines steps) {
    static const std::regex taken(R"( in \d+ ms$)");
    for (std::string& s : steps) s = std::regex_replace(s, taken, " in N ms");
    return steps;
}

class CheckLog : public ::testing::Test {
protected:
    void SetUp() override {
#ifndef _WIN32
        posix::ResetEventLoop();
#endif
    }
    void TearDown() override {
        SetCheckLogFile("");
#ifndef _WIN32
        posix::ResetEventLoop();
#endif
    }

    // One check of alice's mailbox of two new messages, with the password given.
    void RunCheck(const std::string& password, LoginMethod login = LoginMethod::Password) {
        for (int n = 1; n <= 2; ++n)
            ASSERT_TRUE(WriteFile(mailbox_.File("m" + std::to_string(n)),
                                  MakeMessage("Quentin Sender <quentin@example.com>", kSubject)));
        TestServer server({.mailbox = mailbox_.Path(), .password = kPassword});
        ASSERT_TRUE(server.Started());
        port_ = server.Port();
        const CheckRequest request{.server = "127.0.0.1",
                                   .port = server.Port(),
                                   .userName = "alice",
                                   .password = password,
                                   .seenFile = work_.File("alice.uidl"),
                                   .login = login};
        CheckRecorder recorder;
        ASSERT_TRUE(recorder.Run(request, work_.Path()));
    }

    void ExpectNothingSecret(const std::string& log) {
        for (const std::string& secret : {kPassword, kSubject, std::string("quentin"), std::string("alice")})
            EXPECT_EQ(log.find(secret), std::string::npos) << secret << " is in the log:\n" << log;
    }

    TempDir mailbox_, work_, logs_;
    int port_ = 0;
};

TEST_F(CheckLog, OneLinePerStepOfASuccessfulCheck) {
    const std::string path = logs_.File("pelvar.log");
    SetCheckLogFile(path);
    RunCheck(kPassword);
    const std::string log = ReadFile(path);
    const std::string started = "check started: 127.0.0.1 port " + std::to_string(port_) + ", USER-PASS";
    EXPECT_EQ(WithoutTimes(LogSteps(log)), (Lines{started, "connected", "login accepted", "listing: 2 messages, 2 new",
                                                  "2 new messages reported", "check done in N ms"}));
    ExpectNothingSecret(log);

    // A second check appends: nothing is new now.
    RunCheck(kPassword);
    const Lines steps = WithoutTimes(LogSteps(ReadFile(path)));
    ASSERT_EQ(steps.size(), 12u);
    EXPECT_EQ(steps[9], "listing: 2 messages, 0 new");
    EXPECT_EQ(steps[10], "0 new messages reported");
}

TEST_F(CheckLog, ARefusedLoginAndItsReason) {
    const std::string path = logs_.File("pelvar.log");
    SetCheckLogFile(path);
    const std::string wrong = "Wrong-" + kPassword;
    RunCheck(wrong);
    const std::string log = ReadFile(path);
    const std::string started = "check started: 127.0.0.1 port " + std::to_string(port_) + ", USER-PASS";
    EXPECT_EQ(WithoutTimes(LogSteps(log)),
              (Lines{started, "connected", "login refused", "failed: USER-PASS login fail", "check failed in N ms"}));
    ExpectNothingSecret(log);
    EXPECT_EQ(log.find(wrong), std::string::npos);
}

// The server's words (given for the tray tip) are a reply of the server: not logged.
TEST_F(CheckLog, ARefusedOAuthLoginIsLoggedWithoutTheServersWords) {
    const std::string path = logs_.File("pelvar.log");
    SetCheckLogFile(path);
    LogFailure(CheckFailure{FailureCode::OAuthRefused, 0, "invalid token"});
    const std::string log = ReadFile(path);
    EXPECT_EQ(WithoutTimes(LogSteps(log)), Lines{"failed: OAuth login fail"});
    EXPECT_EQ(log.find("invalid token"), std::string::npos) << log;
}

TEST_F(CheckLog, APOPLeavesNoTraceOfThePasswordEither) {
    const std::string path = logs_.File("pelvar.log");
    SetCheckLogFile(path);
    RunCheck(kPassword, LoginMethod::Apop);
    const std::string log = ReadFile(path);
    EXPECT_EQ(WithoutTimes(LogSteps(log)).at(2), "login accepted");
    ExpectNothingSecret(log);
}

// An OAuth check says so (not APOP), and its access token, as long as real
// providers issue them, is never written; without TLS it is never sent either.
TEST_F(CheckLog, AnOAuthCheckIsLoggedAsOneWithoutItsToken) {
    const std::string path = logs_.File("pelvar.log");
    SetCheckLogFile(path);
    const std::string token = MockShapedToken(12 * 1024);
    RunCheck(token, LoginMethod::OAuth);
    const std::string log = ReadFile(path);
    const std::string started = "check started: 127.0.0.1 port " + std::to_string(port_) + ", OAuth";
    EXPECT_EQ(WithoutTimes(LogSteps(log)),
              (Lines{started, "connected", "login refused", "failed: OAuth 2.0 needs TLS", "check failed in N ms"}));
    ExpectNothingSecret(log);
    EXPECT_EQ(log.find(kMockTokenHeader), std::string::npos) << log;
}

TEST_F(CheckLog, NothingIsWrittenOnceTheFileIsNamedNoMore) {
    const std::string path = logs_.File("pelvar.log");
    SetCheckLogFile(path);
    SetCheckLogFile("");
    EXPECT_FALSE(CheckLogEnabled());
    RunCheck(kPassword);
    EXPECT_FALSE(FileExists(path));
}

}  // namespace
}  // namespace pelvar::test
