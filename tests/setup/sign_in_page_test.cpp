// "Sign in…" on the Connection page natively: the page logic over its table
// of controls runs the whole sign-in against the mock authorization server
// (tools/oauth-test-server) with the stand-in browser (PELVAR_BROWSER), the
// listener on the POSIX loop, as the tray program's sheet runs it on its own.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "oauth/oauth_token_store.h"
#include "resources/setup_ids.h"
#include "setup/connection_page.h"
#include "tests/setup/setup_fixture.h"
#include "tests/support/loopback_client.h"
#include "tests/support/oauth_server.h"

namespace pelvar::test {

namespace {

std::vector<std::string> Lines(const std::string& path) {
    std::vector<std::string> lines;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// The loopback port of an authorize address the browser was sent to.
std::uint16_t RedirectPort(const std::string& url) {
    const std::string mark = "redirect_uri=http%3A%2F%2F127.0.0.1%3A";
    const std::size_t at = url.find(mark);
    return at == std::string::npos ? 0 : static_cast<std::uint16_t>(std::atoi(url.c_str() + at + mark.size()));
}

class SignInPageTest : public SetupFixture {
protected:
    void SetUp() override {
        SetupFixture::SetUp();
        setenv("PELVAR_BROWSER", PELVAR_TEST_BROWSER, 1);
        setenv("PELVAR_TEST_BROWSER_CAFILE", (std::string(PELVAR_TEST_CERTS) + "/ca.pem").c_str(), 1);
        setenv("PELVAR_TEST_BROWSER_LOG", dir.File("browser.log").c_str(), 1);
        setenv("PELVAR_TEST_BROWSER_PAGE", dir.File("page").c_str(), 1);
        unsetenv("PELVAR_TEST_BROWSER_AWAY");
    }
    void TearDown() override {
        for (const char* name : {"PELVAR_BROWSER", "PELVAR_TEST_BROWSER_CAFILE", "PELVAR_TEST_BROWSER_LOG",
                                 "PELVAR_TEST_BROWSER_PAGE", "PELVAR_TEST_BROWSER_AWAY"})
            unsetenv(name);
        SetupFixture::TearDown();
    }
    // An OAuth account at the mock, its Connection page open; the page shows
    // the mock's endpoints and client, the store holds others.
    void Open(const OAuthServer& mock, unsigned timeoutMilliseconds = 20000) {
        StoreAccount("mailhost", "alice", "");
        store.SetAuthMethod(2);
        store.SetOAuthTokenUrl("https://old.example.com/token");
        page->SetSignInOptions(timeoutMilliseconds, std::string(PELVAR_TEST_CERTS) + "/ca.pem");
        page->Open();
        ASSERT_TRUE(page->ShowPage(SetupHarness::kConnectionPage));
        page->Type(IDC_OAUTH_AUTHORIZE_URL, mock.Base() + "/authorize");
        page->Type(IDC_OAUTH_TOKEN_URL, mock.Base() + "/token");
        page->Type(IDC_OAUTH_CLIENT_ID, "pelvar-test");
    }
    bool SignedIn() {
        std::string token;
        const bool kept = LoadRefreshToken(store.SettingsFile(), token);
        return kept && !token.empty();
    }
};

TEST_F(SignInPageTest, SignsInWithWhatThePageShowsAndKeepsItAtOnce) {
    OAuthServer mock({.certs = PELVAR_TEST_CERTS});
    ASSERT_TRUE(mock.Started());
    Open(mock);
    EXPECT_EQ(page->Text(IDC_SIGN_IN_STATUS), kNotSignedInText);
    page->Click(IDC_SIGN_IN);
    EXPECT_EQ(page->Text(IDC_SIGN_IN_STATUS), kWaitingForBrowserText);
    ASSERT_TRUE(page->WaitForSignIn(20000));
    EXPECT_EQ(page->Text(IDC_SIGN_IN_STATUS), kSignedInText);
    EXPECT_TRUE(SignedIn());
    EXPECT_EQ(mock.Log(), (std::vector<std::string>{"authorize", "token authorization_code"}));
    // The token belongs to the endpoints and client it was had with: they are
    // stored with it, before OK (and kept by Cancel).
    EXPECT_EQ(InFile("OAuthTokenUrl"), mock.Base() + "/token");
    EXPECT_EQ(InFile("OAuthClientId"), "pelvar-test");
    const std::vector<std::string> page200 = Lines(dir.File("page"));
    ASSERT_FALSE(page200.empty());
    EXPECT_EQ(page200[0], "200");
    page->PressCancel();
    EXPECT_EQ(store.GetOAuthClientId(), "pelvar-test");
    EXPECT_TRUE(SignedIn());

    page->Open();
    ASSERT_TRUE(page->ShowPage(SetupHarness::kConnectionPage));
    EXPECT_EQ(page->Text(IDC_SIGN_IN_STATUS), kSignedInText);
}

// A sign-in that does not go through says why in words and keeps nothing.
TEST_F(SignInPageTest, RefusedSignInsSayWhy) {
    struct Row {
        const char* fault;
        const char* reason;
        bool exchanged;  // the code went to the token endpoint
        unsigned timeout = 20000;
    };
    const Row rows[] = {
        {"deny", "sign-in not allowed: access_denied", false},
        // An answer with another state does not end the wait: its end says so.
        {"wrong-state", "the sign-in's answer was refused: its state does not match", false, 3000},
        {"refuse-code", "sign-in refused: invalid_grant", true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.fault);
        OAuthServer mock({.certs = PELVAR_TEST_CERTS, .faults = {row.fault}});
        ASSERT_TRUE(mock.Started());
        Open(mock, row.timeout);
        page->Click(IDC_SIGN_IN);
        ASSERT_TRUE(page->WaitForSignIn(20000));
        const std::string status = page->Text(IDC_SIGN_IN_STATUS);
        EXPECT_EQ(status.rfind(SignInFailedText(row.reason), 0), 0u) << status;
        EXPECT_FALSE(SignedIn());
        bool exchanged = false;
        for (const std::string& r : mock.Log()) exchanged = exchanged || r == "token authorization_code";
        EXPECT_EQ(exchanged, row.exchanged);
        EXPECT_EQ(InFile("OAuthClientId"), "(absent)") << "nothing stored without a sign-in";
        page->PressCancel();
    }
}

// Pressed again while it waits, the same listener waits on (the browser is
// sent to the same address); the time-out ends it with its reason; Cancel
// ends a wait and closes the listener.
TEST_F(SignInPageTest, OneListenerAtATimeUntilItsTimeOutOrCancel) {
    OAuthServer mock({.certs = PELVAR_TEST_CERTS});
    ASSERT_TRUE(mock.Started());
    setenv("PELVAR_TEST_BROWSER_AWAY", "1", 1);
    Open(mock, 1500);
    page->Click(IDC_SIGN_IN);
    page->Click(IDC_SIGN_IN);
    std::vector<std::string> visits;
    ASSERT_FALSE(page->WaitForSignIn(300)) << "still waiting";
    for (int i = 0; i < 200 && (visits = Lines(dir.File("browser.log"))).size() < 2; ++i) page->WaitForSignIn(25);
    ASSERT_EQ(visits.size(), 2u);
    EXPECT_EQ(visits[0], visits[1]) << "one state, one port";
    ASSERT_NE(RedirectPort(visits[0]), 0);
    EXPECT_EQ(page->Text(IDC_SIGN_IN_STATUS), kWaitingForBrowserText);
    ASSERT_TRUE(page->WaitForSignIn(20000));
    EXPECT_EQ(page->Text(IDC_SIGN_IN_STATUS),
              SignInFailedText("no answer from the browser in time: the sign-in was given up"));
    page->PressCancel();

    // Cancel while waiting: nobody listens on the port any more.
    std::remove(dir.File("browser.log").c_str());
    Open(mock, 60000);
    page->Click(IDC_SIGN_IN);
    for (int i = 0; i < 200 && (visits = Lines(dir.File("browser.log"))).empty(); ++i) page->WaitForSignIn(25);
    ASSERT_EQ(visits.size(), 1u);
    const std::uint16_t port = RedirectPort(visits[0]);
    {
        LoopbackClient client(port, 500);
        EXPECT_TRUE(client.Connected()) << "listening while it waits";
    }
    page->PressCancel();
    LoopbackClient late(port, 500);
    EXPECT_FALSE(late.Connected()) << "the wait ended with the sheet";
    EXPECT_FALSE(SignedIn());
}

}  // namespace

}  // namespace pelvar::test
