// The Setup sheet as Windows shows it: caption, tabs, buttons, the controls of
// the Setup and Connection pages, and screenshots with the administrator's
// locks off and on.
#include <windows.h>
#include <commctrl.h>
#include <prsht.h>

#include <gtest/gtest.h>

#include "oauth/oauth_token_store.h"
#include "resources/setup_ids.h"
#include "settings/settings_store.h"
#include "setup/connection_page.h"
#include "tests/app_win32/ui_test_win32.h"
#include "tests/settings/machine_defaults.h"
#include "tests/setup/test_registry.h"
#include "tests/setup_win32/setup_sheet_session.h"
#include "tests/support/test_files.h"

namespace pelvar::test {

namespace {

// A button's kind is a number in the low four bits of its style, not a set of flags, so a kind is
// pinned down by also naming the bits that must be clear. Push buttons use kAnyButtonKind &
// ~BS_DEFPUSHBUTTON, which is 0xE: kinds 0 and 1 both pass, because a dialog turns a push button
// into the default one and back as the focus moves.
constexpr DWORD kAnyButtonKind = 0xF;

// Gives the tests a store whose settings file lives in a temporary folder, with machine defaults,
// policies and a registry of the test's own. A test changes the store, the locks or the policies
// first and then opens a SetupSheetSession, which shows what it finds at that moment.
class SetupSheetTest : public ::testing::Test {
protected:
    void SetUp() override {
        store.OpenSettings(kSettingsSection, dir.File("user.ini").c_str(), machine.KeyPath(), policies.KeyPath());
        // Two mail clients are registered; the first carries the name stored as the client below,
        // which the template test expects to see selected in the combo box.
        registry.SetText(RegistryRoot::LocalMachine, "SOFTWARE\\Clients\\Mail\\Outlook Express\\shell\\open\\command",
                         "", "\"C:\\Program Files\\Outlook Express\\msimn.exe\" /mail");
        registry.SetText(RegistryRoot::LocalMachine, "SOFTWARE\\Clients\\Mail\\Eudora Pro\\shell\\open\\command", "",
                         "C:\\Eudora\\eudora.exe");
        store.SetServer("mailhost");
        // Server and port are stored apart but share one box on the page: mailhost and 1110 are
        // expected there as "mailhost:1110".
        store.SetPort(1110);
        store.SetUsername("jsmith");
        store.SetPassword("secret");
        store.SetClientName("Outlook Express");
        // Milliseconds: 600000 / 60000 gives the 10 of "Check for new mail every 10 mins".
        store.SetCheckFreq(600000);
    }
    // Runs before the members are destroyed, so the store is closed while the temporary folder
    // still exists.
    void TearDown() override { store.CloseSettings(); }

    // Stays ahead of machine and policies: members are initialized in the order of declaration,
    // and both take dir.Path().
    TempDir dir;
    TestMachineDefaults machine{dir.Path(), "setup-sheet"};
    TestPolicies policies{dir.Path(), "setup-sheet"};
    TestRegistry registry;
    SettingsStore store;
};

// The font still belongs to the window, so it is not deleted here. A window that uses the system
// font answers WM_GETFONT with null; GetObjectA then fills nothing in and the zeroed LOGFONT
// yields an empty name.
std::string FontName(HWND window) {
    LOGFONTA font{};
    GetObjectA(reinterpret_cast<HFONT>(SendMessageA(window, WM_GETFONT, 0, 0)), sizeof font, &font);
    return font.lfFaceName;
}

TEST_F(SetupSheetTest, SetupAndConnectionPagesUnderPelvarLLWithOkAndCancelOnly) {
    SetupSheetSession session(store);
    ASSERT_TRUE(session.IsOpen());
    EXPECT_EQ(WindowText(session.Sheet()), "Pelvar LL");

    // The sheet runs on another thread of this process, so a sent message blocks until that thread
    // has answered, and the buffers passed by pointer below are valid for both.
    HWND tab = reinterpret_cast<HWND>(SendMessageA(session.Sheet(), PSM_GETTABCONTROL, 0, 0));
    ASSERT_NE(tab, nullptr);
    EXPECT_EQ(SendMessageA(tab, TCM_GETITEMCOUNT, 0, 0), 2);
    const char* titles[] = {"Setup", "Connection"};
    for (int i = 0; i < 2; ++i) {
        char title[64] = {};
        TCITEMA item{};
        item.mask = TCIF_TEXT;
        item.pszText = title;
        item.cchTextMax = sizeof title;
        SendMessageA(tab, TCM_GETITEMA, i, reinterpret_cast<LPARAM>(&item));
        EXPECT_STREQ(title, titles[i]);
    }
    EXPECT_EQ(SendMessageA(tab, TCM_GETCURSEL, 0, 0), 0) << "the sheet opens on the Setup page";

    for (int id : {IDOK, IDCANCEL}) EXPECT_TRUE(IsWindowVisible(GetDlgItem(session.Sheet(), id))) << id;
    // Either outcome passes, a button that was not created or one that exists but is hidden;
    // testing visibility alone would not tell a missing window from a hidden one.
    for (int id : {0x3021 /* Apply */, IDHELP}) {
        HWND button = GetDlgItem(session.Sheet(), id);
        EXPECT_TRUE(button == nullptr || !IsWindowVisible(button)) << id;
    }
}

TEST_F(SetupSheetTest, PageHoldsEveryControlOfItsTemplate) {
    SetupSheetSession session(store);
    ASSERT_TRUE(session.IsOpen());
    HWND page = session.Page();
    EXPECT_EQ(FontName(page), "MS Sans Serif");
    // The texts of the boxes come from SetUp, so a change there needs one here. The last two
    // columns are style bits that must be set and bits that must be clear. A kind whose value is
    // 0, such as a left-aligned static, can be checked only through the clear bits, hence
    // SS_TYPEMASK in the last column of the labels.
    ExpectTemplate(
        page, {
                  {-1, "Button", "", 7, 0, 196, 27, BS_GROUPBOX},
                  {-1, "Static", "&E-mail client:", 20, 12, 46, 8, 0, SS_TYPEMASK},
                  {IDC_CLIENT, "ComboBox", "Outlook Express", 68, 10, 111, 73, CBS_DROPDOWNLIST | CBS_SORT},
                  {IDC_ALTCLIENT_EDIT, "Button", "&...", 183, 10, 11, 13, 0, kAnyButtonKind & ~BS_DEFPUSHBUTTON},
                  {-1, "Button", "Account details", 7, 32, 196, 64, BS_GROUPBOX},
                  {-1, "Static", "&Server:", 20, 46, 38, 8, 0, SS_TYPEMASK},
                  {IDC_SERVER, "Edit", "mailhost:1110", 68, 44, 92, 12, ES_AUTOHSCROLL, ES_PASSWORD | ES_READONLY},
                  {-1, "Static", "&Username:", 20, 62, 40, 8, 0, SS_TYPEMASK},
                  {IDC_USERNAME, "Edit", "jsmith", 68, 60, 68, 12, ES_AUTOHSCROLL, ES_PASSWORD | ES_READONLY},
                  {-1, "Static", "&Password:", 20, 78, 38, 8, 0, SS_TYPEMASK},
                  {IDC_PASSWORD, "Edit", "secret", 68, 76, 68, 12, ES_PASSWORD | ES_AUTOHSCROLL, ES_READONLY},
                  {IDC_APOP, "Button", "AP&OP", 155, 62, 35, 10, BS_AUTOCHECKBOX | WS_TABSTOP, 0xC},
                  {IDC_AUTOCONFIG, "Button", "A&utoconfig", 146, 75, 50, 14, 0, kAnyButtonKind & ~BS_DEFPUSHBUTTON},
                  {-1, "Button", "&Checking", 7, 100, 97, 47, BS_GROUPBOX},
                  {IDC_CHECK_INTERVAL, "msctls_trackbar32", "", 18, 110, 76, 12, TBS_BOTH | TBS_NOTICKS, TBS_VERT},
                  {IDC_INTERVAL_TEXT, "Edit", "Check for new mail every 10 mins", 20, 123, 71, 18,
                   ES_CENTER | ES_MULTILINE | ES_READONLY, WS_BORDER},
                  {-1, "Button", "New mail notifications", 112, 100, 91, 47, BS_GROUPBOX},
                  {IDC_ALERT_DIALOG, "Button", "Alert &dialog", 130, 112, 57, 10, BS_AUTOCHECKBOX | WS_TABSTOP, 0xC},
                  {IDC_ALARM, "Button", "Alar&m", 130, 122, 38, 10, BS_AUTOCHECKBOX | WS_TABSTOP, 0xC},
                  {IDC_ANNOUNCEMENT, "Button", "A&nnouncement", 130, 132, 67, 10, BS_AUTOCHECKBOX | WS_TABSTOP, 0xC},
              });
    // One step of the track bar is one minute, so its position can be compared with the interval
    // directly.
    EXPECT_EQ(SendDlgItemMessageA(page, IDC_CHECK_INTERVAL, TBM_GETRANGEMIN, 0, 0), 1);
    EXPECT_EQ(SendDlgItemMessageA(page, IDC_CHECK_INTERVAL, TBM_GETRANGEMAX, 0, 0), 30);
    // SetupSheetSession::PressOk borrows the page size as its mark and writes 1 back when the
    // sheet stays open. If the page ever sets another size, that line must change along with this
    // one.
    EXPECT_EQ(SendDlgItemMessageA(page, IDC_CHECK_INTERVAL, TBM_GETPAGESIZE, 0, 0), 1);
    // Boxes hold no more than a 260-byte read gives back.
    EXPECT_EQ(SendDlgItemMessageA(page, IDC_SERVER, EM_GETLIMITTEXT, 0, 0), 259);
}

// A user name or password longer than a login sends can't be typed or pasted:
// it would be refused at every check.
TEST_F(SetupSheetTest, UserNameAndPasswordBoxesTakeNoMoreThanALoginSends) {
    SetupSheetSession session(store);
    ASSERT_TRUE(session.IsOpen());
    HWND page = session.Page();
    // Longer than the limit of 199, so that the cut shows: 250 characters go in and 199 stay.
    const std::string pasted(250, 'x');
    for (int id : {IDC_USERNAME, IDC_PASSWORD}) {
        EXPECT_EQ(SendDlgItemMessageA(page, id, EM_GETLIMITTEXT, 0, 0), 199) << id;
        // Selects the whole text, so that the paste replaces what SetUp stored instead of adding
        // to it.
        SendDlgItemMessageA(page, id, EM_SETSEL, 0, -1);
        // EM_REPLACESEL is held to the limit as a user's paste is. WM_SETTEXT ignores the limit,
        // so setting the text that way would prove nothing.
        SendDlgItemMessageA(page, id, EM_REPLACESEL, TRUE, reinterpret_cast<LPARAM>(pasted.c_str()));
        EXPECT_EQ(GetWindowTextLengthA(GetDlgItem(page, id)), 199) << id;
    }
}

// Labels, group boxes and the interval text are never disabled.
BOOL CALLBACK ExpectLabelEnabled(HWND child, LPARAM) {
    const int id = GetDlgCtrlID(child);
    // The template's id of -1 can come back as 0xFFFF when it was kept in 16 bits, so both forms
    // count as a label. Children with other ids are passed over.
    if (id == -1 || id == 0xFFFF || id == IDC_INTERVAL_TEXT) {
        EXPECT_TRUE(IsWindowEnabled(child)) << WindowText(child);
    }
    // Keeps the enumeration going; FALSE would end it at this child.
    return TRUE;
}

TEST_F(SetupSheetTest, ScreenshotsWithTheAdministratorsLocksOffAndOn) {
    {
        // The inner scope ends this session first: its destructor cancels the sheet and waits for
        // the thread, so the locks below are written with no sheet open.
        SetupSheetSession session(store);
        ASSERT_TRUE(session.IsOpen());
        SaveScreenshot(session.Sheet(), "setup_sheet");
    }
    for (const char* lock :
         {"AllowModifyEmailClient", "AllowModifyAccountDetails", "AllowModifyCheckTime", "AllowModifyNotifications"})
        machine.SetNumber(lock, 0);
    SetupSheetSession session(store);
    ASSERT_TRUE(session.IsOpen());
    // Covers the four locks with at least one control from each group: the client, the account
    // details, the checking interval and the notifications.
    for (int id : {IDC_CLIENT, IDC_SERVER, IDC_AUTOCONFIG, IDC_CHECK_INTERVAL, IDC_ALARM})
        EXPECT_FALSE(IsWindowEnabled(GetDlgItem(session.Page(), id))) << id;
    // The locks must close the controls but leave the labels readable, so the same page is walked
    // once more for those.
    EnumChildWindows(session.Page(), ExpectLabelEnabled, 0);
    SaveScreenshot(session.Sheet(), "setup_sheet_locked");
}

// Selects the second tab, index 1, and returns its window, or null when the sheet refuses to
// change pages. session.Page() still names the Setup page afterwards, since the session reads it
// once when it opens.
HWND ShowConnectionPage(SetupSheetSession& session) {
    if (!SendMessageA(session.Sheet(), PSM_SETCURSEL, 1, 0)) return nullptr;
    return reinterpret_cast<HWND>(SendMessageA(session.Sheet(), PSM_GETCURRENTPAGEHWND, 0, 0));
}

TEST_F(SetupSheetTest, ConnectionPageHoldsEveryControlOfItsTemplate) {
    // Shown as STLS: the table expects the tab stop on that button, and the check after the table
    // expects it to be the one chosen.
    store.SetSecurity(1);
    // 64 hex digits, that is 32 bytes. The page shows them in upper case with colons, 16 bytes on
    // each of two lines.
    store.SetTrustedCertificate("0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef");
    SetupSheetSession session(store);
    ASSERT_TRUE(session.IsOpen());
    HWND page = ShowConnectionPage(session);
    ASSERT_NE(page, nullptr);
    // Tells a real change of page from a sheet that still shows the Setup page.
    ASSERT_NE(page, session.Page());
    EXPECT_EQ(FontName(page), "MS Sans Serif");
    // "…" is kept as Unicode: an ANSI reader gets it in its code page.
    wchar_t signIn[32] = {};
    GetWindowTextW(GetDlgItem(page, IDC_SIGN_IN), signIn, 32);
    EXPECT_EQ(std::wstring(signIn), L"Sign &in\u2026");
    char signInAnsi[32] = {};
    // Repeats the conversion that an ANSI read of the button goes through, so the table's text
    // matches under whatever code page the machine uses.
    WideCharToMultiByte(CP_ACP, 0, L"Sign &in\u2026", -1, signInAnsi, sizeof signInAnsi, nullptr, nullptr);
    constexpr DWORD kEditLook = ES_AUTOHSCROLL | WS_TABSTOP;
    ExpectTemplate(
        page, {
                  {-1, "Button", "Security", 7, 0, 196, 26, BS_GROUPBOX},
                  // The checked button of the group is its tab stop.
                  {IDC_SECURITY_NONE, "Button", "None", 20, 11, 45, 10, BS_AUTORADIOBUTTON | WS_GROUP, WS_TABSTOP},
                  {IDC_SECURITY_STLS, "Button", "STLS", 75, 11, 45, 10, BS_AUTORADIOBUTTON | WS_TABSTOP, WS_GROUP},
                  {IDC_SECURITY_TLS, "Button", "SSL/TLS", 130, 11, 60, 10, BS_AUTORADIOBUTTON, WS_GROUP},
                  {-1, "Button", "Trusted certificate", 7, 30, 196, 66, BS_GROUPBOX},
                  {-1, "Static",
                   "A server certificate with this SHA-256 fingerprint is trusted in place of a certificate authority:",
                   20, 41, 176, 18, 0, SS_TYPEMASK},
                  {IDC_FINGERPRINT, "Edit",
                   "01:23:45:67:89:AB:CD:EF:01:23:45:67:89:AB:CD:EF\r\n01:23:45:67:89:AB:CD:EF:01:23:45:67:89:AB:CD:EF",
                   20, 60, 176, 18, ES_MULTILINE | ES_READONLY, WS_BORDER | WS_TABSTOP},
                  {IDC_FORGET, "Button", "&Forget", 146, 78, 50, 14, WS_TABSTOP, kAnyButtonKind & ~BS_DEFPUSHBUTTON},
                  {-1, "Button", "Sign-in", 7, 100, 196, 155, BS_GROUPBOX},
                  // The page checks it, so that it and the sheet agree.
                  {IDC_OAUTH, "Button", "Log in with &OAuth 2.0 (no password)", 20, 112, 170, 10,
                   BS_CHECKBOX | WS_TABSTOP, kAnyButtonKind & ~BS_CHECKBOX},
                  {-1, "Static", "&Provider:", 20, 128, 52, 8, 0, SS_TYPEMASK},
                  {IDC_OAUTH_PROVIDER, "ComboBox", "Other", 75, 126, 121, 60, CBS_DROPDOWNLIST | WS_TABSTOP, CBS_SORT},
                  {-1, "Static", "&Authorize URL:", 20, 144, 52, 8, 0, SS_TYPEMASK},
                  {IDC_OAUTH_AUTHORIZE_URL, "Edit", "", 75, 142, 121, 12, kEditLook, ES_PASSWORD},
                  {-1, "Static", "&Token URL:", 20, 160, 52, 8, 0, SS_TYPEMASK},
                  {IDC_OAUTH_TOKEN_URL, "Edit", "", 75, 158, 121, 12, kEditLook, ES_PASSWORD},
                  {-1, "Static", "Client I&D:", 20, 176, 52, 8, 0, SS_TYPEMASK},
                  {IDC_OAUTH_CLIENT_ID, "Edit", "", 75, 174, 121, 12, kEditLook, ES_PASSWORD},
                  {-1, "Static", "Client s&ecret:", 20, 192, 52, 8, 0, SS_TYPEMASK},
                  {IDC_OAUTH_CLIENT_SECRET, "Edit", "", 75, 190, 121, 12, kEditLook | ES_PASSWORD},
                  {-1, "Static", "S&cope:", 20, 208, 52, 8, 0, SS_TYPEMASK},
                  {IDC_OAUTH_SCOPE, "Edit", "", 75, 206, 121, 12, kEditLook, ES_PASSWORD},
                  {IDC_SIGN_IN, "Button", signInAnsi, 20, 224, 50, 14, WS_TABSTOP, kAnyButtonKind & ~BS_DEFPUSHBUTTON},
                  {IDC_SIGN_IN_STATUS, "Static", "Not signed in", 75, 224, 121, 27, SS_NOPREFIX, WS_TABSTOP},
              });
    EXPECT_EQ(IsDlgButtonChecked(page, IDC_SECURITY_STLS), BST_CHECKED);
    // The whole fingerprint is seen: two lines, neither cut nor wrapped.
    HWND edit = GetDlgItem(page, IDC_FINGERPRINT);
    // The count includes lines made by wrapping, so a box too narrow for 16 bytes would give more
    // than 2.
    EXPECT_EQ(SendMessageA(edit, EM_GETLINECOUNT, 0, 0), 2);
    HDC dc = GetDC(edit);
    // A fresh DC measures with the system font, so the box's own font has to be selected first.
    // The old one is put back before the DC is released.
    HGDIOBJ old = SelectObject(dc, reinterpret_cast<HFONT>(SendMessageA(edit, WM_GETFONT, 0, 0)));
    SIZE line{};
    // 47 characters: 16 pairs of digits make 32, and 15 colons stand between them.
    GetTextExtentPoint32A(dc, "01:23:45:67:89:AB:CD:EF:01:23:45:67:89:AB:CD:EF", 47, &line);
    SelectObject(dc, old);
    ReleaseDC(edit, dc);
    RECT client{};
    GetClientRect(edit, &client);
    EXPECT_LE(line.cx, client.right);
}

// Nothing stored: the choice follows port 995; the lock closes the page, not its labels.
TEST_F(SetupSheetTest, ConnectionPageFollowsPort995AndTheLockClosesItsButtons) {
    store.SetPort(995);
    store.SetTrustedCertificate(
        "3f:a1:09:5c:77:e2:4b:d0:8e:11:c6:5a:92:f4:0b:6d:e8:21:7a:c3:54:9f:b0:1e:6d:a7:38:c2:f5:0e:91:4b");
    {
        // Closed at the end of this scope, before the lock is set for the second half.
        SetupSheetSession session(store);
        ASSERT_TRUE(session.IsOpen());
        HWND page = ShowConnectionPage(session);
        ASSERT_NE(page, nullptr);
        EXPECT_EQ(IsDlgButtonChecked(page, IDC_SECURITY_TLS), BST_CHECKED) << "nothing stored: port 995 gives SSL/TLS";
        for (int id : {IDC_SECURITY_NONE, IDC_SECURITY_STLS, IDC_SECURITY_TLS, IDC_FORGET})
            EXPECT_TRUE(IsWindowEnabled(GetDlgItem(page, id))) << id;
    }
    // The same lock that closes the account details on the Setup page closes the security choice
    // and the Forget button here.
    machine.SetNumber("AllowModifyAccountDetails", 0);
    SetupSheetSession session(store);
    ASSERT_TRUE(session.IsOpen());
    HWND page = ShowConnectionPage(session);
    ASSERT_NE(page, nullptr);
    for (int id : {IDC_SECURITY_NONE, IDC_SECURITY_STLS, IDC_SECURITY_TLS, IDC_FORGET})
        EXPECT_FALSE(IsWindowEnabled(GetDlgItem(page, id))) << id;
    EnumChildWindows(page, ExpectLabelEnabled, 0);
}

// The Connection page, open and under the account details' lock.
TEST_F(SetupSheetTest, ConnectionPageUnlockedAndLocked) {
    const char digits[] = "8562b0529129241c4a2c4863c05de1a81fcecdb9c43047cacf16d224491ac97b";
    store.SetSecurity(1);
    store.SetTrustedCertificate(digits);
    // The open pass has to come first: the lock written in the second pass stays in the machine
    // defaults. The session ends with each pass, so the next one opens a new sheet.
    for (bool locked : {false, true}) {
        SCOPED_TRACE(locked ? "locked" : "open");
        if (locked) machine.SetNumber("AllowModifyAccountDetails", 0);
        SetupSheetSession session(store);
        ASSERT_TRUE(session.IsOpen());
        SendMessageA(session.Sheet(), PSM_SETCURSEL, 1, 0);
        HWND page = nullptr;
        // Waits on the outcome instead of the answer to PSM_SETCURSEL: the current page must
        // differ from the Setup page and its fingerprint box must be filled before anything is
        // read or captured.
        ASSERT_TRUE(WaitUntil([&] {
            page = reinterpret_cast<HWND>(SendMessageA(session.Sheet(), PSM_GETCURRENTPAGEHWND, 0, 0));
            return page != session.Page() && !ControlText(page, IDC_FINGERPRINT).empty();
        }));
        // Nine characters cover three bytes with their colons: the stored 8562b0 becomes
        // "85:62:B0:".
        EXPECT_EQ(ControlText(page, IDC_FINGERPRINT).substr(0, 9), "85:62:B0:");
        EXPECT_EQ(SendDlgItemMessageA(page, IDC_SECURITY_STLS, BM_GETCHECK, 0, 0), BST_CHECKED);
        // IsWindowEnabled promises a nonzero value, not 1, so it is turned into a bool before the
        // comparison.
        for (int id : {IDC_SECURITY_NONE, IDC_SECURITY_STLS, IDC_SECURITY_TLS, IDC_FORGET})
            EXPECT_EQ(IsWindowEnabled(GetDlgItem(page, id)) != 0, !locked) << id;
        SaveScreenshot(session.Sheet(), locked ? "setup_connection_locked" : "setup_connection");
    }
}

BOOL CALLBACK ExpectInsidePage(HWND child, LPARAM data) {
    const HWND page = reinterpret_cast<HWND>(data);
    // EnumChildWindows also visits children of children, such as the parts inside a combo box;
    // those are placed by their own parent and are skipped.
    if (GetParent(child) != page) return TRUE;
    RECT client{}, at{};
    GetClientRect(page, &client);
    GetWindowRect(child, &at);
    // Screen to page coordinates: a RECT is laid out as two points, hence the count of 2. With
    // both corners mapped, the rectangle compares directly with the page's client area, which
    // starts at 0,0.
    MapWindowPoints(nullptr, page, reinterpret_cast<POINT*>(&at), 2);
    // Right and bottom are the first pixels outside a rectangle, so a control that ends exactly at
    // the client's edge still fits.
    EXPECT_TRUE(at.left >= 0 && at.top >= 0 && at.right <= client.right && at.bottom <= client.bottom)
        << GetDlgCtrlID(child) << " " << WindowText(child) << " at " << at.left << "," << at.top << "-" << at.right
        << "," << at.bottom << " in " << client.right << "x" << client.bottom;
    return TRUE;
}

// A Microsoft 365 account, signed in: the provider fills in its endpoints,
// the status says so, and every control lies inside the page.
TEST_F(SetupSheetTest, ConnectionPageWithAProviderChosenAndSignedIn) {
    store.SetPort(995);
    store.SetAuthMethod(2);
    store.SetOAuthClientId("3f0c6a52-9d1e-4b7a-a2c8-5e71d04b9f36");
    // Saved before the sheet opens, so that the page finds the token and shows the signed-in
    // status checked below.
    ASSERT_TRUE(SaveRefreshToken(store.SettingsFile(), "rt-0123456789abcdef"));
    SetupSheetSession session(store);
    ASSERT_TRUE(session.IsOpen());
    HWND page = ShowConnectionPage(session);
    ASSERT_NE(page, nullptr);
    HWND list = GetDlgItem(page, IDC_OAUTH_PROVIDER);
    // A client ID is stored but no endpoints, and the list starts on "Other"; the URL and scope
    // seen later therefore come from the choice made here.
    ASSERT_EQ(ControlText(page, IDC_OAUTH_PROVIDER), "Other");
    // Starting at -1 searches the list from its top. The exact search wants the whole entry, where
    // CB_FINDSTRING would accept one that merely begins with the name.
    const LRESULT at =
        SendMessageA(list, CB_FINDSTRINGEXACT, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>("Microsoft 365"));
    ASSERT_NE(at, CB_ERR);
    SendMessageA(list, CB_SETCURSEL, at, 0);
    // CB_SETCURSEL does not notify the parent, so the change is announced by hand; without this
    // the page would not learn of the choice and the boxes would keep their old contents.
    SendMessageA(page, WM_COMMAND, MAKEWPARAM(IDC_OAUTH_PROVIDER, CBN_SELCHANGE), reinterpret_cast<LPARAM>(list));
    EXPECT_EQ(ControlText(page, IDC_OAUTH_AUTHORIZE_URL),
              "https://login.microsoftonline.com/common/oauth2/v2.0/authorize");
    EXPECT_EQ(ControlText(page, IDC_OAUTH_SCOPE), "https://outlook.office.com/POP.AccessAsUser.All offline_access");
    EXPECT_EQ(ControlText(page, IDC_SIGN_IN_STATUS), kSignedInText);
    for (int id : {IDC_OAUTH, IDC_OAUTH_PROVIDER, IDC_OAUTH_AUTHORIZE_URL, IDC_OAUTH_TOKEN_URL, IDC_OAUTH_CLIENT_ID,
                   IDC_OAUTH_CLIENT_SECRET, IDC_OAUTH_SCOPE, IDC_SIGN_IN})
        EXPECT_TRUE(IsWindowEnabled(GetDlgItem(page, id))) << id;
    EnumChildWindows(page, ExpectInsidePage, reinterpret_cast<LPARAM>(page));
    SaveScreenshot(session.Sheet(), "setup_connection_signed_in");
}

// Policies of the computer and of the user, in the registry: their values
// show, their controls are closed, and OK leaves them out of the file.
TEST_F(SetupSheetTest, ScreenshotUnderComputerAndUserPolicies) {
    // The server is set by both policies with different values, and the box is expected to show
    // the computer's, so that one wins.
    policies.SetText(AdminSource::ComputerPolicy, "Server", "pop.corvane.example");
    policies.SetNumber(AdminSource::ComputerPolicy, "Port", 995);
    policies.SetText(AdminSource::UserPolicy, "Server", "user-policy.invalid");
    // 300000 ms is 5 minutes, the track bar position expected below, in place of the 10 minutes
    // that SetUp stores.
    policies.SetNumber(AdminSource::UserPolicy, "CheckFreq", 300000);
    policies.SetNumber(AdminSource::UserPolicy, "NotifyAlarm", 0);
    policies.SetNumber(AdminSource::ComputerPolicy, "AllowModifyEmailClient", 0);
    SetupSheetSession session(store);
    ASSERT_TRUE(session.IsOpen());
    HWND page = session.Page();
    EXPECT_EQ(WindowText(GetDlgItem(page, IDC_SERVER)), "pop.corvane.example:995");
    EXPECT_EQ(SendMessageA(GetDlgItem(page, IDC_CHECK_INTERVAL), TBM_GETPOS, 0, 0), 5);
    // Closed for two reasons: the values that a policy sets can't be edited, and
    // AllowModifyEmailClient at 0 closes the client list together with the button beside it.
    for (int id : {IDC_SERVER, IDC_AUTOCONFIG, IDC_CHECK_INTERVAL, IDC_ALARM, IDC_CLIENT, IDC_ALTCLIENT_EDIT})
        EXPECT_FALSE(IsWindowEnabled(GetDlgItem(page, id))) << id;
    // A policy for the server does not close the whole account group as AllowModifyAccountDetails
    // does: the user name, password and APOP stay open, and so do the notifications without a
    // policy.
    for (int id : {IDC_USERNAME, IDC_PASSWORD, IDC_APOP, IDC_ALERT_DIALOG, IDC_ANNOUNCEMENT})
        EXPECT_TRUE(IsWindowEnabled(GetDlgItem(page, id))) << id;
    SaveScreenshot(session.Sheet(), "setup_sheet_policy");
}

}  // namespace

}  // namespace pelvar::test
