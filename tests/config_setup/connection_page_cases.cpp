// The Connection page beside the Setup page: the security choice, the port
// that goes with it (kept in the Setup page's server box), the trusted
// fingerprint, the locks. Run natively over tables of controls, and under
// Wine through the real sheet.
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "config/connection_page.h"
#include "resources/setup_ids.h"
#include "tests/config_setup/setup_fixture.h"

namespace pelvar::test {

namespace {

#ifndef PELVAR_CONNECTION_CASES
// The suite's name can be defined before this point, so that the same cases can be registered
// under another name.
#define PELVAR_CONNECTION_CASES ConnectionPageCases
#endif

// Thirty-two bytes as bare hex digits; a repeating pattern makes the displayed form easy to check
// by eye.
constexpr char kPin[] = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";
constexpr int kSecurityButtons[] = {IDC_SECURITY_NONE, IDC_SECURITY_STLS, IDC_SECURITY_TLS};

// The cases tell two views of a setting apart: InFile gives what the user's settings file itself
// holds, "(absent)" for nothing, while the store's getters give the value in force, which may come
// from a preset or follow from the port.
class PELVAR_CONNECTION_CASES : public SetupFixture {
protected:
    // Opens Setup over a complete account and shows the Connection page.
    void OpenConnection(std::int32_t port) {
        // The account has to be complete, password included, because the Setup page can't be left
        // for the Connection page otherwise.
        StoreAccount("mailhost", "jsmith", "secret");
        store.SetPort(port);
        page->Open();
        ASSERT_TRUE(page->ShowPage(SetupHarness::kConnectionPage));
    }
    // The security button checked, 0 for none.
    int Chosen() {
        int chosen = 0;
        // A second checked button turns the result into -1, which no row expects, so two buttons
        // checked at once can't pass for the first of them.
        for (int id : kSecurityButtons)
            if (page->Checked(id)) chosen = chosen == 0 ? id : -1;
        return chosen;
    }
};

// A stored choice wins over the port: 0 with port 995 shows no security, although 995 alone would
// show SSL/TLS. A stored number that no button stands for leaves all three unchecked.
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
        if (row.stored >= 0) store.SetSecurity(row.stored);
        OpenConnection(row.port);
        EXPECT_EQ(Chosen(), row.checked);
        EXPECT_EQ(page->Text(IDC_FINGERPRINT), kNoFingerprintText);
        EXPECT_FALSE(page->Enabled(IDC_FORGET)) << "nothing to forget";
        ASSERT_TRUE(page->PressOk());
        // OK with nothing changed writes no choice: the button shown because of the port stays out
        // of the file, and the 7 stays 7.
        EXPECT_EQ(InFile("Security"), row.stored >= 0 ? std::to_string(row.stored) : "(absent)");
        EXPECT_EQ(store.GetPort(), row.port);
    }
}

TEST_F(PELVAR_CONNECTION_CASES, OkStoresTheChoiceAndCancelStoresNothing) {
    OpenConnection(110);
    // Click gives the question that came up, "" for none; its second argument is the answer to
    // give.
    EXPECT_EQ(page->Click(IDC_SECURITY_STLS), "") << "STLS stays on port 110";
    EXPECT_EQ(Chosen(), IDC_SECURITY_STLS);
    ASSERT_TRUE(page->PressOk());
    EXPECT_EQ(InFile("Security"), "1");
    EXPECT_EQ(InFile("Port"), "110");

    const std::string before = ReadFile(store.SettingsFile());
    page->Open();
    ASSERT_TRUE(page->ShowPage(SetupHarness::kConnectionPage));
    EXPECT_EQ(Chosen(), IDC_SECURITY_STLS);
    // On port 110 this also moves the port to 995, so the comparison of the whole file shows that
    // Cancel drops both the choice and the port.
    page->Click(IDC_SECURITY_TLS, true);
    page->PressCancel();
    EXPECT_EQ(ReadFile(store.SettingsFile()), before);
}

// The answer decides the port alone, never the choice: in "SSL/TLS, no" the port stays 110 and
// security 2 is stored all the same. The server box leaves out port 110 and shows others, so a yes
// there turns "mailhost" into "mailhost:995".
TEST_F(PELVAR_CONNECTION_CASES, SslTlsOnPort110OffersPort995AndTheOtherChoicesOfferItBack) {
    struct Row {
        const char* what;
        std::int32_t port;
        int button;
        bool yes;
        std::int32_t storedPort;
        const char* serverBox;
    };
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
        EXPECT_NE(asked.find("Change the port from " + std::to_string(row.port) + " to " + std::to_string(other) + "?"),
                  std::string::npos)
            << asked;
        // The Setup page shows the port the sheet now has.
        ASSERT_TRUE(page->ShowPage(SetupHarness::kSetupPage));
        EXPECT_EQ(page->Text(IDC_SERVER), row.serverBox);
        ASSERT_TRUE(page->PressOk());
        EXPECT_EQ(store.GetServer(), "mailhost");
        EXPECT_EQ(store.GetPort(), row.storedPort);
        // The value in force is compared, not the file, since a choice that the port gives by
        // itself may be left out of the file.
        EXPECT_EQ(store.GetSecurity(), row.button == IDC_SECURITY_TLS ? 2 : row.button == IDC_SECURITY_STLS ? 1 : 0);
    }
}

// Only 110 and 995 are offered in exchange for each other. On port 1110 no question comes up, so
// the yes passed along has nothing to answer and the port stays.
TEST_F(PELVAR_CONNECTION_CASES, OtherPortsAndTheSameChoiceAgainAskNothing) {
    OpenConnection(1110);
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
    // Typed without a port, which stands for 110, so the click on SSL/TLS below has a port to
    // offer.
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
    // Replaces the 995 shown. With no choice in the file, the Connection page has to judge this
    // typed port and not the stored one, so it goes from SSL/TLS to none.
    page->Type(IDC_SERVER, "newhost:110");
    ASSERT_TRUE(page->ShowPage(SetupHarness::kConnectionPage));
    EXPECT_EQ(Chosen(), IDC_SECURITY_NONE) << "nothing stored: the choice follows the port shown";
    EXPECT_NE(page->Click(IDC_SECURITY_TLS, true), "");
    ASSERT_TRUE(page->ShowPage(SetupHarness::kSetupPage));
    EXPECT_EQ(page->Text(IDC_USERNAME), "bob") << "the Setup page keeps what was typed";
    EXPECT_EQ(page->Text(IDC_SERVER), "newhost:995");
    // Typed after the move to 995, so it is the port stored. Port 2995 does not give SSL/TLS by
    // itself, so the choice must now be written as 2, where with 995 it was left out.
    page->Type(IDC_SERVER, "newhost:2995");
    ASSERT_TRUE(page->PressOk());
    EXPECT_EQ(store.GetPort(), 2995);
    EXPECT_EQ(InFile("Security"), "2");
}

TEST_F(PELVAR_CONNECTION_CASES, TheSetupPageIsLeftOnlyWithTheAccountFilledIn) {
    // The empty password alone keeps the sheet on the Setup page; once it is typed, without
    // reopening, the page can be left.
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
    // The fingerprint comes from the machine's defaults, not from the user's file, so the file
    // shows whether OK or Forget wrote anything.
    machine.SetText("TrustedCertificate", kPin);
    OpenConnection(995);
    EXPECT_EQ(page->Text(IDC_FINGERPRINT), FingerprintDisplayText(kPin));
    ASSERT_TRUE(page->Enabled(IDC_FORGET));
    ASSERT_TRUE(page->PressOk());
    EXPECT_EQ(InFile("TrustedCertificate"), "(absent)") << "the administrator's preset is not copied";

    page->Open();
    ASSERT_TRUE(page->ShowPage(SetupHarness::kConnectionPage));
    EXPECT_EQ(page->Click(IDC_FORGET), "");
    EXPECT_EQ(page->Text(IDC_FINGERPRINT), kNoFingerprintText);
    EXPECT_FALSE(page->Enabled(IDC_FORGET));
    // Forget changes only what the page shows; after Cancel the fingerprint in force is still the
    // preset.
    page->PressCancel();
    EXPECT_EQ(store.GetTrustedCertificate(), kPin);

    page->Open();
    ASSERT_TRUE(page->ShowPage(SetupHarness::kConnectionPage));
    page->Click(IDC_FORGET);
    ASSERT_TRUE(page->PressOk());
    // Forgetting stores an empty value instead of removing the entry. With no entry in the user's
    // file the machine's preset would be in force again, as it was after the first OK.
    EXPECT_EQ(InFile("TrustedCertificate"), "");
    EXPECT_EQ(store.GetTrustedCertificate(), "");
}

// Sixty-four digits, with or without colons, become upper-case pairs, sixteen to a line. Text that
// is no full fingerprint is shown as stored: "0123" is hex, but only two bytes long.
TEST_F(PELVAR_CONNECTION_CASES, FingerprintIsShownAsBytesInTwoLines) {
    struct Row {
        const char* stored;
        const char* shown;
    };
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

// The account lock closes the page; a policy closes the control of its
// setting. OK writes nothing that is closed, and offers no port it can't store.
struct LockRow {
    const char* what;
    bool accountLocked;
    const char* policy;  // a setting the computer's policy sets, or null
    // What the row expects: whether the security buttons and Forget are enabled, and whether
    // choosing SSL/TLS on port 110 brings up the port question. The last is tested only where the
    // buttons are open.
    bool securityOpen, forgetOpen, portOffered;
};

// Each policy closes its own setting alone. The port has no control on this page, so its policy
// leaves both controls open and only takes away the question.
const LockRow kLockRows[] = {
    {"no locks", false, nullptr, true, true, true},
    {"account details locked", true, nullptr, false, false, false},
    {"security by policy", false, "Security", false, true, true},
    {"fingerprint by policy", false, "TrustedCertificate", true, false, true},
    {"port by policy", false, "Port", true, true, false},
};

// Found by GoogleTest through the argument's type, so a failing row is printed by its description
// and not as raw bytes.
void PrintTo(const LockRow& row, std::ostream* out) { *out << row.what; }

#ifndef PELVAR_CONNECTION_LOCK_CASES
#define PELVAR_CONNECTION_LOCK_CASES ConnectionPageLockCases
#endif

// Inherits the helpers only: the base suite's tests are not run again for each row.
class PELVAR_CONNECTION_LOCK_CASES : public PELVAR_CONNECTION_CASES, public ::testing::WithParamInterface<LockRow> {};

TEST_P(PELVAR_CONNECTION_LOCK_CASES, CloseTheirControlsAndOkWritesNoneOfThem) {
    const LockRow& row = GetParam();
    // 0 locks the account details and 1 leaves them open; the unlocked rows set it too, so they
    // don't depend on the default.
    machine.SetNumber("AllowModifyAccountDetails", row.accountLocked ? 0 : 1);
    if (row.policy) {
        const std::string policy = row.policy;
        if (policy == "TrustedCertificate")
            policies.SetText(AdminSource::ComputerPolicy, policy, kPin);
        else
            policies.SetNumber(AdminSource::ComputerPolicy, policy, policy == "Port" ? 110 : 1);
    }
    // Stored by the user, so Forget has something to clear, and a row where it is closed can show
    // that OK left the entry alone.
    store.SetTrustedCertificate(kPin);
    OpenConnection(110);
    for (int id : kSecurityButtons) EXPECT_EQ(page->Enabled(id), row.securityOpen) << "button " << id;
    EXPECT_EQ(page->Enabled(IDC_FORGET), row.forgetOpen);
    if (row.securityOpen) {
        // Answered with no, so the port stays 110 in the rows where the question comes up and the
        // final port check holds for them all. The choice is kept nonetheless and stored as 2.
        const std::string asked = page->Click(IDC_SECURITY_TLS, false);
        EXPECT_EQ(asked.empty(), !row.portOffered) << asked;
    }
    if (row.forgetOpen) page->Click(IDC_FORGET);
    ASSERT_TRUE(page->PressOk());
    // A policy's value is not copied: with Security set to 1 by policy the user's file still has
    // no entry.
    EXPECT_EQ(InFile("Security"), row.securityOpen ? "2" : "(absent)");
    EXPECT_EQ(InFile("TrustedCertificate"), row.forgetOpen ? "" : kPin);
    EXPECT_EQ(store.GetPort(), 110);
}

// GoogleTest takes only letters, digits and underscores in these names, so the rest is dropped:
// "no locks" becomes "nolocks". Descriptions must still differ in their letters, as two tests
// can't share a name.
INSTANTIATE_TEST_SUITE_P(Rows, PELVAR_CONNECTION_LOCK_CASES, ::testing::ValuesIn(kLockRows),
                         [](const ::testing::TestParamInfo<LockRow>& info) {
                             std::string name;
                             for (const char* c = info.param.what; *c; ++c)
                                 if ((*c >= 'a' && *c <= 'z') || (*c >= 'A' && *c <= 'Z')) name += *c;
                             return name;
                         });

}  // namespace

}  // namespace pelvar::test
