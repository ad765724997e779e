// What the Setup page loads, enables, validates and stores: run natively over
// a table of controls, and under Wine through the real sheet.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "launcher/mail_client.h"
#include "oauth/oauth_token_store.h"
#include "resources/setup_ids.h"
#include "tests/setup/setup_fixture.h"

namespace pelvar::test {

namespace {

// The Windows group runs these cases through the real sheet under a name of
// its own.
#ifndef PELVAR_SETUP_CASES
#define PELVAR_SETUP_CASES SetupPageCases
#endif
using PELVAR_SETUP_CASES = SetupFixture;

// Each row makes a round trip: store to box, then OK back to store, so the text the page composes
// must be one it can split again. 1110 shows as "mailhost:1110" and comes back as mailhost and
// 1110; 110 is left out and comes back because a text without a port means 110.
TEST_F(PELVAR_SETUP_CASES, ServerBoxShowsThePortOnlyWhenItIsNot110) {
    struct Row {
        std::int32_t port;
        const char* shown;
        const char* server;
    };
    // Brackets appear only where a port follows an IPv6 address, since a bare colon would not tell
    // the port from the address: "[2001:db8::25]:995", but plain "::1" at 110.
    for (const Row& row : {Row{110, "mailhost", "mailhost"}, Row{1110, "mailhost:1110", "mailhost"},
                           Row{995, "[2001:db8::25]:995", "2001:db8::25"}, Row{110, "::1", "::1"}}) {
        SCOPED_TRACE(row.shown);
        StoreAccount(row.server, "jsmith", "secret");
        store.SetPort(row.port);
        page->Open();
        EXPECT_EQ(page->Text(IDC_SERVER), row.shown);
        EXPECT_EQ(page->Text(IDC_USERNAME), "jsmith");
        EXPECT_EQ(page->Text(IDC_PASSWORD), "secret");
        ASSERT_TRUE(page->PressOk());
        EXPECT_EQ(store.GetServer(), row.server);
        EXPECT_EQ(store.GetPort(), row.port);
    }
}

// Without a port separator the port becomes 110; with a separator but no number after it, 0. A
// number is read past a leading space and sign and ends at the first character that is no digit,
// so ": +25x" gives 25 and ":1:2" gives 1.
TEST_F(PELVAR_SETUP_CASES, ServerTextIsSplitAtTheFirstColon) {
    struct Row {
        const char* typed;
        const char* server;
        std::int32_t port;
    };
    const Row rows[] = {
        {"mailhost:2110", "mailhost", 2110},
        {"mailhost", "mailhost", 110},  // the port stored before (1110) is not
                                        // kept
        {"mailhost:", "mailhost", 0},
        {"mailhost:pop", "mailhost", 0},
        {"mailhost: +25x", "mailhost", 25},
        {"mailhost:1:2", "mailhost", 1},
        // An IPv6 address's own colons are not the port's.
        {"[2001:db8::25]:995", "2001:db8::25", 995},
        {"[::1]", "::1", 110},
        {"::1", "::1", 110},
        {"2001:db8::25", "2001:db8::25", 110},
        {"[::1]:", "::1", 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.typed);
        StoreAccount("old.invalid", "jsmith", "secret");
        // No row expects 1110, so a port that OK failed to write would show up in every row.
        store.SetPort(1110);
        page->Open();
        page->Type(IDC_SERVER, row.typed);
        ASSERT_TRUE(page->PressOk());
        EXPECT_EQ(store.GetServer(), row.server);
        EXPECT_EQ(store.GetPort(), row.port);
    }
}

TEST_F(PELVAR_SETUP_CASES, TrackBarShowsWholeMinutesFrom1To30) {
    struct Row {
        std::int32_t checkFreq;
        int minutes;
        std::int32_t stored;
    };
    for (const Row& row : {Row{120000, 2, 120000}, Row{150000, 2, 120000}, Row{30000, 1, 60000},
                           Row{3600000, 30, 1800000}, Row{-1, 30, 1800000}}) {
        SCOPED_TRACE(row.checkFreq);
        StoreAccount("mailhost", "jsmith", "secret");
        store.SetCheckFreq(row.checkFreq);
        page->Open();
        EXPECT_EQ(page->TrackPos(), row.minutes);
        EXPECT_EQ(page->Text(IDC_INTERVAL_TEXT), "Check for new mail every " + std::to_string(row.minutes) + " mins");
        // OK stores the position of the bar and not the value loaded, so even an untouched page
        // turns 150000 into 120000.
        ASSERT_TRUE(page->PressOk());
        EXPECT_EQ(store.GetCheckFreq(), row.stored);
    }
}

TEST_F(PELVAR_SETUP_CASES, MovingTheTrackBarRewritesTheIntervalText) {
    StoreAccount("mailhost", "jsmith", "secret");
    page->Open();
    page->MoveTrack(5);
    EXPECT_EQ(page->Text(IDC_INTERVAL_TEXT), "Check for new mail every 5 mins");
    page->MoveTrack(1);
    EXPECT_EQ(page->Text(IDC_INTERVAL_TEXT), "Check for new mail every 1 mins");
    page->MoveTrack(5);
    ASSERT_TRUE(page->PressOk());
    // 5 minutes of 60000 milliseconds each; the value differs from the default of 120000, so it
    // can only come from the moved bar.
    EXPECT_EQ(InFile("CheckFreq"), "300000");
}

// The value 2 stands for anything other than 0 and 1: it shows as unchecked, and OK then replaces
// it with 0.
TEST_F(PELVAR_SETUP_CASES, CheckBoxesShowExactly1AsCheckedAndStore0Or1) {
    StoreAccount("mailhost", "jsmith", "secret");
    store.SetNotifyAlarm(2);
    store.SetUseAPOP(2);
    store.SetNotifyVoice(0);
    page->Open();
    EXPECT_FALSE(page->Checked(IDC_ALARM));
    EXPECT_FALSE(page->Checked(IDC_APOP));
    EXPECT_FALSE(page->Checked(IDC_ANNOUNCEMENT));
    EXPECT_TRUE(page->Checked(IDC_ALERT_DIALOG));  // the default, 1
    ASSERT_TRUE(page->PressOk());
    EXPECT_EQ(InFile("NotifyAlarm"), "0");
    EXPECT_EQ(InFile("UseAPOP"), "0");
    EXPECT_EQ(InFile("NotifyVoice"), "0");
    // This key was not set by the test: OK writes the default it showed into the file as well.
    EXPECT_EQ(InFile("NotifyDisDialog"), "1");

    // The second opening starts from what the first OK stored; the two boxes are turned the
    // opposite way, so both directions are seen to be saved.
    page->Open();
    page->Check(IDC_APOP, true);
    page->Check(IDC_ALERT_DIALOG, false);
    ASSERT_TRUE(page->PressOk());
    EXPECT_EQ(store.GetUseAPOP(), 1);
    EXPECT_EQ(store.GetNotifyDisDialog(), 0);
}

// The account lock works field by field: a field closes only if it already holds a value, so that
// the user can still complete the account. APOP and autoconfiguration close only once server, user
// name and password are all there; with the user name missing, just the server and the password
// close.
TEST_F(PELVAR_SETUP_CASES, AllowKeysDisableTheControlsOfWhatTheUserMayNotChange) {
    constexpr int kControls[] = {IDC_CLIENT,       IDC_ALTCLIENT_EDIT, IDC_SERVER,      IDC_USERNAME,
                                 IDC_PASSWORD,     IDC_APOP,           IDC_AUTOCONFIG,  IDC_CHECK_INTERVAL,
                                 IDC_ALERT_DIALOG, IDC_ALARM,          IDC_ANNOUNCEMENT};
    struct Row {
        const char* what;
        const char* lock;  // the Allow key set to 0, or null
        const char* server;
        const char* username;
        const char* password;
        std::vector<int> disabled;
    };
    const Row rows[] = {
        {"no locks", nullptr, "mailhost", "jsmith", "secret", {}},
        {"client locked", "AllowModifyEmailClient", "mailhost", "jsmith", "secret", {IDC_CLIENT, IDC_ALTCLIENT_EDIT}},
        {"account locked, complete",
         "AllowModifyAccountDetails",
         "mailhost",
         "jsmith",
         "secret",
         {IDC_SERVER, IDC_USERNAME, IDC_PASSWORD, IDC_APOP, IDC_AUTOCONFIG}},
        {"account locked, no user name",
         "AllowModifyAccountDetails",
         "mailhost",
         "",
         "secret",
         {IDC_SERVER, IDC_PASSWORD}},
        {"account locked, nothing stored", "AllowModifyAccountDetails", "", "", "", {}},
        {"no locks, nothing stored", nullptr, "", "", "", {}},
        {"interval locked", "AllowModifyCheckTime", "mailhost", "jsmith", "secret", {IDC_CHECK_INTERVAL}},
        {"notifications locked",
         "AllowModifyNotifications",
         "mailhost",
         "jsmith",
         "secret",
         {IDC_ALERT_DIALOG, IDC_ALARM, IDC_ANNOUNCEMENT}},
    };
    const char* locks[] = {"AllowModifyEmailClient", "AllowModifyAccountDetails", "AllowModifyCheckTime",
                           "AllowModifyNotifications"};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // All four keys are written for each row, 1 for those it does not name, so that a lock
        // from the row before does not carry over.
        for (const char* lock : locks) machine.SetNumber(lock, row.lock && std::string(row.lock) == lock ? 0 : 1);
        StoreAccount(row.server, row.username, row.password);
        page->Open();
        // The controls expected to stay open are checked too, so a lock that closes too much fails
        // as well as one that closes too little.
        for (int id : kControls) {
            const bool disabled = std::count(row.disabled.begin(), row.disabled.end(), id) != 0;
            EXPECT_EQ(page->Enabled(id), !disabled) << "control " << id;
        }
        // Some rows have an incomplete account, which OK would refuse; Cancel closes the sheet in
        // every row and stores nothing.
        page->PressCancel();
    }
}

// An administrator's preset account and locks: OK writes only what the user
// may change, so a later change of a locked preset reaches the user.
TEST_F(PELVAR_SETUP_CASES, OkWritesOnlyWhatIsNotLockedAndLaterPresetsApply) {
    AddClient("Eudora Pro", "C:\\Eudora\\eudora.exe");
    for (const char* lock :
         {"AllowModifyEmailClient", "AllowModifyAccountDetails", "AllowModifyCheckTime", "AllowModifyNotifications"})
        machine.SetNumber(lock, 0);
    machine.SetText("Server", "mailhost");
    machine.SetText("Username", "jsmith");
    machine.SetNumber("CheckFreq", 300000);
    machine.SetText("ClientName", "Eudora Pro");
    // This path differs from the installed client's command line, the one OK stores for Eudora Pro
    // when the list is not locked.
    machine.SetText("ClientFile", "C:\\Old\\eudora.exe");
    machine.SetText("AltClientFile", "C:\\Mail\\other.exe");
    store.SetPassword("secret");  // the one field still open

    page->Open();
    EXPECT_FALSE(page->Enabled(IDC_CLIENT));
    EXPECT_FALSE(page->Enabled(IDC_PASSWORD)) << "stored, so closed";
    ASSERT_TRUE(page->PressOk());
    // The file is read directly because the store's getters give the preset whether or not OK
    // copied it to the user's file; only "(absent)" shows that nothing was copied.
    for (const char* key : {"Server", "Port", "Username", "UseAPOP", "ClientName", "ClientFile", "AltClientFile",
                            "NotifyDisDialog", "NotifyAlarm", "NotifyVoice", "CheckFreq"})
        EXPECT_EQ(InFile(key), "(absent)") << key;
    EXPECT_EQ(store.GetPassword(), "secret");
    EXPECT_EQ(store.GetServer(), "mailhost");

    // The administrator moves the account and the interval after the user's OK.
    machine.SetText("Server", "newhost");
    machine.SetNumber("Port", 1110);
    machine.SetNumber("CheckFreq", 600000);
    // Read before the sheet is opened again: the new presets come through the store at once, with
    // no OK in between. Had the first OK written a server or an interval of the user's own, these
    // would still give the old values.
    EXPECT_EQ(store.GetServer(), "newhost");
    EXPECT_EQ(store.GetPort(), 1110);
    EXPECT_EQ(store.GetCheckFreq(), 600000);
    page->Open();
    EXPECT_EQ(page->Text(IDC_SERVER), "newhost:1110");
    ASSERT_TRUE(page->PressOk());
    // A second OK, now with "newhost:1110" in the box, must not copy the preset either.
    EXPECT_EQ(InFile("Server"), "(absent)");
}

// A field the administrator left empty under the lock is the user's to fill.
TEST_F(PELVAR_SETUP_CASES, UnderTheAccountLockTheUserCompletesWhatIsNotPreset) {
    // Only the server is preset, so of the three account fields only that one is closed; the user
    // name and password are empty and stay open in spite of the lock.
    machine.SetNumber("AllowModifyAccountDetails", 0);
    machine.SetText("Server", "mailhost");
    page->Open();
    EXPECT_FALSE(page->Enabled(IDC_SERVER));
    page->Type(IDC_USERNAME, "jsmith");
    page->Type(IDC_PASSWORD, "secret");
    ASSERT_TRUE(page->PressOk());
    EXPECT_EQ(InFile("Server"), "(absent)");
    EXPECT_EQ(InFile("Username"), "jsmith");
    EXPECT_EQ(store.GetUsername(), "jsmith");
    EXPECT_EQ(store.GetPassword(), "secret");
    // The account is complete although its parts come from two places: the server from the
    // administrator, the user name and password from the user.
    EXPECT_EQ(IsAccountComplete(store), 1);
}

// Policies win over the user's and the administrator's values, and their
// controls are closed as a lock closes them; OK writes none of them.
TEST_F(PELVAR_SETUP_CASES, PoliciesSetTheirValuesAndCloseTheirControls) {
    AddClient("Eudora Pro", "C:\\Eudora\\eudora.exe");
    AddClient("Outlook Express", "C:\\OE\\msimn.exe");
    StoreAccount("mine", "jsmith", "secret");
    store.SetCheckFreq(60000);
    store.SetClientName("Outlook Express");
    // The server now has four values: the user's "mine", the preset, and one from each policy. The
    // computer policy's is the one that must win, over the user policy as well.
    machine.SetText("Server", "preset");
    policies.SetText(AdminSource::ComputerPolicy, "Server", "policyhost");
    policies.SetText(AdminSource::UserPolicy, "Server", "userpolicyhost");
    policies.SetNumber(AdminSource::UserPolicy, "CheckFreq", 900000);
    policies.SetNumber(AdminSource::UserPolicy, "NotifyAlarm", 0);
    policies.SetText(AdminSource::ComputerPolicy, "ClientName", "Eudora Pro");

    page->Open();
    EXPECT_EQ(page->Text(IDC_SERVER), "policyhost");
    // 900000 milliseconds are 15 minutes, in place of the user's own 60000.
    EXPECT_EQ(page->TrackPos(), 15);
    EXPECT_FALSE(page->Checked(IDC_ALARM));
    EXPECT_EQ(page->Text(IDC_CLIENT), "Eudora Pro");
    // A policy can close more than the control of its own value: the server's also closes
    // autoconfiguration, and the client name's also closes the button for the alternative client.
    for (int id : {IDC_SERVER, IDC_AUTOCONFIG, IDC_CHECK_INTERVAL, IDC_ALARM, IDC_CLIENT, IDC_ALTCLIENT_EDIT})
        EXPECT_FALSE(page->Enabled(id)) << "control " << id;
    // The rest of the account stays open, because a policy closes only what it sets, unlike the
    // account lock, which would close the filled user name and password too.
    for (int id : {IDC_USERNAME, IDC_PASSWORD, IDC_APOP, IDC_ALERT_DIALOG, IDC_ANNOUNCEMENT})
        EXPECT_TRUE(page->Enabled(id)) << "control " << id;
    page->Type(IDC_USERNAME, "other");
    ASSERT_TRUE(page->PressOk());
    // The user's own values stay in the file as they were, beneath the policies; a key the user
    // never had, such as NotifyAlarm, is not created.
    EXPECT_EQ(InFile("Server"), "mine");
    EXPECT_EQ(InFile("CheckFreq"), "60000");
    EXPECT_EQ(InFile("NotifyAlarm"), "(absent)");
    EXPECT_EQ(InFile("ClientName"), "Outlook Express");
    EXPECT_EQ(InFile("Username"), "other");
    EXPECT_EQ(store.GetServer(), "policyhost");
    EXPECT_EQ(store.SourceOf(SettingId::Server), SettingSource::Policy);
}

TEST_F(PELVAR_SETUP_CASES, ListHoldsTheInstalledClientsAndTheAlternativeClient) {
    AddClient("Eudora Pro", "C:\\Eudora\\eudora.exe");
    AddClient("Outlook Express", "\"C:\\Program Files\\Outlook Express\\msimn.exe\" /mail");
    page->Open();
    std::vector<std::string> entries = page->ListEntries();
    // Sorted here so that the comparison does not depend on the order in which the list shows its
    // entries.
    std::sort(entries.begin(), entries.end());
    EXPECT_EQ(entries, (std::vector<std::string>{kAlternativeClientName, "Eudora Pro", "Outlook Express"}));
    // No account is stored, so OK would be refused.
    page->PressCancel();
}

// The default client is only a preselection until OK, which then stores it by name together with
// its command line. From then on the name is no longer empty, so the choice does not follow a
// later change of the default.
TEST_F(PELVAR_SETUP_CASES, EmptyClientNameSelectsTheDefaultClient) {
    AddClient("Eudora Pro", "C:\\Eudora\\eudora.exe");
    AddClient("Outlook Express", "C:\\OE\\msimn.exe");
    SetDefaultClient("Outlook Express");
    StoreAccount("mailhost", "jsmith", "secret");
    page->Open();
    EXPECT_EQ(page->Text(IDC_CLIENT), "Outlook Express");
    ASSERT_TRUE(page->PressOk());
    EXPECT_EQ(store.GetClientName(), "Outlook Express");
    EXPECT_EQ(store.GetClientFile(), "C:\\OE\\msimn.exe");
}

// The list selects nothing for the empty text.
TEST_F(PELVAR_SETUP_CASES, NoClientNameAndNoDefaultClientSelectsNothing) {
    AddClient("Eudora Pro", "C:\\Eudora\\eudora.exe");
    StoreAccount("mailhost", "jsmith", "secret");
    page->Open();
    EXPECT_EQ(page->Text(IDC_CLIENT), "");
    ASSERT_TRUE(page->PressOk());
    // The keys are written with empty values rather than left out, which would read "(absent)".
    EXPECT_EQ(InFile("ClientName"), "");
    EXPECT_EQ(InFile("ClientFile"), "");
}

// The stored name need only be the beginning of an entry: "eudora" finds "Eudora Pro". OK then
// stores the full text of the entry and the command line that belongs to it, so the short form
// does not survive.
TEST_F(PELVAR_SETUP_CASES, StoredClientNameSelectsTheFirstEntryBeginningWithIt) {
    AddClient("Eudora Pro", "C:\\Eudora\\eudora.exe");
    AddClient("Outlook Express", "C:\\OE\\msimn.exe");
    StoreAccount("mailhost", "jsmith", "secret");
    store.SetClientName("eudora");  // letter case ignored
    page->Open();
    EXPECT_EQ(page->Text(IDC_CLIENT), "Eudora Pro");
    ASSERT_TRUE(page->PressOk());
    EXPECT_EQ(store.GetClientName(), "Eudora Pro");
    EXPECT_EQ(store.GetClientFile(), "C:\\Eudora\\eudora.exe");
}

// "Gone Mail" is the beginning of no entry, so nothing is selected, and OK overwrites both the old
// name and the old command line. Keeping the file alone would leave a command line without its
// client.
TEST_F(PELVAR_SETUP_CASES, RemovedClientSelectsNothingAndStoresEmptyClient) {
    AddClient("Eudora Pro", "C:\\Eudora\\eudora.exe");
    StoreAccount("mailhost", "jsmith", "secret");
    store.SetClientName("Gone Mail");
    store.SetClientFile("C:\\Gone\\gone.exe");
    page->Open();
    EXPECT_EQ(page->Text(IDC_CLIENT), "");
    ASSERT_TRUE(page->PressOk());
    EXPECT_EQ(InFile("ClientName"), "");
    EXPECT_EQ(InFile("ClientFile"), "");
}

// ClientFile is taken from the alternative command line when that entry is picked, so it is empty
// here too. OK still closes the sheet: an empty command line does not hold it open, as a missing
// password does.
TEST_F(PELVAR_SETUP_CASES, AlternativeClientWithAnEmptyCommandLineStoresAnEmptyClientFile) {
    AddClient("Eudora Pro", "C:\\Eudora\\eudora.exe");
    StoreAccount("mailhost", "jsmith", "secret");
    store.SetClientName("Eudora Pro");
    page->Open();
    page->PickClient(kAlternativeClientName);
    ASSERT_TRUE(page->PressOk());
    EXPECT_EQ(InFile("ClientName"), kAlternativeClientName);
    EXPECT_EQ(InFile("ClientFile"), "");
    EXPECT_EQ(InFile("AltClientFile"), "");
}

TEST_F(PELVAR_SETUP_CASES, AlternativeClientDialogOkSelectsItAndCancelChangesNothing) {
    AddClient("Eudora Pro", "C:\\Eudora\\eudora.exe");
    StoreAccount("mailhost", "jsmith", "secret");
    store.SetClientName("Eudora Pro");
    store.SetAltClientFile("C:\\Mail\\old.exe");

    page->Open();
    // The result is the text the dialog opened with, not the one typed; the typed path is dropped
    // by Cancel.
    EXPECT_EQ(page->EditAlternative("C:\\Mail\\new.exe", false), "C:\\Mail\\old.exe");
    EXPECT_EQ(page->Text(IDC_CLIENT), "Eudora Pro");
    ASSERT_TRUE(page->PressOk());
    EXPECT_EQ(store.GetAltClientFile(), "C:\\Mail\\old.exe");
    // Only the client's name was stored beforehand; the command line comes from the entry selected
    // at OK.
    EXPECT_EQ(store.GetClientFile(), "C:\\Eudora\\eudora.exe");

    page->Open();
    // OK in the dialog also moves the selection to the alternative client, without a pick in the
    // list.
    EXPECT_EQ(page->EditAlternative("C:\\Mail\\client.exe /inbox", true), "C:\\Mail\\old.exe");
    EXPECT_EQ(page->Text(IDC_CLIENT), kAlternativeClientName);
    // The page keeps the edited text: a second "&..." starts from it.
    EXPECT_EQ(page->EditAlternative("", false), "C:\\Mail\\client.exe /inbox");
    ASSERT_TRUE(page->PressOk());
    EXPECT_EQ(store.GetClientName(), kAlternativeClientName);
    // One command line goes to both keys: to ClientFile as the chosen client's, and to
    // AltClientFile as the text the dialog offers next time.
    EXPECT_EQ(store.GetClientFile(), "C:\\Mail\\client.exe /inbox");
    EXPECT_EQ(store.GetAltClientFile(), "C:\\Mail\\client.exe /inbox");
}

// The dialog's OK changes only what the page holds; the store gets the new command line at the
// sheet's OK, which never comes here.
TEST_F(PELVAR_SETUP_CASES, AlternativeCommandLineEditedThenCancelledSheetIsLost) {
    StoreAccount("mailhost", "jsmith", "secret");
    store.SetAltClientFile("C:\\Mail\\old.exe");
    page->Open();
    page->EditAlternative("C:\\Mail\\new.exe", true);
    page->PressCancel();
    EXPECT_EQ(store.GetAltClientFile(), "C:\\Mail\\old.exe");
}

TEST_F(PELVAR_SETUP_CASES, OkStaysOpenUntilServerUserNameAndPasswordAreFilledIn) {
    StoreAccount("mailhost", "jsmith", "");
    page->Open();
    EXPECT_FALSE(page->PressOk());
    // CheckFreq serves as the sign of a write: setting up the account does not store it, while an
    // accepted OK does, even if unchanged.
    EXPECT_EQ(InFile("CheckFreq"), "(absent)");  // nothing stored
    // A refused OK leaves the sheet open with its contents, so the test goes on typing on the same
    // page; the password typed here is still there at the last OK.
    page->Type(IDC_PASSWORD, "secret");
    page->Type(IDC_SERVER, "");
    EXPECT_FALSE(page->PressOk());
    page->Type(IDC_SERVER, "mailhost");
    ASSERT_TRUE(page->PressOk());
    EXPECT_EQ(store.GetPassword(), "secret");
    // The default of two minutes, written by the OK that went through.
    EXPECT_EQ(InFile("CheckFreq"), "120000");
}

TEST_F(PELVAR_SETUP_CASES, CancelStoresNothing) {
    StoreAccount("mailhost", "jsmith", "secret");
    // The whole file is compared, so a write to any key would show, not just to the three changed
    // below.
    const std::string before = ReadFile(store.SettingsFile());
    page->Open();
    page->Type(IDC_SERVER, "other:25");
    page->Check(IDC_ALARM, false);
    page->MoveTrack(9);
    page->PressCancel();
    EXPECT_EQ(ReadFile(store.SettingsFile()), before);
}

}  // namespace

}  // namespace pelvar::test
