// Every value that the administrative template (installer/policy) can write,
// set as a computer and as a user policy: the program reads it over the
// user's file and the machine-wide preset, Setup closes the controls that
// would change it and its OK leaves it alone, and the tray menu greys the
// items that a lock takes away. Natively over policy files and a table of
// controls; under Wine in the prefix's registry, through the real sheet.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "app/app_core.h"
#include "app/tray_menu.h"
#include "oauth/oauth_token_store.h"
#include "platform/storage.h"
#include "resources/setup_ids.h"
#include "settings/settings_store.h"
#include "tests/settings/machine_defaults.h"
#include "tests/setup/setup_harness.h"
#include "tests/support/test_files.h"

namespace pelvar::test {

namespace {

#ifndef PELVAR_POLICY_CASES
#define PELVAR_POLICY_CASES PolicyTemplateCases
#endif

struct TemplateValue {
    const char* name;
    const char* policyClass;  // Machine, User or Both
    bool text;
    std::uint32_t number;
    const char* textValue;
    const char* key;
};

constexpr TemplateValue kTemplateValues[] = {
#include "policy_template_values.inc"
};

// Where a user would change a value: the controls of the Setup page and of
// the Connection page, the tray menu's items. The sign-in's fields are open
// only for an OAuth 2.0 account, so signedIn names the Connection page's
// controls closed while the user's own account is one, signed in.
struct ClosedBy {
    std::vector<int> controls = {};
    std::vector<int> connection = {};
    std::vector<int> signedIn = {};
    bool exitItem = false;
    bool suspendItem = false;
};

// A value of the template missing here fails the test, so a new policy gets
// its controls named. LogFile has no control at all.
const std::map<std::string, ClosedBy>& Controls() {
    static const std::map<std::string, ClosedBy> controls = {
        {"Server", {{IDC_SERVER, IDC_AUTOCONFIG}}},
        {"Port", {}},  // shares the server box; OK must not store it
        {"Username", {{IDC_USERNAME, IDC_AUTOCONFIG}}},
        {"UseAPOP", {{IDC_APOP}}},
        {"AuthMethod", {{IDC_APOP}, {IDC_OAUTH}}},  // the APOP box is AuthMethod 1
        {"Security", {{}, {IDC_SECURITY_NONE, IDC_SECURITY_STLS, IDC_SECURITY_TLS}}},
        {"TrustedCertificate", {{}, {IDC_FORGET}}},  // the policy's fingerprint would be forgotten
        // The provider's choice fills the addresses and the scope, never the client id.
        {"OAuthAuthorizeUrl", {{}, {}, {IDC_OAUTH_AUTHORIZE_URL, IDC_OAUTH_PROVIDER}}},
        {"OAuthTokenUrl", {{}, {}, {IDC_OAUTH_TOKEN_URL, IDC_OAUTH_PROVIDER}}},
        {"OAuthClientId", {{}, {}, {IDC_OAUTH_CLIENT_ID}}},
        {"OAuthScope", {{}, {}, {IDC_OAUTH_SCOPE, IDC_OAUTH_PROVIDER}}},
        {"CheckFreq", {{IDC_CHECK_INTERVAL}}},
        {"NotifyDisDialog", {{IDC_ALERT_DIALOG}}},
        {"NotifyAlarm", {{IDC_ALARM}}},
        {"NotifyVoice", {{IDC_ANNOUNCEMENT}}},
        {"ClientName", {{IDC_CLIENT, IDC_ALTCLIENT_EDIT}}},
        {"ClientFile", {{IDC_CLIENT, IDC_ALTCLIENT_EDIT}}},
        {"AltClientFile", {{IDC_ALTCLIENT_EDIT}}},
        {"LogFile", {}},
        {"AllowModifyAccountDetails",
         {{IDC_SERVER, IDC_USERNAME, IDC_PASSWORD, IDC_APOP, IDC_AUTOCONFIG},
          {IDC_SECURITY_NONE, IDC_SECURITY_STLS, IDC_SECURITY_TLS, IDC_OAUTH},
          {IDC_SECURITY_NONE, IDC_SECURITY_STLS, IDC_SECURITY_TLS, IDC_OAUTH, IDC_OAUTH_PROVIDER,
           IDC_OAUTH_AUTHORIZE_URL, IDC_OAUTH_TOKEN_URL, IDC_OAUTH_CLIENT_ID, IDC_OAUTH_CLIENT_SECRET,
           IDC_OAUTH_SCOPE}}},
        {"AllowModifyEmailClient", {{IDC_CLIENT, IDC_ALTCLIENT_EDIT}}},
        {"AllowModifyCheckTime", {{IDC_CHECK_INTERVAL}}},
        {"AllowModifyNotifications", {{IDC_ALERT_DIALOG, IDC_ALARM, IDC_ANNOUNCEMENT}}},
        {"AllowExitApplication", {{}, {}, {}, true, false}},
        {"AllowSuspend", {{}, {}, {}, false, true}},
    };
    return controls;
}

const SettingRow* RowNamed(const std::string& key) {
    for (const SettingRow& row : SettingRows())
        if (key == row.key) return &row;
    return nullptr;
}

std::string InFile(const SettingsStore& store, const char* key) {
    std::string value;
    return ReadProfileText(store.SettingsFile(), kSettingsSection, key, 259, value) ? value : "(absent)";
}

// A value of the same kind that the policy's must beat.
std::uint32_t OtherNumber(std::uint32_t number) { return number == 0 ? 1 : number - 1; }

// signedIn: the user's own account signs in with OAuth 2.0 and holds a
// refresh token, so that the sign-in's fields are open but for the policy.
void CheckOne(const TemplateValue& value, AdminSource which, bool signedIn) {
    const SettingRow* row = RowNamed(value.name);
    ASSERT_NE(row, nullptr) << "the template writes " << value.name << ", which is no setting";
    auto closed = Controls().find(value.name);
    ASSERT_NE(closed, Controls().end()) << "no controls named for " << value.name;

    TempDir dir;
    TestMachineDefaults machine{dir.Path(), "policy-template"};
    TestPolicies policies{dir.Path(), "policy-template"};
    SettingsStore store;
    store.OpenSettings(kSettingsSection, dir.File("user.ini").c_str(), machine.KeyPath(), policies.KeyPath());
    // An account of the user's own, so that the account lock has something to close.
    store.SetServer("mine");
    store.SetUsername("jsmith");
    store.SetPassword("secret");
    if (signedIn) {
        store.SetAuthMethod(AuthMethodNumber(LoginMethod::OAuth));
        store.SetOAuthTokenUrl("https://mine.invalid/token");
        store.SetOAuthClientId("my-client");
        ASSERT_TRUE(SaveRefreshToken(store.SettingsFile(), "my-refresh-token"));
        ASSERT_EQ(IsAccountComplete(store), 1);
    }
    std::string fileValue;
    if (value.text) {
        fileValue = std::string("file-") + value.name;
        store.WriteText(value.name, fileValue);
        machine.SetText(value.name, std::string("machine-") + value.name);
        policies.SetText(which, value.name, value.textValue);
    } else {
        fileValue = std::to_string(OtherNumber(value.number));
        store.WriteNumber(value.name, static_cast<std::int32_t>(OtherNumber(value.number)));
        machine.SetNumber(value.name, OtherNumber(value.number));
        policies.SetNumber(which, value.name, value.number);
    }

    auto expectPolicyValue = [&] {
        const SettingValue read = store.Read(row->id);
        EXPECT_EQ(read.source, SettingSource::Policy);
        if (value.text) {
            EXPECT_EQ(read.text, value.textValue);
        } else {
            EXPECT_EQ(static_cast<std::uint32_t>(read.number), value.number);
        }
        EXPECT_TRUE(store.IsForced(row->id));
    };
    expectPolicyValue();

    auto page = MakeSetupHarness(store);
    page->Open();
    if (!signedIn) {
        for (int id : closed->second.controls) EXPECT_FALSE(page->Enabled(id)) << "control " << id;
    }
    if (value.name == std::string("Port")) page->Type(IDC_SERVER, page->Text(IDC_SERVER) + ":4321");
    ASSERT_TRUE(page->ShowPage(SetupHarness::kConnectionPage));
    for (int id : signedIn ? closed->second.signedIn : closed->second.connection)
        EXPECT_FALSE(page->Enabled(id)) << "Connection page control " << id << (signedIn ? ", signed in" : "");
    ASSERT_TRUE(page->PressOk());
    EXPECT_EQ(InFile(store, value.name), fileValue) << "Setup's OK stored a value the policy sets";
    expectPolicyValue();

    Application app;
    app.SetRunning(1);
    const TrayMenuLook look = DecideTrayMenu(ReadTrayMenuInputs(app, store));
    EXPECT_EQ(look.exitGreyed, closed->second.exitItem);
    EXPECT_EQ(look.suspendGreyed, closed->second.suspendItem);
}

TEST(PELVAR_POLICY_CASES, EveryTemplateValueIsReadAndClosesItsControls) {
    ASSERT_GT(std::size(kTemplateValues), 0u);
    for (const TemplateValue& value : kTemplateValues) {
        // The tests write under a key of their own beside it, so that tests
        // running at the same time don't see each other's policies.
        EXPECT_STREQ(value.key, kPolicyKey) << value.name;
        const std::string klass = value.policyClass;
        auto closed = Controls().find(value.name);
        const bool signedInToo = closed != Controls().end() && !closed->second.signedIn.empty();
        for (const bool signedIn : {false, true}) {
            if (signedIn && !signedInToo) continue;
            const std::string account = signedIn ? ", an OAuth 2.0 account signed in" : "";
            if (klass == "Machine" || klass == "Both") {
                SCOPED_TRACE(std::string(value.name) + " as a computer policy" + account);
                CheckOne(value, AdminSource::ComputerPolicy, signedIn);
            }
            if (klass == "User" || klass == "Both") {
                SCOPED_TRACE(std::string(value.name) + " as a user policy" + account);
                CheckOne(value, AdminSource::UserPolicy, signedIn);
            }
        }
    }
}

}  // namespace

}  // namespace pelvar::test
