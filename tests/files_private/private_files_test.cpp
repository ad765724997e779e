// The files the program makes (the mail item files, the seen file and its
// replacement, the refresh-token file and its replacement, the log), with a
// symbolic link planted in the place of each: the link is never followed,
// so the file it points to stays as it was, and the check goes on or fails
// with its reason. A file of the name that another user owns is never used.
// Every file made is for its owner alone, whatever the umask.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "oauth/oauth_token_store.h"
#include "mailcheck/check_log.h"
#include "tests/reliability_support/check_driver.h"
#include "tests/reliability_support/seen_file.h"
#include "tests/support/session_driver.h"
#include "tests/support/test_files.h"
#include "tests/support/test_server.h"

namespace pelvar::test {
namespace {

using Lines = std::vector<std::string>;

constexpr const char kVictimBytes[] = "the user's own file\n";
constexpr uid_t kOtherUser = 65534;

// The item file of message "m1" for alice at 127.0.0.1.
const char kItem1[] = "[alice_40127_2E0_2E0_2E1]m1.rfc822";

bool IsLink(const std::string& path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

unsigned ModeOf(const std::string& path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0 ? static_cast<unsigned>(st.st_mode & 07777) : 0u;
}

class PrivateFiles : public ::testing::Test {
protected:
    void SetUp() override {
        WriteMessageFile(box_.Path(), "m1", "Ann <ann@example.com>", "one");
        WriteMessageFile(box_.Path(), "m2", "Ann <ann@example.com>", "two");
        server_ = std::make_unique<TestServer>(ServerConfig{.mailbox = box_.Path(), .lifetime_seconds = 600});
        ASSERT_TRUE(server_->Started());
        ASSERT_TRUE(WriteFile(victim_, kVictimBytes));
    }
    void TearDown() override { SetCheckLogFile(""); }

    std::string Seen() const { return work_.File("seen.uidl"); }
    void Plant(const std::string& at) { ASSERT_EQ(symlink(victim_.c_str(), at.c_str()), 0) << at; }

    CheckRun Check() { return driver_.Run(TestAccount(server_->Port(), Seen()), work_.Path(), 600000); }

    TempDir box_;
    TempDir work_;
    TempDir elsewhere_;
    std::string victim_ = elsewhere_.File("victim");
    std::unique_ptr<TestServer> server_;
    CheckDriver driver_;
};

TEST_F(PrivateFiles, ALinkInThePlaceOfAFileOfACheckIsNeverFollowed) {
    struct Case {
        const char* what;
        std::string name;  // in the work folder
        bool log;
        Lines notifications;
    };
    const Lines done = {"CheckStarted", "CheckNewItem", "CheckNewItem", "CheckScanDone", "CheckFinished"};
    const Case cases[] = {
        {"the first mail item file", kItem1, false, done},
        {"the seen file's replacement", "seen.uidl.new", false, done},
        {"the log", "check.log", true, done},
        {"the seen file itself",
         "seen.uidl",
         false,
         {"CheckStarted", "CheckScanFailed seen file not the user's own", "CheckFinished"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string at = work_.File(c.name);
        Plant(at);
        if (c.log) SetCheckLogFile(at);
        const CheckRun run = Check();
        SetCheckLogFile("");
        ASSERT_TRUE(run.finished);
        EXPECT_EQ(run.notifications, c.notifications);
        EXPECT_EQ(ReadFile(victim_), kVictimBytes);
        for (const ReportedItem& item : run.items) EXPECT_TRUE(item.existed);
        if (c.name == "seen.uidl") {
            EXPECT_TRUE(IsLink(at)) << "the link was replaced: the file was written";
        } else if (!c.log) {
            EXPECT_EQ(ReadSeenFile(Seen()).ids, (Lines{"m1", "m2"}));
        }
        std::remove(at.c_str());
        std::remove(Seen().c_str());
    }
}

TEST_F(PrivateFiles, AFileOfAnotherUserIsNeverUsed) {
    if (geteuid() != 0) GTEST_SKIP() << "needs to give a file to another user";
    // Another user's seen file: not read, not written, the check fails with
    // its reason.
    const std::string foreign = SeenBytes({"m1", "m2"});
    ASSERT_TRUE(WriteFile(Seen(), foreign));
    ASSERT_EQ(chown(Seen().c_str(), kOtherUser, kOtherUser), 0);
    CheckRun run = Check();
    EXPECT_EQ(run.notifications,
              (Lines{"CheckStarted", "CheckScanFailed seen file not the user's own", "CheckFinished"}));
    EXPECT_EQ(ReadFile(Seen()), foreign);
    std::remove(Seen().c_str());

    // Another user's log: nothing written to it; the check goes on.
    const std::string log = work_.File("check.log");
    ASSERT_TRUE(WriteFile(log, kVictimBytes));
    ASSERT_EQ(chown(log.c_str(), kOtherUser, kOtherUser), 0);
    SetCheckLogFile(log);
    run = Check();
    SetCheckLogFile("");
    EXPECT_EQ(run.items.size(), 2u);
    EXPECT_EQ(ReadFile(log), kVictimBytes);

    // Another user's refresh-token file: no token.
    const std::string ini = work_.File("account.ini");
    ASSERT_TRUE(WriteFile(RefreshTokenFile(ini), "[OAuth]\nRefreshToken=rt-planted\n"));
    ASSERT_EQ(chown(RefreshTokenFile(ini).c_str(), kOtherUser, kOtherUser), 0);
    std::string token;
    EXPECT_FALSE(LoadRefreshToken(ini, token));
    EXPECT_EQ(token, "");
}

TEST_F(PrivateFiles, TheRefreshTokenFileIsReplacedWholeAndNeverThroughALink) {
    const std::string ini = work_.File("account.ini");
    const std::string file = RefreshTokenFile(ini);
    std::string token;
    // A link in the place of the token file: no token read through it; a
    // save puts a file of its own there, the link's target untouched.
    ASSERT_TRUE(WriteFile(victim_, "[OAuth]\nRefreshToken=rt-planted\n"));
    Plant(file);
    EXPECT_FALSE(LoadRefreshToken(ini, token));
    ASSERT_TRUE(SaveRefreshToken(ini, "rt-first"));
    EXPECT_FALSE(IsLink(file));
    EXPECT_EQ(ReadFile(victim_), "[OAuth]\nRefreshToken=rt-planted\n");
    ASSERT_TRUE(LoadRefreshToken(ini, token));
    EXPECT_EQ(token, "rt-first");
    // A link where the new file is made.
    Plant(file + ".new");
    ASSERT_TRUE(SaveRefreshToken(ini, "rt-second"));
    EXPECT_FALSE(test::FileExists(file + ".new"));
    EXPECT_EQ(ReadFile(victim_), "[OAuth]\nRefreshToken=rt-planted\n");
    ASSERT_TRUE(LoadRefreshToken(ini, token));
    EXPECT_EQ(token, "rt-second");
}

TEST_F(PrivateFiles, EveryFileMadeIsForItsOwnerOnly) {
    const mode_t before = umask(0);
    const std::string log = work_.File("check.log");
    SetCheckLogFile(log);
    SessionDriver session;
    SessionAccount account{
        .port = server_->Port(), .seenFile = Seen(), .directory = work_.Path(), .deleteItems = false};
    const bool ran = session.Run(account);
    CheckRun run = Check();  // the log is written by the check's controller
    SetCheckLogFile("");
    const std::string ini = work_.File("account.ini");
    const bool saved = SaveRefreshToken(ini, "rt-mode");
    umask(before);
    ASSERT_TRUE(ran);
    ASSERT_TRUE(saved);
    EXPECT_EQ(session.items().size(), 2u);
    for (const RetrievedItem& item : session.items()) EXPECT_EQ(ModeOf(item.path), 0600u) << item.path;
    EXPECT_EQ(ModeOf(Seen()), 0600u);
    EXPECT_EQ(ModeOf(log), 0600u);
    EXPECT_EQ(ModeOf(RefreshTokenFile(ini)), 0600u);
}

}  // namespace
}  // namespace pelvar::test
