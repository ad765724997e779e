// Whole checks through the real CheckController against the project's POP3
// test server playing a hostile or broken server, one scenario per row. For
// each: the notifications (success, or one failure, then CheckFinished), the
// seen-message file afterwards (valid; the ids seen before and still listed,
// plus those reported), the mail item folder, and that the check ends.
// Every item file, reported or left, holds at most kMaxHeadWriteBytes.
// Natively the waits run in virtual time; under Wine the rows that need a
// 60-second time-out are left out (they would take minutes of real time).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "mailcheck/header_scan_procedure.h"
#include "mailcheck/pop3_limits.h"
#include "mailitem/mail_item_name.h"
#include "tests/reliability_support/check_driver.h"
#include "tests/reliability_support/process_usage.h"
#include "tests/reliability_support/seen_file.h"
#include "tests/support/test_files.h"
#include "tests/support/test_server.h"
#ifndef _WIN32
#include "platform/posix/event_loop_posix.h"
#endif

namespace pelvar::test {
namespace {

using Lines = std::vector<std::string>;

enum class Outcome { Done, LoginFailed, ApopFailed, ScanFailed, NoConnection };

// What the seen file must hold afterwards.
const Lines kUnchanged = {"(unchanged)"};

struct Scenario {
    std::string what;
    Lines faults;
    Outcome outcome = Outcome::Done;
    std::string reason = {};                   // why the check failed
    Lines subjects = {"two", "three"};         // reported, in order
    Lines seen = {"1.eml", "2.eml", "3.eml"};  // or kUnchanged
    Lines left = {};                           // unique-ids whose item file stays
    bool timeouts = false;                     // needs a 60 s time-out: native only
    bool apop = false;
    std::string greeting = {};
    std::string uidl = {};  // the mailbox's uidl file
    Lines seenBefore = {"1.eml", "gone.eml"};
    std::string sent = {};                   // a line the server must have received
    std::int64_t peakHeapBound = 0;          // above 0: the most the heap may grow
    std::uint64_t realMilliseconds = 60000;  // the real time the check may take
    // Given: a second check right after, which must succeed and report these.
    std::optional<Lines> thenSubjects = {};
};

// The mailbox all rows share unless they say otherwise: message 1 was seen
// before, 2 and 3 are new; "gone.eml" has left the server.
void WriteMailbox(const std::string& box) {
    WriteMessageFile(box, "1.eml", "Ann <ann@example.com>", "one");
    WriteMessageFile(box, "2.eml", "Bob <bob@example.com>", "two");
    WriteMessageFile(box, "3.eml", "Cy <cy@example.com>", "three");
}

Lines Expected(const Scenario& s) {
    Lines all{"CheckStarted"};
    for (std::size_t i = 0; i < s.subjects.size(); ++i) all.push_back("CheckNewItem");
    switch (s.outcome) {
    case Outcome::Done: all.push_back("CheckScanDone"); break;
    case Outcome::LoginFailed:
    case Outcome::ApopFailed:
    case Outcome::NoConnection: all.push_back("CheckFailed " + s.reason); break;
    case Outcome::ScanFailed: all.push_back("CheckScanFailed " + s.reason); break;
    }
    all.push_back("CheckFinished");
    return all;
}

std::string ItemNameOf(const std::string& folder, const std::string& uid) {
    const std::string path = MailItemDirectory(folder).MakeMailItemName(MailItemAccountText("alice", "127.0.0.1"), uid);
    return path.substr(path.find_last_of("/\\") + 1);
}

// A short text for a failure message: long or binary ids are shown by length.
std::string Show(const Lines& ids) {
    std::string out;
    for (const std::string& id : ids) {
        bool plain = id.size() <= 40;
        for (unsigned char c : id) plain = plain && c >= 0x20 && c < 0x7F;
        out += (out.empty() ? "" : ", ") + (plain ? id : "<" + std::to_string(id.size()) + " bytes>");
    }
    return "{" + out + "}";
}

class HostileServer : public ::testing::Test {
protected:
    void SetUp() override {
#ifndef _WIN32
        posix::ResetEventLoop();
        posix::UseVirtualTime(true);
        // Long enough that a busy machine's loopback never looks like silence.
        posix::SetVirtualTimeGrace(500);
#endif
        driver_ = std::make_unique<CheckDriver>();
    }
    void TearDown() override {
        driver_.reset();
#ifndef _WIN32
        posix::ResetEventLoop();
#endif
    }

    void Play(const Scenario& s, const std::string& mailboxOverride = {});

    std::unique_ptr<CheckDriver> driver_;
};

void HostileServer::Play(const Scenario& s, const std::string& mailboxOverride) {
    SCOPED_TRACE(s.what);
    TempDir box, items, state;
    const std::string mailbox = mailboxOverride.empty() ? box.Path() : mailboxOverride;
    if (mailboxOverride.empty()) WriteMailbox(mailbox);
    if (!s.uidl.empty()) {
        ASSERT_TRUE(WriteFile(mailbox + "/uidl", s.uidl));
    }
    const std::string seenPath = state.File("alice.uidl");
    const std::string seenBytes = SeenFileBytes(s.seenBefore);
    ASSERT_TRUE(WriteFile(seenPath, seenBytes));

    ServerConfig config{.mailbox = mailbox, .greeting = s.greeting, .faults = s.faults};
    int port = 0;
    std::unique_ptr<TestServer> server;
    if (s.outcome == Outcome::NoConnection) {
        // A port that was just listening and is closed now refuses.
        TestServer gone({});
        ASSERT_TRUE(gone.Started());
        port = gone.Port();
    } else {
        server = std::make_unique<TestServer>(config);
        ASSERT_TRUE(server->Started());
        port = server->Port();
    }

    const CheckRequest request = TestAccount(port, seenPath, s.apop);
    CheckRun run;
    std::int64_t peak = 0;
    {
        PeakHeapSampler sampler;
        run = driver_->Run(request, items.Path(), 10 * 60 * 1000, s.realMilliseconds);
        peak = sampler.PeakGrowth();
    }
    ASSERT_TRUE(run.finished) << "no CheckFinished";
    EXPECT_EQ(run.notifications, Expected(s));
    Lines subjects;
    for (const ReportedItem& item : run.items) {
        EXPECT_TRUE(item.existed) << item.path;
        EXPECT_LE(item.bytes, kMaxHeadWriteBytes) << item.path;
        subjects.push_back(item.subject);
    }
    EXPECT_EQ(subjects, s.subjects);
#ifndef _WIN32
    // Every wait is bounded: two time-outs at most (the reply, then QUIT's).
    EXPECT_LE(run.milliseconds, 2u * 60000u + 10000u);
#endif
    if (s.peakHeapBound > 0) {
        EXPECT_LE(peak, s.peakHeapBound);
        std::printf("[ %s ] heap grew by %lld bytes at most\n", s.what.c_str(), static_cast<long long>(peak));
    }

    const SeenFile seen = ReadSeenFile(seenPath);
    EXPECT_TRUE(seen.valid) << seen.problem;
    if (s.seen == kUnchanged) {
        EXPECT_TRUE(ReadFile(seenPath) == seenBytes) << "the seen file was rewritten: " << Show(seen.ids);
    } else {
        EXPECT_TRUE(seen.ids == s.seen) << "seen " << Show(seen.ids) << ", expected " << Show(s.seen);
    }
    EXPECT_TRUE(ReadFile(seenPath + ".new").empty()) << "a replacement file was left";

    Lines left;
    for (const std::string& uid : s.left) left.push_back(ItemNameOf(items.Path(), uid));
    EXPECT_EQ(ItemFiles(items.Path()), left);
    for (const std::string& name : ItemFiles(items.Path()))
        EXPECT_LE(ReadFile(items.File(name)).size(), kMaxHeadWriteBytes) << name;

    if (s.thenSubjects) {
        SCOPED_TRACE("the check after");
        const CheckRun next = driver_->Run(request, items.Path(), 10 * 60 * 1000, s.realMilliseconds);
        ASSERT_TRUE(next.finished) << "no CheckFinished";
        Lines want{"CheckStarted"};
        want.insert(want.end(), s.thenSubjects->size(), "CheckNewItem");
        want.push_back("CheckScanDone");
        want.push_back("CheckFinished");
        EXPECT_EQ(next.notifications, want);
        Lines nextSubjects;
        for (const ReportedItem& item : next.items) nextSubjects.push_back(item.subject);
        EXPECT_EQ(nextSubjects, *s.thenSubjects);
    }

    if (server && !s.sent.empty()) {
        server->Stop();
        const Lines transcript = server->Transcript();
        EXPECT_NE(std::find(transcript.begin(), transcript.end(), s.sent), transcript.end())
            << "the server never received " << s.sent;
    }
}

// Rows whose mailbox is the shared one.
TEST_F(HostileServer, ScenarioTable) {
    TempDir files;
    const std::string nulGreeting = files.File("nul-greeting");
    const char nulBytes[] = "+OK ready\0 and more <1.2@host>\r\n";
    ASSERT_TRUE(WriteFile(nulGreeting, std::string(nulBytes, sizeof nulBytes - 1)));
    const std::string oddNumbers = files.File("odd-numbers");
    ASSERT_TRUE(WriteFile(oddNumbers, "+OK\r\n1 1.eml\r\n0 zero\r\nabc def\r\nnoblank\r\n2 2.eml\r\n3 3.eml\r\n.\r\n"));
    const std::string negative = files.File("negative");
    ASSERT_TRUE(WriteFile(negative, "+OK\r\n1 1.eml\r\n2 2.eml\r\n-3 neg\r\n3 3.eml\r\n.\r\n"));
    const std::string huge = files.File("huge");
    ASSERT_TRUE(WriteFile(huge, "+OK\r\n1 1.eml\r\n2 2.eml\r\n99999999999 huge\r\n3 3.eml\r\n.\r\n"));
    const std::string k1000(1000, 'k');
    const std::string eightBit = "a b\x80\xe9\xff c";

    const Lines unchanged = kUnchanged;
    const Lines pruned = {"1.eml"};
    const Lines one = {"two"};
    const Lines none = {};
    const Scenario rows[] = {
        // Before and during the login.
        {.what = "a greeting that never comes",
         .faults = {"stall:greeting"},
         .outcome = Outcome::LoginFailed,
         .reason = "no answer to the greeting",
         .subjects = none,
         .seen = unchanged,
         .timeouts = true},
        {.what = "accept and never read, nor greet",
         .faults = {"stall:greeting", "deaf"},
         .outcome = Outcome::LoginFailed,
         .reason = "no answer to the greeting",
         .subjects = none,
         .seen = unchanged,
         .timeouts = true},
        {.what = "accept, greet and never read",
         .faults = {"deaf"},
         .outcome = Outcome::LoginFailed,
         .reason = "receive time-out",
         .subjects = none,
         .seen = unchanged,
         .timeouts = true},
        {.what = "garbage before the greeting",
         .faults = {"garbage"},
         .outcome = Outcome::LoginFailed,
         .reason = "greeting refused",
         .subjects = none,
         .seen = unchanged},
        {.what = "-ERR greeting",
         .faults = {"err:greeting"},
         .outcome = Outcome::LoginFailed,
         .reason = "greeting refused",
         .subjects = none,
         .seen = unchanged},
        {.what = "-ERR to USER",
         .faults = {"err:USER"},
         .outcome = Outcome::LoginFailed,
         .reason = "user name refused",
         .subjects = none,
         .seen = unchanged,
         .sent = "USER alice"},
        {.what = "-ERR to PASS",
         .faults = {"err:PASS"},
         .outcome = Outcome::LoginFailed,
         .reason = "USER-PASS login fail",
         .subjects = none,
         .seen = unchanged},
        {.what = "-ERR to APOP",
         .faults = {"err:APOP"},
         .outcome = Outcome::ApopFailed,
         .reason = "APOP login fail",
         .subjects = none,
         .seen = unchanged,
         .apop = true},
        {.what = "+ alone as the greeting", .faults = {"plus:greeting"}},
        {.what = "+ alone to USER and PASS", .faults = {"plus:USER", "plus:PASS"}},
        {.what = "+ alone to APOP", .faults = {"plus:APOP"}, .apop = true},
        {.what = "a NUL byte in the greeting", .faults = {"raw:greeting=" + nulGreeting}},
        {.what = "bare LF line ends",
         .faults = {"eol=lf"},
         .outcome = Outcome::LoginFailed,
         .reason = "no answer to the greeting",
         .subjects = none,
         .seen = unchanged,
         .timeouts = true},
        {.what = "bare CR line ends",
         .faults = {"eol=cr"},
         .outcome = Outcome::LoginFailed,
         .reason = "no answer to the greeting",
         .subjects = none,
         .seen = unchanged,
         .timeouts = true},
        {.what = "closed instead of the greeting",
         .faults = {"close:greeting"},
         .outcome = Outcome::LoginFailed,
         .reason = "closed before the greeting",
         .subjects = none,
         .seen = unchanged},
        {.what = "closed in the middle of the greeting",
         .faults = {"close:greeting@10"},
         .outcome = Outcome::LoginFailed,
         .reason = "closed before the greeting",
         .subjects = none,
         .seen = unchanged},
        {.what = "closed instead of answering USER",
         .faults = {"close:USER"},
         .outcome = Outcome::LoginFailed,
         .reason = "connection closed by the server",
         .subjects = none,
         .seen = unchanged},
        {.what = "closed instead of answering APOP",
         .faults = {"close:APOP"},
         .outcome = Outcome::ApopFailed,
         .reason = "connection closed by the server",
         .subjects = none,
         .seen = unchanged,
         .apop = true},
        {.what = "closed in the middle of the PASS reply",
         .faults = {"close:PASS@3"},
         .outcome = Outcome::LoginFailed,
         .reason = "connection closed by the server",
         .subjects = none,
         .seen = unchanged},
        {.what = "a stall in the middle of the greeting",
         .faults = {"stall:greeting@10"},
         .outcome = Outcome::LoginFailed,
         .reason = "no answer to the greeting",
         .subjects = none,
         .seen = unchanged,
         .timeouts = true},
        {.what = "a stall in the middle of the PASS reply",
         .faults = {"stall:PASS@3"},
         .outcome = Outcome::LoginFailed,
         .reason = "receive time-out",
         .subjects = none,
         .seen = unchanged,
         .timeouts = true},
        {.what = "nothing listens",
         .outcome = Outcome::NoConnection,
         .reason = "connection refused (10061)",
         .subjects = none,
         .seen = unchanged},

        // The listing.
        {.what = "-ERR to UIDL",
         .faults = {"err:UIDL"},
         .outcome = Outcome::ScanFailed,
         .reason = "UIDL refused",
         .subjects = none,
         .seen = unchanged},
        {.what = "+ alone to UIDL", .faults = {"plus:UIDL"}},
        {.what = "every reply split at every byte", .faults = {"chunk=1"}},
        {.what = "closed instead of the listing",
         .faults = {"close:UIDL"},
         .outcome = Outcome::ScanFailed,
         .reason = "connection closed by the server",
         .subjects = none,
         .seen = unchanged},
        {.what = "closed after the listing's status line",
         .faults = {"close:UIDL#1"},
         .outcome = Outcome::ScanFailed,
         .reason = "connection closed by the server",
         .subjects = none,
         .seen = unchanged},
        {.what = "closed in the middle of a listing line",
         .faults = {"close:UIDL@35"},
         .outcome = Outcome::ScanFailed,
         .reason = "connection closed by the server",
         .subjects = none,
         .seen = unchanged},
        {.what = "a stall in the middle of a listing line",
         .faults = {"stall:UIDL@35"},
         .outcome = Outcome::ScanFailed,
         .reason = "receive time-out",
         .subjects = none,
         .seen = unchanged,
         .timeouts = true},
        {.what = "a stall between listing lines sent a byte at a time",
         .faults = {"stall:UIDL#3", "chunk:UIDL=1"},
         .outcome = Outcome::ScanFailed,
         .reason = "receive time-out",
         .subjects = none,
         .seen = unchanged,
         .timeouts = true},
        {.what = "a listing with bare LF line ends",
         .faults = {"eol:UIDL=lf"},
         .outcome = Outcome::ScanFailed,
         .reason = "receive time-out",
         .subjects = none,
         .seen = unchanged,
         .timeouts = true},
        {.what = "duplicate ids, both new", .seen = {"1.eml", "dup", "dup"}, .uidl = "2.eml dup\n3.eml dup\n"},
        {.what = "duplicate ids, seen before",
         .subjects = {"three"},
         .seen = {"dup", "dup", "3.eml"},
         .uidl = "1.eml dup\n2.eml dup\n",
         .seenBefore = {"dup", "gone.eml"}},
        {.what = "an id of 1,000 bytes", .seen = {"1.eml", k1000, "3.eml"}, .uidl = "2.eml " + k1000 + "\n"},
        {.what = "blanks and 8-bit bytes in an id",
         .seen = {"1.eml", eightBit, "3.eml"},
         .uidl = "2.eml " + eightBit + "\n"},
        {.what = "NUL bytes in ids: each id ends at its first", .faults = {"binary:UIDL"}},
        {.what = "message numbers 0, non-numeric, no blank: lines ignored", .faults = {"raw:UIDL=" + oddNumbers}},
        {.what = "a negative message number",
         .faults = {"raw:UIDL=" + negative},
         .outcome = Outcome::ScanFailed,
         .reason = "TOP refused",
         .subjects = one,
         .seen = {"1.eml", "2.eml"},
         .left = {"neg"},
         .sent = "TOP -3 0"},
        {.what = "a message number beyond 32 bits",
         .faults = {"raw:UIDL=" + huge},
         .outcome = Outcome::ScanFailed,
         .reason = "TOP refused",
         .subjects = one,
         .seen = {"1.eml", "2.eml"},
         .left = {"huge"},
         .sent = "TOP 2147483647 0"},
        {.what = "a listing line of 10 MB",
         .faults = {"long:UIDL=10485760"},
         .subjects = {"one", "two", "three"},
         .seen = {"1.eml" + std::string(10485760 - 5, 'x'), "2.eml", "3.eml"},
         .peakHeapBound = 10 * 10485760},

        // The heads.
        {.what = "+ alone to TOP", .faults = {"plus:TOP"}},
        {.what = "-ERR to the first TOP",
         .faults = {"err:TOP.2"},
         .outcome = Outcome::ScanFailed,
         .reason = "TOP refused",
         .subjects = none,
         .seen = pruned,
         .left = {"2.eml"}},
        {.what = "-ERR to the second TOP",
         .faults = {"err:TOP.3"},
         .outcome = Outcome::ScanFailed,
         .reason = "TOP refused",
         .subjects = one,
         .seen = {"1.eml", "2.eml"},
         .left = {"3.eml"}},
        {.what = "closed instead of the TOP reply",
         .faults = {"close:TOP"},
         .outcome = Outcome::ScanFailed,
         .reason = "connection closed by the server",
         .subjects = none,
         .seen = pruned,
         .left = {"2.eml"}},
        {.what = "closed in the middle of a head",
         .faults = {"close:TOP#3"},
         .outcome = Outcome::ScanFailed,
         .reason = "connection closed by the server",
         .subjects = none,
         .seen = pruned,
         .left = {"2.eml"}},
        {.what = "closed in the middle of the second head's line",
         .faults = {"close:TOP.3@20"},
         .outcome = Outcome::ScanFailed,
         .reason = "connection closed by the server",
         .subjects = one,
         .seen = {"1.eml", "2.eml"},
         .left = {"3.eml"}},
        {.what = "a stall in the middle of a head line",
         .faults = {"stall:TOP@20"},
         .outcome = Outcome::ScanFailed,
         .reason = "receive time-out",
         .subjects = none,
         .seen = pruned,
         .left = {"2.eml"},
         .timeouts = true},
        {.what = "a head with bare CR line ends",
         .faults = {"eol:TOP=cr"},
         .outcome = Outcome::ScanFailed,
         .reason = "receive time-out",
         .subjects = none,
         .seen = pruned,
         .left = {"2.eml"},
         .timeouts = true},
        {.what = "NUL and 8-bit bytes in a head", .faults = {"binary:TOP"}},
        // The reader takes a long line in pieces of 2047 characters, each a
        // field of its own: the 128 it keeps are all pieces of this one.
        {.what = "a head field of 1 MB, in front of From and Subject",
         .faults = {"long:TOP=1048576"},
         .subjects = {"", ""},
         .peakHeapBound = 8 * 1048576},

        // The end.
        {.what = "-ERR to QUIT", .faults = {"err:QUIT"}},
        {.what = "closed instead of answering QUIT", .faults = {"close:QUIT"}},
        {.what = "QUIT never answered", .faults = {"stall:QUIT"}, .timeouts = true},
        {.what = "QUIT answered and the connection never closed", .faults = {"noclose:QUIT"}, .timeouts = true},
    };
    for (const Scenario& s : rows) {
#ifdef _WIN32
        if (s.timeouts) continue;
#endif
        Play(s);
    }
    driver_->Drain();
    EXPECT_EQ(driver_->lateNotifications(), 0);
}

// The scan gives up on a listing past a million lines, and the quit that
// follows ends the check.
TEST_F(HostileServer, AListingThatNeverEnds) {
    Play({.what = "a listing that never ends",
          .faults = {"endless:UIDL"},
          .outcome = Outcome::ScanFailed,
          .reason = "listing over 1,000,000 lines",
          .subjects = {},
          .seen = kUnchanged,
          .peakHeapBound = 160 << 20});
}

// A listing whose lines end in a bare CR, for ever: one line that never ends,
// whose data keep any time-out away. The connection is dropped once the line
// passes its bound, as a lost one.
TEST_F(HostileServer, AListingLineThatNeverEnds) {
    Play({.what = "a listing line that never ends",
          .faults = {"endless:UIDL", "eol:UIDL=cr"},
          .outcome = Outcome::ScanFailed,
          .reason = "line over 32 MiB",
          .subjects = {},
          .seen = kUnchanged,
          .peakHeapBound = 160 << 20});
}

// A head that never ends: past kMaxHeadBytes the message is reported with
// the head as far as it was written (cut at the write bound) and recorded as
// seen, so that it does not stand in the way of the next one for good; the
// connection, in the middle of that answer, ends the check with its reason.
// The next check reaches the message after it. None of the head is kept in
// memory.
TEST_F(HostileServer, AHeadThatNeverEnds) {
    Play({.what = "a head that never ends",
          .faults = {"endless:TOP.2"},
          .outcome = Outcome::ScanFailed,
          .reason = "head over 256 MiB",
          .subjects = {"two"},
          .seen = {"1.eml", "2.eml"},
          .seenBefore = {"1.eml"},
          .peakHeapBound = 4 << 20,
          .realMilliseconds = 240000,
          .thenSubjects = Lines{"three"}});
}

// The answer to one TOP is a line that never ends (bare CR line ends, for
// ever): the socket client drops the connection past its line bound. That is
// this message's fault: it is reported with what was written of it (nothing)
// and recorded as seen, and the next check reaches the message after it.
TEST_F(HostileServer, ATopAnswerLineThatNeverEnds) {
    Play({.what = "a TOP answer line that never ends",
          .faults = {"endless:TOP.2", "eol:TOP.2=cr"},
          .outcome = Outcome::ScanFailed,
          .reason = "line over 32 MiB",
          .subjects = {""},
          .seen = {"1.eml", "2.eml"},
          .seenBefore = {"1.eml"},
          .peakHeapBound = 160 << 20,
          .thenSubjects = Lines{"three"}});
}

// Rows with a mailbox of their own.
TEST_F(HostileServer, BigMessages) {
#ifndef _WIN32
    // The server takes a while to read a message of 50 MB: no time-out is
    // wanted here, so that while is never taken for silence.
    posix::SetVirtualTimeGrace(10000);
#endif
    TempDir box;
    WriteMessageFile(box.Path(), "1.eml", "Ann <ann@example.com>", "one");
    // A head of 10,000 fields behind From and Subject.
    std::string fields;
    for (int i = 0; i < 10000; ++i) fields += "X-Field-" + std::to_string(i) + ": value\r\n";
    std::string many = MakeMessage("Bob <bob@example.com>", "two");
    many.insert(many.find("\r\n\r\n") + 2, fields);
    ASSERT_TRUE(WriteFile(box.File("2.eml"), many));
    // A body of 50 MB in lines of 78 bytes.
    const std::size_t bodyBytes = 50u << 20;
    std::string body;
    body.reserve(bodyBytes + 100);
    const std::string line = std::string(76, 'b') + "\r\n";
    while (body.size() < bodyBytes) body += line;
    ASSERT_TRUE(WriteFile(box.File("3.eml"), MakeMessage("Cy <cy@example.com>", "three", body)));
    body.clear();
    body.shrink_to_fit();

    Play({.what = "a head of 10,000 fields, then a TOP answered with a whole message of 50 MB",
          .faults = {"full:TOP.3"},
          .peakHeapBound = 8 << 20},
         box.Path());
}

}  // namespace
}  // namespace pelvar::test
