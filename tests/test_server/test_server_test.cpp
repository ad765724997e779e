// The POP3 test server speaks as its README says: the plain protocol, and each fault.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/loopback_client.h"
#include "tests/support/test_server.h"

namespace pelvar::test {
namespace {

// Runs the POP3 test server against a loopback client and compares the exact bytes it sends, the
// transcript it records and whether it closes the connection. The fixture writes a small mailbox,
// Config points a server at it with a list of faults, and Talk sends a whole session in one go and
// returns the reply bytes. Expected text is joined from constants for the parts of one fixed
// session, so a fault case states just the part it changes. Tests with clients of their own cover
// state, timing, parallel connections, size and exit.
constexpr char kGreeting[] = "+OK test <1.2@pelvar.test>";

// A mailbox of two messages; the second has its unique-id from the uidl file.
class Pop3TestServer : public ::testing::Test {
protected:
    // 01.eml has CRLF ends and lines that start with a dot; 02.eml has bare LF ends and no blank
    // line after its headers. The expected replies thus show dot-stuffing, LF turned into CRLF and
    // a blank line added to close the head.
    void SetUp() override {
        WriteFile(box_.File("01.eml"),
                  "From: Ann <ann@example.com>\r\nSubject: one\r\n.hidden: dot\r\n\r\nbody\r\n.x\r\nend\r\n");
        WriteFile(box_.File("02.eml"), "From: bob@example.com\nSubject: two\n");
        // The file name ends at the first space and the rest, with its space, is the id: the
        // listing shows "2 id two". Message 1 has no entry and is listed under its file name.
        WriteFile(box_.File("uidl"), "02.eml id two\n");
    }

    ServerConfig Config(std::vector<std::string> faults = {}) {
        ServerConfig c;
        c.mailbox = box_.Path();
        c.greeting = kGreeting;
        c.faults = std::move(faults);
        return c;
    }

    // Sends all lines at once and gives everything the server sends until it closes
    // (or stays silent for timeout_ms).
    static std::string Talk(const TestServer& server, const std::vector<std::string>& lines, int timeout_ms = 5000,
                            bool* closed = nullptr) {
        LoopbackClient client(server.Port(), timeout_ms);
        EXPECT_TRUE(client.Connected());
        std::string all;
        // The commands go out without waiting for replies, so the server has to answer them in
        // order from what is already queued.
        for (const auto& l : lines) all += l + "\r\n";
        client.Send(all);
        std::string got = client.ReadAll();
        // The bytes alone can't tell a close from silence: the noclose case gets the same text as
        // a normal session and differs only here.
        if (closed) *closed = client.Closed();
        return got;
    }

    // A server declared in a test body is destroyed before this member, so the mailbox directory
    // outlives it.
    TempDir box_;
};

const std::vector<std::string> kSession = {"USER alice", "PASS secret", "UIDL", "TOP 1 0", "TOP 2 0", "QUIT"};
const std::string kLogin = std::string(kGreeting) + "\r\n+OK send PASS\r\n+OK 2 messages\r\n";
const std::string kListing = "+OK unique-id listing follows\r\n1 01.eml\r\n2 id two\r\n.\r\n";
// ".hidden" goes out with a second dot because a line of a single dot ends a multiline reply. TOP
// n 0 asks for no body lines, so the end mark follows the blank line.
const std::string kHead1 =
    "+OK head follows\r\nFrom: Ann <ann@example.com>\r\nSubject: one\r\n..hidden: dot\r\n\r\n.\r\n";
const std::string kHead2 = "+OK head follows\r\nFrom: bob@example.com\r\nSubject: two\r\n\r\n.\r\n";

TEST_F(Pop3TestServer, ServesAWholeSessionAndRecordsIt) {
    TestServer server(Config());
    ASSERT_TRUE(server.Started());
    bool closed = false;
    EXPECT_EQ(Talk(server, kSession, 5000, &closed), kLogin + kListing + kHead1 + kHead2 + "+OK bye\r\n");
    EXPECT_TRUE(closed);
    // The lines were sent with CRLF; the transcript must hold them in order, without line ends and
    // without a mark.
    EXPECT_EQ(server.Transcript(), kSession);
}

TEST_F(Pop3TestServer, AnswersEachCommandByState) {
    TestServer server(Config());
    ASSERT_TRUE(server.Started());
    LoopbackClient c(server.Port());
    // An empty send only reads, which fetches the greeting. multiline must be false for an -ERR
    // reply, even to TOP, since no closing dot follows it.
    struct Step {
        std::string send;
        std::string expect;
        bool multiline;
    };
    // The order matters, as each step starts from the state the last one left. A wrong password
    // also drops the accepted USER, so the right password straight after it is refused until USER
    // comes again. "user" in lower case shows that the command word is matched without regard to
    // case.
    const Step steps[] = {
        {"", kGreeting + std::string("\r\n"), false},
        {"UIDL", "-ERR not allowed before login\r\n", false},
        {"USER bob", "-ERR no such user\r\n", false},
        {"USER alice", "+OK send PASS\r\n", false},
        {"PASS wrong", "-ERR authentication failed\r\n", false},
        {"PASS secret", "-ERR not allowed before login\r\n", false},
        {"user alice", "+OK send PASS\r\n", false},
        {"PASS secret", "+OK 2 messages\r\n", false},
        {"TOP 3 0", "-ERR no such message\r\n", false},
        {"TOP 1", "-ERR usage: TOP msg n\r\n", false},
        {"TOP 1 1",
         "+OK head follows\r\nFrom: Ann <ann@example.com>\r\nSubject: one\r\n"
         "..hidden: dot\r\n\r\nbody\r\n.\r\n",
         true},
        {"STAT", "-ERR unknown command\r\n", false},
        {"QUIT", "+OK bye\r\n", false},
    };
    for (const auto& s : steps) {
        if (!s.send.empty()) c.SendLine(s.send);
        std::string got;
        for (const auto& line : c.ReadReply(s.multiline)) got += line;
        EXPECT_EQ(got, s.expect) << s.send;
    }
    // Nothing may follow the reply to QUIT, and the close must come from the server.
    EXPECT_EQ(c.ReadAll(), "");
    EXPECT_TRUE(c.Closed());
}

TEST_F(Pop3TestServer, ServesConnectionsAtOnce) {
    TestServer server(Config());
    ASSERT_TRUE(server.Started());
    // This client connects first and says nothing while the other runs a full session. A server
    // that took one connection at a time would leave busy without a greeting.
    LoopbackClient idle(server.Port());
    LoopbackClient busy(server.Port());
    EXPECT_EQ(busy.ReadLine(), kGreeting + std::string("\r\n"));
    busy.Send("USER alice\r\nPASS secret\r\nUIDL\r\nQUIT\r\n");
    EXPECT_EQ(busy.ReadAll(), "+OK send PASS\r\n+OK 2 messages\r\n" + kListing + "+OK bye\r\n");
    EXPECT_EQ(idle.ReadLine(), kGreeting + std::string("\r\n"));
    idle.SendLine("QUIT");
    EXPECT_EQ(idle.ReadAll(), "+OK bye\r\n");
}

TEST_F(Pop3TestServer, ChecksApopDigests) {
    // The example of RFC 1939.
    ServerConfig config = Config();
    config.greeting = "+OK POP3 server ready <1896.697170952@dbc.mtview.ca.us>";
    config.user = "mrose";
    config.password = "tanstaaf";
    TestServer server(config);
    ASSERT_TRUE(server.Started());
    // The first digest differs from the right one in its last digit, c for b; the second is right
    // but in upper case. Both are refused, and the session stays open for the third.
    EXPECT_EQ(
        Talk(server, {"APOP mrose c4c9334bac560ecc979e58001b3e22fc", "APOP mrose C4C9334BAC560ECC979E58001B3E22FB",
                      "APOP mrose c4c9334bac560ecc979e58001b3e22fb", "QUIT"}),
        config.greeting +
            "\r\n-ERR authentication failed\r\n-ERR authentication failed\r\n"
            "+OK 2 messages\r\n+OK bye\r\n");

    // With no greeting set the server uses its own, here without a timestamp. APOP hashes that
    // timestamp with the password, so even the digest accepted above is refused.
    config.greeting.clear();
    config.no_timestamp = true;
    TestServer plain(config);
    ASSERT_TRUE(plain.Started());
    EXPECT_EQ(Talk(plain, {"APOP mrose c4c9334bac560ecc979e58001b3e22fb", "QUIT"}),
              "+OK pelvar-test-pop3d ready\r\n-ERR APOP not available\r\n+OK bye\r\n");
}

TEST_F(Pop3TestServer, RecordsBadLineEnds) {
    TestServer server(Config());
    ASSERT_TRUE(server.Started());
    {
        // The inner scope closes the client with "PASS sec" still unfinished. The two reads take
        // the greeting and the answer to USER, so the line with the bare LF has been handled
        // before the close.
        LoopbackClient c(server.Port());
        c.Send("USER alice\nPASS sec");
        c.ReadReply(false);
        c.ReadReply(false);
    }
    // The last line is recorded once the server has seen the close.
    for (int i = 0; i < 500 && server.Transcript().size() < 2; ++i) {
        // Up to 500 waits of 10 ms, so about 5 seconds before the comparison below fails.
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(server.Transcript(), (std::vector<std::string>{"USER alice [bare LF]", "PASS sec [no line end]"}));
}

// Faults that show in the bytes of one session. The session sends kSession at once.
struct FaultCase {
    // Becomes part of the test's name, so it must be unique and use only letters, digits and
    // underscores.
    const char* name;
    std::vector<std::string> faults;
    std::string expect;
    bool closes;  // else the server stays silent and keeps the connection
};

// GoogleTest finds this by argument-dependent lookup and prints the name in place of the raw bytes
// of the struct.
void PrintTo(const FaultCase& f, std::ostream* os) { *os << f.name; }

class Pop3TestServerFault : public Pop3TestServer, public ::testing::WithParamInterface<FaultCase> {};

TEST_P(Pop3TestServerFault, ChangesTheReplies) {
    const FaultCase& f = GetParam();
    TestServer server(Config(f.faults));
    ASSERT_TRUE(server.Started());
    bool closed = false;
    // A case that doesn't close ends by the client's timeout, so it gets 300 ms; the others end at
    // the close and 5 seconds is just their limit.
    EXPECT_EQ(Talk(server, kSession, f.closes ? 5000 : 300, &closed), f.expect);
    EXPECT_EQ(closed, f.closes);
}

// Must stay below the strings it is built from: objects at namespace scope in one file are
// initialized in the order of their definitions.
const std::string kAll = kLogin + kListing + kHead1 + kHead2 + "+OK bye\r\n";

// The search goes on after the inserted text, so a replacement may contain what it replaces, as
// "01.emlxxxx" contains "01.eml". from must not be empty, or the loop would not end.
std::string Replace(std::string s, const std::string& from, const std::string& to) {
    for (std::size_t at = 0; (at = s.find(from, at)) != std::string::npos; at += to.size()) {
        s.replace(at, from.size(), to);
    }
    return s;
}

// "@n" cuts a reply after n bytes and "#n" after n lines: "close:UIDL@7" leaves "+OK uni". "TOP.2"
// means message 2 and "2/" the second session, which a case of one session doesn't reach. A
// refusal by err:PASS keeps the accepted USER, so UIDL gets "PASS expected"; that drops it, and
// both TOPs are "not allowed before login". Strings with a NUL byte are given their length, or
// they would end there.
INSTANTIATE_TEST_SUITE_P(
    Faults, Pop3TestServerFault,
    ::testing::Values(
        FaultCase{"err_greeting",
                  {"err:greeting=go away"},
                  "-ERR go away\r\n+OK send PASS\r\n+OK 2 messages\r\n" + kListing + kHead1 + kHead2 + "+OK bye\r\n",
                  true},
        FaultCase{"err_top2", {"err:TOP.2"}, kLogin + kListing + kHead1 + "-ERR refused by test\r\n+OK bye\r\n", true},
        FaultCase{"err_pass",
                  {"err:PASS"},
                  std::string(kGreeting) + "\r\n+OK send PASS\r\n-ERR refused by test\r\n"
                                           "-ERR PASS expected\r\n-ERR not allowed before login\r\n"
                                           "-ERR not allowed before login\r\n+OK bye\r\n",
                  true},
        FaultCase{"err_quit", {"err:QUIT=no"}, kLogin + kListing + kHead1 + kHead2 + "-ERR no\r\n", true},
        FaultCase{"close_on_user", {"close:USER"}, std::string(kGreeting) + "\r\n", true},
        FaultCase{"close_mid_line", {"close:UIDL@7"}, kLogin + "+OK uni", true},
        FaultCase{"close_after_line", {"close:UIDL#2"}, kLogin + "+OK unique-id listing follows\r\n1 01.eml\r\n", true},
        FaultCase{"stall_greeting", {"stall:greeting"}, "", false},
        FaultCase{"stall_mid_head", {"stall:TOP.2@20"}, kLogin + kListing + kHead1 + kHead2.substr(0, 20), false},
        FaultCase{"only_session_2", {"2/close:greeting"}, kAll, true},
        FaultCase{"eol_lf", {"eol=lf"}, Replace(kAll, "\r\n", "\n"), true},
        FaultCase{"eol_cr_in_listing",
                  {"eol:UIDL=cr"},
                  kLogin + Replace(kListing, "\r\n", "\r") + kHead1 + kHead2 + "+OK bye\r\n",
                  true},
        FaultCase{"chunks", {"chunk=3"}, kAll, true},
        FaultCase{"split_mid_line", {"chunk:UIDL@7", "chunk:TOP#2"}, kAll, true},
        FaultCase{"garbage", {"garbage"}, std::string("\x16\x03\x01 garbage \x00\xff\r\n", 16) + kAll, true},
        FaultCase{"binary_uidl",
                  {"binary:UIDL"},
                  kLogin +
                      Replace(Replace(kListing, "01.eml", std::string("01.eml\0\x80\xe9\xff", 10)), "id two",
                              std::string("id two\0\x80\xe9\xff", 10)) +
                      kHead1 + kHead2 + "+OK bye\r\n",
                  true},
        FaultCase{
            "binary_top",
            {"binary:TOP.1"},
            kLogin + kListing +
                Replace(kHead1, "follows\r\n", "follows\r\n" + std::string("X-Binary: a\0b\x80\xe9\xff end\r\n", 22)) +
                kHead2 + "+OK bye\r\n",
            true},
        FaultCase{"long_uidl",
                  {"long:UIDL=10"},
                  kLogin + Replace(kListing, "01.eml", "01.emlxxxx") + kHead1 + kHead2 + "+OK bye\r\n",
                  true},
        FaultCase{"full_top",
                  {"full:TOP"},
                  kLogin + kListing + Replace(kHead1, "\r\n\r\n.\r\n", "\r\n\r\nbody\r\n..x\r\nend\r\n.\r\n") + kHead2 +
                      "+OK bye\r\n",
                  true},
        FaultCase{"noclose", {"noclose:QUIT"}, kAll, false},
        FaultCase{"deaf", {"deaf"}, std::string(kGreeting) + "\r\n", false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Pop3TestServer, RawRepliesAreSentAsTheyAre) {
    // The length, 24, is given because of the NUL. The single leading dot, the bare LF and the
    // doubled CR must arrive unchanged, without stuffing or repair.
    const std::string listing = std::string("+OK\r\n1 a\0b\r\n.x\n2 \xff\r\r\n.\r\n", 24);
    WriteFile(box_.File(".raw"), listing);
    // The file lies in the mailbox directory, yet the login reply still says 2 messages, so it
    // isn't counted as one.
    TestServer server(Config({"raw:UIDL=" + box_.File(".raw"), "chunk=1"}));
    ASSERT_TRUE(server.Started());
    EXPECT_EQ(Talk(server, {"USER alice", "PASS secret", "UIDL", "QUIT"}), kLogin + listing + "+OK bye\r\n");
}

TEST_F(Pop3TestServer, ChunksArriveInPieces) {
    ServerConfig config = Config({"chunk=1"});
    config.extra_args = {"--chunk-pause", "20"};
    TestServer server(config);
    ASSERT_TRUE(server.Started());
    LoopbackClient c(server.Port());
    // Each byte is a write of its own 20 ms after the one before: the first read gets
    // the first byte alone.
    EXPECT_EQ(c.ReadBytes(1), "+");
    // kGreeting + 1 skips the "+" that was read above.
    EXPECT_EQ(c.ReadLine(), std::string(kGreeting + 1) + "\r\n");
}

TEST_F(Pop3TestServer, HugeAndEndlessReplies) {
    TestServer server(Config({"long:TOP=3000000", "endless:UIDL"}));
    ASSERT_TRUE(server.Started());
    LoopbackClient c(server.Port());
    c.ReadLine();
    c.SendLine("USER alice");
    c.ReadLine();
    c.SendLine("PASS secret");
    c.ReadLine();
    c.SendLine("TOP 2 0");
    EXPECT_EQ(c.ReadLine(), "+OK head follows\r\n");
    const std::string huge = c.ReadLine();
    // 3000000 characters for the line and 2 for its CRLF. It is an extra header, put before the
    // message's own.
    EXPECT_EQ(huge.size(), 3000002u);
    EXPECT_TRUE(huge.starts_with("X-Long: xxx"));
    EXPECT_EQ(c.ReadLine(), "From: bob@example.com\r\n");
    while (c.ReadLine() != ".\r\n") ASSERT_FALSE(c.Closed() || c.TimedOut());

    c.SendLine("UIDL");
    EXPECT_EQ(c.ReadLine(), "+OK unique-id listing follows\r\n");
    for (int i = 0; i < 100000; ++i) {
        const std::string line = c.ReadLine();
        ASSERT_NE(line, ".\r\n");
        ASSERT_FALSE(c.Closed() || c.TimedOut());
        // The mailbox has two messages, so the third line is the first made-up one. The other
        // lines only have to keep coming without the end mark.
        if (i == 2) {
            EXPECT_EQ(line, "3 uid-3\r\n");
        }
    }
}

TEST_F(Pop3TestServer, EndsAfterTheSessionsAskedFor) {
    ServerConfig config = Config({"1/err:UIDL"});
    config.sessions = 2;
    TestServer server(config);
    ASSERT_TRUE(server.Started());
    const std::vector<std::string> scan = {"USER alice", "PASS secret", "UIDL", "QUIT"};
    EXPECT_EQ(Talk(server, scan), kLogin + "-ERR refused by test\r\n+OK bye\r\n");
    // One of the two sessions is over, so the server must still be running after a short wait.
    EXPECT_FALSE(server.WaitForExit(100));
    EXPECT_EQ(Talk(server, scan), kLogin + kListing + "+OK bye\r\n");
    EXPECT_TRUE(server.WaitForExit(5000));
    std::vector<std::string> both = scan;
    both.insert(both.end(), scan.begin(), scan.end());
    // One transcript covers both sessions, the refused UIDL included, and can still be read after
    // the server has ended.
    EXPECT_EQ(server.Transcript(), both);
}

TEST(Pop3TestServerLifetime, ExitsByItself) {
    // No mailbox and no client here: the lifetime alone has to end the process.
    ServerConfig config;
    config.lifetime_seconds = 1;
    TestServer server(config);
    ASSERT_TRUE(server.Started());
    EXPECT_TRUE(server.WaitForExit(5000));
}

}  // namespace
}  // namespace pelvar::test
