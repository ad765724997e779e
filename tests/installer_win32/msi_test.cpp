// The Windows Installer package under Wine, silently (msiexec /qn): an older
// build installed, the real one over it, a downgrade refused, then removed;
// files, shortcuts, registry and what Windows Installer has registered are
// looked at after each step. The package's tables themselves are checked by
// msi_tables_test.py, since Wine puts an all-users shortcut into the current
// user's Start menu and leaves out a working folder that is not a directory
// of the package.
#include <windows.h>
#include <msi.h>
#include <objbase.h>
#include <shlobj.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/installer_win32/installer_support.h"
#include "tests/support/test_files.h"
#include "tools/pelvar-driver/driver_win32.h"

namespace pelvar {
namespace {

using test::IsFolder;
using test::ReadShortcut;
using test::RegistryKeyExists;
using test::RegistryText;
using test::RegistryValueExists;
using test::RunCommand;
using test::ShellFolder;

constexpr char kUpgradeCode[] = "{6F3B2A8E-1C4D-4E7A-9B05-3D8C2F61A7E4}";
constexpr char kProductKey[] = "Software\\Corvane Systems\\Pelvar LL";
// Beside the administrator's defaults key (1.2), whose place it takes: the
// real one is read by the program's own tests.
constexpr char kDefaultsKey[] = "Software\\Corvane Systems\\Pelvar LL\\test-msi";
constexpr char kActiveSetupKey[] =
    "Software\\Microsoft\\Active Setup\\Installed Components\\{5E2B7C41-9A0D-4F63-B8E1-C4D2A6F03B97}";

struct Installed {
    std::string productCode, version;
};

// Every product of the upgrade family that Windows Installer knows.
std::vector<Installed> InstalledBuilds() {
    std::vector<Installed> out;
    char code[39] = "";
    for (DWORD i = 0; MsiEnumRelatedProductsA(kUpgradeCode, 0, i, code) == ERROR_SUCCESS; ++i) {
        char version[64] = "";
        DWORD size = sizeof version;
        MsiGetProductInfoA(code, INSTALLPROPERTY_VERSIONSTRING, version, &size);
        out.push_back({code, version});
    }
    return out;
}

// Wine puts an all-users shortcut where the current user's would go.
std::string FindLink(int commonCsidl, int userCsidl, const std::string& relative) {
    for (int csidl : {commonCsidl, userCsidl}) {
        const std::string path = ShellFolder(csidl) + "\\" + relative;
        if (test::FileExists(path)) return path;
    }
    return {};
}

class MsiPackageTest : public ::testing::Test {
protected:
    void SetUp() override {
        CoInitialize(nullptr);
        package_ = driver::DosPath(PELVAR_MSI_UNIX);
        older_ = driver::DosPath(PELVAR_OLDER_MSI_UNIX);
        ASSERT_FALSE(package_.empty()) << "not under Wine?";
        ASSERT_TRUE(test::FileExists(package_)) << package_;
        ASSERT_TRUE(test::FileExists(older_)) << older_;
        ASSERT_TRUE(InstalledBuilds().empty()) << "Pelvar LL is installed in this prefix already";
        folder_ = ShellFolder(CSIDL_PROGRAM_FILES) + "\\Pelvar LL";
        data_ = ShellFolder(CSIDL_APPDATA) + "\\Pelvar LL";
        dataExisted_ = IsFolder(data_);
    }
    void TearDown() override {
        for (const auto& build : InstalledBuilds()) RunCommand("msiexec /x " + build.productCode + " /qn");
        CoUninitialize();
    }

    static int Msiexec(const std::string& args) { return RunCommand("msiexec " + args); }

    // What a build puts on the machine, whichever it is.
    void ExpectInstalled(const std::string& version, bool signIn) {
        const auto builds = InstalledBuilds();
        ASSERT_EQ(builds.size(), 1u) << "one build at a time";
        EXPECT_EQ(builds[0].version, version);

        for (const char* name : {"pelvar.exe", "newmail.wav", "alarm.wav"})
            EXPECT_TRUE(test::FileExists(folder_ + "\\" + name)) << name;
        EXPECT_EQ(RegistryText(HKEY_LOCAL_MACHINE, kProductKey, "InstallLocation"), folder_ + "\\");

        const std::string menuLink = FindLink(CSIDL_COMMON_PROGRAMS, CSIDL_PROGRAMS, "Pelvar LL\\Pelvar LL.lnk");
        ASSERT_FALSE(menuLink.empty()) << "no Start-menu shortcut";
        const auto shortcut = ReadShortcut(menuLink);
        ASSERT_TRUE(shortcut.loaded) << menuLink;
        EXPECT_EQ(shortcut.target, folder_ + "\\pelvar.exe");

        const std::string signInLink = FindLink(CSIDL_COMMON_STARTUP, CSIDL_STARTUP, "Pelvar LL.lnk");
        EXPECT_EQ(!signInLink.empty(), signIn) << "the sign-in shortcut";
        if (!signInLink.empty()) {
            EXPECT_EQ(ReadShortcut(signInLink).target, folder_ + "\\pelvar.exe");
        }

        EXPECT_EQ(RegistryValueExists(HKEY_LOCAL_MACHINE, kProductKey, "StartAtSignIn"), signIn);
        EXPECT_FALSE(RegistryText(HKEY_LOCAL_MACHINE, kActiveSetupKey, "StubPath").empty());
    }

    // Active Setup runs the entry once for each user at sign-in; Wine has no
    // Active Setup, so the test runs it as the sign-in would.
    void SignIn() {
        const std::string stub = RegistryText(HKEY_LOCAL_MACHINE, kActiveSetupKey, "StubPath");
        ASSERT_FALSE(stub.empty());
        ASSERT_EQ(RunCommand(stub), 0) << stub;
        ASSERT_TRUE(IsFolder(data_)) << "the sign-in did not make " << data_;
        ASSERT_EQ(RunCommand(stub), 0) << "a second sign-in fails: " << stub;
    }

    std::string package_, older_, folder_, data_;
    bool dataExisted_ = false;
};

// One test: each step stands on the one before.
TEST_F(MsiPackageTest, InstallsUpgradesInPlaceRefusesADowngradeAndUninstallsKeepingUsersData) {
    // A key of the administrator's under the product's key is theirs, not
    // the package's.
    HKEY defaults = nullptr;
    ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, kDefaultsKey, 0, nullptr, 0, KEY_WRITE | KEY_WOW64_32KEY, nullptr,
                              &defaults, nullptr),
              ERROR_SUCCESS);
    const char server[] = "pop.corvane.test";
    RegSetValueExA(defaults, "Server", 0, REG_SZ, reinterpret_cast<const BYTE*>(server), sizeof server);
    RegCloseKey(defaults);

    // An older build, with the sign-in feature.
    ASSERT_EQ(Msiexec("/i \"" + older_ + "\" /qn ADDLOCAL=ALL"), 0);
    ExpectInstalled("1.1.0", true);
    EXPECT_TRUE(test::FileExists(folder_ + "\\older-build.txt"));

    // A user signs in and uses it: settings and seen messages in their folder.
    SignIn();
    const std::string settings = data_ + "\\PelvarLL_tester.ini";
    const std::string seen = data_ + "\\tester.uidl";
    const std::string settingsText = "[Pelvar Lite LAN]\r\nUsername=tester\r\n";
    const std::string seenBytes = test::SeenBytes({"uid-1", "uid-2"});
    ASSERT_TRUE(test::WriteFile(settings, settingsText));
    ASSERT_TRUE(test::WriteFile(seen, seenBytes));

    // The real build over it: the older one is gone, the user's data stays.
    // Windows carries the feature choice over (the upgrade row migrates
    // features); Wine does not, so it is asked for again.
    ASSERT_EQ(Msiexec("/i \"" + package_ + "\" /qn ADDLOCAL=ALL"), 0);
    ExpectInstalled(PELVAR_MSI_VERSION, true);
    EXPECT_FALSE(test::FileExists(folder_ + "\\older-build.txt")) << "the older build was not removed";
    EXPECT_EQ(test::ReadFile(folder_ + "\\pelvar.exe"), test::ReadFile(driver::DosPath(PELVAR_EXE_UNIX)));
    EXPECT_EQ(test::ReadFile(settings), settingsText);
    EXPECT_EQ(test::ReadFile(seen), seenBytes);

    // An older build never goes over a newer one.
    EXPECT_NE(Msiexec("/i \"" + older_ + "\" /qn"), 0);
    ExpectInstalled(PELVAR_MSI_VERSION, true);

    // Removed: nothing of the package is left, the user's data and the
    // administrator's defaults are.
    ASSERT_EQ(Msiexec("/x \"" + package_ + "\" /qn"), 0);
    EXPECT_TRUE(InstalledBuilds().empty());
    EXPECT_FALSE(IsFolder(folder_)) << folder_;
    EXPECT_TRUE(FindLink(CSIDL_COMMON_PROGRAMS, CSIDL_PROGRAMS, "Pelvar LL\\Pelvar LL.lnk").empty());
    EXPECT_FALSE(IsFolder(ShellFolder(CSIDL_PROGRAMS) + "\\Pelvar LL"));
    EXPECT_TRUE(FindLink(CSIDL_COMMON_STARTUP, CSIDL_STARTUP, "Pelvar LL.lnk").empty());
    EXPECT_FALSE(RegistryKeyExists(HKEY_LOCAL_MACHINE, kActiveSetupKey));
    EXPECT_TRUE(RegistryText(HKEY_LOCAL_MACHINE, kProductKey, "InstallLocation").empty());
    EXPECT_EQ(RegistryText(HKEY_LOCAL_MACHINE, kDefaultsKey, "Server"), server);
    EXPECT_EQ(test::ReadFile(settings), settingsText);
    EXPECT_EQ(test::ReadFile(seen), seenBytes);

    // Installed plainly, the sign-in feature stays off; removed by product code.
    ASSERT_EQ(Msiexec("/i \"" + package_ + "\" /qn"), 0);
    ExpectInstalled(PELVAR_MSI_VERSION, false);
    const auto builds = InstalledBuilds();
    ASSERT_EQ(builds.size(), 1u);
    ASSERT_EQ(Msiexec("/x " + builds[0].productCode + " /qn"), 0);
    EXPECT_TRUE(InstalledBuilds().empty());
    EXPECT_FALSE(IsFolder(folder_));

    DeleteFileA(settings.c_str());
    DeleteFileA(seen.c_str());
    if (!dataExisted_) RemoveDirectoryA(data_.c_str());
    RegDeleteKeyExA(HKEY_LOCAL_MACHINE, kDefaultsKey, KEY_WOW64_32KEY, 0);
}

}  // namespace
}  // namespace pelvar
