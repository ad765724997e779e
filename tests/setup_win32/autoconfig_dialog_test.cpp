// "A&utoconfig" on the real Setup page: Outlook Express's account prepared in
// the prefix's registry, the confirmation dialog and its OK, the failure
// message box.
#include <gtest/gtest.h>

#include <string>

#include "resources/setup_ids.h"
#include "settings/settings_store.h"
#include "tests/app_win32/ui_test_win32.h"
#include "tests/settings/machine_defaults.h"
#include "tests/setup/test_registry.h"
#include "tests/setup_win32/setup_sheet_session.h"
#include "tests/support/test_files.h"

namespace pelvar::test {

namespace {

constexpr char kAccountManager[] = "Software\\Microsoft\\Internet Account Manager";

class AutoconfigDialog : public ::testing::Test {
protected:
    void SetUp() override {
        store.OpenSettings(kSettingsSection, dir.File("user.ini").c_str(), machine.KeyPath());
        registry.SetText(RegistryRoot::LocalMachine, "SOFTWARE\\Clients\\Mail\\Outlook Express\\shell\\open\\command",
                         "", "C:\\OE\\msimn.exe");
        registry.SetText(RegistryRoot::CurrentUser, kAccountManager, "Default Mail Account", "Account1");
        const std::string account = std::string(kAccountManager) + "\\Accounts\\Account1";
        registry.SetText(RegistryRoot::CurrentUser, account, "POP3 Server", "mailhost");
        registry.SetText(RegistryRoot::CurrentUser, account, "POP3 User Name", "jsmith");
        store.SetServer("old.invalid");
        store.SetPort(1110);
        store.SetUsername("old");
        store.SetPassword("old-password");
        store.SetClientName("Outlook Express");
        session = std::make_unique<SetupSheetSession>(store);
        ASSERT_TRUE(session->IsOpen());
        page = session->Page();
    }
    void TearDown() override {
        session.reset();
        store.CloseSettings();
    }

    // Clicks "A&utoconfig" and gives the window that opens.
    HWND Autoconfig(const char* title) {
        PostCommand(page, IDC_AUTOCONFIG);
        return session->Thread().WaitForWindow("#32770", title, session->Sheet());
    }
    void End(HWND window, int button) {
        PostCommand(window, button);
        EXPECT_TRUE(WaitUntil([&] { return !IsWindow(window); }));
        SendMessageA(page, WM_NULL, 0, 0);
    }
    void TypePassword(HWND dialog, const char* text) { SetDlgItemTextA(dialog, IDC_PASSWORD, text); }
    bool OkEnabled(HWND dialog) { return IsWindowEnabled(GetDlgItem(dialog, IDOK)) != FALSE; }
    void ExpectPageUnchanged() {
        EXPECT_EQ(ControlText(page, IDC_SERVER), "old.invalid:1110");
        EXPECT_EQ(ControlText(page, IDC_USERNAME), "old");
        EXPECT_EQ(ControlText(page, IDC_PASSWORD), "old-password");
    }

    TempDir dir;
    TestMachineDefaults machine{dir.Path(), "autoconfig-dialog"};
    TestRegistry registry;
    SettingsStore store;
    std::unique_ptr<SetupSheetSession> session;
    HWND page = nullptr;
};

TEST_F(AutoconfigDialog, ConfirmedAccountFillsThePageAndOkOfTheSheetStoresIt) {
    HWND dialog = Autoconfig("Autoconfiguration");
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(ControlText(dialog, IDC_CLIENT), "Outlook Express");
    EXPECT_EQ(ControlText(dialog, IDC_SERVER), "mailhost");
    EXPECT_EQ(ControlText(dialog, IDC_USERNAME), "jsmith");
    EXPECT_EQ(ControlText(dialog, IDC_PASSWORD), "");
    EXPECT_EQ(session->Thread().Focus(), GetDlgItem(dialog, IDC_PASSWORD));

    EXPECT_FALSE(OkEnabled(dialog));
    TypePassword(dialog, "p");
    EXPECT_TRUE(OkEnabled(dialog));
    TypePassword(dialog, "");
    EXPECT_FALSE(OkEnabled(dialog));
    TypePassword(dialog, "s3cret");
    EXPECT_TRUE(OkEnabled(dialog));
    SaveScreenshot(dialog, "autoconfiguration");
    End(dialog, IDOK);

    EXPECT_EQ(ControlText(page, IDC_SERVER), "mailhost");
    EXPECT_EQ(ControlText(page, IDC_USERNAME), "jsmith");
    EXPECT_EQ(ControlText(page, IDC_PASSWORD), "s3cret");
    ASSERT_TRUE(session->PressOk());
    EXPECT_EQ(store.GetServer(), "mailhost");
    EXPECT_EQ(store.GetPort(), 110);
    EXPECT_EQ(store.GetUsername(), "jsmith");
    EXPECT_EQ(store.GetPassword(), "s3cret");
}

TEST_F(AutoconfigDialog, CancelOrOkWithoutPasswordLeavesThePage) {
    HWND dialog = Autoconfig("Autoconfiguration");
    ASSERT_NE(dialog, nullptr);
    TypePassword(dialog, "typed");
    End(dialog, IDCANCEL);
    ExpectPageUnchanged();

    dialog = Autoconfig("Autoconfiguration");
    ASSERT_NE(dialog, nullptr);
    End(dialog, IDOK);  // as Enter would, with the box empty
    ExpectPageUnchanged();
}

TEST_F(AutoconfigDialog, DialogAsItsTemplateGivesIt) {
    HWND dialog = Autoconfig("Autoconfiguration");
    ASSERT_NE(dialog, nullptr);
    ExpectClientSize(dialog, 214, 111);
    const DWORD readOnlyBox = ES_AUTOHSCROLL | ES_READONLY;
    ExpectTemplate(
        dialog,
        {
            {-1, "Static",
             "Autoconfiguration was successful.  Check the details below and enter the correct password for this mail "
             "account.",
             7, 7, 200, 22},
            {-1, "Static", "Client", 45, 32, 30, 8},
            {IDC_CLIENT, "Edit", "Outlook Express", 89, 31, 118, 12, readOnlyBox, WS_BORDER},
            {-1, "Static", "Server", 45, 45, 35, 8},
            {IDC_SERVER, "Edit", "mailhost", 89, 43, 118, 12, readOnlyBox, WS_BORDER},
            {-1, "Static", "Username", 45, 56, 40, 8},
            {IDC_USERNAME, "Edit", "jsmith", 89, 55, 118, 12, readOnlyBox, WS_BORDER},
            {-1, "Static", "&Password", 45, 69, 39, 8},
            {IDC_PASSWORD, "Edit", "", 89, 67, 86, 12, ES_PASSWORD | ES_AUTOHSCROLL, ES_READONLY},
            {IDOK, "Button", "&OK", 47, 90, 50, 14, BS_DEFPUSHBUTTON},
            {IDCANCEL, "Button", "&Cancel", 116, 90, 50, 14},
        });
    EXPECT_EQ(SendDlgItemMessageA(dialog, IDC_PASSWORD, EM_GETLIMITTEXT, 0, 0), 59);
    End(dialog, IDCANCEL);
}

// Any static text of a window, the message box's included.
BOOL CALLBACK CollectText(HWND child, LPARAM data) {
    char name[32] = {};
    GetClassNameA(child, name, sizeof name);
    if (_stricmp(name, "Static") == 0) *reinterpret_cast<std::string*>(data) += WindowText(child);
    return TRUE;
}

TEST_F(AutoconfigDialog, ClientWithoutReaderTellsTheUserAndLeavesThePage) {
    SendDlgItemMessageA(page, IDC_CLIENT, CB_SELECTSTRING, static_cast<WPARAM>(-1),
                        reinterpret_cast<LPARAM>("(alternative client)"));
    HWND box = Autoconfig("Pelvar LL");
    ASSERT_NE(box, nullptr);
    std::string text;
    EnumChildWindows(box, CollectText, reinterpret_cast<LPARAM>(&text));
    EXPECT_EQ(text, "Sorry, but Pelvar LL was unable to auto-configure from '(alternative client)'");
    EXPECT_EQ(GetWindow(box, GW_OWNER), session->Sheet());
    End(box, IDOK);
    ExpectPageUnchanged();
}

}  // namespace

}  // namespace pelvar::test
