// The mailbox scan of a real session against the project's POP3 test server:
// the reports, the commands the server received, the mail item files and the
// seen-message file, over one or more checks of the same mailbox.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "mailcheck/header_scan_procedure.h"
#include "tests/support/session_driver.h"
#include "tests/support/test_files.h"
#include "tests/support/test_server.h"
#ifndef _WIN32
#include "platform/posix/event_loop_posix.h"
#endif

namespace pelvar::test {
namespace {

using Lines = std::vector<std::string>;

// Both the mailbox files and the expected heads come from this call, made afresh each time, so it
// has to give the same text for the same n.
std::string Message(int n) { return MakeMessage("Ann <ann@example.com>", "Subject " + std::to_string(n)); }

// What a TOP n 0 answer of the test server puts in the item file.
std::string HeadOf(int n) {
    // The message must hold an empty line. The + 4 keeps the CRLF CRLF that ends the head; with no
    // match, npos + 4 would wrap to 3 and the expected head would be three characters long.
    const std::string m = Message(n);
    return m.substr(0, m.find("\r\n\r\n") + 4);
}

// The file name of an item for the account alice@127.0.0.1.
std::string ItemName(const std::string& escapedUid) { return "[alice_40127_2E0_2E0_2E1]" + escapedUid + ".rfc822"; }

// The unique-id is passed already escaped, the way the file name shows it: "two words" would be
// given as "two_20words". The folder is left out, since it differs from run to run.
std::string Item(const std::string& escapedUid) { return "SessionItemRetrieved " + ItemName(escapedUid); }

// Puts the session's fixed reports around those of the scan. The caller gives the scan's own
// closing report, SessionScanDone or SessionScanFailed; a failed scan is still expected to go
// through the quit and finish reports.
Lines Scan(const Lines& reports) {
    Lines all{"SessionConnected", "SessionLoggedIn"};
    all.insert(all.end(), reports.begin(), reports.end());
    all.push_back("SessionQuitDone");
    all.push_back("SessionFinished");
    return all;
}

// The login commands and UIDL come first in each check, so a case names just its TOPs. Pass quit
// as false where the connection is gone before QUIT can reach the server.
Lines Sent(const Lines& tops, bool quit = true) {
    Lines all{"CAPA", "USER alice", "PASS secret", "UIDL"};
    all.insert(all.end(), tops.begin(), tops.end());
    if (quit) all.push_back("QUIT");
    return all;
}

// Mail item files in the folder, by name.
Lines ItemFiles(const std::string& dir) {
    // The seen file lies in the same folder as the items; the extension test keeps it out of the
    // result.
    Lines names;
    for (const auto& e : std::filesystem::directory_iterator(dir))
        if (e.path().extension() == ".rfc822") names.push_back(e.path().filename().string());
    // A directory iterator gives entries in no particular order, so the names are sorted before
    // they are compared with a fixed list.
    std::sort(names.begin(), names.end());
    return names;
}

// What one session is expected to do. The checks of a case share the server, the seen file and the
// work folder, so each starts from what the one before it left there.
struct Check {
    Lines reports;
    // Compared with the part of the server's transcript that this check added, not with the whole
    // of it.
    Lines sent;
    // What is sent to a server that lists PIPELINING, where the TOPs of the
    // next heads go out ahead; empty: the same as sent.
    Lines sentPipelined;
    // Compared in every check, byte for byte, so order and repeats count. Left empty it demands a
    // seen file with an empty list; it does not switch the comparison off.
    Lines seenAfter;
    // In the order of the reports. An empty list means that no item may be reported.
    Lines items;                       // the content of each item file when reported
    // An inner {} stands for a seen file with an empty list, not for a missing one: with three new
    // messages and no seen file before, the file is already expected at the first report.
    std::vector<Lines> seenAtReports;  // the seen list as each item was reported; empty: not checked
    // Compared even when empty. After a refused TOP the first check leaves m2's file; the second
    // fetches m2 again under the same name, the driver deletes it, and nothing may remain.
    Lines left;                        // item files left behind (the driver deletes what it gets)
    Lines leftContents;                // their contents; empty: not checked
};

// One mailbox and the checks run on it in turn. The cases use designated initializers, so their
// fields must be given in the order declared here.
struct ScanCase {
    const char* what;
    // A message's unique-id is its file name, m1 and so on, unless the uidl text gives it another.
    int messages = 0;                 // files m1 .. mN
    // Lines of file name, blank, unique-id. It may cover a part of the mailbox: with m1 and m2
    // both set to "dup", m3 keeps its own name.
    std::string uidl;                 // the mailbox's uidl file, when not empty
    // An empty list is not the same as none: it writes a seen file that holds no ids.
    std::optional<Lines> seenBefore;  // none: no seen file
    Lines files;                      // name, content, name, content ... in a folder {files}
    // A leading "1/" confines a fault to the first session, so "1/err:TOP.2" lets the second check
    // fetch message 2. Without it the fault holds for each session, as "err:UIDL" does in both of
    // its checks.
    Lines faults;                     // "{files}" stands for that folder
    std::vector<Check> checks;
};

// Turns "raw:UIDL={files}/listing" into the path of the real file, which is known only once the
// temporary folder exists.
std::string Expand(std::string text, const std::string& files) {
    const std::string key = "{files}";
    // The search starts again from the beginning after each replacement, so the folder's path must
    // not contain the key itself, or the loop would not end.
    for (std::size_t at; (at = text.find(key)) != std::string::npos;) text.replace(at, key.size(), files);
    return text;
}

class MailboxScan : public ::testing::Test {
protected:
#ifndef _WIN32
    // The event loop is shared by the tests of the process. TimeOutsInVirtualTime changes its
    // settings and does not undo them itself; it relies on the reset after the test.
    void SetUp() override { posix::ResetEventLoop(); }
    void TearDown() override { posix::ResetEventLoop(); }
#endif

    // Without PIPELINING in the server's capabilities, the check asks for
    // one head at a time.
    void RunCase(const ScanCase& c, bool pipelining = true) {
        // A failed ASSERT leaves RunCase alone, and the caller's loop goes on with the next case.
        // The two traces tell which case and which mode a failure belongs to.
        SCOPED_TRACE(c.what);
        SCOPED_TRACE(pipelining ? "pipelined" : "sequential");
        // Served messages, the session's output and canned server answers are kept apart. The
        // folders are declared before the server, so they are destroyed after it and outlast its
        // use of them.
        TempDir mailbox, work, files;
        for (int n = 1; n <= c.messages; ++n) ASSERT_TRUE(WriteFile(mailbox.File("m" + std::to_string(n)), Message(n)));
        if (!c.uidl.empty()) {
            ASSERT_TRUE(WriteFile(mailbox.File("uidl"), c.uidl));
        }
        // Takes names and contents in pairs; the bound i + 1 keeps a last name without content
        // from reading past the end.
        for (std::size_t i = 0; i + 1 < c.files.size(); i += 2)
            ASSERT_TRUE(WriteFile(files.File(c.files[i]), c.files[i + 1]));
        const std::string seen = work.File("alice.uidl");
        if (c.seenBefore) {
            ASSERT_TRUE(WriteFile(seen, SeenBytes(*c.seenBefore)));
        }

        // The server is told to serve as many sessions as there are checks, since one server stays
        // up for the whole case.
        ServerConfig config{.mailbox = mailbox.Path(), .sessions = static_cast<int>(c.checks.size())};
        for (const std::string& f : c.faults) config.faults.push_back(Expand(f, files.Path()));
        if (!pipelining) config.extra_args = {"--capa", "TOP,UIDL,USER"};
        TestServer server(config);
        ASSERT_TRUE(server.Started());

        // The transcript grows over all sessions of the server. This marks how much of it earlier
        // checks have accounted for.
        std::size_t transcriptSeen = 0;
        for (std::size_t k = 0; k < c.checks.size(); ++k) {
            SCOPED_TRACE("check " + std::to_string(k + 1));
            const Check& want = c.checks[k];
            // A new driver for each check, so reports and items start empty and nothing but the
            // files and the server carries over.
            SessionDriver driver;
            ASSERT_TRUE(driver.Run({.port = server.Port(), .seenFile = seen, .directory = work.Path()}));
            EXPECT_EQ(driver.reports(), want.reports);
            const Lines transcript = server.Transcript();
            // The min keeps the start iterator within the transcript should it come back shorter
            // than before; the comparison then fails in the ordinary way instead of reading out of
            // range.
            EXPECT_EQ(Lines(transcript.begin() + std::min(transcriptSeen, transcript.size()), transcript.end()),
                      pipelining && !want.sentPipelined.empty() ? want.sentPipelined : want.sent);
            transcriptSeen = transcript.size();
            EXPECT_EQ(ReadFile(seen), SeenBytes(want.seenAfter));
            // Matters most where the scan breaks off in the middle of a head: the partly written
            // file may stay in the folder, but it must have been closed.
            EXPECT_FALSE(driver.itemFileOpenAtEnd());

            Lines contents;
            // Uses the content captured at the report, because the driver has deleted the file by
            // now.
            for (const RetrievedItem& item : driver.items()) contents.push_back(item.content);
            EXPECT_EQ(contents, want.items);
            if (!want.seenAtReports.empty()) {
                // Both sides are compared as file bytes, one entry for each report, so a missing
                // or extra report fails here too.
                Lines atReports, expected;
                for (const RetrievedItem& item : driver.items()) atReports.push_back(item.seenAtReport);
                for (const Lines& uids : want.seenAtReports) expected.push_back(SeenBytes(uids));
                EXPECT_EQ(atReports, expected);
            }
            EXPECT_EQ(ItemFiles(work.Path()), want.left);
            if (!want.leftContents.empty()) {
                Lines contentsLeft;
                // Read in the order of want.left, which has to be sorted by name to match
                // ItemFiles.
                for (const std::string& name : want.left) contentsLeft.push_back(ReadFile(work.File(name)));
                EXPECT_EQ(contentsLeft, want.leftContents);
            }
        }
    }
};

TEST_F(MailboxScan, AgainstTheTestServer) {
    // The part of head 2 that arrives before the drop. In "close:TOP.2#3" the three lines let
    // through are the status line and two head lines, so the file left behind ends just before
    // "Subject:".
    const std::string twoHeadLines = HeadOf(2).substr(0, HeadOf(2).find("Subject:"));
    // The seen list follows the listing's order, and a new id joins it only after its report
    // returns. With m1 and m2 seen and four messages listed, the file holds m1, m2 at m3's report
    // and m1, m2, m3 at m4's. A scan that breaks off thus leaves unreported messages for the next
    // check. When TOP 2 of three is refused, a sequential check has sent TOP 1 and TOP 2, a
    // pipelined one TOP 3 as well; both keep m1 alone as seen and leave an empty file for m2.
    const ScanCase cases[] = {
        {.what = "an empty mailbox: the seen list is emptied and saved",
         .seenBefore = Lines{"old1", "old2"},
         .checks = {{.reports = Scan({"SessionScanDone"}), .sent = Sent({}), .seenAfter = {}}}},
        {.what = "no seen file and an empty mailbox: a file of count 0",
         .checks = {{.reports = Scan({"SessionScanDone"}), .sent = Sent({}), .seenAfter = {}}}},
        {.what = "an unchanged mailbox: no TOP, the seen file rewritten in listing order",
         .messages = 3,
         .seenBefore = Lines{"m3", "m1", "m2"},
         .faults = {"chunk=1"},
         .checks = {{.reports = Scan({"SessionScanDone"}), .sent = Sent({}), .seenAfter = {"m1", "m2", "m3"}}}},
        {.what = "a message removed elsewhere leaves the seen file",
         .messages = 2,
         .seenBefore = Lines{"m1", "gone", "m2", "gone too"},
         .checks = {{.reports = Scan({"SessionScanDone"}), .sent = Sent({}), .seenAfter = {"m1", "m2"}}}},
        {.what = "a mailbox that only grew at its end: the new ones alone fetched and appended",
         .messages = 4,
         .seenBefore = Lines{"m1", "m2"},
         .checks = {{.reports = Scan({Item("m3"), Item("m4"), "SessionScanDone"}),
                     .sent = Sent({"TOP 3 0", "TOP 4 0"}),
                     .seenAfter = {"m1", "m2", "m3", "m4"},
                     .items = {HeadOf(3), HeadOf(4)},
                     .seenAtReports = {{"m1", "m2"}, {"m1", "m2", "m3"}}}}},
        {.what = "the last seen ones removed elsewhere: the seen file ends at the listing's end",
         .messages = 2,
         .seenBefore = Lines{"m1", "m2", "m3", "m4"},
         .checks = {{.reports = Scan({"SessionScanDone"}), .sent = Sent({}), .seenAfter = {"m1", "m2"}}}},
        {.what = "a seen one removed after the first, then seen ones out of order and new ones",
         .messages = 5,
         .seenBefore = Lines{"m1", "gone", "m3", "m2"},
         .checks = {{.reports = Scan({Item("m4"), Item("m5"), "SessionScanDone"}),
                     .sent = Sent({"TOP 4 0", "TOP 5 0"}),
                     .seenAfter = {"m1", "m2", "m3", "m4", "m5"},
                     .items = {HeadOf(4), HeadOf(5)},
                     .seenAtReports = {{"m1", "m2", "m3"}, {"m1", "m2", "m3", "m4"}}}}},
        {.what = "UIDL refused: every check fails, nothing is fetched, the seen file stays",
         .messages = 2,
         .seenBefore = Lines{"m1"},
         .faults = {"err:UIDL"},
         .checks = {{.reports = Scan({"SessionScanFailed"}), .sent = Sent({}), .seenAfter = {"m1"}},
                    {.reports = Scan({"SessionScanFailed"}), .sent = Sent({}), .seenAfter = {"m1"}}}},
        {.what = "listing lines: ignored ones, blanks inside the unique-id, a leading blank",
         .messages = 7,
         .seenBefore = Lines{"two words", "y"},
         .files = {"listing",
                   "+OK\r\n0 zero\r\nnoblank\r\na 5 letter\r\n-0 z\r\n7 two words\r\n 7 lead\r\n"
                   "12x y\r\n.\r\n"},
         .faults = {"raw:UIDL={files}/listing"},
         .checks = {{.reports = Scan({Item("7_20lead"), "SessionScanDone"}),
                     .sent = Sent({"TOP 7 0"}),
                     .seenAfter = {"two words", "y", "7 lead"},
                     .items = {HeadOf(7)}}}},
        {.what = "a unique-id with blanks, one of them at its end",
         .messages = 1,
         .uidl = "m1 id with  blanks \n",
         .checks = {{.reports = Scan({Item("id_20with_20_20blanks_20"), "SessionScanDone"}),
                     .sent = Sent({"TOP 1 0"}),
                     .seenAfter = {"id with  blanks "},
                     .items = {HeadOf(1)}}}},
        {.what = "head lines that begin with dots are written as received; the end is not",
         .messages = 1,
         .files = {"top", "+OK\r\nFrom: a\r\n..\r\n...x\r\n\r\n.\r\n"},
         .faults = {"raw:TOP={files}/top"},
         .checks = {{.reports = Scan({Item("m1"), "SessionScanDone"}),
                     .sent = Sent({"TOP 1 0"}),
                     .seenAfter = {"m1"},
                     .items = {"From: a\r\n..\r\n...x\r\n\r\n"}}}},
        {.what = "three new messages: in listing order, each seen only once reported",
         .messages = 3,
         .checks = {{.reports = Scan({Item("m1"), Item("m2"), Item("m3"), "SessionScanDone"}),
                     .sent = Sent({"TOP 1 0", "TOP 2 0", "TOP 3 0"}),
                     .seenAfter = {"m1", "m2", "m3"},
                     .items = {HeadOf(1), HeadOf(2), HeadOf(3)},
                     .seenAtReports = {{}, {"m1"}, {"m1", "m2"}}},
                    {.reports = Scan({"SessionScanDone"}), .sent = Sent({}), .seenAfter = {"m1", "m2", "m3"}}}},
        {.what = "a unique-id listed twice: both new, then both seen",
         .messages = 2,
         .uidl = "m1 dup\nm2 dup\n",
         .checks = {{.reports = Scan({Item("dup"), Item("dup"), "SessionScanDone"}),
                     .sent = Sent({"TOP 1 0", "TOP 2 0"}),
                     .seenAfter = {"dup", "dup"},
                     .items = {HeadOf(1), HeadOf(2)}},
                    {.reports = Scan({"SessionScanDone"}), .sent = Sent({}), .seenAfter = {"dup", "dup"}}}},
        {.what = "a seen unique-id listed twice: both seen, and twice in the seen file",
         .messages = 3,
         .uidl = "m1 dup\nm2 dup\n",
         .seenBefore = Lines{"dup"},
         .checks = {{.reports = Scan({Item("m3"), "SessionScanDone"}),
                     .sent = Sent({"TOP 3 0"}),
                     .seenAfter = {"dup", "dup", "m3"},
                     .items = {HeadOf(3)}}}},
        {.what = "TOP refused for the second of three: the rest come next time",
         .messages = 3,
         .faults = {"1/err:TOP.2"},
         .checks = {{.reports = Scan({Item("m1"), "SessionScanFailed"}),
                     .sent = Sent({"TOP 1 0", "TOP 2 0"}),
                     .sentPipelined = Sent({"TOP 1 0", "TOP 2 0", "TOP 3 0"}),
                     .seenAfter = {"m1"},
                     .items = {HeadOf(1)},
                     .left = {ItemName("m2")},
                     .leftContents = {""}},
                    {.reports = Scan({Item("m2"), Item("m3"), "SessionScanDone"}),
                     .sent = Sent({"TOP 2 0", "TOP 3 0"}),
                     .seenAfter = {"m1", "m2", "m3"},
                     .items = {HeadOf(2), HeadOf(3)}}}},
        {.what = "the connection drops in the middle of a head: the file is closed and left",
         .messages = 2,
         .faults = {"1/close:TOP.2#3"},
         .checks = {{.reports =
                         Scan({Item("m1"), "SessionScanLinkLost Network error : socket closed", "SessionScanFailed"}),
                     .sent = Sent({"TOP 1 0", "TOP 2 0"}, false),
                     .seenAfter = {"m1"},
                     .items = {HeadOf(1)},
                     .left = {ItemName("m2")},
                     .leftContents = {twoHeadLines}},
                    {.reports = Scan({Item("m2"), "SessionScanDone"}),
                     .sent = Sent({"TOP 2 0"}),
                     .seenAfter = {"m1", "m2"},
                     .items = {HeadOf(2)}}}},
    };
    for (const ScanCase& c : cases) {
        // Each mode gets its own folders and server, so the second run does not find messages seen
        // by the first. Apart from sentPipelined, both must meet the same expectations.
        RunCase(c, false);
        RunCase(c, true);
    }
}

// A listing line of a mebibyte that reads as number 0 wherever its reading
// starts (zeros, or white space before a word) is ignored, and costs no more
// than its length: the check ends as the same check without that line.
// Reading it again from each of its characters took hours.
TEST_F(MailboxScan, AMebibyteListingLineOfZeros) {
    // 1 << 20 is 1,048,576 characters. A number reading that runs to the end of the zeros and is
    // restarted at each of them would take about 2^39 character steps.
    const std::string mebibyte(std::size_t{1} << 20, '0');
    // Zeros alone, white space alone, white space before zeros that end at a letter, and two
    // stretches of zeros with a tab between. Each keeps its only blank at the end, so the search
    // for a number cannot stop early.
    const std::string runs[] = {mebibyte + " id", std::string(std::size_t{1} << 20, '\t') + " id",
                                "\t" + mebibyte + "x id", mebibyte + "\t" + mebibyte + " id"};
    for (const std::string& run : runs) {
        // The empty string gives the control run: the same listing without the long line, held to
        // the same expectations.
        for (const std::string& line : {std::string(), run + "\r\n"}) {
            // The long line stands between messages 2 and 3, so m3 is reported only if the scan
            // gets past it and reads on.
            const ScanCase c{.what = line.empty() ? "without the line" : "with the line",
                             .messages = 3,
                             .files = {"listing", "+OK\r\n1 m1\r\n2 m2\r\n" + line + "3 m3\r\n.\r\n"},
                             .faults = {"raw:UIDL={files}/listing"},
                             .checks = {{.reports = Scan({Item("m1"), Item("m2"), Item("m3"), "SessionScanDone"}),
                                         .sent = Sent({"TOP 1 0", "TOP 2 0", "TOP 3 0"}),
                                         .seenAfter = {"m1", "m2", "m3"},
                                         .items = {HeadOf(1), HeadOf(2), HeadOf(3)}}}};
            RunCase(c);
        }
    }
}

// Servers send unique-ids far beyond RFC 1939's 70 characters; the item name
// stays within 259 characters and the seen file keeps the whole id.
TEST_F(MailboxScan, AThousandByteUniqueId) {
    TempDir mailbox, work;
    ASSERT_TRUE(WriteFile(mailbox.File("m1"), Message(1)));
    const std::string seen = work.File("alice.uidl");
    TestServer server({.mailbox = mailbox.Path(), .faults = {"long:UIDL=1000"}, .sessions = 2});
    ASSERT_TRUE(server.Started());
    // The fault stretches the listed id to 1000 bytes: the two of "m1" and 998 of filler.
    const std::string uid = "m1" + std::string(998, 'x');

    SessionDriver first;
    ASSERT_TRUE(first.Run({.port = server.Port(), .seenFile = seen, .directory = work.Path()}));
    // An ASSERT, since the lines below index the first item.
    ASSERT_EQ(first.items().size(), 1u);
    // The limit is checked on the whole reported path, folder included, not on the file name
    // alone.
    EXPECT_LE(first.items()[0].path.size(), 259u);
    EXPECT_EQ(first.items()[0].content, HeadOf(1));
    EXPECT_EQ(ReadFile(seen), SeenBytes({uid}));

    // The second check shows why the id must be stored whole: a shortened one would not match the
    // listing, and the message would be fetched again.
    SessionDriver second;
    ASSERT_TRUE(second.Run({.port = server.Port(), .seenFile = seen, .directory = work.Path()}));
    EXPECT_EQ(second.reports(), Scan({"SessionScanDone"}));
    EXPECT_EQ(ReadFile(seen), SeenBytes({uid}));
}

// A selection that leaves the seen list as the file holds it does not write
// the file at all; one that changes it writes it whole.
TEST_F(MailboxScan, TheSeenFileIsRewrittenOnlyWhenItChanges) {
    TempDir mailbox, work;
    for (int n = 1; n <= 3; ++n) ASSERT_TRUE(WriteFile(mailbox.File("m" + std::to_string(n)), Message(n)));
    const std::string seen = work.File("alice.uidl");
    TestServer server({.mailbox = mailbox.Path(), .sessions = 2});
    ASSERT_TRUE(server.Started());
    // A day back, so that a rewrite during the test gives a clearly later time even where the file
    // system keeps coarse times.
    const auto old = std::filesystem::file_time_type::clock::now() - std::chrono::hours(24);

    ASSERT_TRUE(WriteFile(seen, SeenBytes({"m1", "m2", "m3"})));
    // Has to follow the write above, which sets the time to now.
    std::filesystem::last_write_time(seen, old);
    // As the file system keeps it, which may be coarser.
    const auto stamped = std::filesystem::last_write_time(seen);
    SessionDriver unchanged;
    ASSERT_TRUE(unchanged.Run({.port = server.Port(), .seenFile = seen, .directory = work.Path()}));
    EXPECT_EQ(unchanged.reports(), Scan({"SessionScanDone"}));
    EXPECT_EQ(ReadFile(seen), SeenBytes({"m1", "m2", "m3"}));
    // The bytes alone would not tell an untouched file from one rewritten with the same content;
    // the time does.
    EXPECT_EQ(std::filesystem::last_write_time(seen), stamped);

    ASSERT_TRUE(WriteFile(seen, SeenBytes({"m1", "gone", "m2", "m3"})));
    // Set back again because the test's own write has just renewed it; otherwise the last
    // comparison would hold even if the session wrote nothing.
    std::filesystem::last_write_time(seen, old);
    SessionDriver pruned;
    ASSERT_TRUE(pruned.Run({.port = server.Port(), .seenFile = seen, .directory = work.Path()}));
    EXPECT_EQ(pruned.reports(), Scan({"SessionScanDone"}));
    EXPECT_EQ(ReadFile(seen), SeenBytes({"m1", "m2", "m3"}));
    EXPECT_GT(std::filesystem::last_write_time(seen), stamped);
}

// Checks the reading of one listing line by itself, without a session or server.
TEST(ListingLine, Parsing) {
    struct Case {
        const char* line;
        bool listed;
        std::int32_t number;
        const char* uid;
    };
    // The unique-id is what follows the first blank. The number is read as strtol does, from the
    // start and then one character further on while the result is 0, until the search meets that
    // blank. "x12 y" gives 0 at the x and 12 after it; "000+00-000+3 z" ends at +3. A reading
    // begun earlier may run over the blank, so " 7 lead" has number 7 and id "7 lead". A number
    // too large becomes 2147483647, a negative one is kept, and a line that yields just 0 is not
    // listed.
    const Case cases[] = {
        {"1 abc", true, 1, "abc"},
        {"7 two words", true, 7, "two words"},
        {" 7 lead", true, 7, "7 lead"},
        {"\t3 tab", true, 3, "tab"},
        {"+4 plus", true, 4, "plus"},
        {"-2 minus", true, -2, "minus"},
        {"12x y", true, 12, "y"},
        {"x12 y", true, 12, "y"},  // one character on, the reading finds 12
        {"5 ", true, 5, ""},
        {"99999999999 big", true, 2147483647, "big"},
        {"0 zero", false, 0, ""},
        {"noblank", false, 0, ""},
        {"a 5 letter", false, 0, ""},
        {"-0 z", false, 0, ""},
        {"", false, 0, ""},
        {" ", false, 0, ""},
        {" 0abc", false, 0, ""},  // zeros to the line's end: ignored, nothing read beyond it
        {" 00", false, 0, ""},
        {"00000 z", false, 0, ""},
        {"00007 z", true, 7, "z"},
        {"0\t0\t5 z", true, 5, "z"},  // the reading from the first tab finds 0, from the second 5
        {"0\t0 5 z", false, 0, ""},   // the blank stops the search before the 5
        {"\t\t\t z", false, 0, ""},
        {"\t\t 9 z", true, 9, "9 z"},  // white space then the blank, read over as strtol does
        {"000+00-000+3 z", true, 3, "z"},
        {"00x00 z", false, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        std::int32_t number = 0;
        std::string_view uid;
        // An ASSERT in the test body ends the whole test, so rows after a wrong one are not tried.
        ASSERT_EQ(ParseListingLine(c.line, number, uid), c.listed);
        // For an ignored line the number and id in the table are fillers; what the parser leaves
        // in its outputs is not checked.
        if (!c.listed) continue;
        EXPECT_EQ(number, c.number);
        EXPECT_EQ(uid, c.uid);
    }
}

#ifndef _WIN32
// The 60-second waits, in the POSIX loop's virtual time.
TEST_F(MailboxScan, TimeOutsInVirtualTime) {
    // Comes after SetUp's reset and before the first session, so that the minute-long waits need
    // not pass in real time.
    posix::UseVirtualTime(true);
    posix::SetVirtualTimeGrace(300);
    struct Case {
        const char* what;
        const char* fault;
        // The last command the server may have received: after a timeout no QUIT reaches it,
        // although SessionQuitDone is still reported.
        const char* lastSent;
    };
    // Silence is tried both before and after the status line, for UIDL and for TOP. "#1" lets one
    // line through, so a wait that covered the first line alone would be caught.
    const Case cases[] = {
        {"UIDL never answered", "stall:UIDL", "UIDL"},
        {"the UIDL status line, then nothing", "stall:UIDL#1", "UIDL"},
        {"TOP never answered", "stall:TOP", "TOP 1 0"},
        {"the TOP status line, then nothing", "stall:TOP#1", "TOP 1 0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir mailbox, work;
        ASSERT_TRUE(WriteFile(mailbox.File("m1"), Message(1)));
        TestServer server({.mailbox = mailbox.Path(), .faults = {c.fault}, .sessions = 1});
        ASSERT_TRUE(server.Started());
        SessionDriver driver;
        // Taken from the loop's clock before the session starts, so the measured span also
        // includes connecting and logging in. The upper bound of 70000 leaves room for that above
        // the 60000 of the wait itself.
        const std::uint64_t start = NowMilliseconds();
        ASSERT_TRUE(driver.Run({.port = server.Port(), .seenFile = work.File("alice.uidl"), .directory = work.Path()}));
        EXPECT_EQ(driver.reports(), Scan({"SessionScanLinkLost Network error : RX timeout", "SessionScanFailed"}));
        EXPECT_GE(driver.TimeOf("SessionScanLinkLost") - start, 60000u);
        EXPECT_LT(driver.TimeOf("SessionScanLinkLost") - start, 70000u);
        const Lines sent = server.Transcript();
        // Calling back() on an empty transcript would be undefined, so the test stops here first.
        ASSERT_FALSE(sent.empty());
        EXPECT_EQ(sent.back(), c.lastSent);
        // A TOP that got no further than its status line must not be reported as a retrieved item.
        EXPECT_TRUE(driver.items().empty());
    }
}
#endif

}  // namespace
}  // namespace pelvar::test
