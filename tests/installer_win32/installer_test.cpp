// The installer under Wine, silently (/S, /D=): what it puts where, the
// Start-menu shortcut and its working folder, and an uninstaller that takes
// away exactly what was installed.
#include <windows.h>
#include <objbase.h>
#include <shlobj.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pelvar_version.h"
#include "tests/installer_win32/installer_support.h"
#include "tests/support/test_files.h"
#include "tools/pelvar-driver/driver_win32.h"

namespace pelvar {
namespace {

using test::IsFolder;
using test::ReadShortcut;
using test::RunCommand;
using test::ShellFolder;
using test::Shortcut;

constexpr char kUninstallKey[] = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\PelvarLL";

bool UninstallKeyExists() {
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, kUninstallKey, 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
    RegCloseKey(key);
    return true;
}

std::string UninstallValue(const char* name) {
    char value[MAX_PATH * 2] = "";
    DWORD size = sizeof value;
    if (RegGetValueA(HKEY_CURRENT_USER, kUninstallKey, name, RRF_RT_REG_SZ, nullptr, value, &size) != ERROR_SUCCESS)
        return {};
    return value;
}

class InstallerTest : public ::testing::Test {
protected:
    void SetUp() override {
        CoInitialize(nullptr);
        installer_ = driver::DosPath(PELVAR_INSTALLER_UNIX);
        ASSERT_FALSE(installer_.empty()) << "not under Wine?";
        ASSERT_TRUE(test::FileExists(installer_)) << installer_;
        // A folder of the user's choice, with a blank in its name.
        target_ = base_.File("Pelvar LL test");
        menu_ = ShellFolder(CSIDL_PROGRAMS) + "\\Pelvar LL";
        link_ = menu_ + "\\Pelvar LL.lnk";
        signInLink_ = ShellFolder(CSIDL_STARTUP) + "\\Pelvar LL.lnk";
        data_ = ShellFolder(CSIDL_APPDATA) + "\\Pelvar LL";
        dataExisted_ = IsFolder(data_);
        ASSERT_FALSE(UninstallKeyExists()) << "Pelvar LL is installed in this prefix already";
    }
    void TearDown() override {
        if (UninstallKeyExists()) Uninstall();
        CoUninitialize();
    }

    // /D= comes last and takes the rest of the line.
    int Install(const std::string& options = "") {
        return RunCommand("\"" + installer_ + "\" /S " + options + " /D=" + target_);
    }

    // The uninstaller hands over to a copy of itself and returns at once; the
    // copy deletes the key last.
    bool Uninstall() {
        if (RunCommand("\"" + target_ + "\\uninstall.exe\" /S") != 0) return false;
        return driver::WaitUntil([] { return !UninstallKeyExists(); }, 30000, 100) &&
               driver::WaitUntil([this] { return !test::FileExists(target_ + "\\uninstall.exe"); }, 10000, 100);
    }

    test::TempDir base_;
    std::string installer_, target_, menu_, link_, signInLink_, data_;
    bool dataExisted_ = false;
};

// One test: installations share the Start menu and the uninstall key, so two
// at a time would meet.
TEST_F(InstallerTest, InstallsTheProgramAndItsShortcutAndTakesAwayOnlyThat) {
    ASSERT_EQ(Install(), 0);
    const std::vector<std::string> installed = {"pelvar.exe", "newmail.wav", "alarm.wav", "uninstall.exe"};
    for (const auto& name : installed) EXPECT_TRUE(test::FileExists(target_ + "\\" + name)) << name;
    EXPECT_EQ(test::ReadFile(target_ + "\\pelvar.exe"), test::ReadFile(driver::DosPath(PELVAR_EXE_UNIX)))
        << "the installed program is not the one built";

    const Shortcut shortcut = ReadShortcut(link_);
    ASSERT_TRUE(shortcut.loaded) << link_;
    EXPECT_EQ(shortcut.target, target_ + "\\pelvar.exe");
    EXPECT_EQ(shortcut.workingFolder, data_) << "settings and seen files go to the user's own folder";
    EXPECT_TRUE(IsFolder(data_));
    EXPECT_EQ(UninstallValue("InstallLocation"), target_);
    EXPECT_EQ(UninstallValue("DisplayVersion"), PELVAR_VERSION);
    EXPECT_FALSE(test::FileExists(signInLink_)) << "starting at sign-in is the user's choice, off by default";

    // What the user made meanwhile: settings and a seen file where the program
    // runs, and a note of their own beside the program.
    const std::string settings = data_ + "\\PelvarLL_tester.ini";
    const std::string seen = data_ + "\\tester.uidl";
    const std::string note = target_ + "\\my notes.txt";
    ASSERT_TRUE(test::WriteFile(settings, "[Pelvar Lite LAN]\r\nServer=pop.example.com\r\n"));
    ASSERT_TRUE(test::WriteFile(seen, std::string("\x01\x00\x00\x00", 4)));
    ASSERT_TRUE(test::WriteFile(note, "mine\r\n"));

    ASSERT_TRUE(Uninstall());
    for (const auto& name : installed) EXPECT_FALSE(test::FileExists(target_ + "\\" + name)) << name;
    EXPECT_FALSE(test::FileExists(link_));
    EXPECT_FALSE(IsFolder(menu_));
    EXPECT_TRUE(test::FileExists(note)) << "a file it did not install was removed";
    EXPECT_TRUE(test::FileExists(settings)) << "the user's settings were removed";
    EXPECT_TRUE(test::FileExists(seen)) << "the user's seen messages were removed";

    DeleteFileA(settings.c_str());
    DeleteFileA(seen.c_str());
    DeleteFileA(note.c_str());
    if (!dataExisted_) RemoveDirectoryA(data_.c_str());

    // Installed again, starting at sign-in as the shortcut starts it, and
    // uninstalled untouched: no shortcut and no folder is left.
    ASSERT_EQ(Install("/SIGNIN"), 0);
    ASSERT_TRUE(IsFolder(target_));
    const Shortcut signIn = ReadShortcut(signInLink_);
    ASSERT_TRUE(signIn.loaded) << signInLink_;
    EXPECT_EQ(signIn.target, target_ + "\\pelvar.exe");
    EXPECT_EQ(signIn.workingFolder, data_);
    ASSERT_TRUE(Uninstall());
    EXPECT_FALSE(test::FileExists(signInLink_));
    EXPECT_FALSE(IsFolder(target_));
    EXPECT_FALSE(IsFolder(menu_));
    if (!dataExisted_) {
        EXPECT_FALSE(IsFolder(data_)) << "the empty settings folder stays";
    }
}

}  // namespace
}  // namespace pelvar
