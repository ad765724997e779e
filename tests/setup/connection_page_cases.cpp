// The Connection page beside the Setup page: the security choice, the port
// that goes with it (kept in the Setup page's server box), the trusted
// fingerprint, the locks. Run natively over tables of controls, and under
// Wine through the real sheet.
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "oauth/oauth_providers.h"
#include "oauth/oauth_token_store.h"
#include "resources/setup_ids.h"
#include "setup/connection_page.h"
#include "tests/setup/setup_fixture.h"

namespace pelvar::test {

namespace {

#ifndef PELVAR_CONNECTION_CASES
// The #ifndef leaves the fixture name open: a build that defines the macro beforehand compiles the
// same cases as a suite of another name. Every TEST_F and both parameterized fixtures below use
// the macro, so a new case has to use it too.
#define PELVAR_CONNECTION_CASES ConnectionPageCases
#endif

// Sixty-four lowercase hex digits, the same sixteen four times over, which is 32 bytes. The length
// matters: the page splits it into two lines of 16 bytes, while a shorter text such as "0123" is
// shown as it stands.
constexpr char kPin[] = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";
constexpr int kSecurityButtons[] = {IDC_SECURITY_NONE, IDC_SECURITY_STLS, IDC_SECURITY_TLS};

// The cases share the inherited members: store holds the user's settings, machine and policies
// hold what the administrator sets, and page drives the controls. A case puts values into these
// first, opens the page, acts, ends with PressOk or PressCancel, and then reads the result through
// the store or straight from the file with InFile.
class PELVAR_CONNECTION_CASES : public SetupFixture {
protected:
    // Opens Setup over a complete account and shows the Connection page.
    void OpenConnection(std::int32_t port) {
        StoreAccount("mailhost", "jsmith", "secret");
        // The port goes in before Open so that the page comes up with it; the security choice
        // shown when nothing is stored depends on it.
        store.SetPort(port);
        page->Open();
        // A fatal assertion needs a function returning void, and it ends this helper alone; the
        // case that called it goes on to its next statement.
        ASSERT_TRUE(page->ShowPage(SetupHarness::kConnectionPage));
    }
    // The security button checked, 0 for none.
    int Chosen() {
        int chosen = 0;
        // Two or three checked buttons give -1, which equals no button id, so a broken radio group
        // fails the comparison instead of passing for its first button. Once at -1 the value stays
        // there, because it is no longer 0.
        for (int id : kSecurityButtons)
            if (page->Checked(id)) chosen = chosen == 0 ? id : -1;
        return chosen;
    }
};

TEST_F(PELVAR_CONNECTION_CASES, ChoiceShowsWhatIsStoredElseWhatThePortGives) {
    struct Row {
        const char* what;
        std::int32_t port;
        std::int32_t stored;  // -1: none stored
        int checked;
    };
    // Rows with nothing stored come first: the file keeps what a row wrote.
    const Row rows[] = {
        {"nothing stored, port 110", 110, -1, IDC_SECURITY_NONE},
        {"nothing stored, port 995", 995, -1, IDC_SECURITY_TLS},
        {"none stored, port 995", 995, 0, IDC_SECURITY_NONE},
        {"STLS", 110, 1, IDC_SECURITY_STLS},
        {"SSL/TLS on another port", 1995, 2, IDC_SECURITY_TLS},
        {"a value of no button", 110, 7, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // A row with -1 skips the write, so the key stays out of the file and the port decides:
        // 110 gives none, 995 gives SSL/TLS. The third row stores 0 on port 995 and shows none, so
        // a stored choice beats the port.
        if (row.stored >= 0) store.SetSecurity(row.stored);
        OpenConnection(row.port);
        EXPECT_EQ(Chosen(), row.checked);
        EXPECT_EQ(page->Text(IDC_FINGERPRINT), kNoFingerprintText);
        EXPECT_FALSE(page->Enabled(IDC_FORGET)) << "nothing to forget";
        ASSERT_TRUE(page->PressOk());
        // InFile reads the user's own file and gives "(absent)" for a missing key. Pressing OK
        // without a click must not turn a choice that was merely shown into a stored one, and the
        // 7 that no button stands for must survive as "7".
        EXPECT_EQ(InFile("Security"), row.stored >= 0 ? std::to_string(row.stored) : "(absent)");
        EXPECT_EQ(store.GetPort(), row.port);
    }
}

// A stored choice the check does not understand shows as none; the one the
// user then makes is written, even the one the port alone would give.
TEST_F(PELVAR_CONNECTION_CASES, ASecurityNotUnderstoodShowsUnsetAndOkWritesTheChoiceMade) {
    const struct {
        const char* stored;
        int click;  // 0: none
        const char* written;
    } rows[] = {
        {"3", IDC_SECURITY_NONE, "0"},
        {"tls", IDC_SECURITY_TLS, "2"},
        {"1x", IDC_SECURITY_STLS, "1"},
        {"-1", 0, "-1"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.stored);
        StoreAccount("mailhost", "jsmith", "secret");
        store.SetPort(110);
        // Written as text because SetSecurity takes a number and could not put "tls" or "1x" into
        // the file.
        store.WriteText("Security", row.stored);
        page->Open();
        ASSERT_TRUE(page->ShowPage(SetupHarness::kConnectionPage));
        EXPECT_EQ(Chosen(), 0);
        // The answer is yes, so in the "tls" row the port moves from 110 to 995 along with the
        // click. That is why each row sets port 110 again.
        if (row.click != 0) page->Click(row.click, true);
        ASSERT_TRUE(page->PressOk());
        EXPECT_EQ(InFile("Security"), row.written);
        // The row without a click leaves "-1" in the file, and GetSecurity reports it as
        // kNotUnderstood. For the other rows the number read back is the one in the written text.
        EXPECT_EQ(store.GetSecurity(), row.click != 0 ? std::stoi(row.written) : kNotUnderstood);
    }
}

// A sign-in method not understood shows neither APOP nor OAuth 2.0; OK
// writes the login the pages show.
TEST_F(PELVAR_CONNECTION_CASES, ASignInMethodNotUnderstoodShowsNoneAndOkWritesTheOneShown) {
    for (const bool oauth : {false, true}) {
        SCOPED_TRACE(oauth ? "OAuth checked" : "left as shown");
        StoreAccount("mailhost", "jsmith", "secret");
        // Put back on each turn, because OK in the turn before replaced the 9 with a known method.
        store.WriteText("AuthMethod", "9");
        // With UseAPOP at 1 the APOP box would be checked if an unknown method fell back to this
        // older setting. The box must stay empty, and so OK writes "0" and not "1".
        store.SetUseAPOP(1);
        page->Open();
        EXPECT_FALSE(page->Checked(IDC_APOP));
        ASSERT_TRUE(page->ShowPage(SetupHarness::kConnectionPage));
        EXPECT_FALSE(page->Checked(IDC_OAUTH));
        if (oauth) page->Click(IDC_OAUTH);
        ASSERT_TRUE(page->PressOk());
        EXPECT_EQ(InFile("AuthMethod"), oauth ? "2" : "0");
        EXPECT_EQ(store.EffectiveAuthMethod(), oauth ? LoginMethod::OAuth : LoginMethod::Password);
    }
}

TEST_F(PELVAR_CONNECTION_CASES, OkStoresTheChoiceAndCancelStoresNothing) {
    OpenConnection(110);
    // Click returns the text of the question it raised, or an empty string if none came up.
    EXPECT_EQ(page->Click(IDC_SECURITY_STLS), "") << "STLS stays on port 110";
    EXPECT_EQ(Chosen(), IDC_SECURITY_STLS);
    ASSERT_TRUE(page->PressOk());
    EXPECT_EQ(InFile("Security"), "1");
    EXPECT_EQ(InFile("Port"), "110");

    // The whole file is kept as text and compared after Cancel, so a write to any setting would
    // show, not just one to Security or Port.
    const std::string before = ReadFile(store.SettingsFile());
    page->Open();
    ASSERT_TRUE(page->ShowPage(SetupHarness::kConnectionPage));
    EXPECT_EQ(Chosen(), IDC_SECURITY_STLS);
    // On port 110 this click also offers port 995, and the yes accepts it. Cancel therefore has
    // both a new choice and a new port to drop.
    page->Click(IDC_SECURITY_TLS, true);
    page->PressCancel();
    EXPECT_EQ(ReadFile(store.SettingsFile()), before);
}

TEST_F(PELVAR_CONNECTION_CASES, SslTlsOnPort110OffersPort995AndTheOtherChoicesOfferItBack) {
    struct Row {
        const char* what;
        std::int32_t port;
        int button;
        bool yes;
        std::int32_t storedPort;
        const char* serverBox;
    };
    // Port 110 is left out of the server box and 995 is written after a colon. So yes to SSL/TLS
    // turns "mailhost" into "mailhost:995", and yes to none or STLS turns it back; no keeps the
    // port but still takes the security choice.
    const Row rows[] = {
        {"SSL/TLS, yes", 110, IDC_SECURITY_TLS, true, 995, "mailhost:995"},
        {"SSL/TLS, no", 110, IDC_SECURITY_TLS, false, 110, "mailhost"},
        {"none, yes", 995, IDC_SECURITY_NONE, true, 110, "mailhost"},
        {"STLS, yes", 995, IDC_SECURITY_STLS, true, 110, "mailhost"},
        {"STLS, no", 995, IDC_SECURITY_STLS, false, 995, "mailhost:995"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        OpenConnection(row.port);
        const std::string asked = page->Click(row.button, row.yes);
        const std::int32_t other = row.port == 110 ? 995 : 110;
        EXPECT_EQ(asked, PortChangeQuestion(row.port, other));
        // The comparison before this one uses PortChangeQuestion itself, so it would pass even if
        // that function named the ports the wrong way round. Here the wording is pinned: from 110
        // to 995 in the first row, from 995 to 110 in the third.
        EXPECT_NE(asked.find("Change the port from " + std::to_string(row.port) + " to " + std::to_string(other) + "?"),
                  std::string::npos)
            << asked;
        // The Setup page shows the port the sheet now has.
        ASSERT_TRUE(page->ShowPage(SetupHarness::kSetupPage));
        EXPECT_EQ(page->Text(IDC_SERVER), row.serverBox);
        ASSERT_TRUE(page->PressOk());
        // The port shown in the server box must be split off again: "mailhost:995" is stored as
        // the server "mailhost" and the port 995.
        EXPECT_EQ(store.GetServer(), "mailhost");
        EXPECT_EQ(store.GetPort(), row.storedPort);
        // The effective value is asked for and not the file, because a choice that the port gives
        // by itself can be absent there, as with SSL/TLS on port 995.
        EXPECT_EQ(store.GetSecurity(), row.button == IDC_SECURITY_TLS ? 2 : row.button == IDC_SECURITY_STLS ? 1 : 0);
    }
}

TEST_F(PELVAR_CONNECTION_CASES, OtherPortsAndTheSameChoiceAgainAskNothing) {
    OpenConnection(1110);
    // SSL/TLS and back to none on port 1110: neither click may raise a question, though both would
    // be answered yes, so a port moved by mistake would show in GetPort below.
    EXPECT_EQ(page->Click(IDC_SECURITY_TLS, true), "");
    EXPECT_EQ(page->Click(IDC_SECURITY_NONE, true), "");
    ASSERT_TRUE(page->PressOk());
    EXPECT_EQ(store.GetPort(), 1110);
    EXPECT_EQ(InFile("Security"), "(absent)") << "none is what port 1110 gives by itself";

    store.SetSecurity(2);
    OpenConnection(995);
    EXPECT_EQ(page->Click(IDC_SECURITY_TLS, true), "") << "already chosen";
    ASSERT_TRUE(page->PressOk());
    EXPECT_EQ(store.GetPort(), 995);
}

// OK pressed on the Connection page stores the port it moved together with
// what was typed on the Setup page; a port typed after the move wins.
TEST_F(PELVAR_CONNECTION_CASES, BothPagesAgreeOnThePortWhenOkIsPressed) {
    StoreAccount("mailhost", "jsmith", "secret");
    page->Open();
    // The name without a port stands for port 110. That is why the SSL/TLS click further down
    // raises the question, and why accepting it stores Port 995 beside the new server name.
    page->Type(IDC_SERVER, "newhost");
    page->Type(IDC_USERNAME, "bob");
    ASSERT_TRUE(page->ShowPage(SetupHarness::kConnectionPage));
    EXPECT_NE(page->Click(IDC_SECURITY_TLS, true), "");
    ASSERT_TRUE(page->PressOk());
    EXPECT_EQ(InFile("Server"), "newhost");
    EXPECT_EQ(InFile("Port"), "995");
    EXPECT_EQ(InFile("Username"), "bob");
    EXPECT_EQ(InFile("Security"), "(absent)") << "SSL/TLS is what port 995 gives by itself";
    EXPECT_EQ(store.GetSecurity(), 2);

    // The port typed on the Setup page is the one judged, and the one stored
    // when it was typed last.
    page->Open();
    EXPECT_EQ(page->Text(IDC_SERVER), "newhost:995");
    // Nothing is stored under Security at this point, so taking the port back to 110 must also
    // take the choice shown from SSL/TLS to none, before any OK.
    page->Type(IDC_SERVER, "newhost:110");
    ASSERT_TRUE(page->ShowPage(SetupHarness::kConnectionPage));
    EXPECT_EQ(Chosen(), IDC_SECURITY_NONE) << "nothing stored: the choice follows the port shown";
    EXPECT_NE(page->Click(IDC_SECURITY_TLS, true), "");
    ASSERT_TRUE(page->ShowPage(SetupHarness::kSetupPage));
    EXPECT_EQ(page->Text(IDC_USERNAME), "bob") << "the Setup page keeps what was typed";
    EXPECT_EQ(page->Text(IDC_SERVER), "newhost:995");
    // The click moved the port to 995, and this text replaces it afterwards. Port 2995 does not
    // give SSL/TLS by itself, so unlike the first half of the case the choice now has to be
    // written, as "2".
    page->Type(IDC_SERVER, "newhost:2995");
    ASSERT_TRUE(page->PressOk());
    EXPECT_EQ(store.GetPort(), 2995);
    EXPECT_EQ(InFile("Security"), "2");
}

TEST_F(PELVAR_CONNECTION_CASES, TheSetupPageIsLeftOnlyWithTheAccountFilledIn) {
    // The empty password is what holds the page: ShowPage returns false until one is typed, and
    // the server box keeps its text meanwhile.
    StoreAccount("mailhost", "jsmith", "");
    page->Open();
    EXPECT_FALSE(page->ShowPage(SetupHarness::kConnectionPage));
    EXPECT_EQ(page->Text(IDC_SERVER), "mailhost");
    page->Type(IDC_PASSWORD, "secret");
    ASSERT_TRUE(page->ShowPage(SetupHarness::kConnectionPage));
    ASSERT_TRUE(page->PressOk());
    EXPECT_EQ(store.GetPassword(), "secret");
}

TEST_F(PELVAR_CONNECTION_CASES, ForgetClearsTheFingerprintOnOkOnly) {
    // The pin is set at machine level, as an administrator's preset, and not in the user's file.
    // That lets the case tell a value that is in force from one that was copied.
    machine.SetText("TrustedCertificate", kPin);
    OpenConnection(995);
    EXPECT_EQ(page->Text(IDC_FINGERPRINT), FingerprintDisplayText(kPin));
    ASSERT_TRUE(page->Enabled(IDC_FORGET));
    ASSERT_TRUE(page->PressOk());
    EXPECT_EQ(InFile("TrustedCertificate"), "(absent)") << "the administrator's preset is not copied";

    page->Open();
    ASSERT_TRUE(page->ShowPage(SetupHarness::kConnectionPage));
    // Forget changes the page at once: the text goes and the button closes. The store still
    // returns the pin after Cancel, so the change waits for OK.
    EXPECT_EQ(page->Click(IDC_FORGET), "");
    EXPECT_EQ(page->Text(IDC_FINGERPRINT), kNoFingerprintText);
    EXPECT_FALSE(page->Enabled(IDC_FORGET));
    page->PressCancel();
    EXPECT_EQ(store.GetTrustedCertificate(), kPin);

    page->Open();
    store.SetTrustedCertificateServer("mailhost:995");
    ASSERT_TRUE(page->ShowPage(SetupHarness::kConnectionPage));
    page->Click(IDC_FORGET);
    ASSERT_TRUE(page->PressOk());
    // The key is present and empty, not absent. Removing it would let the machine preset through
    // again, whereas the empty entry overrides it, which is why GetTrustedCertificate returns an
    // empty text below.
    EXPECT_EQ(InFile("TrustedCertificate"), "");
    EXPECT_EQ(store.GetTrustedCertificate(), "");
    EXPECT_EQ(InFile("TrustedCertificateServer"), "") << "the server it was trusted for stays behind";
}

// A certificate the user trusted is trusted for its server and port: OK with
// another server or port in the server box forgets it; the administrator's
// pin is not the user's to forget.
TEST_F(PELVAR_CONNECTION_CASES, AnotherServerForgetsTheUsersTrust) {
    struct Row {
        const char* what;
        const char* bound;  // TrustedCertificateServer in the file; null: the earlier form, none
        bool administrator;
        const char* typed;
        bool kept;
    };
    // The typed server is compared with the bound one as host and port together, and letter case
    // in the host does not count: "MAILHOST:995" keeps the trust, "mailhost:996" loses it. With no
    // bound server, the server and port stored before the edit serve for the comparison.
    const Row rows[] = {
        {"bound, the same server", "mailhost:995", false, "mailhost:995", true},
        {"bound, the same server in capitals", "mailhost:995", false, "MAILHOST:995", true},
        {"bound, another server", "mailhost:995", false, "other.invalid:995", false},
        {"bound, another port", "mailhost:995", false, "mailhost:996", false},
        {"the earlier form, the same server", nullptr, false, "mailhost:995", true},
        {"the earlier form, another server", nullptr, false, "other.invalid:995", false},
        {"the administrator's, another server", nullptr, true, "other.invalid:995", true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // Emptying the file removes what the row before left, above all TrustedCertificateServer,
        // which would turn an earlier-form row into a bound one.
        ASSERT_TRUE(WriteFile(store.SettingsFile(), ""));
        // The machine values are kept apart from the settings file, so emptying the file does not
        // reset them. The preset is therefore set or blanked for each row.
        machine.SetText("TrustedCertificate", row.administrator ? kPin : "");
        StoreAccount("mailhost", "jsmith", "secret");
        store.SetPort(995);
        if (!row.administrator) store.SetTrustedCertificate(kPin);
        if (row.bound) store.SetTrustedCertificateServer(row.bound);
        page->Open();
        page->Type(IDC_SERVER, row.typed);
        ASSERT_TRUE(page->PressOk());
        EXPECT_EQ(store.GetTrustedCertificate(), row.kept ? kPin : "");
        if (row.administrator) {
            // Forgetting here would leave an empty entry in the user's file, and that entry would
            // hide the administrator's pin. The key must not appear at all.
            EXPECT_EQ(InFile("TrustedCertificate"), "(absent)");
        } else if (!row.kept) {
            EXPECT_EQ(InFile("TrustedCertificateServer"), "");
        }
    }
}

TEST_F(PELVAR_CONNECTION_CASES, FingerprintIsShownAsBytesInTwoLines) {
    struct Row {
        const char* stored;
        const char* shown;
    };
    // Plain digits and colon-separated lowercase bytes come out alike: uppercase, 16 bytes to a
    // line, with a CR LF between the lines as a Windows edit box needs. Text that is not 32 bytes
    // of hex is shown unchanged, so "0123" does not become "01:23".
    const Row rows[] = {
        {kPin, "01:23:45:67:89:AB:CD:EF:01:23:45:67:89:AB:CD:EF\r\n01:23:45:67:89:AB:CD:EF:01:23:45:67:89:AB:CD:EF"},
        {"01:23:45:67:89:ab:cd:ef:01:23:45:67:89:ab:cd:ef:01:23:45:67:89:ab:cd:ef:01:23:45:67:89:ab:cd:ef",
         "01:23:45:67:89:AB:CD:EF:01:23:45:67:89:AB:CD:EF\r\n01:23:45:67:89:AB:CD:EF:01:23:45:67:89:AB:CD:EF"},
        {"not a fingerprint", "not a fingerprint"},
        {"0123", "0123"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.stored);
        store.SetTrustedCertificate(row.stored);
        OpenConnection(995);
        EXPECT_EQ(page->Text(IDC_FINGERPRINT), row.shown);
        page->PressCancel();
    }
}

// --- The OAuth 2.0 login ------------------------------------------------------

constexpr int kOAuthEdits[] = {IDC_OAUTH_AUTHORIZE_URL, IDC_OAUTH_TOKEN_URL, IDC_OAUTH_CLIENT_ID,
                               IDC_OAUTH_CLIENT_SECRET, IDC_OAUTH_SCOPE};
// The expected endpoints are spelled out here, so a changed address in what the page fills in
// makes these cases fail.
constexpr char kMsAuthorize[] = "https://login.microsoftonline.com/common/oauth2/v2.0/authorize";
constexpr char kMsToken[] = "https://login.microsoftonline.com/common/oauth2/v2.0/token";
// Two scopes parted by a space, as OAuth 2.0 writes a list. The second, offline_access, is what
// makes Microsoft issue a refresh token.
constexpr char kMsScope[] = "https://outlook.office.com/POP.AccessAsUser.All offline_access";
constexpr char kGoogleAuthorize[] = "https://accounts.google.com/o/oauth2/v2/auth";
constexpr char kGoogleToken[] = "https://oauth2.googleapis.com/token";
constexpr char kGoogleScope[] = "https://mail.google.com/";

// Each provider fills in its documented endpoints and scope, never the
// client; "Other" leaves what is there; OK stores it with AuthMethod 2.
TEST_F(PELVAR_CONNECTION_CASES, ProviderFillsInItsEndpointsAndScope) {
    struct Row {
        const char* provider;
        const char* authorize;
        const char* token;
        const char* scope;
    };
    const Row rows[] = {
        {"Microsoft 365", kMsAuthorize, kMsToken, kMsScope},
        {"Google", kGoogleAuthorize, kGoogleToken, kGoogleScope},
        {"Other", "https://id.example.com/auth", "https://id.example.com/token", "pop"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.provider);
        // Each row starts from the same foreign endpoints. The first two rows must replace them,
        // and "Other" must leave them, so a provider that fills in nothing and one that fills in
        // too much both show.
        store.SetOAuthAuthorizeUrl("https://id.example.com/auth");
        store.SetOAuthTokenUrl("https://id.example.com/token");
        store.SetOAuthScope("pop");
        store.SetOAuthClientId("corvane-mail");
        // OK in the row before stored method 2; without this the box would open checked and the
        // click below would uncheck it.
        store.SetAuthMethod(0);
        OpenConnection(995);
        EXPECT_FALSE(page->Checked(IDC_OAUTH));
        EXPECT_FALSE(page->Enabled(IDC_OAUTH_PROVIDER)) << "closed while the box is not checked";
        page->Click(IDC_OAUTH);
        ASSERT_TRUE(page->Checked(IDC_OAUTH));
        EXPECT_EQ(page->Text(IDC_OAUTH_PROVIDER), "Other");
        page->PickProvider(row.provider);
        EXPECT_EQ(page->Text(IDC_OAUTH_PROVIDER), row.provider);
        EXPECT_EQ(page->Text(IDC_OAUTH_AUTHORIZE_URL), row.authorize);
        EXPECT_EQ(page->Text(IDC_OAUTH_TOKEN_URL), row.token);
        EXPECT_EQ(page->Text(IDC_OAUTH_SCOPE), row.scope);
        EXPECT_EQ(page->Text(IDC_OAUTH_CLIENT_ID), "corvane-mail") << "the registration is the user's";
        ASSERT_TRUE(page->PressOk());
        EXPECT_EQ(InFile("AuthMethod"), "2");
        EXPECT_EQ(InFile("OAuthAuthorizeUrl"), row.authorize);
        EXPECT_EQ(InFile("OAuthTokenUrl"), row.token);
        EXPECT_EQ(InFile("OAuthScope"), row.scope);
        EXPECT_EQ(store.EffectiveAuthMethod(), LoginMethod::OAuth);
    }
}

// The provider shown is the one whose endpoints are stored (a Microsoft
// tenant of its own included); typing another endpoint shows "Other".
TEST_F(PELVAR_CONNECTION_CASES, ProviderShownFollowsTheEndpoints) {
    struct Row {
        const char* authorize;
        const char* token;
        const char* shown;
    };
    // Both endpoints must belong to one provider: Google's authorize address with Microsoft's
    // token address is "Other". Any tenant name may stand where "common" does, but an empty one,
    // seen as "//", or a path without "v2.0" does not match.
    const Row rows[] = {
        {kMsAuthorize, kMsToken, "Microsoft 365"},
        {"https://login.microsoftonline.com/contoso.onmicrosoft.com/oauth2/v2.0/authorize",
         "https://login.microsoftonline.com/contoso.onmicrosoft.com/oauth2/v2.0/token", "Microsoft 365"},
        {kGoogleAuthorize, kGoogleToken, "Google"},
        {kGoogleAuthorize, kMsToken, "Other"},
        {"https://login.microsoftonline.com//oauth2/v2.0/authorize", kMsToken, "Other"},
        {"https://login.microsoftonline.com/common/oauth2/authorize", kMsToken, "Other"},
        {"", "", "Other"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.authorize);
        store.SetAuthMethod(2);
        store.SetOAuthAuthorizeUrl(row.authorize);
        store.SetOAuthTokenUrl(row.token);
        OpenConnection(995);
        EXPECT_TRUE(page->Checked(IDC_OAUTH));
        EXPECT_EQ(page->Text(IDC_OAUTH_PROVIDER), row.shown);
        page->PressCancel();
    }
    store.SetOAuthAuthorizeUrl(kGoogleAuthorize);
    store.SetOAuthTokenUrl(kGoogleToken);
    OpenConnection(995);
    ASSERT_EQ(page->Text(IDC_OAUTH_PROVIDER), "Google");
    // The provider is judged again as the text changes, without OK, and in both directions: the
    // foreign address gives "Other", and typing Google's address back gives "Google".
    page->Type(IDC_OAUTH_TOKEN_URL, "https://token.example.com/");
    EXPECT_EQ(page->Text(IDC_OAUTH_PROVIDER), "Other");
    page->Type(IDC_OAUTH_TOKEN_URL, kGoogleToken);
    EXPECT_EQ(page->Text(IDC_OAUTH_PROVIDER), "Google");
    page->PressCancel();
}

// OK writes the OAuth texts that are open and changed: an administrator's
// preset is not copied into the user's file, the secret is kept protected,
// and an unchecked box writes none of them.
TEST_F(PELVAR_CONNECTION_CASES, OkWritesOnlyTheOAuthTextsThatChanged) {
    machine.SetText("OAuthClientId", "corvane-mail");
    // The token address is a machine preset and the authorize address is typed below. The provider
    // still shows as Microsoft 365, so it is judged from the texts on the page, wherever they came
    // from.
    machine.SetText("OAuthTokenUrl", kMsToken);
    store.SetAuthMethod(2);
    OpenConnection(995);
    EXPECT_EQ(page->Text(IDC_OAUTH_CLIENT_ID), "corvane-mail");
    page->Type(IDC_OAUTH_AUTHORIZE_URL, kMsAuthorize);
    page->Type(IDC_OAUTH_CLIENT_SECRET, "s3cret");
    EXPECT_EQ(page->Text(IDC_OAUTH_PROVIDER), "Microsoft 365");
    ASSERT_TRUE(page->PressOk());
    EXPECT_EQ(InFile("OAuthAuthorizeUrl"), kMsAuthorize);
    EXPECT_EQ(InFile("OAuthClientId"), "(absent)");
    EXPECT_EQ(InFile("OAuthTokenUrl"), "(absent)");
    // Typing an endpoint that makes the provider Microsoft 365 does not fill in the scope. Picking
    // the provider from the list does that.
    EXPECT_EQ(InFile("OAuthScope"), "(absent)");
    EXPECT_EQ(InFile("AuthMethod"), "2") << "unchanged, as the file had it";
    // The protected form is not compared with a fixed text. It must be neither the clear text nor
    // absent, and the store must be able to turn it back into "s3cret".
    const std::string secret = InFile("OAuthClientSecret");
    EXPECT_NE(secret, "s3cret") << "kept protected, never in the clear";
    EXPECT_NE(secret, "(absent)");
    EXPECT_EQ(store.GetOAuthClientSecret(), "s3cret");

    // The box unchecked: the login goes back to the password, the texts stay.
    page->Open();
    ASSERT_TRUE(page->ShowPage(SetupHarness::kConnectionPage));
    EXPECT_EQ(page->Text(IDC_OAUTH_CLIENT_SECRET), "s3cret");
    page->Click(IDC_OAUTH);
    for (int id : kOAuthEdits) EXPECT_FALSE(page->Enabled(id)) << id;
    EXPECT_FALSE(page->Enabled(IDC_SIGN_IN));
    // Whatever the closed box does with this text, OK must not write it: the scope is still absent
    // from the file afterwards.
    page->Type(IDC_OAUTH_SCOPE, "typed while closed");
    ASSERT_TRUE(page->PressOk());
    EXPECT_EQ(InFile("AuthMethod"), "0");
    EXPECT_EQ(InFile("OAuthScope"), "(absent)");
    EXPECT_EQ(store.GetOAuthAuthorizeUrl(), kMsAuthorize);
}

// APOP and AuthMethod say one thing: AuthMethod 1 checks the APOP box as
// UseAPOP 1 does, and OK stores both alike. The OAuth 2.0 login closes the
// password and APOP (and needs no password to leave the Setup page).
TEST_F(PELVAR_CONNECTION_CASES, ApopAndTheOAuthLoginAgreeAcrossThePages) {
    struct Row {
        const char* what;
        std::int32_t authMethod, useApop;
        bool apopShown;
        bool check;  // the APOP mark the user leaves
        const char *storedMethod, *storedApop;
    };
    // Either setting alone is enough to check the box, so methods 1 and 0 with UseAPOP 0 and 1
    // both open with it checked. OK then writes the two alike, "1" and "1" or "0" and "0",
    // whichever of them was set before.
    const Row rows[] = {
        {"password, APOP checked", 0, 0, false, true, "1", "1"}, {"AuthMethod 1", 1, 0, true, true, "1", "1"},
        {"AuthMethod 1 unchecked", 1, 0, true, false, "0", "0"}, {"UseAPOP 1 unchecked", 0, 1, true, false, "0", "0"},
        {"AuthMethod 0, UseAPOP 1", 0, 1, true, true, "1", "1"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        StoreAccount("mailhost", "jsmith", "secret");
        store.SetAuthMethod(row.authMethod);
        store.SetUseAPOP(row.useApop);
        page->Open();
        EXPECT_EQ(page->Checked(IDC_APOP), row.apopShown);
        page->Check(IDC_APOP, row.check);
        ASSERT_TRUE(page->PressOk());
        EXPECT_EQ(InFile("AuthMethod"), row.storedMethod);
        EXPECT_EQ(InFile("UseAPOP"), row.storedApop);
    }

    // APOP stored; the OAuth box takes its place and gives it back.
    StoreAccount("mailhost", "jsmith", "");
    store.SetAuthMethod(1);
    page->Open();
    ASSERT_TRUE(page->Checked(IDC_APOP));
    // The account was stored without a password, and the Setup page cannot be left for a password
    // login until one is typed.
    page->Type(IDC_PASSWORD, "secret");
    ASSERT_TRUE(page->ShowPage(SetupHarness::kConnectionPage));
    page->Click(IDC_OAUTH);
    ASSERT_TRUE(page->ShowPage(SetupHarness::kSetupPage));
    EXPECT_FALSE(page->Enabled(IDC_PASSWORD));
    EXPECT_FALSE(page->Enabled(IDC_APOP));
    EXPECT_FALSE(page->Checked(IDC_APOP));
    // The password is blanked while the OAuth login is chosen, which lets the page be left. The
    // same blank stops it once the box is unchecked again.
    page->Type(IDC_PASSWORD, "");
    ASSERT_TRUE(page->ShowPage(SetupHarness::kConnectionPage)) << "no password needed";
    page->Click(IDC_OAUTH);
    ASSERT_TRUE(page->ShowPage(SetupHarness::kSetupPage));
    EXPECT_TRUE(page->Enabled(IDC_PASSWORD));
    EXPECT_TRUE(page->Checked(IDC_APOP)) << "its mark back";
    EXPECT_FALSE(page->ShowPage(SetupHarness::kConnectionPage)) << "a password login needs the password";
    page->PressCancel();
    // Cancel dropped what was typed, and the account was stored with an empty password. The next
    // part needs a real one in the store, to see that OK with the closed password box leaves it
    // there.
    store.SetPassword("secret");

    // Chosen and stored: AuthMethod 2, the password left as it was.
    page->Open();
    ASSERT_TRUE(page->ShowPage(SetupHarness::kConnectionPage));
    page->Click(IDC_OAUTH);
    ASSERT_TRUE(page->ShowPage(SetupHarness::kSetupPage));
    EXPECT_TRUE(page->Enabled(IDC_USERNAME));
    ASSERT_TRUE(page->PressOk());
    EXPECT_EQ(InFile("AuthMethod"), "2");
    EXPECT_EQ(store.GetPassword(), "secret");

    // The OAuth account opens with the password and APOP closed; unchecking
    // the box gives APOP its mark back and AuthMethod follows it.
    page->Open();
    EXPECT_FALSE(page->Enabled(IDC_PASSWORD));
    EXPECT_FALSE(page->Checked(IDC_APOP));
    ASSERT_TRUE(page->ShowPage(SetupHarness::kConnectionPage));
    EXPECT_TRUE(page->Checked(IDC_OAUTH));
    page->Click(IDC_OAUTH);
    ASSERT_TRUE(page->ShowPage(SetupHarness::kSetupPage));
    EXPECT_TRUE(page->Enabled(IDC_PASSWORD));
    // The page was opened anew after OK, so the mark has to come from what is stored. Storing the
    // OAuth login must therefore not wipe the APOP choice.
    EXPECT_TRUE(page->Checked(IDC_APOP));
    ASSERT_TRUE(page->PressOk());
    EXPECT_EQ(InFile("AuthMethod"), "1");
    EXPECT_EQ(store.EffectiveAuthMethod(), LoginMethod::Apop);
}

// The page says whether a refresh token is kept for the settings file.
TEST_F(PELVAR_CONNECTION_CASES, StatusSaysWhetherTheAccountIsSignedIn) {
    store.SetAuthMethod(2);
    OpenConnection(995);
    EXPECT_EQ(page->Text(IDC_SIGN_IN_STATUS), kNotSignedInText);
    EXPECT_TRUE(page->Enabled(IDC_SIGN_IN));
    page->PressCancel();
    // The token is saved under the path of the settings file, so it belongs to that file's
    // account. The page is closed first and opened again, since the status is checked as the page
    // comes up.
    ASSERT_TRUE(SaveRefreshToken(store.SettingsFile(), "rt-0123456789"));
    OpenConnection(995);
    EXPECT_EQ(page->Text(IDC_SIGN_IN_STATUS), kSignedInText);
    page->PressCancel();
}

// "Sign in…" with what can't be signed in with says why, and waits for nothing.
TEST_F(PELVAR_CONNECTION_CASES, SignInRefusesEndpointsThatAreNotHttps) {
    store.SetAuthMethod(2);
    store.SetOAuthClientId("corvane-mail");
    store.SetOAuthTokenUrl(kMsToken);
    // The one thing wrong at first is the http scheme; client and token address are in place. The
    // message must name this setting.
    store.SetOAuthAuthorizeUrl("http://login.example.com/authorize");
    OpenConnection(995);
    page->Click(IDC_SIGN_IN);
    EXPECT_EQ(page->Text(IDC_SIGN_IN_STATUS), SignInFailedText("OAuthAuthorizeUrl is not an https:// address"));
    // Typed and not stored: the second click gets past the address check to the missing client, so
    // signing in works from the texts on the page and not from the saved ones.
    page->Type(IDC_OAUTH_AUTHORIZE_URL, kMsAuthorize);
    page->Type(IDC_OAUTH_CLIENT_ID, "");
    page->Click(IDC_SIGN_IN);
    EXPECT_EQ(page->Text(IDC_SIGN_IN_STATUS), SignInFailedText("no OAuthClientId"));
    page->PressCancel();
}

// The account lock closes the page; a policy closes the control of its
// setting. OK writes nothing that is closed, and offers no port it can't store.
struct LockRow {
    const char* what;
    bool accountLocked;
    const char* policy;  // a setting the computer's policy sets, or null
    // The last flag says whether SSL/TLS on port 110 raises the port question. It is false under
    // the port policy although the buttons stay open, because the answer could not be stored.
    bool securityOpen, forgetOpen, portOffered;
};

const LockRow kLockRows[] = {
    {"no locks", false, nullptr, true, true, true},
    {"account details locked", true, nullptr, false, false, false},
    {"security by policy", false, "Security", false, true, true},
    {"fingerprint by policy", false, "TrustedCertificate", true, false, true},
    {"port by policy", false, "Port", true, true, false},
};

// GoogleTest finds this overload through the namespace of LockRow and prints the row's name in a
// failure, not the bytes of the struct.
void PrintTo(const LockRow& row, std::ostream* out) { *out << row.what; }

#ifndef PELVAR_CONNECTION_LOCK_CASES
#define PELVAR_CONNECTION_LOCK_CASES ConnectionPageLockCases
#endif

// TEST_P needs a fixture that is both a test class and a source of parameters. Deriving from the
// connection fixture also brings in OpenConnection and Chosen.
class PELVAR_CONNECTION_LOCK_CASES : public PELVAR_CONNECTION_CASES, public ::testing::WithParamInterface<LockRow> {};

TEST_P(PELVAR_CONNECTION_LOCK_CASES, CloseTheirControlsAndOkWritesNoneOfThem) {
    const LockRow& row = GetParam();
    machine.SetNumber("AllowModifyAccountDetails", row.accountLocked ? 0 : 1);
    if (row.policy) {
        const std::string policy = row.policy;
        // The fingerprint is a text setting, the other policies are numbers. The port policy sets
        // 110, the same port the account has, so the final check of GetPort holds for every row.
        if (policy == "TrustedCertificate")
            policies.SetText(AdminSource::ComputerPolicy, policy, kPin);
        else
            policies.SetNumber(AdminSource::ComputerPolicy, policy, policy == "Port" ? 110 : 1);
    }
    // A pin in the user's own file gives Forget something to clear. Where the button is closed,
    // the file must still hold this pin after OK.
    store.SetTrustedCertificate(kPin);
    OpenConnection(110);
    for (int id : kSecurityButtons) EXPECT_EQ(page->Enabled(id), row.securityOpen) << "button " << id;
    EXPECT_EQ(page->Enabled(IDC_FORGET), row.forgetOpen);
    if (row.securityOpen) {
        // The answer is no, so the port stays 110 in every row and only the question itself tells
        // the rows apart.
        const std::string asked = page->Click(IDC_SECURITY_TLS, false);
        EXPECT_EQ(asked.empty(), !row.portOffered) << asked;
    }
    if (row.forgetOpen) page->Click(IDC_FORGET);
    ASSERT_TRUE(page->PressOk());
    // Since the port stayed 110, SSL/TLS is not what the port gives and must be written as "2". In
    // the closed rows the key stays absent; the value set by policy is not copied into the user's
    // file.
    EXPECT_EQ(InFile("Security"), row.securityOpen ? "2" : "(absent)");
    EXPECT_EQ(InFile("TrustedCertificate"), row.forgetOpen ? "" : kPin);
    EXPECT_EQ(store.GetPort(), 110);
}

// The lambda builds each test name from the row's text.
INSTANTIATE_TEST_SUITE_P(Rows, PELVAR_CONNECTION_LOCK_CASES, ::testing::ValuesIn(kLockRows),
                         [](const ::testing::TestParamInfo<LockRow>& info) {
                             // GoogleTest takes only letters, digits and underscores in these
                             // names, so everything but letters is dropped: "no locks" becomes
                             // "nolocks". Names must be non-empty and unique, so rows that differ
                             // just in digits or spaces would clash.
                             std::string name;
                             for (const char* c = info.param.what; *c; ++c)
                                 if ((*c >= 'a' && *c <= 'z') || (*c >= 'A' && *c <= 'Z')) name += *c;
                             return name;
                         });

// Each OAuth control closes under the account lock and under a policy for
// its own setting; "Sign in…" stays open (a preset account is still the
// user's to sign in). OK writes only what was open.
struct OAuthLockRow {
    const char* what;
    bool accountLocked;
    const char* policy;  // a setting the computer's policy sets, or null
    // The provider list is open only while all the texts it fills in are open. A policy on the
    // scope or the token address closes it; one on the client id does not, as picking a provider
    // leaves the client alone.
    bool boxOpen, providerOpen;
    bool fieldOpen[5];  // in the order of kOAuthEdits
};

const OAuthLockRow kOAuthLockRows[] = {
    {"no locks", false, nullptr, true, true, {true, true, true, true, true}},
    {"account details locked", true, nullptr, false, false, {false, false, false, false, false}},
    {"login by policy", false, "AuthMethod", false, true, {true, true, true, true, true}},
    {"client id by policy", false, "OAuthClientId", true, true, {true, true, false, true, true}},
    {"scope by policy", false, "OAuthScope", true, false, {true, true, true, true, false}},
    {"token address by policy", false, "OAuthTokenUrl", true, false, {true, false, true, true, true}},
};

void PrintTo(const OAuthLockRow& row, std::ostream* out) { *out << row.what; }

#ifndef PELVAR_OAUTH_LOCK_CASES
#define PELVAR_OAUTH_LOCK_CASES OAuthPageLockCases
#endif

class PELVAR_OAUTH_LOCK_CASES : public PELVAR_CONNECTION_CASES, public ::testing::WithParamInterface<OAuthLockRow> {};

TEST_P(PELVAR_OAUTH_LOCK_CASES, CloseTheirControlsAndOkWritesNoneOfThem) {
    const OAuthLockRow& row = GetParam();
    // Three lists run by the same index: these keys, kOAuthEdits and fieldOpen. A field added or
    // moved in one must be added or moved in the others.
    const char* keys[] = {"OAuthAuthorizeUrl", "OAuthTokenUrl", "OAuthClientId", "OAuthClientSecret", "OAuthScope"};
    machine.SetNumber("AllowModifyAccountDetails", row.accountLocked ? 0 : 1);
    // Method 2 comes from the machine, so the box opens checked in every row and the fields are
    // closed by locks alone, not by an unchecked box.
    machine.SetNumber("AuthMethod", 2);
    // The secret's preset would be in its protected form: none here.
    for (const char* key : keys)
        if (std::string(key) != "OAuthClientSecret") machine.SetText(key, "https://preset.example.com/");
    if (row.policy) {
        const std::string policy = row.policy;
        // The policy sets the same method as the preset, 2. Another value would uncheck the box
        // and close the fields this row expects open.
        if (policy == "AuthMethod")
            policies.SetNumber(AdminSource::ComputerPolicy, policy, 2);
        else
            policies.SetText(AdminSource::ComputerPolicy, policy, "https://policy.example.com/");
    }
    OpenConnection(995);
    EXPECT_TRUE(page->Checked(IDC_OAUTH));
    EXPECT_EQ(page->Enabled(IDC_OAUTH), row.boxOpen);
    EXPECT_EQ(page->Enabled(IDC_OAUTH_PROVIDER), row.providerOpen);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(page->Enabled(kOAuthEdits[i]), row.fieldOpen[i]) << keys[i];
    EXPECT_TRUE(page->Enabled(IDC_SIGN_IN));
    // Every open field gets a text unlike both the preset and the policy value, so what OK writes
    // can be told from what it left alone.
    for (int i = 0; i < 5; ++i)
        if (row.fieldOpen[i]) page->Type(kOAuthEdits[i], "https://typed.example.com/");
    ASSERT_TRUE(page->PressOk());
    for (int i = 0; i < 5; ++i) {
        // Index 3 is OAuthClientSecret in keys. Its text in the file is not the typed one, so it
        // is checked after the loop through the store, which returns it in the clear.
        if (i == 3) continue;  // the secret is stored protected
        EXPECT_EQ(InFile(keys[i]), row.fieldOpen[i] ? "https://typed.example.com/" : "(absent)") << keys[i];
    }
    // With no preset for the secret, a closed field leaves nothing to read, hence the empty text
    // in the row with the account locked.
    EXPECT_EQ(store.GetOAuthClientSecret(), row.fieldOpen[3] ? "https://typed.example.com/" : "");
    EXPECT_EQ(InFile("AuthMethod"), "(absent)") << "the preset's choice, unchanged";
}

INSTANTIATE_TEST_SUITE_P(Rows, PELVAR_OAUTH_LOCK_CASES, ::testing::ValuesIn(kOAuthLockRows),
                         [](const ::testing::TestParamInfo<OAuthLockRow>& info) {
                             // The same rule as for the lock rows above: letters alone are kept,
                             // so "client id by policy" becomes "clientidbypolicy", and no two
                             // rows may come down to the same letters.
                             std::string name;
                             for (const char* c = info.param.what; *c; ++c)
                                 if ((*c >= 'a' && *c <= 'z') || (*c >= 'A' && *c <= 'Z')) name += *c;
                             return name;
                         });

}  // namespace

}  // namespace pelvar::test
