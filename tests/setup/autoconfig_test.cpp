// Autoconfiguration over other programs' registry values and files, prepared
// for each test (natively in the test registry and temporary files, under
// Wine in the prefix's registry and real files), and its parsers over outside
// data of any length and bytes.
#include "setup/autoconfig.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>

#include "resources/setup_ids.h"
#include "tests/setup/table_controls.h"
#include "tests/setup/test_registry.h"
#include "tests/support/test_files.h"

namespace pelvar::test {

namespace {

constexpr char kAccountManager[] = "Software\\Microsoft\\Internet Account Manager";
constexpr char kInternetMail[] = "Software\\Microsoft\\Internet Mail and News\\Mail";
constexpr char kEudora[] = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\Eudora.exe";
constexpr char kNetscapeUsers[] = "Software\\Netscape\\Netscape Navigator\\Users";

// A text with the zero bytes of its literal.
template <std::size_t N>
std::string Bytes(const char (&text)[N]) {
    return std::string(text, N - 1);
}

// --- parsers -------------------------------------------------------------

TEST(AutoconfigParsers, EudoraAccountSplitsAtTheFirstAtSign) {
    struct Row {
        std::string account;
        bool split;
        std::string server, username;
    };
    const Row rows[] = {
        {"jsmith@mailhost", true, "mailhost", "jsmith"},
        {"a@b@mailhost", true, "b@mailhost", "a"},
        {"jsmith", false, "", ""},
        {"@mailhost", true, "mailhost", ""},
        {"jsmith@", true, "", "jsmith"},
        {std::string(63, 'u') + "@mailhost", true, "mailhost", std::string(63, 'u')},
        {std::string(64, 'u') + "@mailhost", false, "", ""},
        {"jsmith@" + std::string(251, 'h'), true, std::string(251, 'h'), "jsmith"},
        {"jsmith@" + std::string(252, 'h'), false, "", ""},
        {Bytes("js\0mith@mailhost"), false, "", ""},  // a C text ends at the zero
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.account);
        std::string server = "before", username = "before";
        EXPECT_EQ(SplitEudoraAccount(row.account, server, username), row.split);
        EXPECT_EQ(server, row.split ? row.server : "before");
        EXPECT_EQ(username, row.split ? row.username : "before");
    }
}

TEST(AutoconfigParsers, PrefsLineValueFollowsTheFirstQuoteAfterTheFirstComma) {
    struct Row {
        std::string line;
        std::optional<std::string> value;  // none: the field is not changed
    };
    const std::string pref = "user_pref(\"network.hosts.pop_server\", ";
    const Row rows[] = {
        {pref + "\"mailhost\");\n", "mailhost"},
        {"user_pref(\"network.hosts.pop_server\",\"mailhost\");\n", "mailhost"},
        {"user_pref(\"network.hosts.smtp_server\", \"smtphost\");\n", std::nullopt},
        {"// network.hosts.pop_server is set below\n", std::nullopt},
        {"// network.hosts.pop_server, \"in a comment\"\n", "in a comment"},
        {pref + "110);\n", std::nullopt},
        {pref + "\"\");\n", std::nullopt},
        {pref + "\"mailhost\n", "mailhost\n"},  // no closing quote: to the end, line break too
        {pref + "\"mailhost", "mailhost"},
        {Bytes("user_pref(\"network.hosts.pop_server\", \"mail\0host\");\n"), "mail"},
        {Bytes("user_pref(\"\0network.hosts.pop_server\", \"mailhost\");\n"), std::nullopt},
        {pref + "\"\xE9\xFF\x01host\");\n", "\xE9\xFF\x01host"},
        {pref + "\"" + std::string(251, 'h') + "\");\n", std::string(251, 'h')},
        {pref + "\"" + std::string(252, 'h') + "\");\n", std::nullopt},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.line);
        std::string field = "before";
        EXPECT_EQ(ScanPrefsLine(row.line, "network.hosts.pop_server", kAutoconfigServerBytes, field),
                  row.value.has_value());
        EXPECT_EQ(field, row.value.value_or("before"));
    }
}

TEST(AutoconfigParsers, PrefsLinesComeInPiecesOfAtMost1023Characters) {
    PrefsText text(std::string(2000, 'x') + "\nshort\nlast");
    std::vector<std::size_t> sizes;
    std::string line;
    while (text.Next(line)) sizes.push_back(line.size());
    EXPECT_EQ(sizes, (std::vector<std::size_t>{1023, 978, 6, 4}));
    text.Rewind();
    ASSERT_TRUE(text.Next(line));
    EXPECT_EQ(line.size(), 1023u);
}

TEST(AutoconfigParsers, PrefsScanTakesTheLastLineOfEachName) {
    PrefsText prefs(
        "// Mozilla User Preferences\n"
        "user_pref(\"mail.pop_name\", \"first\");\n"
        "user_pref(\"network.hosts.pop_server\", \"old.example\");\n"
        "user_pref(\"network.hosts.pop_server\", \"mailhost\");\n"
        "user_pref(\"mail.pop_name\", \"jsmith\");\n"
        "user_pref(\"mail.pop_name\", \"\");\n");
    std::string server, username;
    ScanNetscapePrefs(prefs, server, username);
    EXPECT_EQ(server, "mailhost");
    EXPECT_EQ(username, "jsmith");
}

TEST(AutoconfigParsers, FolderPathsPassing259CharactersAreRefused) {
    std::string path = "unchanged";
    EXPECT_TRUE(JoinFolderPath(std::string(250, 'd'), "prefs.js", path));
    EXPECT_EQ(path.size(), 259u);
    path = "unchanged";
    EXPECT_FALSE(JoinFolderPath(std::string(251, 'd'), "prefs.js", path));
    EXPECT_EQ(path, "unchanged");
}

TEST(AutoconfigParsers, FailureText) {
    EXPECT_EQ(AutoconfigFailureText("Pelvar LL", "(alternative client)"),
              "Sorry, but Pelvar LL was unable to auto-configure from '(alternative client)'");
}

// --- readers over prepared registry values and files ----------------------

class AutoconfigReaders : public ::testing::Test {
protected:
    void Hkcu(const std::string& path, const std::string& name, const std::string& value) {
        registry.SetText(RegistryRoot::CurrentUser, path, name, value);
    }
    void Hklm(const std::string& path, const std::string& name, const std::string& value) {
        registry.SetText(RegistryRoot::LocalMachine, path, name, value);
    }
    void OutlookExpress(const std::string& server, const std::string* username) {
        Hkcu(kAccountManager, "Default Mail Account", "Account1");
        const std::string account = std::string(kAccountManager) + "\\Accounts\\Account1";
        Hkcu(account, "POP3 Server", server);
        if (username) Hkcu(account, "POP3 User Name", *username);
    }
    void Eudora(const std::string& folder, const std::string& account) {
        Hklm(kEudora, "Path", folder);
        WriteFile(dir.File("Eudora.ini"), "[Settings]\r\nPOPAccount=" + account + "\r\n");
    }
    void NetscapeProfile(const std::string& folder, const std::string& prefs) {
        Hklm(kNetscapeUsers, "CurrentUser", "default");
        Hklm(std::string(kNetscapeUsers) + "\\default", "DirRoot", folder);
        WriteFile(dir.File("prefs.js"), prefs);
    }
    void NetscapeMail(const std::string& server, const std::string& username) {
        Hkcu("Software\\Netscape\\Netscape Navigator\\Mail", "POP Name", username);
        Hkcu("Software\\Netscape\\Netscape Navigator\\Services", "POP_Server", server);
    }
    // The server and user name the readers of the client name find.
    std::pair<std::string, std::string> Found(const std::string& clientName) {
        std::string server, username;
        RunAutoconfigReaders(clientName, server, username);
        return {server, username};
    }

    using Account = std::pair<std::string, std::string>;
    TempDir dir;
    TestRegistry registry;
};

TEST_F(AutoconfigReaders, OutlookExpressDefaultMailAccount) {
    const std::string jsmith = "jsmith";
    OutlookExpress("mailhost", &jsmith);
    EXPECT_EQ(Found("Outlook Express"), Account("mailhost", "jsmith"));
    EXPECT_EQ(Found("Outlook Express 5"), Account("mailhost", "jsmith"));
    EXPECT_EQ(Found("outlook express"), Account("", ""));  // letter case counts
    EXPECT_EQ(Found("Outlook"), Account("", ""));
    EXPECT_EQ(Found("(alternative client)"), Account("", ""));
}

TEST_F(AutoconfigReaders, OutlookExpressWithoutUserNameFindsNothing) {
    OutlookExpress("mailhost", nullptr);
    EXPECT_EQ(Found("Outlook Express"), Account("", ""));
}

TEST_F(AutoconfigReaders, ValuesTooLongForTheRecordAreRefused) {
    struct Row {
        std::size_t serverLength, usernameLength;
        bool found;
    };
    // 251 and 63 characters fit the record; a 254-character value still
    // reads into 255 bytes; 300 characters do not read at all.
    for (const Row& row :
         {Row{251, 63, true}, Row{252, 5, false}, Row{254, 5, false}, Row{5, 64, false}, Row{300, 5, false}}) {
        SCOPED_TRACE(row.serverLength);
        const std::string username(row.usernameLength, 'u');
        OutlookExpress(std::string(row.serverLength, 'h'), &username);
        const Account found = Found("Outlook Express");
        EXPECT_EQ(found.first, row.found ? std::string(row.serverLength, 'h') : "");
        EXPECT_EQ(found.second, row.found ? username : "");
    }
}

TEST_F(AutoconfigReaders, InternetMailAndNews) {
    Hkcu(kInternetMail, "Default POP3 Server", "mailhost");
    Hkcu(std::string(kInternetMail) + "\\POP3\\mailhost", "Account", "jsmith");
    EXPECT_EQ(Found("Internet Mail and News"), Account("mailhost", "jsmith"));
    EXPECT_EQ(Found("Internet Mai"), Account("", ""));
}

TEST_F(AutoconfigReaders, InternetMailWithoutAccountFindsNothing) {
    Hkcu(kInternetMail, "Default POP3 Server", "mailhost");
    EXPECT_EQ(Found("Internet Mail and News"), Account("", ""));
}

TEST_F(AutoconfigReaders, EudoraPopAccount) {
    struct Row {
        const char* account;
        Account found;
    };
    const Row rows[] = {
        {"jsmith@mailhost", {"mailhost", "jsmith"}},
        {"a@b@mailhost", {"b@mailhost", "a"}},
        {"jsmith", {"", ""}},
        {"", {"", ""}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.account);
        Eudora(dir.Path(), row.account);
        EXPECT_EQ(Found("Eudora Pro"), row.found);
    }
}

TEST_F(AutoconfigReaders, EudoraWithoutItsFileOrSectionFindsNothing) {
    Hklm(kEudora, "Path", dir.File("missing"));
    EXPECT_EQ(Found("Eudora"), Account("", ""));
    Hklm(kEudora, "Path", dir.Path());
    WriteFile(dir.File("Eudora.ini"), "[Other]\r\nPOPAccount=jsmith@mailhost\r\n");
    EXPECT_EQ(Found("Eudora"), Account("", ""));
}

TEST_F(AutoconfigReaders, EudoraFolderThatWouldPass259CharactersIsRefused) {
    Eudora(dir.Path(), "jsmith@mailhost");
    // The same folder, named through a run of "." steps, past the bound.
    std::string folder = dir.Path();
    const char separator = dir.File("x")[dir.Path().size()];
    while (folder.size() + 2 + 1 + 10 <= 259) folder += std::string(1, separator) + ".";
    Hklm(kEudora, "Path", folder);
    EXPECT_EQ(Found("Eudora"), Account("mailhost", "jsmith"));
    Hklm(kEudora, "Path", folder + separator + ".");
    EXPECT_EQ(Found("Eudora"), Account("", ""));
}

constexpr char kTwoServers[] =
    "user_pref(\"network.hosts.pop_server\", \"old.example\");\n"
    "user_pref(\"mail.pop_name\", \"jsmith\");\n"
    "user_pref(\"network.hosts.pop_server\", \"mailhost\");\n";

TEST_F(AutoconfigReaders, NetscapeMessengerPrefsLaterLineWins) {
    NetscapeProfile(dir.Path(), kTwoServers);
    EXPECT_EQ(Found("Netscape Messenger"), Account("mailhost", "jsmith"));
    // The Netscape Mail entry runs the prefs reader first as well.
    EXPECT_EQ(Found("Netscape Mail"), Account("mailhost", "jsmith"));
}

TEST_F(AutoconfigReaders, NetscapeMailRegistryValuesReplaceBothPrefsValues) {
    NetscapeProfile(dir.Path(), kTwoServers);
    NetscapeMail("pop.netscape.example", "js");
    EXPECT_EQ(Found("Netscape Messenger"), Account("pop.netscape.example", "js"));
}

TEST_F(AutoconfigReaders, NetscapeMailWithOneValueLeavesThePrefsValues) {
    NetscapeProfile(dir.Path(), kTwoServers);
    Hkcu("Software\\Netscape\\Netscape Navigator\\Mail", "POP Name", "js");
    EXPECT_EQ(Found("Netscape Mail"), Account("mailhost", "jsmith"));
}

TEST_F(AutoconfigReaders, NetscapePrefsOfAnyLengthAndBytes) {
    std::string prefs = std::string(5000, '\xFF') + "\n";
    prefs += Bytes("user_pref(\"network.hosts.pop_server\", \"mail\0host\");\r\n");
    prefs += "user_pref(\"mail.pop_name\", \"" + std::string(3000, 'u') + "\");\n";  // in pieces, too long
    prefs += "user_pref(\"mail.pop_name\", \"jsmith";                                // no closing quote, no line end
    NetscapeProfile(dir.Path(), prefs);
    EXPECT_EQ(Found("Netscape Messenger"), Account("mail", "jsmith"));
}

TEST_F(AutoconfigReaders, NetscapeWithoutPrefsFileOrWithTooLongFolderFindsNothing) {
    Hklm(kNetscapeUsers, "CurrentUser", "default");
    Hklm(std::string(kNetscapeUsers) + "\\default", "DirRoot", dir.File("missing"));
    EXPECT_EQ(Found("Netscape Messenger"), Account("", ""));
    WriteFile(dir.File("prefs.js"), kTwoServers);
    Hklm(std::string(kNetscapeUsers) + "\\default", "DirRoot", dir.Path() + std::string(300, '/'));
    EXPECT_EQ(Found("Netscape Messenger"), Account("", ""));
}

// --- the steps of Autoconfigure and the confirmation dialog ---------------

class ScriptedDialogs : public AutoconfigDialogs {
public:
    void ShowFailure(const std::string& text, const std::string& caption) override {
        failures.push_back(caption + ": " + text);
    }
    int Confirm(AutoconfigRecord& record) override { return confirm(record); }

    std::vector<std::string> failures;
    std::function<int(AutoconfigRecord&)> confirm = [](AutoconfigRecord&) { return 0; };
};

class AutoconfigureSteps : public AutoconfigReaders {
protected:
    void SetUp() override {
        owner.SetText(IDC_SERVER, "old-server");
        owner.SetText(IDC_USERNAME, "old-user");
        owner.SetText(IDC_PASSWORD, "old-password");
        record.clientBox = IDC_CLIENT;
        record.serverBox = IDC_SERVER;
        record.usernameBox = IDC_USERNAME;
        record.passwordBox = IDC_PASSWORD;
    }
    int Run(const std::string& clientName) {
        return RunAutoconfigure(record, clientName, "Pelvar LL", owner, IDC_SERVER, IDC_USERNAME, IDC_PASSWORD,
                                dialogs);
    }
    void ExpectOwnerUnchanged() {
        EXPECT_EQ(owner.GetText(IDC_SERVER), "old-server");
        EXPECT_EQ(owner.GetText(IDC_USERNAME), "old-user");
        EXPECT_EQ(owner.GetText(IDC_PASSWORD), "old-password");
    }

    TableControls owner;
    AutoconfigRecord record;
    ScriptedDialogs dialogs;
};

TEST_F(AutoconfigureSteps, NothingFoundTellsTheUserAndChangesNothing) {
    OutlookExpress("mailhost", nullptr);
    EXPECT_EQ(Run("outlook express"), 0);
    EXPECT_EQ(dialogs.failures,
              (std::vector<std::string>{
                  "Pelvar LL: Sorry, but Pelvar LL was unable to auto-configure from 'outlook express'"}));
    ExpectOwnerUnchanged();
    EXPECT_EQ(Run("Outlook Express"), 0);  // no user name
    EXPECT_EQ(dialogs.failures.size(), 2u);
    ExpectOwnerUnchanged();
}

TEST_F(AutoconfigureSteps, ConfirmedAccountFillsTheOwnersBoxesAndForgetsThePassword) {
    const std::string jsmith = "jsmith";
    OutlookExpress("mailhost", &jsmith);
    TableControls dialog;
    dialogs.confirm = [&](AutoconfigRecord& r) {
        ConfirmationInit(dialog, r);
        EXPECT_EQ(dialog.GetText(IDC_CLIENT), "Outlook Express");
        EXPECT_EQ(dialog.GetText(IDC_SERVER), "mailhost");
        EXPECT_EQ(dialog.GetText(IDC_USERNAME), "jsmith");
        EXPECT_FALSE(dialog.IsEnabled(kDialogOk));
        dialog.SetText(IDC_PASSWORD, "p");
        ConfirmationPasswordChanged(dialog, r);
        EXPECT_TRUE(dialog.IsEnabled(kDialogOk));
        dialog.SetText(IDC_PASSWORD, "");
        ConfirmationPasswordChanged(dialog, r);
        EXPECT_FALSE(dialog.IsEnabled(kDialogOk));
        dialog.SetText(IDC_PASSWORD, "s3cret");
        ConfirmationPasswordChanged(dialog, r);
        return ConfirmationOk(dialog, r);
    };
    EXPECT_EQ(Run("Outlook Express"), 1);
    EXPECT_TRUE(dialogs.failures.empty());
    EXPECT_EQ(owner.GetText(IDC_SERVER), "mailhost");
    EXPECT_EQ(owner.GetText(IDC_USERNAME), "jsmith");
    EXPECT_EQ(owner.GetText(IDC_PASSWORD), "s3cret");
    EXPECT_EQ(record.password, "");
}

TEST_F(AutoconfigureSteps, CancelledOrEmptyPasswordChangesNothing) {
    Eudora(dir.Path(), "jsmith@mailhost");
    TableControls dialog;
    dialogs.confirm = [&](AutoconfigRecord& r) {
        ConfirmationInit(dialog, r);
        dialog.SetText(IDC_PASSWORD, "typed");
        ConfirmationPasswordChanged(dialog, r);
        return 0;  // Cancel
    };
    EXPECT_EQ(Run("Eudora"), 1);
    ExpectOwnerUnchanged();
    EXPECT_EQ(record.password, "");

    dialogs.confirm = [&](AutoconfigRecord& r) {
        ConfirmationInit(dialog, r);
        dialog.SetText(IDC_PASSWORD, "");
        return ConfirmationOk(dialog, r);  // OK with an empty box, as Cancel
    };
    EXPECT_EQ(Run("Eudora"), 1);
    ExpectOwnerUnchanged();
}

TEST_F(AutoconfigureSteps, TypedPasswordIsCutTo59Characters) {
    Eudora(dir.Path(), "jsmith@mailhost");
    TableControls dialog;
    dialogs.confirm = [&](AutoconfigRecord& r) {
        dialog.SetText(IDC_PASSWORD, std::string(80, 'p'));
        return ConfirmationOk(dialog, r);
    };
    EXPECT_EQ(Run("Eudora"), 1);
    EXPECT_EQ(owner.GetText(IDC_PASSWORD), std::string(59, 'p'));
}

TEST_F(AutoconfigureSteps, ClientNameIsKeptTo199Characters) {
    EXPECT_EQ(Run("Eudora" + std::string(300, 'x')), 0);
    EXPECT_EQ(record.clientName, "Eudora" + std::string(193, 'x'));
}

}  // namespace

}  // namespace pelvar::test
