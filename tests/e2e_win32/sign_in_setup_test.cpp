// "Sign in…" in the real pelvar.exe under Wine: the Setup sheet opens for an
// OAuth account that is not signed in, the user presses "Sign in…" on the
// Connection page, the stand-in browser (PELVAR_BROWSER, a user who clicks
// "Allow") takes the mock's authorize redirect to the program's loopback
// listener, and the page says "Signed in"; the next check then logs in with
// the token the sign-in kept. The mock authorization server and the POP3
// test server run natively on loopback, the test CA in the prefix's root
// store (the token request goes through WinHTTP).
#include <windows.h>
#include <prsht.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "oauth/oauth_token_store.h"
#include "resources/setup_ids.h"
#include "setup/connection_page.h"
#include "tests/e2e_win32/e2e_support_win32.h"
#include "tests/mailcheck_tls/root_store.h"
#include "tests/support/test_files.h"
#include "tests/support/token_shape.h"

namespace pelvar::e2e {
namespace {

using driver::TrayLook;

constexpr UINT IDM_CHECKNOW = 40002;
constexpr UINT IDM_SETUP = 40004;
constexpr char kRefresh[] = "token refresh_token";
constexpr char kExchange[] = "token authorization_code";

// A window's text as UTF-8, read through the wide functions.
std::string Utf8Text(HWND window) {
    wchar_t wide[512] = {};
    const int n = GetWindowTextW(window, wide, 512);
    char utf8[1600] = {};
    const int m = WideCharToMultiByte(CP_UTF8, 0, wide, n, utf8, sizeof utf8 - 1, nullptr, nullptr);
    return std::string(utf8, m > 0 ? static_cast<std::size_t>(m) : 0);
}

class SignInJourney : public ::testing::Test {
protected:
    void SetUp() override {
        MachinePreset::RemoveLeftover();
        settingsFile_ = DefaultSettingsFile(work_.Path());
        servers_ = std::make_unique<OAuthServers>(PELVAR_TEST_CERTS);
        ASSERT_TRUE(servers_->Ok()) << servers_->Why();
        trust_ = std::make_unique<test::TestRootTrust>(driver::DosPath(std::string(PELVAR_TEST_CERTS) + "/ca.der"));
        ASSERT_TRUE(trust_->active()) << "the test CA is not in the prefix's root store";
        // The native stand-in browser beside the POP3 test server's folder.
        const std::string pop3d = std::getenv("PELVAR_TEST_SERVER");
        const std::string tools = pop3d.substr(0, pop3d.rfind('/', pop3d.rfind('/') - 1));
        const std::string browser = tools + "/oauth-test-browser/pelvar-test-browser";
        ASSERT_TRUE(test::FileExists(driver::DosPath(browser))) << "no stand-in browser at " << browser;
        // The program and the browser it starts take these.
        SetEnvironmentVariableA("PELVAR_BROWSER", driver::DosPath(browser).c_str());
        SetEnvironmentVariableA("PELVAR_TEST_BROWSER_CAFILE", (std::string(PELVAR_TEST_CERTS) + "/ca.pem").c_str());
        // What the listener answered the browser, for a failure's report.
        browserPage_ = work_.File("browser-page");
        SetEnvironmentVariableA("PELVAR_TEST_BROWSER_PAGE", driver::UnixPath(browserPage_).c_str());
        SetEnvironmentVariableA("PELVAR_TEST_BROWSER_LOG", driver::UnixPath(work_.File("browser-log")).c_str());
    }

    void TearDown() override {
        if (HasFailure() && servers_ && servers_->Ok()) {
            std::printf("--- the mock's requests:\n");
            for (const auto& line : servers_->MockRequests()) std::printf("%s\n", line.c_str());
            std::printf("--- the browser was answered:\n%s\n", test::ReadFile(browserPage_).c_str());
            std::printf("--- the browser went to:\n%s\n", test::ReadFile(work_.File("browser-log")).c_str());
        }
        program_.reset();
        SetEnvironmentVariableA("PELVAR_BROWSER", nullptr);
        SetEnvironmentVariableA("PELVAR_TEST_BROWSER_CAFILE", nullptr);
        SetEnvironmentVariableA("PELVAR_TEST_BROWSER_PAGE", nullptr);
        trust_.reset();
        servers_.reset();
    }

    // An OAuth account at the mock, not signed in: the program opens Setup.
    // signedIn: a refresh token in force kept before, so the program starts
    // with its About box instead.
    // accessSize: the characters of the mock's access tokens (0: its own).
    void StartNotSignedIn(const std::vector<std::string>& faults = {}, bool signedIn = false, int accessSize = 0) {
        const std::string refresh = signedIn ? servers_->RefreshTokenInForce() : std::string();
        ASSERT_TRUE(servers_->StartMock(3600, faults, accessSize)) << servers_->Why();
        ASSERT_TRUE(servers_->StartPop3()) << servers_->Why();
        ASSERT_TRUE(servers_->WriteAccount(settingsFile_, 2));
        if (signedIn) {
            ASSERT_TRUE(SaveRefreshToken(settingsFile_, refresh));
        }
        program_ = std::make_unique<Program>(work_.Path());
        ASSERT_TRUE(program_->Started()) << "pelvar.exe did not start";
        if (!signedIn) return;
        HWND about = program_->WaitWindow("About");
        ASSERT_TRUE(about) << "a signed-in account is complete: the About box opens";
        PostMessageA(GetDlgItem(about, IDOK), BM_CLICK, 0, 0);
        ASSERT_TRUE(program_->WaitGone(about));
    }

    // The open Setup sheet's Connection page.
    HWND ConnectionPage() {
        sheet_ = driver::WaitForProcessWindow(program_->Id(), "#32770", "Pelvar LL", 10000);
        if (!sheet_) return nullptr;
        SendMessageA(sheet_, PSM_SETCURSEL, 1, 0);
        HWND page = nullptr;
        driver::WaitUntil(
            [&] {
                page = reinterpret_cast<HWND>(SendMessageA(sheet_, PSM_GETCURRENTPAGEHWND, 0, 0));
                return page && GetDlgItem(page, IDC_SIGN_IN) != nullptr;
            },
            5000);
        return page;
    }

    // "Sign in…", and the status once the wait has ended.
    std::string SignIn(HWND page) {
        HWND status = GetDlgItem(page, IDC_SIGN_IN_STATUS);
        DeleteFileA(browserPage_.c_str());
        PostMessageA(GetDlgItem(page, IDC_SIGN_IN), BM_CLICK, 0, 0);
        driver::WaitUntil([&] { return Utf8Text(status) == kWaitingForBrowserText; }, 5000);
        driver::WaitUntil([&] { return Utf8Text(status) != kWaitingForBrowserText; }, 30000, 100);
        return Utf8Text(status);
    }

    bool SignedIn() {
        std::string token;
        return LoadRefreshToken(settingsFile_, token);
    }

    void PressOk() {
        PostMessageA(GetDlgItem(sheet_, IDOK), BM_CLICK, 0, 0);
        ASSERT_TRUE(program_->WaitGone(sheet_)) << "the sheet did not close";
    }

    bool WaitQuits(int n) {
        return driver::WaitUntil([&] { return servers_->Pop3Commands("QUIT") >= n; }, 20000, 100) &&
               driver::WaitUntil([this] { return program_->Look() != TrayLook::Checking; }, 10000);
    }

    test::TempDir work_;
    std::string settingsFile_;
    std::string browserPage_;
    std::unique_ptr<OAuthServers> servers_;
    std::unique_ptr<test::TestRootTrust> trust_;
    std::unique_ptr<Program> program_;
    HWND sheet_ = nullptr;
};

// Signed in from the sheet, then a check logs in with the kept token.
TEST_F(SignInJourney, SignInFromTheConnectionPageThenTheCheckLogsIn) {
    ASSERT_TRUE(servers_->AddMail("1.eml", Message("Ann Example <ann@example.com>", "Signed in")));
    StartNotSignedIn();
    HWND page = ConnectionPage();
    ASSERT_TRUE(page) << "Setup did not open for the account that is not signed in";
    EXPECT_EQ(Utf8Text(GetDlgItem(page, IDC_SIGN_IN_STATUS)), kNotSignedInText);
    EXPECT_EQ(IsDlgButtonChecked(page, IDC_OAUTH), BST_CHECKED);
    EXPECT_EQ(SignIn(page), kSignedInText);
    EXPECT_EQ(servers_->MockCount(kExchange), 1);
    EXPECT_TRUE(SignedIn());
    // The sheet stayed responsive all along, and still is.
    EXPECT_TRUE(SendMessageTimeoutA(sheet_, WM_NULL, 0, 0, SMTO_ABORTIFHUNG, 2000, nullptr));
    PressOk();

    driver::PostCommand(program_->Main(), IDM_CHECKNOW);
    HWND dialog = program_->WaitWindow("New Mail!", 20000);
    EXPECT_TRUE(dialog) << "no New mail dialog: " << program_->Tip();
    ASSERT_TRUE(WaitQuits(1));
    EXPECT_EQ(servers_->Pop3Commands("AUTH XOAUTH2"), 1);
    EXPECT_EQ(servers_->Pop3Commands("USER"), 0);
    EXPECT_EQ(servers_->MockCount(kRefresh), 1);
    if (dialog) PostMessageA(dialog, WM_CLOSE, 0, 0);

    EXPECT_NE(program_->Look(), TrayLook::Failed) << program_->Tip();
}

// A sign-in whose provider hands out access tokens of 12 KB (the test above
// has the mock's own JWT of about 2,400 characters): the check after it
// refreshes and the server gets the whole token.
TEST_F(SignInJourney, ASignInWithTokensOf12KbThenTheCheckSendsTheWholeToken) {
    ASSERT_TRUE(servers_->AddMail("1.eml", Message("Ann Example <ann@example.com>", "Twelve kilobytes")));
    StartNotSignedIn({}, false, 12 * 1024);
    HWND page = ConnectionPage();
    ASSERT_TRUE(page);
    EXPECT_EQ(SignIn(page), kSignedInText);
    EXPECT_TRUE(SignedIn());
    PressOk();

    driver::PostCommand(program_->Main(), IDM_CHECKNOW);
    HWND dialog = program_->WaitWindow("New Mail!", 20000);
    EXPECT_TRUE(dialog) << "no New mail dialog: " << program_->Tip();
    ASSERT_TRUE(WaitQuits(1));
    EXPECT_NE(program_->Look(), TrayLook::Failed) << program_->Tip();
    EXPECT_EQ(servers_->MockCount(kRefresh), 1);
    const std::string sent = servers_->LastTokenSent();
    EXPECT_EQ(sent.size(), 12u * 1024);
    const std::vector<std::string> issued = servers_->IssuedTokens();
    EXPECT_NE(std::find(issued.begin(), issued.end(), sent), issued.end()) << "the server got no token the mock issued";
    EXPECT_EQ(test::ReadFile(settingsFile_).find(test::kMockTokenHeader), std::string::npos)
        << "an access token in the settings file";
    if (dialog) PostMessageA(dialog, WM_CLOSE, 0, 0);
}

// Sign-ins one after another in one run of the program, in the same sheet
// and after Setup is opened again: each takes the browser's answer on its own
// listener, and the check after them logs in with the last one's token.
TEST_F(SignInJourney, SignInsOneAfterAnotherInOneRunEachSignIn) {
    StartNotSignedIn();
    HWND page = ConnectionPage();
    ASSERT_TRUE(page);
    EXPECT_EQ(SignIn(page), kSignedInText);
    EXPECT_EQ(SignIn(page), kSignedInText) << "the second sign-in in the same sheet";
    EXPECT_EQ(servers_->MockCount(kExchange), 2);
    PressOk();

    driver::PostCommand(program_->Main(), IDM_SETUP);
    page = ConnectionPage();
    ASSERT_TRUE(page);
    EXPECT_EQ(SignIn(page), kSignedInText) << "a sign-in after Setup was opened again";
    EXPECT_EQ(servers_->MockCount(kExchange), 3);
    EXPECT_TRUE(SignedIn());
    PressOk();

    driver::PostCommand(program_->Main(), IDM_CHECKNOW);
    ASSERT_TRUE(WaitQuits(1));
    EXPECT_EQ(servers_->Pop3Commands("AUTH XOAUTH2"), 1);
    EXPECT_EQ(servers_->MockCount(kRefresh), 1);
    EXPECT_NE(program_->Look(), TrayLook::Failed) << program_->Tip();
}

// Signing in again while the program holds an access token of the old
// sign-in: it drops that token, so the next check takes a fresh one from the
// new sign-in rather than using the old one on.
TEST_F(SignInJourney, ASignInMakesTheProgramDropTheAccessTokenItHolds) {
    StartNotSignedIn({}, true);
    driver::PostCommand(program_->Main(), IDM_CHECKNOW);
    ASSERT_TRUE(WaitQuits(1));
    EXPECT_EQ(servers_->MockCount(kRefresh), 1);
    EXPECT_EQ(servers_->Pop3Commands("AUTH XOAUTH2"), 1);

    driver::PostCommand(program_->Main(), IDM_SETUP);
    HWND page = ConnectionPage();
    ASSERT_TRUE(page);
    EXPECT_EQ(Utf8Text(GetDlgItem(page, IDC_SIGN_IN_STATUS)), kSignedInText);
    EXPECT_EQ(SignIn(page), kSignedInText);
    EXPECT_EQ(servers_->MockCount(kExchange), 1);
    PressOk();
    driver::PostCommand(program_->Main(), IDM_CHECKNOW);
    ASSERT_TRUE(WaitQuits(2));
    EXPECT_EQ(servers_->MockCount(kRefresh), 2) << "the access token of the old sign-in was used on";
    EXPECT_EQ(servers_->Pop3Commands("AUTH XOAUTH2"), 2);
    EXPECT_NE(program_->Look(), TrayLook::Failed) << program_->Tip();
}

// The user does not allow the sign-in: the page says why, nothing is kept,
// nothing is exchanged.
TEST_F(SignInJourney, ARefusedSignInSaysWhyAndKeepsNothing) {
    StartNotSignedIn({"deny"});
    HWND page = ConnectionPage();
    ASSERT_TRUE(page);
    EXPECT_EQ(SignIn(page), SignInFailedText("sign-in not allowed: access_denied"));
    EXPECT_FALSE(SignedIn());
    EXPECT_EQ(servers_->MockCount(kExchange), 0);
    // Cancel closes the sheet.
    PostMessageA(GetDlgItem(sheet_, IDCANCEL), BM_CLICK, 0, 0);
    EXPECT_TRUE(program_->WaitGone(sheet_));
}

// An answer that is not this sign-in's (another state) is refused with a page
// saying so and does not end the wait; Cancel does, and nothing is kept or
// exchanged.
TEST_F(SignInJourney, AnAnswerWithAnotherStateIsRefusedAndTheWaitGoesOn) {
    StartNotSignedIn({"wrong-state"});
    HWND page = ConnectionPage();
    ASSERT_TRUE(page);
    HWND status = GetDlgItem(page, IDC_SIGN_IN_STATUS);
    DeleteFileA(browserPage_.c_str());
    PostMessageA(GetDlgItem(page, IDC_SIGN_IN), BM_CLICK, 0, 0);
    ASSERT_TRUE(driver::WaitUntil([&] { return test::ReadFile(browserPage_).rfind("400\n", 0) == 0; }, 30000, 100))
        << "the browser was not refused";
    EXPECT_NE(test::ReadFile(browserPage_).find("refused"), std::string::npos);
    Sleep(1000);
    EXPECT_EQ(Utf8Text(status), kWaitingForBrowserText) << "the wait ended";
    EXPECT_FALSE(SignedIn());
    EXPECT_EQ(servers_->MockCount(kExchange), 0);
    PostMessageA(GetDlgItem(sheet_, IDCANCEL), BM_CLICK, 0, 0);
    EXPECT_TRUE(program_->WaitGone(sheet_));
    EXPECT_FALSE(SignedIn());
}

}  // namespace
}  // namespace pelvar::e2e
