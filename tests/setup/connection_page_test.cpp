// The Connection page's logic alone over a table of controls, with the
// sheet's state standing for the Setup page: what it shows, what the account
// lock closes, the port it offers to change, what OK stores. The two pages
// together: connection_page_cases.cpp.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "resources/setup_ids.h"
#include "setup/connection_page.h"
#include "tests/setup/setup_fixture.h"
#include "tests/setup/table_controls.h"

namespace pelvar::test {
namespace {

const char kDigits[] = "8562b0529129241c4a2c4863c05de1a81fcecdb9c43047cacf16d224491ac97b";
const char kShown[] =
    "85:62:B0:52:91:29:24:1C:4A:2C:48:63:C0:5D:E1:A8\r\n1F:CE:CD:B9:C4:30:47:CA:CF:16:D2:24:49:1A:C9:7B";

class Questions : public ConnectionPageActions {
public:
    bool OfferPortChange(const std::string& question) override {
        asked.push_back(question);
        return answer;
    }
    void SignInEnded() override {}
    bool answer = true;
    std::vector<std::string> asked;
};

class ConnectionPageTest : public SetupFixture {
protected:
    // As the sheet opens it: the Setup page has loaded the port.
    void Open() {
        sheet = SetupSheetState{};
        sheet.port = store.GetPort();
        sheet.portOpen = true;
        logic = std::make_unique<ConnectionPageLogic>(store, sheet, questions);
        logic->LoadControls(c);
        logic->UpdateControls(c);
    }
    void Click(int id) {
        if (id >= IDC_SECURITY_NONE && id <= IDC_SECURITY_TLS) c.SetChecked(id, true);  // as an auto radio button
        logic->OnCommand(c, static_cast<std::uintptr_t>(id));
    }
    // The security the buttons show: 0, 1, 2; -1 for none or several.
    int Chosen() {
        int chosen = -1, count = 0;
        for (int security : {0, 1, 2})
            if (c.IsChecked(IDC_SECURITY_NONE + security)) {
                chosen = security;
                ++count;
            }
        return count == 1 ? chosen : -1;
    }
    TableControls c;
    SetupSheetState sheet;
    Questions questions;
    std::unique_ptr<ConnectionPageLogic> logic;
};

TEST_F(ConnectionPageTest, ShowsTheStoredSecurityAndFingerprint) {
    struct Case {
        std::vector<std::string> stored;  // Key=Value
        int port;
        int shown;
        std::string fingerprint;
    };
    const Case cases[] = {
        {{}, 110, 0, "(none)"},
        {{}, 995, 2, "(none)"},  // the built-in default follows the port
        {{"Security=1"}, 995, 1, "(none)"},
        {{"TrustedCertificate=" + std::string(kDigits)}, 110, 0, kShown},
        {{"TrustedCertificate=85:62:B0:52:91:29:24:1C:4A:2C:48:63:C0:5D:E1:A8:1F:CE:CD:B9:C4:30:47:CA:CF:16:D2:24:49:"
          "1A:C9:7B"},
         110,
         0,
         kShown},
        {{"TrustedCertificate=not a fingerprint"}, 110, 0, "not a fingerprint"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.stored.empty() ? "defaults" : k.stored[0]);
        std::string file = std::string("[") + kSettingsSection + "]\nPort=" + std::to_string(k.port) + "\n";
        for (const std::string& kv : k.stored) file += kv + "\n";
        ASSERT_TRUE(WriteFile(store.SettingsFile(), file));
        c = TableControls();
        Open();
        EXPECT_EQ(Chosen(), k.shown);
        EXPECT_EQ(c.GetText(IDC_FINGERPRINT), k.fingerprint);
    }
}

TEST_F(ConnectionPageTest, SslTlsOffersPort995AndBack) {
    store.SetPort(110);
    Open();
    Click(IDC_SECURITY_TLS);
    EXPECT_EQ(sheet.port, 995);
    ASSERT_EQ(questions.asked.size(), 1u);
    Click(IDC_SECURITY_STLS);
    EXPECT_EQ(sheet.port, 110);
    EXPECT_EQ(questions.asked.size(), 2u);
    // Refused: the port stays; another port is never touched.
    questions.answer = false;
    Click(IDC_SECURITY_TLS);
    EXPECT_EQ(sheet.port, 110);
    sheet.port = 2995;
    Click(IDC_SECURITY_NONE);
    Click(IDC_SECURITY_TLS);
    EXPECT_EQ(sheet.port, 2995);
    EXPECT_EQ(questions.asked.size(), 3u);
    EXPECT_EQ(Chosen(), 2);
    // A port the sheet can't store is not offered.
    sheet.port = 110;
    sheet.portOpen = false;
    Click(IDC_SECURITY_NONE);
    Click(IDC_SECURITY_TLS);
    EXPECT_EQ(questions.asked.size(), 3u);
}

TEST_F(ConnectionPageTest, ForgetAndOkStoreBoth) {
    store.SetTrustedCertificate(kDigits);
    store.SetSecurity(1);
    Open();
    EXPECT_TRUE(c.IsEnabled(IDC_FORGET));
    Click(IDC_FORGET);
    EXPECT_EQ(c.GetText(IDC_FINGERPRINT), "(none)");
    EXPECT_FALSE(c.IsEnabled(IDC_FORGET));
    Click(IDC_SECURITY_TLS);
    EXPECT_EQ(logic->Apply(c), 1);
    EXPECT_EQ(InFile("Security"), "2");
    EXPECT_EQ(InFile("TrustedCertificate"), "");
}

TEST_F(ConnectionPageTest, TheAccountLockClosesThePage) {
    machine.SetNumber("AllowModifyAccountDetails", 0);
    machine.SetNumber("Security", 2);
    machine.SetText("TrustedCertificate", kDigits);
    Open();
    for (int id : {IDC_SECURITY_NONE, IDC_SECURITY_STLS, IDC_SECURITY_TLS, IDC_FORGET})
        EXPECT_FALSE(c.IsEnabled(id)) << id;
    EXPECT_EQ(Chosen(), 2);
    EXPECT_EQ(c.GetText(IDC_FINGERPRINT), kShown);
    // Nothing the user can do changes what is stored.
    Click(IDC_FORGET);
    EXPECT_EQ(c.GetText(IDC_FINGERPRINT), kShown);
    Click(IDC_SECURITY_NONE);
    EXPECT_EQ(logic->Apply(c), 1);
    EXPECT_EQ(InFile("Security"), "(absent)");
    EXPECT_EQ(InFile("TrustedCertificate"), "(absent)");
    EXPECT_TRUE(questions.asked.empty());
}

}  // namespace
}  // namespace pelvar::test
