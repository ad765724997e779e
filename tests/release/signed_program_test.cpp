// The signed pelvar.exe of a release (tests/release/release_test.sh makes it)
// under Wine: a signature must not keep it from starting, and it checks a
// real Dovecot and lists the new mail as the unsigned build does.
#include <windows.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "settings/settings_store.h"
#include "resources/resource.h"
#include "tests/e2e_win32/e2e_support_win32.h"
#include "tests/support/test_files.h"

namespace pelvar::e2e {
namespace {

TEST(SignedRelease, PelvarStartsAndChecksWithItsSignature) {
    ASSERT_TRUE(test::FileExists(ProgramPath())) << ProgramPath() << ": the release test made none";
    Dovecot dovecot;
    ASSERT_TRUE(dovecot.Started()) << dovecot.WhyNotStarted();
    // The mail has to be in the mailbox before the check is asked for, since the one row expected
    // at the end comes from it.
    ASSERT_TRUE(dovecot.AddMail("alice", Message("Ann Example <ann@example.com>", "Signed and delivered")));

    test::TempDir work;
    SettingsStore store;
    store.OpenSettings(kSettingsSection, DefaultSettingsFile(work.Path()).c_str(), nullptr);
    store.SetServer("127.0.0.1");
    // Dovecot's port is known only once it runs, so the settings are written after its start and
    // closed before the program gets the same folder.
    store.SetPort(dovecot.Port());
    store.SetUsername("alice");
    store.SetPassword("secret");
    store.CloseSettings();

    Program program(work.Path());
    ASSERT_TRUE(program.Started()) << "the signed pelvar.exe did not start";
    HWND about = program.WaitWindow("About");
    ASSERT_TRUE(about) << "no About box";
    // Posting returns at once, without waiting for the other process to handle the click, so the
    // wait for the box to go must follow before the next command.
    PostMessageA(GetDlgItem(about, IDOK), BM_CLICK, 0, 0);
    ASSERT_TRUE(program.WaitGone(about));

    driver::PostCommand(program.Main(), IDM_CHECKNOW);
    HWND dialog = program.WaitWindow("New Mail!", 20000);
    ASSERT_TRUE(dialog) << "no New mail dialog";
    HWND list = FindWindowExA(dialog, nullptr, "SysListView32", nullptr);
    ASSERT_TRUE(list);
    std::vector<std::vector<std::string>> rows;
    // The dialog may be found before its list is filled, so the list is read again until a row
    // appears; rows keeps the last reading for the comparison below.
    ASSERT_TRUE(driver::WaitUntil(
        [&] {
            rows = driver::ReadListView(list, 2);
            return !rows.empty();
        },
        5000, 200));
    // Comparing the whole table also fails on a second row, such as the same message listed twice.
    EXPECT_EQ(rows, (std::vector<std::vector<std::string>>{{"Ann Example <ann@example.com>", "Signed and delivered"}}));
    // The logout may come after the row is shown, hence the polling; exactly one means a single
    // completed session for alice.
    EXPECT_TRUE(driver::WaitUntil([&] { return dovecot.Logouts("alice").size() == 1; }, 10000, 100));
}

}  // namespace
}  // namespace pelvar::e2e
