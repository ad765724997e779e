// A whole check through the CheckController against the project's POP3 test
// server: the notifications the application gets, in order, how each is
// delivered, and what the server received.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "mailcheck/check_controller.h"
#include "tests/mailcheck_controller/check_recorder.h"
#include "tests/support/test_files.h"
#include "tests/support/test_server.h"
#ifndef _WIN32
#include "platform/posix/event_loop_posix.h"
#endif

namespace pelvar::test {
namespace {

using Lines = std::vector<std::string>;

std::string Message(int n) { return MakeMessage("Ann <ann@example.com>", "Subject " + std::to_string(n)); }

std::string HeadOf(int n) {
    const std::string m = Message(n);
    return m.substr(0, m.find("\r\n\r\n") + 4);
}

std::string NewItem(const std::string& escapedUid) {
    return "CheckNewItem [alice_40127_2E0_2E0_2E1]" + escapedUid + ".rfc822";
}

Lines Check(const Lines& middle) {
    Lines all{"CheckStarted"};
    all.insert(all.end(), middle.begin(), middle.end());
    all.push_back("CheckFinished");
    return all;
}

const std::string kUnknownHost = std::string(70, 'x') + ".invalid";

struct ControllerCase {
    const char* what;
    ServerConfig server;
    int messages = 0;
    std::optional<Lines> seenBefore;
    std::string host = "127.0.0.1";
    std::string user = "alice";
    std::string password = "secret";
    LoginMethod login = LoginMethod::Password;
    std::int32_t security = 0;
    Lines notifications;
    std::optional<Lines> transcript;  // none: not checked
    Lines items;                      // the content of each item file when notified
};

class CheckControllerTest : public ::testing::Test {
protected:
#ifndef _WIN32
    void SetUp() override { posix::ResetEventLoop(); }
    void TearDown() override { posix::ResetEventLoop(); }
#endif
};

TEST_F(CheckControllerTest, NotificationSequences) {
    const ControllerCase cases[] = {
        {.what = "unknown host: no connection, no QUIT",
         .host = kUnknownHost,
         .notifications = Check({"CheckFailed host not found (11001)"}),
         .transcript = Lines{}},
        {.what = "wrong password",
         .password = "wrong",
         .notifications = Check({"CheckFailed USER-PASS login fail"}),
         .transcript = Lines{"CAPA", "USER alice", "PASS wrong", "QUIT"}},
        {.what = "APOP wanted, a greeting without timestamp",
         .server = {.no_timestamp = true},
         .login = LoginMethod::Apop,
         .notifications = Check({"CheckFailed APOP not offered by the server"}),
         .transcript = Lines{"QUIT"}},
        {.what = "APOP refused: the text follows the request's choice",
         .password = "wrong",
         .login = LoginMethod::Apop,
         .notifications = Check({"CheckFailed APOP login fail"})},
        {.what = "no new messages",
         .messages = 2,
         .seenBefore = Lines{"m1", "m2"},
         .notifications = Check({"CheckScanDone"}),
         .transcript = Lines{"CAPA", "USER alice", "PASS secret", "UIDL", "QUIT"}},
        {.what = "two new messages, in order, each in its own file",
         .messages = 2,
         .notifications = Check({NewItem("m1"), NewItem("m2"), "CheckScanDone"}),
         .transcript = Lines{"CAPA", "USER alice", "PASS secret", "UIDL", "TOP 1 0", "TOP 2 0", "QUIT"},
         .items = {HeadOf(1), HeadOf(2)}},
        {.what = "the connection drops after one delivered message",
         .server = {.faults = {"close:TOP.2#2"}},
         .messages = 2,
         .notifications = Check({NewItem("m1"), "CheckScanFailed connection closed by the server"}),
         .transcript = Lines{"CAPA", "USER alice", "PASS secret", "UIDL", "TOP 1 0", "TOP 2 0"},
         .items = {HeadOf(1)}},
        {.what = "UIDL refused",
         .server = {.faults = {"err:UIDL"}},
         .messages = 1,
         .notifications = Check({"CheckScanFailed UIDL refused"}),
         .transcript = Lines{"CAPA", "USER alice", "PASS secret", "UIDL", "QUIT"}},
        // Setup takes no more than the login can send, but a settings file or
        // the machine-wide defaults may hold up to 259 characters.
        {.what = "a user name and a password of 199 characters: sent whole and accepted",
         .server = {.user = std::string(199, 'u'), .password = std::string(199, 'p')},
         .user = std::string(199, 'u'),
         .password = std::string(199, 'p'),
         .notifications = Check({"CheckScanDone"}),
         .transcript = Lines{"CAPA", "USER " + std::string(199, 'u'), "PASS " + std::string(199, 'p'), "UIDL", "QUIT"}},
        {.what = "a user name of 200 characters: USER is never sent",
         .user = std::string(200, 'u'),
         .notifications = Check({"CheckFailed user name over 199 characters"}),
         .transcript = Lines{"CAPA", "QUIT"}},
        {.what = "a password of 259 characters: PASS is never sent",
         .password = std::string(259, 'p'),
         .notifications = Check({"CheckFailed password over 199 characters"}),
         .transcript = Lines{"CAPA", "USER alice", "QUIT"}},
        {.what = "APOP and a password of 200 characters",
         .password = std::string(200, 'p'),
         .login = LoginMethod::Apop,
         .notifications = Check({"CheckFailed password over 199 characters"}),
         .transcript = Lines{"CAPA", "QUIT"}},
        {.what = "APOP, timestamp and password together over the APOP text's bound",
         .password = std::string(120, 'p'),
         .login = LoginMethod::Apop,
         .notifications = Check({"CheckFailed APOP text over 127 characters"}),
         .transcript = Lines{"CAPA", "QUIT"}},
        {.what = "STLS wanted, a server that does not offer it",
         .security = 1,
         .notifications = Check({"CheckFailed STLS not offered"}),
         .transcript = Lines{"CAPA"}},
    };
    for (const ControllerCase& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir mailbox, work;
        for (int n = 1; n <= c.messages; ++n) ASSERT_TRUE(WriteFile(mailbox.File("m" + std::to_string(n)), Message(n)));
        const std::string seen = work.File("alice.uidl");
        if (c.seenBefore) {
            ASSERT_TRUE(WriteFile(seen, SeenBytes(*c.seenBefore)));
        }
        ServerConfig config = c.server;
        config.mailbox = mailbox.Path();
        TestServer server(config);
        ASSERT_TRUE(server.Started());

        const CheckRequest request{.server = c.host,
                                   .port = server.Port(),
                                   .userName = c.user,
                                   .password = c.password,
                                   .seenFile = seen,
                                   .login = c.login,
                                   .security = c.security};
        CheckRecorder recorder;
        ASSERT_TRUE(recorder.Run(request, work.Path()));
        EXPECT_EQ(recorder.notifications(), c.notifications);
        EXPECT_EQ(recorder.deliveryFaults(), Lines{});
        EXPECT_TRUE(recorder.sessionGoneAtFinish());
        EXPECT_TRUE(recorder.socketTargetGoneAtFinish());
        if (c.transcript) {
            EXPECT_EQ(server.Transcript(), *c.transcript);
        }
        EXPECT_EQ(recorder.itemContents(), c.items);
        const std::set<std::string> distinct(recorder.itemPaths().begin(), recorder.itemPaths().end());
        EXPECT_EQ(distinct.size(), recorder.itemPaths().size());
        for (const std::string& path : recorder.itemPaths()) EXPECT_FALSE(FileExists(path));
    }
}

// A table whose message id is 0 silences everything, CheckFinished included;
// the check still runs to its end.
TEST_F(CheckControllerTest, SilentTable) {
    TempDir mailbox, work;
    ASSERT_TRUE(WriteFile(mailbox.File("m1"), Message(1)));
    TestServer server({.mailbox = mailbox.Path()});
    ASSERT_TRUE(server.Started());
    static const CheckNotifyTable silent = {0, 1, 2, 3, 4, 5, 6};
    const CheckRequest request{.server = "127.0.0.1",
                               .port = server.Port(),
                               .userName = "alice",
                               .password = "secret",
                               .seenFile = work.File("alice.uidl")};
    CheckRecorder recorder(silent);
    ASSERT_TRUE(recorder.Run(request, work.Path()));
    EXPECT_EQ(recorder.notifications(), Lines{});
    EXPECT_EQ(ReadFile(work.File("alice.uidl")), SeenBytes({"m1"}));
}

// The application's handling of a new item runs a message loop (a message
// box), in which socket events reach the scan while it is still reporting
// that item: they change nothing until the report has returned.
//
// A server that sends more after the head's end, during that loop: the lines
// are dropped, the item is reported once and recorded as seen once.
TEST_F(CheckControllerTest, LinesAfterTheHeadWhileAnItemIsHandled) {
    TempDir mailbox, work, replies;
    ASSERT_TRUE(WriteFile(mailbox.File("m1"), Message(1)));
    const std::string answer = "+OK\r\n" + HeadOf(1) + ".\r\n";
    const std::string junk = "Junk: after the end\r\n.\r\n+OK junk\r\n";
    ASSERT_TRUE(WriteFile(replies.File("top1"), answer + junk));
    // The answer in one piece, the junk in another, well after it.
    TestServer server({.mailbox = mailbox.Path(),
                       .faults = {"raw:TOP.1=" + replies.File("top1"), "chunk:TOP.1=" + std::to_string(answer.size())},
                       .extra_args = {"--chunk-pause", "300"}});
    ASSERT_TRUE(server.Started());
    const CheckRequest request{.server = "127.0.0.1",
                               .port = server.Port(),
                               .userName = "alice",
                               .password = "secret",
                               .seenFile = work.File("alice.uidl")};
    CheckRecorder recorder;
    std::size_t dropped = 0;
    recorder.LoopAtNewItem(10000, [&dropped](const HeaderScanProcedure& scan) {
        dropped = scan.linesDropped();
        return dropped >= 3;
    });
    ASSERT_TRUE(recorder.Run(request, work.Path()));
    EXPECT_EQ(dropped, 3u);
    EXPECT_EQ(recorder.notifications(), Check({NewItem("m1"), "CheckScanDone"}));
    EXPECT_EQ(recorder.deliveryFaults(), Lines{});
    EXPECT_EQ(recorder.itemContents(), Lines{HeadOf(1)});
    EXPECT_EQ(ReadFile(work.File("alice.uidl")), SeenBytes({"m1"}));
}

// The server closes just after the first head, during that loop: the message
// is recorded as seen, then the scan fails; the session, whose code is still
// running below, is destroyed only once the item's handling has returned.
TEST_F(CheckControllerTest, LinkLostWhileAnItemIsHandled) {
    // Pipelined, the TOP of the second head has gone out before the close.
    for (const bool pipelining : {false, true}) {
        SCOPED_TRACE(pipelining ? "pipelined" : "sequential");
        TempDir mailbox, work;
        for (int n = 1; n <= 2; ++n) ASSERT_TRUE(WriteFile(mailbox.File("m" + std::to_string(n)), Message(n)));
        // The TOP 1 reply: status, five header lines, the empty line, ".".
        ServerConfig config{.mailbox = mailbox.Path(), .faults = {"close:TOP.1#8"}};
        if (!pipelining) config.extra_args = {"--capa", "TOP,UIDL,USER"};
        TestServer server(config);
        ASSERT_TRUE(server.Started());
        const CheckRequest request{.server = "127.0.0.1",
                                   .port = server.Port(),
                                   .userName = "alice",
                                   .password = "secret",
                                   .seenFile = work.File("alice.uidl")};
        CheckRecorder recorder;
        bool lostInLoop = false;
        recorder.LoopAtNewItem(
            10000, [&lostInLoop](const HeaderScanProcedure& scan) { return lostInLoop = scan.holdsLinkLoss(); });
        ASSERT_TRUE(recorder.Run(request, work.Path()));
        EXPECT_TRUE(lostInLoop);
        EXPECT_EQ(recorder.notifications(), Check({NewItem("m1"), "CheckScanFailed connection closed by the server"}));
        EXPECT_EQ(recorder.deliveryFaults(), Lines{});
        EXPECT_TRUE(recorder.sessionGoneAtFinish());
        EXPECT_EQ(recorder.itemContents(), Lines{HeadOf(1)});
        EXPECT_EQ(ReadFile(work.File("alice.uidl")), SeenBytes({"m1"}));
        Lines sent{"CAPA", "USER alice", "PASS secret", "UIDL", "TOP 1 0"};
        if (pipelining) sent.push_back("TOP 2 0");
        EXPECT_EQ(server.Transcript(), sent);
    }
}

// Pipelined, the heads asked for ahead arrive while the first is being
// handled in a message loop: their lines wait, and each head is reported in
// order, whole, after the one before it is recorded.
TEST_F(CheckControllerTest, HeadsSentAheadWaitForTheItemBeingHandled) {
    TempDir mailbox, work;
    for (int n = 1; n <= 3; ++n) ASSERT_TRUE(WriteFile(mailbox.File("m" + std::to_string(n)), Message(n)));
    // The second answer's rest (and the third behind it) comes while the
    // first item is handled.
    TestServer server({.mailbox = mailbox.Path(), .faults = {"chunk:TOP.2@1"}, .extra_args = {"--chunk-pause", "300"}});
    ASSERT_TRUE(server.Started());
    const CheckRequest request{.server = "127.0.0.1",
                               .port = server.Port(),
                               .userName = "alice",
                               .password = "secret",
                               .seenFile = work.File("alice.uidl")};
    CheckRecorder recorder;
    std::size_t held = 0;
    bool pipelined = false;
    recorder.LoopAtNewItem(5000, [&](const HeaderScanProcedure& scan) {
        pipelined = scan.pipelined();
        held = std::max(held, scan.linesHeld());
        // A whole later head: a status line, five fields, the empty line and ".".
        return held >= 8;
    });
    ASSERT_TRUE(recorder.Run(request, work.Path()));
    EXPECT_TRUE(pipelined);
    EXPECT_GE(held, 8u);
    EXPECT_EQ(recorder.notifications(), Check({NewItem("m1"), NewItem("m2"), NewItem("m3"), "CheckScanDone"}));
    EXPECT_EQ(recorder.deliveryFaults(), Lines{});
    EXPECT_EQ(recorder.itemContents(), (Lines{HeadOf(1), HeadOf(2), HeadOf(3)}));
    EXPECT_EQ(ReadFile(work.File("alice.uidl")), SeenBytes({"m1", "m2", "m3"}));
    EXPECT_EQ(server.Transcript(),
              (Lines{"CAPA", "USER alice", "PASS secret", "UIDL", "TOP 1 0", "TOP 2 0", "TOP 3 0", "QUIT"}));
}

#ifndef _WIN32
// The application's handling of a new item outlasts the receive time-out (a
// message box left open for minutes, here 70 s of virtual time): the server
// is not waited for meanwhile, so the check goes on to the next message
// afterwards instead of failing with a time-out.
TEST_F(CheckControllerTest, AnItemHandledLongerThanTheReceiveTimeOut) {
    posix::UseVirtualTime(true);
    posix::SetVirtualTimeGrace(300);
    TempDir mailbox, work;
    for (int n = 1; n <= 2; ++n) ASSERT_TRUE(WriteFile(mailbox.File("m" + std::to_string(n)), Message(n)));
    TestServer server({.mailbox = mailbox.Path()});
    ASSERT_TRUE(server.Started());
    const CheckRequest request{.server = "127.0.0.1",
                               .port = server.Port(),
                               .userName = "alice",
                               .password = "secret",
                               .seenFile = work.File("alice.uidl")};
    CheckRecorder recorder;
    recorder.LoopAtNewItem(70000, [](const HeaderScanProcedure&) { return false; });
    const std::uint64_t start = NowMilliseconds();
    ASSERT_TRUE(recorder.Run(request, work.Path(), 600000));
    EXPECT_GE(recorder.finishTime() - start, 2u * 70000u);
    EXPECT_EQ(recorder.notifications(), Check({NewItem("m1"), NewItem("m2"), "CheckScanDone"}));
    EXPECT_EQ(recorder.deliveryFaults(), Lines{});
    EXPECT_EQ(recorder.itemContents(), (Lines{HeadOf(1), HeadOf(2)}));
    EXPECT_EQ(ReadFile(work.File("alice.uidl")), SeenBytes({"m1", "m2"}));
    EXPECT_EQ(server.Transcript(), (Lines{"CAPA", "USER alice", "PASS secret", "UIDL", "TOP 1 0", "TOP 2 0", "QUIT"}));
}

// A server that answers QUIT and never closes: the session closes the socket
// 60 s after the reply (virtual time), and only then does CheckFinished come,
// with the session and its socket's target gone.
TEST_F(CheckControllerTest, FinishedOnlyOnceTheSocketIsClosed) {
    posix::UseVirtualTime(true);
    posix::SetVirtualTimeGrace(300);
    TempDir mailbox, work;
    TestServer server({.mailbox = mailbox.Path(), .faults = {"noclose:QUIT"}, .sessions = 1});
    ASSERT_TRUE(server.Started());
    const CheckRequest request{.server = "127.0.0.1",
                               .port = server.Port(),
                               .userName = "alice",
                               .password = "secret",
                               .seenFile = work.File("alice.uidl")};
    CheckRecorder recorder;
    const std::uint64_t start = NowMilliseconds();
    ASSERT_TRUE(recorder.Run(request, work.Path()));
    EXPECT_EQ(recorder.notifications(), Check({"CheckScanDone"}));
    EXPECT_GE(recorder.finishTime() - start, 60000u);
    EXPECT_TRUE(recorder.sessionGoneAtFinish());
    EXPECT_TRUE(recorder.socketTargetGoneAtFinish());
    EXPECT_EQ(recorder.deliveryFaults(), Lines{});
}
#endif

}  // namespace
}  // namespace pelvar::test
