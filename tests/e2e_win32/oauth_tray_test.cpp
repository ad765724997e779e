// The tray program with an account that signs in with OAuth 2.0: the real
// pelvar.exe under Wine against the project's mock authorization server and
// POP3 test server over TLS (both native, on loopback), the test CA in the
// prefix's root store. The account is signed in as a sign-in leaves it: the
// refresh token, one the mock has in force, kept by the program's own token
// store in the settings file. Judged by what the user sees (the icon, its
// tip, message boxes, the New mail dialog) and what the servers were sent.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "oauth/oauth_access.h"
#include "oauth/oauth_token_store.h"
#include "tests/e2e_win32/e2e_support_win32.h"
#include "tests/mailcheck_tls/root_store.h"
#include "tests/support/test_files.h"
#include "tests/support/token_shape.h"

namespace pelvar::e2e {
namespace {

using driver::TrayLook;

constexpr UINT IDM_CHECKNOW = 40002;
constexpr char kRefresh[] = "token refresh_token";
constexpr char kFailedTip[] = "Pelvar LL - last check failed: ";

struct AccountShape {
    int accessLife = 3600;
    int accessSize = 0;  // characters of the mock's access tokens; 0: its own (about 2,400)
    std::vector<std::string> mockFaults;
    bool serverRefusesTokens = false;
    int security = 2;
    std::string cert = "good";  // the POP3 server's test certificate
};

class OAuthJourney : public ::testing::Test {
protected:
    void SetUp() override {
        MachinePreset::RemoveLeftover();
        settingsFile_ = DefaultSettingsFile(work_.Path());
        servers_ = std::make_unique<OAuthServers>(PELVAR_TEST_CERTS);
        ASSERT_TRUE(servers_->Ok()) << servers_->Why();
        trust_ = std::make_unique<test::TestRootTrust>(driver::DosPath(std::string(PELVAR_TEST_CERTS) + "/ca.der"));
        ASSERT_TRUE(trust_->active()) << "the test CA is not in the prefix's root store";
    }

    void TearDown() override {
        if (HasFailure() && servers_ && servers_->Ok()) {
            std::printf("--- settings file:\n%s\n", test::ReadFile(settingsFile_).c_str());
            std::printf("--- the mock's requests:\n");
            for (const auto& line : servers_->MockRequests()) std::printf("%s\n", line.c_str());
            std::printf("--- sent to the POP3 server:\n");
            for (const auto& line : servers_->Pop3Lines()) std::printf("%.40s\n", line.c_str());
        }
        program_.reset();
        trust_.reset();
        servers_.reset();
    }

    // A signed-in account (with a password beside it, which an OAuth account
    // must never use), the servers started, the program started.
    void SignedIn(const AccountShape& shape = {}) {
        refreshToken_ = servers_->RefreshTokenInForce();
        ASSERT_TRUE(servers_->StartMock(shape.accessLife, shape.mockFaults, shape.accessSize)) << servers_->Why();
        ASSERT_TRUE(servers_->StartPop3(shape.serverRefusesTokens, shape.cert)) << servers_->Why();
        ASSERT_TRUE(servers_->WriteAccount(settingsFile_, shape.security, "secret"));
        ASSERT_TRUE(SaveRefreshToken(settingsFile_, refreshToken_));
        program_ = std::make_unique<Program>(work_.Path());
        ASSERT_TRUE(program_->Started()) << "pelvar.exe did not start";
        HWND about = program_->WaitWindow("About");
        ASSERT_TRUE(about) << "a signed-in account is complete: the About box opens";
        PostMessageA(GetDlgItem(about, IDOK), BM_CLICK, 0, 0);
        ASSERT_TRUE(program_->WaitGone(about));
        ASSERT_TRUE(program_->WaitLook(TrayLook::Suspended));
    }

    HWND Main() const { return program_->Main(); }

    void Choose(char mnemonic) {
        driver::TrayMenu menu(Main());
        ASSERT_TRUE(menu.Open()) << menu.Problem();
        menu.Choose(mnemonic);
        ASSERT_TRUE(menu.WaitClosed(3000)) << "the menu stayed open after '" << mnemonic << "'";
    }
    // Automatic checking on ("&Suspend" unchecked), which checks at once: a
    // suspended icon shows no failure.
    void StartChecking() { Choose('s'); }
    void ChooseCheckNow() { Choose('c'); }

    // Until the POP3 server has been sent QUIT n times and the icon shows no check.
    bool WaitQuits(int n, DWORD timeoutMs = 20000) {
        return driver::WaitUntil([&] { return servers_->Pop3Commands("QUIT") >= n; }, timeoutMs, 100) &&
               WaitCheckEnded();
    }
    bool WaitCheckEnded() {
        return driver::WaitUntil([this] { return program_->Look() != TrayLook::Checking; }, 10000);
    }

    // A message box of the program and all of its text.
    std::string MessageBoxText(HWND box) {
        std::string text;
        for (HWND child = GetWindow(box, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT))
            text += driver::WindowText(child) + "\n";
        return text;
    }

    // A message box ("Pelvar LL", the class of dialogs) that is not the Setup sheet.
    HWND WaitMessageBox(DWORD timeoutMs) {
        HWND box = nullptr;
        driver::WaitUntil(
            [&] {
                box = driver::FindProcessWindow(program_->Id(), "#32770", "Pelvar LL");
                return box != nullptr;
            },
            timeoutMs, 100);
        return box;
    }

    int Logins(const char* command) const { return servers_->Pop3Commands(command); }

    test::TempDir work_;
    std::string settingsFile_;
    std::string refreshToken_;
    std::unique_ptr<OAuthServers> servers_;
    std::unique_ptr<test::TestRootTrust> trust_;
    std::unique_ptr<Program> program_;
};

std::vector<std::vector<std::string>> Rows(HWND dialog) {
    HWND list = FindWindowExA(dialog, nullptr, "SysListView32", nullptr);
    return list ? driver::ReadListView(list, 2) : std::vector<std::vector<std::string>>{};
}

// Signed in: the check takes an access token from the refresh token, logs in
// with it (no password), and the new mail is shown; the next check uses the
// same access token while it lives. No token is kept in the clear.
TEST_F(OAuthJourney, ASignedInCheckLogsInWithTheTokenAndShowsTheNewMail) {
    ASSERT_TRUE(servers_->AddMail("1.eml", Message("Ann Example <ann@example.com>", "Signed in")));
    SignedIn();
    StartChecking();
    HWND dialog = program_->WaitWindow("New Mail!", 20000);
    ASSERT_TRUE(dialog) << "no New mail dialog";
    ASSERT_TRUE(driver::WaitUntil([&] { return !Rows(dialog).empty(); }, 5000, 200));
    EXPECT_EQ(Rows(dialog), (std::vector<std::vector<std::string>>{{"Ann Example <ann@example.com>", "Signed in"}}));
    ASSERT_TRUE(WaitQuits(1));
    EXPECT_EQ(servers_->MockCount(kRefresh), 1);
    EXPECT_EQ(Logins("AUTH XOAUTH2"), 1);
    EXPECT_EQ(Logins("USER"), 0);
    EXPECT_EQ(Logins("PASS"), 0);

    ChooseCheckNow();
    ASSERT_TRUE(WaitQuits(2));
    EXPECT_EQ(Logins("AUTH XOAUTH2"), 2);
    EXPECT_EQ(servers_->MockCount(kRefresh), 1) << "a living access token was asked for again";
    EXPECT_NE(program_->Look(), TrayLook::Failed) << program_->Tip();

    const std::string settings = test::ReadFile(settingsFile_);
    EXPECT_EQ(settings.find(refreshToken_), std::string::npos) << "the refresh token in the clear";
    EXPECT_EQ(settings.find(test::kMockTokenHeader), std::string::npos) << "an access token in the settings file";
}

// Access tokens of the sizes real providers issue, a signed JWT (the mock's
// own, about 2,400 characters, as Microsoft 365's) and one of 12 KB: the
// check refreshes, the server gets the whole token and takes it, the new
// mail is shown, and the token is in no file of the program.
TEST_F(OAuthJourney, AccessTokensOfRealSizeReachTheServerWhole) {
    const int sizes[] = {0, 12 * 1024};
    int round = 0;
    for (const int size : sizes) {
        SCOPED_TRACE(size);
        ++round;
        const std::string subject = "Token of " + std::to_string(size != 0 ? size : 2400) + " characters";
        ASSERT_TRUE(
            servers_->AddMail(std::to_string(round) + ".eml", Message("Ann Example <ann@example.com>", subject)));
        AccountShape shape;
        shape.accessSize = size;
        SignedIn(shape);
        StartChecking();
        HWND dialog = program_->WaitWindow("New Mail!", 20000);
        ASSERT_TRUE(dialog) << "no New mail dialog: " << program_->Tip();
        ASSERT_TRUE(driver::WaitUntil([&] { return !Rows(dialog).empty(); }, 5000, 200));
        EXPECT_EQ(Rows(dialog), (std::vector<std::vector<std::string>>{{"Ann Example <ann@example.com>", subject}}));
        ASSERT_TRUE(WaitQuits(round));
        EXPECT_NE(program_->Look(), TrayLook::Failed) << program_->Tip();
        EXPECT_EQ(Logins("AUTH XOAUTH2"), round);
        EXPECT_EQ(Logins("USER"), 0);

        const std::vector<std::string> issued = servers_->IssuedTokens();
        ASSERT_EQ(issued.size(), 1u);
        EXPECT_EQ(issued[0].size(), size != 0 ? std::size_t(size) : test::kMockTokenSize);
        EXPECT_TRUE(test::IsMockAccessToken(issued[0]));
        const std::string sent = servers_->LastTokenSent();
        EXPECT_TRUE(sent == issued[0]) << "the server got " << sent.size() << " characters of " << issued[0].size();
        for (const std::string& file : FilesIn(work_.Path())) {
            const std::string text = test::ReadFile(work_.File(file));
            EXPECT_EQ(text.find(test::kMockTokenHeader), std::string::npos) << "an access token in " << file;
        }
        program_.reset();
    }
}

// The access token ends between two checks: the second check refreshes it
// and logs in, and the user sees nothing of it.
TEST_F(OAuthJourney, AnAccessTokenThatEndedIsRefreshedUnseen) {
    AccountShape shape;
    shape.accessLife = 2;
    SignedIn(shape);
    StartChecking();
    ASSERT_TRUE(WaitQuits(1));
    EXPECT_EQ(servers_->MockCount(kRefresh), 1);
    Sleep(3000);
    ChooseCheckNow();
    const auto looks = program_->WatchLook(1500);
    ASSERT_TRUE(WaitQuits(2));
    EXPECT_EQ(servers_->MockCount(kRefresh), 2) << "the ended token was not refreshed";
    EXPECT_EQ(Logins("AUTH XOAUTH2"), 2);
    EXPECT_EQ(std::find(looks.begin(), looks.end(), TrayLook::Failed), looks.end());
    EXPECT_TRUE(program_->WaitLook(TrayLook::Idle)) << program_->Tip();
    EXPECT_FALSE(WaitMessageBox(500)) << "the user was told something";
}

// The provider refuses the refresh (revoked): the user is told once, in
// words; the tray says why; the following check says so only in the tray,
// and no password login is ever tried.
TEST_F(OAuthJourney, ARevokedSignInIsToldOnceAndNoPasswordIsTried) {
    AccountShape shape;
    shape.mockFaults = {"revoke"};
    SignedIn(shape);
    StartChecking();
    HWND box = WaitMessageBox(20000);
    ASSERT_TRUE(box) << "the user was not told";
    EXPECT_NE(MessageBoxText(box).find(kSignInAgainText), std::string::npos) << MessageBoxText(box);
    EXPECT_TRUE(program_->WaitLook(TrayLook::Failed)) << driver::TrayLookName(program_->Look());
    EXPECT_EQ(program_->Tip(), std::string(kFailedTip) + "OAuth sign-in expired");
    PostMessageA(GetDlgItem(box, IDOK), BM_CLICK, 0, 0);
    ASSERT_TRUE(program_->WaitGone(box));
    std::string kept;
    EXPECT_FALSE(LoadRefreshToken(settingsFile_, kept)) << "the refused refresh token is still kept";

    // As the interval's timer would.
    driver::PostCommand(Main(), IDM_CHECKNOW);
    EXPECT_FALSE(WaitMessageBox(3000)) << "told a second time";
    EXPECT_TRUE(program_->WaitLook(TrayLook::Failed));
    EXPECT_EQ(program_->Tip(), std::string(kFailedTip) + "no OAuth access token");
    EXPECT_EQ(servers_->MockCount(kRefresh), 1);
    EXPECT_EQ(Logins("USER"), 0);
    EXPECT_EQ(Logins("PASS"), 0);
    EXPECT_TRUE(servers_->Pop3Lines().empty()) << "the POP3 server was sent " << servers_->Pop3Lines()[0];
}

// The POP3 server refuses the access token: one fresh token and one more
// login, then the failure stands with the server's reason in the tip.
TEST_F(OAuthJourney, ARefusedAccessTokenIsRefreshedOnceThenTheFailureShows) {
    AccountShape shape;
    shape.serverRefusesTokens = true;
    SignedIn(shape);
    StartChecking();
    ASSERT_TRUE(WaitQuits(2));
    EXPECT_TRUE(program_->WaitLook(TrayLook::Failed)) << driver::TrayLookName(program_->Look());
    EXPECT_EQ(Logins("AUTH XOAUTH2"), 2);
    EXPECT_EQ(servers_->MockCount(kRefresh), 2);
    EXPECT_EQ(Logins("USER"), 0);
    EXPECT_EQ(Logins("PASS"), 0);
    EXPECT_EQ(program_->Tip(), std::string(kFailedTip) + "OAuth login fail: invalid token");
    EXPECT_FALSE(WaitMessageBox(500)) << "a refused access token is no reason to sign in again";
}

// Without TLS the token would go in the clear: the check is refused before
// anything is sent to either server.
TEST_F(OAuthJourney, WithoutTlsTheCheckIsRefusedBeforeAnyTraffic) {
    AccountShape shape;
    shape.security = 0;
    SignedIn(shape);
    StartChecking();
    EXPECT_TRUE(program_->WaitLook(TrayLook::Failed)) << driver::TrayLookName(program_->Look());
    EXPECT_EQ(program_->Tip(), std::string(kFailedTip) + "OAuth 2.0 needs TLS");
    Sleep(500);
    EXPECT_TRUE(servers_->MockRequests().empty()) << servers_->MockRequests()[0];
    EXPECT_TRUE(servers_->Pop3Lines().empty()) << servers_->Pop3Lines()[0];
}

// A slow token endpoint: the token request leaves the tray answering (its
// menu opens, the icon shows the check), a Check Now meanwhile is that check,
// and the check goes on once the token is there.
TEST_F(OAuthJourney, WhileASlowTokenAnswerIsOnItsWayTheTrayAnswers) {
    ASSERT_TRUE(servers_->AddMail("1.eml", Message("Ann Example <ann@example.com>", "Slow sign-in")));
    AccountShape shape;
    shape.mockFaults = {"delay:5"};
    SignedIn(shape);
    const DWORD begun = GetTickCount();
    StartChecking();
    ASSERT_TRUE(driver::WaitUntil([&] { return servers_->MockCount(kRefresh) == 1; }, 5000, 50))
        << "the token endpoint was not asked";
    EXPECT_EQ(program_->Look(), TrayLook::Checking);
    {
        driver::TrayMenu menu(Main());
        ASSERT_TRUE(menu.Open()) << "the tray menu did not open while the token was on its way: " << menu.Problem();
        ASSERT_EQ(menu.Items().size(), 6u) << menu.Problem();
        EXPECT_TRUE(menu.Items()[1].greyed) << "\"&Check Now\" offered during a check";
        menu.Close();
        EXPECT_TRUE(menu.WaitClosed(3000));
    }
    driver::PostCommand(Main(), IDM_CHECKNOW);
    EXPECT_LT(GetTickCount() - begun, 5000u) << "the journey was too slow to see the wait";
    EXPECT_EQ(servers_->Pop3Lines().size(), 0u) << "the login did not wait for the token";

    HWND dialog = program_->WaitWindow("New Mail!", 20000);
    ASSERT_TRUE(dialog) << "no New mail dialog after the token came";
    ASSERT_TRUE(WaitQuits(1));
    EXPECT_EQ(servers_->MockCount(kRefresh), 1) << "a Check Now during the wait asked again";
    EXPECT_EQ(Logins("AUTH XOAUTH2"), 1);
}

// "&Exit" while the token endpoint has not answered ends the program at once.
TEST_F(OAuthJourney, ExitWhileTheTokenIsOnItsWayEndsAtOnce) {
    AccountShape shape;
    shape.mockFaults = {"delay:25"};
    SignedIn(shape);
    StartChecking();
    ASSERT_TRUE(driver::WaitUntil([&] { return servers_->MockCount(kRefresh) == 1; }, 5000, 50));
    ASSERT_TRUE(program_->WaitLook(TrayLook::Checking, 2000));
    Choose('e');
    const auto code = program_->WaitExit(5000);
    ASSERT_TRUE(code.has_value()) << "Exit waited for the token endpoint";
    EXPECT_EQ(*code, 0u);
}

// An OAuth account's server shows a certificate nobody trusts: the
// providers' servers have public CAs' certificates, so that is an attack or
// a broken network. The check fails with the reason; no trust is offered and
// no token is sent.
TEST_F(OAuthJourney, ACertificateNobodyTrustsIsRefusedWithoutATrustDialog) {
    AccountShape shape;
    shape.cert = "selfsigned";
    SignedIn(shape);
    StartChecking();
    EXPECT_TRUE(program_->WaitLook(TrayLook::Failed, 20000)) << driver::TrayLookName(program_->Look());
    EXPECT_EQ(program_->Tip(), std::string(kFailedTip) + "certificate: untrusted root");
    EXPECT_FALSE(program_->WaitWindow("Pelvar LL - certificate", 2000)) << "the trust dialog was offered";
    EXPECT_EQ(Logins("AUTH"), 0);
    EXPECT_EQ(Logins("USER"), 0);
    EXPECT_EQ(test::ReadFile(settingsFile_).find("TrustedCertificate"), std::string::npos);
}

}  // namespace
}  // namespace pelvar::e2e
