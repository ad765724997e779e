// The settings store over the real platform side: the profile functions and
// the registry under Wine, our initialization files natively.
#include "settings/settings_store.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include "oauth/check_account.h"
#include "oauth/oauth_token_store.h"
#include "platform/storage.h"
#include "settings/settings_path.h"
#include "tests/settings/machine_defaults.h"
#include "tests/support/test_files.h"

namespace pelvar {
namespace {

using test::ReadFile;
using test::WriteFile;

using NumberGetter = std::int32_t (SettingsStore::*)();
using NumberSetter = int (SettingsStore::*)(std::int32_t);
using TextGetter = std::string (SettingsStore::*)();
using TextSetter = int (SettingsStore::*)(const std::string&);

// One number setting as the tests use it: its key, the value expected when no source sets it, and
// the store's methods as member pointers. A null set marks a setting without a setter here, and
// the tests of the setters pass over it.
struct NumberKey {
    const char* name;
    std::int32_t builtIn;
    NumberGetter get;
    NumberSetter set;
};

// The same for a text setting, with null standing for a default that depends on who is logged on.
struct TextKey {
    const char* name;
    const char* builtIn;  // null: "./" + logon user + ".uidl"
    TextGetter get;
    TextSetter set;
};

// Tests add a row's index to a base number, so each key gets a value of its own and a getter that
// reads its neighbour's key is caught. The default of the last row holds because Port, with
// nothing set, is 110.
const NumberKey kNumberKeys[] = {
    {"AllowExitApplication", 1, &SettingsStore::GetAllowExitApplication, nullptr},
    {"AllowModifyAccountDetails", 1, &SettingsStore::GetAllowModifyAccountDetails, nullptr},
    {"AllowModifyEmailClient", 1, &SettingsStore::GetAllowModifyEmailClient, nullptr},
    {"AllowModifyCheckTime", 1, &SettingsStore::GetAllowModifyCheckTime, nullptr},
    {"AllowModifyNotifications", 1, &SettingsStore::GetAllowModifyNotifications, nullptr},
    {"AllowSuspend", 1, &SettingsStore::GetAllowSuspend, nullptr},
    {"AlarmPeriod", 15000, &SettingsStore::GetAlarmPeriod, nullptr},
    {"CheckFreq", 120000, &SettingsStore::GetCheckFreq, &SettingsStore::SetCheckFreq},
    {"NotifyDisDialog", 1, &SettingsStore::GetNotifyDisDialog, &SettingsStore::SetNotifyDisDialog},
    {"NotifyVoice", 1, &SettingsStore::GetNotifyVoice, &SettingsStore::SetNotifyVoice},
    {"NotifyAlarm", 1, &SettingsStore::GetNotifyAlarm, &SettingsStore::SetNotifyAlarm},
    {"Port", 110, &SettingsStore::GetPort, &SettingsStore::SetPort},
    {"UseAPOP", 0, &SettingsStore::GetUseAPOP, &SettingsStore::SetUseAPOP},
    {"Security", 0, &SettingsStore::GetSecurity, &SettingsStore::SetSecurity},  // port 110
};

// Password is the row whose stored text differs from what its getter gives; Stored makes up for
// that.
const TextKey kTextKeys[] = {
    {"AltClientFile", "", &SettingsStore::GetAltClientFile, &SettingsStore::SetAltClientFile},
    {"ClientFile", "", &SettingsStore::GetClientFile, &SettingsStore::SetClientFile},
    {"ClientName", "", &SettingsStore::GetClientName, &SettingsStore::SetClientName},
    {"UIDLFile", nullptr, &SettingsStore::GetUIDLFile, nullptr},
    {"Server", "", &SettingsStore::GetServer, &SettingsStore::SetServer},
    {"Password", "", &SettingsStore::GetPassword, &SettingsStore::SetPassword},
    {"Username", "", &SettingsStore::GetUsername, &SettingsStore::SetUsername},
    {"NotifAlarmWave", "alarm.wav", &SettingsStore::GetNotifAlarmWave, nullptr},
    {"NotifAnnounceWave", "newmail.wav", &SettingsStore::GetNotifAnnounceWave, nullptr},
    {"LogFile", "", &SettingsStore::GetLogFile, nullptr},
    {"TrustedCertificate", "", &SettingsStore::GetTrustedCertificate, &SettingsStore::SetTrustedCertificate},
    {"TrustedCertificateServer", "", &SettingsStore::GetTrustedCertificateServer,
     &SettingsStore::SetTrustedCertificateServer},
};

bool IsPassword(const TextKey& key) { return std::string(key.name) == "Password"; }

// True for a setting that takes one of a few numbers. A key that isn't among the rows gives false.
bool IsChoice(const std::string& key) {
    for (const SettingRow& row : SettingRows())
        if (key == row.key) return ChoiceCount(row.id) > 0;
    return false;
}

// What a getter gives for a number stored: a choice setting only its choices.
std::int32_t AsRead(const std::string& key, std::int32_t stored) {
    // A choice setting takes 0 up to one less than its number of choices. Stored as 300013,
    // Security reads as kNotUnderstood, while AlarmPeriod stored as 300006 reads as 300006.
    for (const SettingRow& row : SettingRows())
        if (key == row.key && ChoiceCount(row.id) > 0)
            return stored >= 0 && stored < ChoiceCount(row.id) ? stored : kNotUnderstood;
    return stored;
}

// Takes a copy because ObscurePassword works in place. This is the bare mask, while
// ObscuredPasswordForm gives a text free of line breaks, blanks and quotes, so use it here just
// for passwords whose masked bytes can stand in a line.
std::string Obscured(std::string plain) {
    SettingsStore::ObscurePassword(plain);
    return plain;
}

// What a file or the machine-wide defaults hold for a value the getter gives.
std::string Stored(const TextKey& key, const std::string& value) { return IsPassword(key) ? Obscured(value) : value; }

// Uses the store's own lookup, so the file names built from it match those the store builds.
std::string LogonUser() {
    std::string user;
    SettingsStore::GetLogonUserName(user);
    return user;
}

std::string BuiltIn(const TextKey& key) { return key.builtIn ? key.builtIn : "./" + LogonUser() + ".uidl"; }

std::string TestName() {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    return std::string(info->test_suite_name()) + "." + info->name();
}

// Whether the file text has the line, whatever its line ends.
bool HasLine(const std::string& text, const std::string& line) {
    // A hit inside a longer line doesn't count, and the search goes on one character later.
    // "ClientFile=x" is found within "AltClientFile=x", but no line starts there; "Port=110" is
    // found in "Port=1100", but no line ends there.
    for (std::size_t at = text.find(line); at != std::string::npos; at = text.find(line, at + 1)) {
        bool starts = at == 0 || text[at - 1] == '\n';
        std::size_t end = at + line.size();
        bool ends = end == text.size() || text[end] == '\r' || text[end] == '\n';
        if (starts && ends) return true;
    }
    return false;
}

// Gives each test an empty folder, machine-wide values and policies of its own, and a store opened
// on them. Tests change the sources under the open store and read again, so the getters must see a
// change without a new OpenSettings.
class SettingsStoreTest : public ::testing::Test {
protected:
    SettingsStoreTest()
        : machine_(dir_.Path(), TestName()), policies_(dir_.Path(), TestName()), file_(dir_.File("settings.ini")) {
        // The settings file doesn't exist yet at this point. A test that writes none checks the
        // store without a file.
        store_.OpenSettings(kSettingsSection, file_.c_str(), machine_.KeyPath(), policies_.KeyPath());
    }

    // The settings file with another section first, then ours with the lines.
    void WriteSettings(const std::string& lines) {
        // Replaces the whole file, so lines of an earlier call are gone. A store that took keys
        // from the wrong section would answer "other.invalid" or 1.
        ASSERT_TRUE(WriteFile(file_, "[Other]\nServer=other.invalid\nCheckFreq=1\n\n[Pelvar Lite LAN]\n" + lines));
    }

    // Gives each key of both tables a machine-wide value it shares with no other, such as 300007
    // for CheckFreq and "machine Server" for Server.
    void SetEveryMachineValue() {
        for (std::size_t i = 0; i < std::size(kNumberKeys); ++i)
            machine_.SetNumber(kNumberKeys[i].name, static_cast<std::uint32_t>(300000 + i));
        for (const TextKey& key : kTextKeys)
            machine_.SetText(key.name, Stored(key, std::string("machine ") + key.name));
    }

    // Calls each getter of both tables. The callbacks give the number as it is stored, because
    // AsRead then turns it into what a choice setting makes of it; texts are compared as given.
    void ExpectEveryGetter(const std::function<std::int32_t(std::size_t)>& number,
                           const std::function<std::string(const TextKey&)>& text) {
        for (std::size_t i = 0; i < std::size(kNumberKeys); ++i) {
            SCOPED_TRACE(kNumberKeys[i].name);
            EXPECT_EQ((store_.*kNumberKeys[i].get)(), AsRead(kNumberKeys[i].name, number(i)));
        }
        for (const TextKey& key : kTextKeys) {
            SCOPED_TRACE(key.name);
            EXPECT_EQ((store_.*key.get)(), text(key));
        }
    }

    // Declared first, because the next members take their paths from it in the constructor's list.
    // Members are destroyed in reverse order, so the folder outlasts what uses it.
    test::TempDir dir_;
    test::TestMachineDefaults machine_;
    test::TestPolicies policies_;
    std::string file_;
    SettingsStore store_;
};

TEST_F(SettingsStoreTest, WithoutFileOrMachineValuesEveryKeyHasItsBuiltInDefault) {
    auto builtInNumber = [](std::size_t i) { return kNumberKeys[i].builtIn; };
    ExpectEveryGetter(builtInNumber, BuiltIn);
    // With no server, user name or password the account can't be complete.
    EXPECT_EQ(IsAccountComplete(store_), 0);

    // Without a machine-wide key at all, the same.
    store_.OpenSettings(kSettingsSection, file_.c_str(), nullptr);
    ExpectEveryGetter(builtInNumber, BuiltIn);
    EXPECT_EQ(IsAccountComplete(store_), 0);
    // Both rounds of getters have run by now, and none of them may leave a file behind.
    EXPECT_FALSE(test::FileExists(file_)) << "reads create no file";

    std::string real;
    // Asks the platform directly, so the name isn't compared with a result of the store's own
    // code.
    ASSERT_TRUE(ReadLogonUserName(real));
    EXPECT_EQ(LogonUser(), real);
    EXPECT_EQ(store_.GetUIDLFile(), "./" + real + ".uidl");
}

// Three ways in which the logon name can't be used: the lookup fails, it succeeds with an empty
// name, or the name is too long.
bool NoLogonUser(std::string&) { return false; }
bool EmptyLogonUser(std::string& name) {
    name.clear();
    return true;
}
// 260 characters, one more than the longest name taken.
bool LongLogonUser(std::string& name) {
    name.assign(260, 'u');
    return true;
}

TEST_F(SettingsStoreTest, LogonUserThatCannotBeHadIsDefault) {
    for (LogonUserLookup lookup : {&NoLogonUser, &EmptyLogonUser, &LongLogonUser}) {
        // If the function left its argument alone on failure, this text would show up in the
        // comparison.
        std::string user = "unchanged";
        SettingsStore::GetLogonUserName(user, lookup);
        EXPECT_EQ(user, "default");
        // The store calls the lookup for the default of UIDLFile, so the fallback has to reach
        // that name as well.
        store_.SetLogonUserLookup(lookup);
        EXPECT_EQ(store_.GetUIDLFile(), "./default.uidl");
#ifdef _WIN32
        EXPECT_EQ(SettingsFileFromCommandLine("", user), ".\\PelvarLL_default.ini");
#else
        EXPECT_EQ(SettingsFileFromCommandLine("", user), "./PelvarLL_default.ini");
#endif
    }
}

TEST_F(SettingsStoreTest, MachineWideValueAppliesWhenTheFileLacksTheKey) {
    SetEveryMachineValue();
    // The same sum as in SetEveryMachineValue. For Security it gives 300013, which is expected to
    // read as not understood.
    auto machineNumber = [](std::size_t i) { return static_cast<std::int32_t>(300000 + i); };
    auto machineText = [](const TextKey& key) { return std::string("machine ") + key.name; };
    ExpectEveryGetter(machineNumber, machineText);
    EXPECT_EQ(IsAccountComplete(store_), 1);

    // Now the file and its section exist but hold none of the keys. A missing key must still fall
    // through to the machine-wide value.
    WriteSettings("Unrelated=1\n");
    ExpectEveryGetter(machineNumber, machineText);
}

TEST_F(SettingsStoreTest, FileValueWinsOverTheMachineWideValue) {
    SetEveryMachineValue();
    std::string lines;
    // Numbers from 60000 for the file against those from 300000 for the machine tell which source
    // a getter used.
    for (std::size_t i = 0; i < std::size(kNumberKeys); ++i)
        lines += std::string(kNumberKeys[i].name) + "=" + std::to_string(60000 + i) + "\n";
    for (const TextKey& key : kTextKeys)
        lines += std::string(key.name) + "=" + Stored(key, std::string("file ") + key.name) + "\n";
    WriteSettings(lines);
    ExpectEveryGetter([](std::size_t i) { return static_cast<std::int32_t>(60000 + i); },
                      [](const TextKey& key) { return std::string("file ") + key.name; });
    EXPECT_EQ(IsAccountComplete(store_), 1);
}

// A key that is present with nothing after the sign counts as set: a number reads as 0 and a text
// as empty. That differs from a missing key, which lets the next source speak.
TEST_F(SettingsStoreTest, EmptyFileValueWinsOverTheMachineWideValue) {
    SetEveryMachineValue();
    std::string lines;
    for (const NumberKey& key : kNumberKeys) lines += std::string(key.name) + "=\n";
    for (const TextKey& key : kTextKeys) lines += std::string(key.name) + "=\n";
    WriteSettings(lines);
    // An empty choice is no choice.
    ExpectEveryGetter([](std::size_t i) { return IsChoice(kNumberKeys[i].name) ? kNotUnderstood : 0; },
                      [](const TextKey&) { return std::string(); });
    // The machine-wide server, name and password are there but hidden by the empty ones.
    EXPECT_EQ(IsAccountComplete(store_), 0);
}

TEST_F(SettingsStoreTest, SecurityDefaultsToTlsOnPort995WhereverThePortComesFrom) {
    EXPECT_EQ(store_.GetSecurity(), 0);
    // Port comes from the machine here and Security from nowhere, so its default follows the port
    // in force, not just the one in the file.
    machine_.SetNumber("Port", 995);
    EXPECT_EQ(store_.GetSecurity(), 2);
    // The file's port wins over the machine-wide 995, and the default goes back to 0 with it.
    WriteSettings("Port=110\n");
    EXPECT_EQ(store_.GetSecurity(), 0);
    WriteSettings("Port=995\n");
    EXPECT_EQ(store_.GetSecurity(), 2);
    // A Security value that is set ends the derivation from the port, even from the machine-wide
    // source.
    machine_.SetNumber("Security", 1);
    EXPECT_EQ(store_.GetSecurity(), 1);
    // A 0 that is written down is an answer, not a missing value, so port 995 doesn't turn it into
    // 2.
    WriteSettings("Port=995\nSecurity=0\n");
    EXPECT_EQ(store_.GetSecurity(), 0);
}

// A value of the row's kind, distinct per row and source (a choice setting's
// one of its choices, each unlike the one of the source it wins over).
std::string Sample(const SettingRow& row, int source) {
    // Sources are numbered 0 user policy, 1 machine, 2 file and 3 computer policy. Choices get 0,
    // 1, 2 and 1, so the computer's 1 can be told from the user's 0 that it replaces.
    if (ChoiceCount(row.id) > 0) return std::to_string(source == 3 ? 1 : source);
    // A row whose id is 5 gets 1005 from the machine and 2005 from the file.
    if (row.kind == SettingKind::Number) return std::to_string(1000 * source + static_cast<int>(row.id));
    // The source picks a letter from "pmfb": Server from the machine is "m-Server".
    return std::string(1, "pmfb"[source]) + "-" + row.key;
}

// Puts a row's sample into one administrator's source. Put decides between number and text and
// hides the password; the derived class only says where the value goes.
class AdminValueSetter {
public:
    virtual ~AdminValueSetter() = default;
    virtual void Number(const std::string& name, std::uint32_t value) = 0;
    virtual void Text(const std::string& name, const std::string& value) = 0;
    void Put(const SettingRow& row, int source) {
        // The sample is a text for each kind of row, since the test compares texts. A number goes
        // back through stoul on its way to the source.
        const std::string value = Sample(row, source);
        if (row.kind == SettingKind::Number)
            Number(row.key, static_cast<std::uint32_t>(std::stoul(value)));
        else
            Text(row.key, row.kind == SettingKind::Password ? ObscuredPasswordForm(value) : value);
    }
};

// Lets a lambda with four arguments (name, number, whether it is a number, text) act as the two
// virtual methods. The argument that doesn't apply is 0 or an empty text.
template <typename Set>
struct Setter : AdminValueSetter {
    explicit Setter(Set set) : set_(set) {}
    void Number(const std::string& name, std::uint32_t value) override { set_(name, value, true, ""); }
    void Text(const std::string& name, const std::string& value) override { set_(name, 0, false, value); }
    Set set_;
};

// Deduces the type of the lambda, which has no name that could be written as a template argument.
template <typename Set>
Setter<Set> MakeSetter(Set set) {
    return Setter<Set>(set);
}

// The source numbers that Sample takes. The computer's policy is passed as a plain 3 in the test
// below.
enum { kPolicy = 0, kMachine = 1, kFile = 2 };

TEST_F(SettingsStoreTest, EachSettingSaysWhereItCameFrom) {
    auto machine = MakeSetter([this](const std::string& n, std::uint32_t v, bool number, const std::string& t) {
        number ? machine_.SetNumber(n, v) : machine_.SetText(n, t);
    });
    auto userPolicy = MakeSetter([this](const std::string& n, std::uint32_t v, bool number, const std::string& t) {
        number ? policies_.SetNumber(AdminSource::UserPolicy, n, v) : policies_.SetText(AdminSource::UserPolicy, n, t);
    });
    auto computerPolicy = MakeSetter([this](const std::string& n, std::uint32_t v, bool number, const std::string& t) {
        number ? policies_.SetNumber(AdminSource::ComputerPolicy, n, v)
               : policies_.SetText(AdminSource::ComputerPolicy, n, t);
    });
    // Reads each row and compares both the source it names and the value, so a right value
    // credited to the wrong source fails too.
    auto expect = [this](SettingSource source, int sample) {
        for (const SettingRow& row : SettingRows()) {
            SCOPED_TRACE(row.key);
            const SettingValue v = store_.Read(row.id);
            EXPECT_EQ(v.source, source);
            if (row.kind == SettingKind::Number)
                EXPECT_EQ(std::to_string(v.number), Sample(row, sample));
            else
                EXPECT_EQ(v.text, Sample(row, sample));
        }
    };
    for (const SettingRow& row : SettingRows()) EXPECT_EQ(store_.SourceOf(row.id), SettingSource::BuiltIn) << row.key;

    // No lock held: the machine-wide values are 1000 and up, so no Allow key is 0.
    for (const SettingRow& row : SettingRows()) machine.Put(row, kMachine);
    expect(SettingSource::MachineWide, kMachine);
    std::string lines;
    for (const SettingRow& row : SettingRows()) {
        const std::string value = Sample(row, kFile);
        lines += std::string(row.key) + "=" +
                 (row.kind == SettingKind::Password ? ObscuredPasswordForm(value) : value) + "\n";
    }
    // The machine-wide values stay in place, so this shows the file winning over them and not just
    // being read.
    WriteSettings(lines);
    expect(SettingSource::File, kFile);
    // The user's policy wins over both, the computer's over the user's.
    for (const SettingRow& row : SettingRows()) userPolicy.Put(row, kPolicy);
    expect(SettingSource::Policy, kPolicy);
    // The user's policies, the file and the machine-wide values are all still set underneath.
    for (const SettingRow& row : SettingRows()) computerPolicy.Put(row, 3);
    expect(SettingSource::Policy, 3);
    for (const SettingRow& row : SettingRows()) EXPECT_TRUE(store_.IsForced(row.id)) << row.key;
}

// Which lock covers which setting, as an administrator relies on it.
TEST(SettingRows, LocksCoverTheSettingsOfTheirControls) {
    // The keys stand in the order of SettingRows, because the vectors are compared whole. The
    // first of each list is the setting that holds the lock itself, as the check of LockRow
    // requires. A row given a lock needs its key added here.
    const struct {
        SettingLock lock;
        std::vector<std::string> keys;
    } locks[] = {
        {SettingLock::AccountDetails,
         {"AllowModifyAccountDetails", "Server", "Port", "Password", "UseAPOP", "Username", "Security",
          "TrustedCertificate", "TrustedCertificateServer", "AuthMethod", "OAuthAuthorizeUrl", "OAuthTokenUrl",
          "OAuthClientId", "OAuthClientSecret", "OAuthScope"}},
        {SettingLock::EmailClient, {"AllowModifyEmailClient", "AltClientFile", "ClientFile", "ClientName"}},
        {SettingLock::CheckTime, {"AllowModifyCheckTime", "CheckFreq"}},
        {SettingLock::Notifications, {"AllowModifyNotifications", "NotifyDisDialog", "NotifyVoice", "NotifyAlarm"}},
        {SettingLock::ExitApplication, {"AllowExitApplication"}},
        {SettingLock::Suspend, {"AllowSuspend"}},
    };
    for (const auto& l : locks) {
        std::vector<std::string> covered;
        for (const SettingRow& row : SettingRows())
            if (row.lock == l.lock) covered.push_back(row.key);
        EXPECT_EQ(covered, l.keys);
        // Stops the test on null, since the next line follows the pointer.
        ASSERT_NE(LockRow(l.lock), nullptr);
        EXPECT_EQ(LockRow(l.lock)->key, l.keys.front());
    }
    // The settings with Setup as their writer, again in row order. Each of them is covered by one
    // of the locks above, and none is the key of a lock: Setup changes settings but not the
    // permission to change them.
    std::vector<std::string> setup;
    for (const SettingRow& row : SettingRows())
        if (row.writer == SettingWriter::Setup) setup.push_back(row.key);
    EXPECT_EQ(setup, (std::vector<std::string>{"CheckFreq",
                                               "NotifyDisDialog",
                                               "NotifyVoice",
                                               "NotifyAlarm",
                                               "AltClientFile",
                                               "ClientFile",
                                               "ClientName",
                                               "Server",
                                               "Port",
                                               "Password",
                                               "UseAPOP",
                                               "Username",
                                               "Security",
                                               "TrustedCertificate",
                                               "TrustedCertificateServer",
                                               "AuthMethod",
                                               "OAuthAuthorizeUrl",
                                               "OAuthTokenUrl",
                                               "OAuthClientId",
                                               "OAuthClientSecret",
                                               "OAuthScope"}));
}

// A user who edits their own file can't lift a lock or override a locked
// preset; without the administrator's lock, the file still wins.
TEST_F(SettingsStoreTest, UsersFileCannotLiftALockOrOverrideALockedPreset) {
    std::string lines;
    for (const SettingRow& row : SettingRows()) {
        // Passes over settings without a lock and the rows that are locks themselves; those are
        // dealt with further down.
        if (row.lock == SettingLock::None || LockRow(row.lock) == &row) continue;
        // Presets are 7 or "preset", the file's values 8 or "mine". Both numbers lie outside the
        // choices of Security and AuthMethod, so for those two the source, not the number, shows
        // which one was used.
        if (row.kind == SettingKind::Number)
            machine_.SetNumber(row.key, 7);
        else
            machine_.SetText(row.key, row.kind == SettingKind::Password ? ObscuredPasswordForm("preset") : "preset");
        // Text rows get the obscured form too, although just the password is decoded on reading.
        // That is why fileText expects the obscured text itself for the others.
        lines +=
            std::string(row.key) + "=" + (row.kind == SettingKind::Number ? "8" : ObscuredPasswordForm("mine")) + "\n";
    }
    // The user's attempt: a permission of 1 in the file for each of the six locks.
    for (SettingLock lock : {SettingLock::AccountDetails, SettingLock::EmailClient, SettingLock::CheckTime,
                             SettingLock::Notifications, SettingLock::ExitApplication, SettingLock::Suspend})
        lines += std::string(LockRow(lock)->key) + "=1\n";
    WriteSettings(lines);
    // The file's texts are read as they stand, the password unmasked.
    auto fileText = [](const SettingRow& row) {
        return row.kind == SettingKind::Password ? "mine" : ObscuredPasswordForm("mine");
    };

    // First pass, with no administrator's lock set: the file must win for each covered setting.
    // Without it, the second pass couldn't show that the lock makes the difference.
    for (const SettingRow& row : SettingRows()) {
        if (row.lock == SettingLock::None || LockRow(row.lock) == &row) continue;
        SCOPED_TRACE(row.key);
        const SettingValue v = store_.Read(row.id);
        EXPECT_EQ(v.source, SettingSource::File) << "no lock held";
        if (row.kind == SettingKind::Number)
            EXPECT_EQ(v.number, AsRead(row.key, 8));
        else
            EXPECT_EQ(v.text, fileText(row));
    }
    // The administrator sets the six permissions to 0 while the file still says 1.
    for (SettingLock lock : {SettingLock::AccountDetails, SettingLock::EmailClient, SettingLock::CheckTime,
                             SettingLock::Notifications, SettingLock::ExitApplication, SettingLock::Suspend})
        machine_.SetNumber(LockRow(lock)->key, 0);
    for (const SettingRow& row : SettingRows()) {
        if (row.lock == SettingLock::None) continue;
        SCOPED_TRACE(row.key);
        // Neither file nor presets have changed since the first pass; the locks alone turn the
        // source to machine-wide.
        const SettingValue v = store_.Read(row.id);
        EXPECT_EQ(v.source, SettingSource::MachineWide);
        if (LockRow(row.lock) == &row)
            EXPECT_EQ(v.number, 0) << "the lock is lifted";
        else if (row.kind == SettingKind::Number)
            EXPECT_EQ(v.number, AsRead(row.key, 7));
        else
            EXPECT_EQ(v.text, "preset");
        EXPECT_TRUE(store_.LockHeld(row.lock));
    }
    // Settings of no lock keep the file first.
    WriteSettings("AlarmPeriod=5\n");
    // The locks set above are still held, yet the file's 5 wins over the machine-wide 6.
    machine_.SetNumber("AlarmPeriod", 6);
    EXPECT_EQ(store_.GetAlarmPeriod(), 5);
}

TEST_F(SettingsStoreTest, UnderALockWhatTheAdministratorLeftUnsetIsTheUsers) {
    machine_.SetNumber("AllowModifyAccountDetails", 0);
    machine_.SetText("Server", "mail.invalid");
    machine_.SetText("Username", "");  // empty: no preset
    WriteSettings("Server=elsewhere.invalid\nUsername=alice\nPassword=" + ObscuredPasswordForm("secret") + "\n");
    EXPECT_EQ(store_.GetServer(), "mail.invalid");
    // The lock is held, but an empty machine-wide name is no preset, so the user's own name is
    // used and not an empty one.
    EXPECT_EQ(store_.GetUsername(), "alice");
    EXPECT_EQ(store_.GetPassword(), "secret");
    EXPECT_EQ(store_.SourceOf(SettingId::Password), SettingSource::File);
    // Complete with the server from the administrator and the name and password from the file.
    EXPECT_EQ(IsAccountComplete(store_), 1);
}

// A lock counts only when an administrator's source sets it. The getter still reports the user's
// 0, but LockHeld is false and the file's server wins over the preset.
TEST_F(SettingsStoreTest, ALockTheUserSetsInTheirOwnFileLeavesTheFileFirst) {
    machine_.SetText("Server", "mail.invalid");
    WriteSettings("AllowModifyAccountDetails=0\nServer=mine.invalid\n");
    EXPECT_EQ(store_.GetAllowModifyAccountDetails(), 0);
    EXPECT_FALSE(store_.LockHeld(SettingLock::AccountDetails));
    EXPECT_EQ(store_.GetServer(), "mine.invalid");
}

TEST_F(SettingsStoreTest, PoliciesHoldLocksAndAPolicyCanLiftAMachineWideOne) {
    machine_.SetText("Server", "preset.invalid");
    WriteSettings("Server=mine.invalid\nAllowModifyAccountDetails=1\n");
    // A policy of 0 beats the file's 1 and holds the lock, and the lock in turn puts the
    // machine-wide server before the user's.
    policies_.SetNumber(AdminSource::UserPolicy, "AllowModifyAccountDetails", 0);
    EXPECT_TRUE(store_.LockHeld(SettingLock::AccountDetails));
    EXPECT_EQ(store_.GetAllowModifyAccountDetails(), 0);
    EXPECT_EQ(store_.GetServer(), "preset.invalid");
    // The lock comes from a policy but the server doesn't. IsForced asks about the setting's own
    // source, which is the machine-wide preset.
    EXPECT_FALSE(store_.IsForced(SettingId::Server));

    // The computer's policy over the user's, and over the machine-wide lock.
    machine_.SetNumber("AllowModifyAccountDetails", 0);
    // The computer's 1 stands against a 0 from the user's policy and another from the machine. It
    // wins over both, the lock is lifted and the file comes first again.
    policies_.SetNumber(AdminSource::ComputerPolicy, "AllowModifyAccountDetails", 1);
    EXPECT_FALSE(store_.LockHeld(SettingLock::AccountDetails));
    EXPECT_EQ(store_.GetAllowModifyAccountDetails(), 1);
    EXPECT_EQ(store_.GetServer(), "mine.invalid");
}

// A policy's sign-in method decides alone; without one, UseAPOP from any
// source still means APOP while the method is 0, as older policies expect.
TEST(SignInMethod, APolicysMethodWinsOverUseApopFromEverySource) {
    constexpr int kNone = -1;
    // These names hide the ones declared before the earlier tests, where the numbers differ: kFile
    // is 0 here and 2 there.
    enum Where { kFile, kMachine, kUserPolicy, kComputerPolicy };
    // Without a policy, file method 0 with UseAPOP 1 gives Apop, but method 2 stays OAuth. With
    // policy 0, the file's method 1 and its UseAPOP 1 both lose and Password results. Policy 7
    // gives no method at all and doesn't fall back to the file's 0.
    const struct {
        int policyMethod;  // as a computer policy; kNone: no policy
        int fileMethod;
        int useApop;
        Where useApopFrom;
        std::optional<LoginMethod> effective;  // none: not understood
    } cases[] = {
        {kNone, 0, 1, kComputerPolicy, LoginMethod::Apop},  {kNone, 0, 1, kUserPolicy, LoginMethod::Apop},
        {kNone, 2, 1, kComputerPolicy, LoginMethod::OAuth}, {kNone, 1, 0, kComputerPolicy, LoginMethod::Apop},
        {kNone, 0, 1, kMachine, LoginMethod::Apop},         {0, 0, 1, kComputerPolicy, LoginMethod::Password},
        {0, 0, 1, kUserPolicy, LoginMethod::Password},      {0, 1, 1, kFile, LoginMethod::Password},
        {0, 0, 1, kMachine, LoginMethod::Password},         {1, 0, 0, kComputerPolicy, LoginMethod::Apop},
        {2, 1, 1, kComputerPolicy, LoginMethod::OAuth},     {7, 0, 1, kFile, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.policyMethod) + " " + std::to_string(c.fileMethod) + " UseAPOP " +
                     std::to_string(c.useApop) + " from " + std::to_string(c.useApopFrom));
        test::TempDir dir;
        test::TestMachineDefaults machine{dir.Path(), TestName()};
        test::TestPolicies policies{dir.Path(), TestName()};
        SettingsStore store;
        store.OpenSettings(kSettingsSection, dir.File("settings.ini").c_str(), machine.KeyPath(), policies.KeyPath());
        // Written through the store's setter, which makes the settings file as it goes. A policy
        // set afterwards must win over it.
        store.SetAuthMethod(c.fileMethod);
        if (c.policyMethod != kNone)
            policies.SetNumber(AdminSource::ComputerPolicy, "AuthMethod", static_cast<std::uint32_t>(c.policyMethod));
        const auto useApop = static_cast<std::uint32_t>(c.useApop);
        // UseAPOP goes into exactly one source per case, so the row alone says where it came from.
        switch (c.useApopFrom) {
        case kFile: store.SetUseAPOP(c.useApop); break;
        case kMachine: machine.SetNumber("UseAPOP", useApop); break;
        case kUserPolicy: policies.SetNumber(AdminSource::UserPolicy, "UseAPOP", useApop); break;
        case kComputerPolicy: policies.SetNumber(AdminSource::ComputerPolicy, "UseAPOP", useApop); break;
        }
        EXPECT_EQ(store.EffectiveAuthMethod(), c.effective);
    }
}

TEST_F(SettingsStoreTest, SectionAndKeyNamesMatchWithoutCaseAndBlanksAreDropped) {
    // Written without WriteSettings, because the section name itself has to be in other letters
    // here.
    ASSERT_TRUE(WriteFile(file_, "[pelvar lite lan]\n  server   =  mail.invalid  \nCHECKFREQ=60000\n"));
    EXPECT_EQ(store_.GetServer(), "mail.invalid");
    EXPECT_EQ(store_.GetCheckFreq(), 60000);
}

TEST_F(SettingsStoreTest, NumberTextsReadAsTheProgramAlwaysHas) {
    // An optional sign and the digits after it are read and the rest is dropped, so "15x" is 15
    // and "0x10" is 0. The value wraps at 2^32: 4294967295 becomes -1 and 4294967296 becomes 0. A
    // blank after the sign leaves no digits, so "- 5" is 0.
    const struct {
        const char* text;
        std::int32_t value;
    } cases[] = {
        {"60000", 60000},  {"15x", 15}, {"abc", 0},  {"4294967295", -1},
        {"4294967296", 0}, {"-7", -7},  {"+12", 12}, {"-2147483648", INT32_MIN},
        {"- 5", 0},        {"-", 0},    {"0x10", 0}, {"007", 7},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        std::string lines;
        // Puts the same text under each number key, so that no getter can have a reading of its
        // own.
        for (const NumberKey& key : kNumberKeys) lines += std::string(key.name) + "=" + c.text + "\n";
        WriteSettings(lines);
        for (const NumberKey& key : kNumberKeys) {
            SCOPED_TRACE(key.name);
            // None of these texts is one of a choice's digits.
            EXPECT_EQ((store_.*key.get)(), IsChoice(key.name) ? kNotUnderstood : c.value);
        }
    }
}

// Security and AuthMethod are one of their choices or not understood, from
// every source: nothing out of range or of another kind falls back to 0.
TEST_F(SettingsStoreTest, AChoiceIsOneOfItsNumbersOrNotUnderstoodFromEverySource) {
    // Choices are read more strictly than other numbers. "1x" and "+1" would be 1 elsewhere and
    // are refused here, and 4294967297 would wrap to 1 but is out of range. Blanks around the
    // digit and leading zeros do no harm.
    const struct {
        const char* text;
        std::int32_t value;
    } fileCases[] = {
        {"0", 0},
        {"2", 2},
        {" 1 ", 1},
        {"02", 2},
        {"3", kNotUnderstood},
        {"-1", kNotUnderstood},
        {"+1", kNotUnderstood},
        {"tls", kNotUnderstood},
        {"1x", kNotUnderstood},
        {"", kNotUnderstood},
        {"0x1", kNotUnderstood},
        {"4294967297", kNotUnderstood},
        {"00000000000000000000001", 1},
    };
    for (const char* key : {"Security", "AuthMethod"}) {
        const SettingId id = std::string(key) == "Security" ? SettingId::Security : SettingId::AuthMethod;
        for (const auto& c : fileCases) {
            SCOPED_TRACE(std::string(key) + "=" + c.text);
            WriteSettings(std::string(key) + "=" + c.text + "\n");
            EXPECT_EQ(store_.Number(id), c.value);
        }
        // Takes the key out of the file, so the machine-wide values below are reached.
        WriteSettings("");
        SCOPED_TRACE(key);
        machine_.SetNumber(key, 7);
        EXPECT_EQ(store_.Read(id).number, kNotUnderstood);
        // The source is still the machine: a value that isn't understood is reported where it was
        // found, not skipped in favour of the built-in default.
        EXPECT_EQ(store_.Read(id).source, SettingSource::MachineWide);
        machine_.SetNumber(key, 2);
        EXPECT_EQ(store_.Number(id), 2);
        // A text where a number belongs: on Windows a REG_SZ, here a word.
        machine_.SetText(key, "two");
        EXPECT_EQ(store_.Read(id).number, kNotUnderstood);
        // A good value from a stronger source covers the bad one below it.
        policies_.SetNumber(AdminSource::UserPolicy, key, 1);
        EXPECT_EQ(store_.Number(id), 1);
        // The other way round: a bad policy of the computer hides the user policy's good 1 and
        // doesn't let it through.
        policies_.SetNumber(AdminSource::ComputerPolicy, key, 0xFFFFFFFF);
        EXPECT_EQ(store_.Read(id).number, kNotUnderstood);
        EXPECT_EQ(store_.Read(id).source, SettingSource::Policy);
        policies_.SetText(AdminSource::ComputerPolicy, key, "none");
        EXPECT_EQ(store_.Read(id).number, kNotUnderstood);
        EXPECT_TRUE(store_.IsForced(id));
        policies_.SetNumber(AdminSource::ComputerPolicy, key, 1);
    }
    // The account a check takes says so too.
    WriteSettings("Security=9\nAuthMethod=x\n");
    // File and policy are now both bad for both keys, so no source offers a usable value to fall
    // back on.
    policies_.SetNumber(AdminSource::ComputerPolicy, "Security", 5);
    policies_.SetNumber(AdminSource::ComputerPolicy, "AuthMethod", 5);
    const CheckAccount account = ReadCheckAccount(store_);
    EXPECT_EQ(account.security, kNotUnderstood);
    // For the login the account has no value at all, where security carries kNotUnderstood.
    EXPECT_EQ(account.login, std::nullopt);
}

TEST(ParseSettingNumber, TakesOneSignAndDigitsModulo2To32) {
    // Blanks, tabs and line ends before the number are passed over, and a blank after it ends it.
    // A second sign is no digit, so "+-1" is 0. The digits are reduced modulo 2^32 and not held at
    // a maximum: 2147483648 becomes INT32_MIN, and twenty nines leave 1661992959.
    const struct {
        const char* text;
        std::int32_t value;
    } cases[] = {
        {"", 0},
        {" \t\n 42", 42},
        {"42 7", 42},
        {"+-1", 0},
        {"--1", 0},
        {"-0", 0},
        {"2147483648", INT32_MIN},
        {"8589934597", 5},  // 2 * 2^32 + 5
        {"99999999999999999999", 1661992959},
    };
    for (const auto& c : cases) EXPECT_EQ(ParseSettingNumber(c.text), c.value) << c.text;
}

TEST_F(SettingsStoreTest, ValuesLongerThan259CharactersAreCut) {
    std::string lines;
    for (const TextKey& key : kTextKeys) {
        std::string value(300, 'a');
        // The alphabet repeats through the value, so the letters show which part was kept.
        // Position 250 is 'q' (250 % 26 = 16) and position 258 is 'y' (24), so the text was cut at
        // its end.
        for (std::size_t i = 0; i < value.size(); ++i) value[i] = static_cast<char>('a' + i % 26);
        lines += std::string(key.name) + "=" + Stored(key, value) + "\n";
    }
    WriteSettings(lines);
    for (const TextKey& key : kTextKeys) {
        SCOPED_TRACE(key.name);
        // The getter returns by value; binding the result to a const reference keeps it alive to
        // the end of the loop body.
        const std::string& read = (store_.*key.get)();
        ASSERT_EQ(read.size(), 259u);
        EXPECT_EQ(read.substr(250), "qrstuvwxy");
    }
}

TEST_F(SettingsStoreTest, MachineWideValuesOfTheWrongKindOrSizeAreIgnored) {
    machine_.SetText("Server", std::string(259, 's'));
    // A machine-wide text of 260 characters is dropped as a whole, unlike a long value in the
    // file, which is cut to 259.
    machine_.SetText("Username", std::string(260, 'u'));
    // The file's "5x" would read as 5. From the machine it is no number, and the built-in 15000
    // applies.
    machine_.SetText("AlarmPeriod", "5x");
    EXPECT_EQ(store_.GetServer(), std::string(259, 's'));
    EXPECT_EQ(store_.GetUsername(), "");
    EXPECT_EQ(store_.GetAlarmPeriod(), 15000);

    // The kinds are swapped on purpose: a text for a number setting and a number for a text
    // setting.
    machine_.SetText("CheckFreq", "300000");
    machine_.SetNumber("NotifAlarmWave", 7);
#ifdef _WIN32
    // Only a REG_DWORD is a number, only a REG_SZ a text.
    EXPECT_EQ(store_.GetCheckFreq(), 120000);
    EXPECT_EQ(store_.GetNotifAlarmWave(), "alarm.wav");
#else
    // In the defaults file every value is text; a number is its decimal text.
    EXPECT_EQ(store_.GetCheckFreq(), 300000);
    EXPECT_EQ(store_.GetNotifAlarmWave(), "7");
#endif
}

TEST_F(SettingsStoreTest, SettersWriteWhatTheGettersRead) {
    for (const NumberKey& key : kNumberKeys) {
        if (!key.set) continue;
        SCOPED_TRACE(key.name);
        // The result is 1 for a failed write too, as a later test shows, so the getter and the
        // line in the file are what prove the write.
        EXPECT_EQ((store_.*key.set)(300000), 1);  // five minutes of Setup's track bar
        // Setters don't check the range. Security is written as 300000 like the others and is only
        // found not understood on reading.
        EXPECT_EQ((store_.*key.get)(), AsRead(key.name, 300000));
        EXPECT_TRUE(HasLine(ReadFile(file_), std::string(key.name) + "=300000"));
    }
    // Numbers are written unsigned, so -1 becomes 4294967295 in the file and wraps back to -1 when
    // read.
    EXPECT_EQ(store_.SetPort(-1), 1);
    EXPECT_TRUE(HasLine(ReadFile(file_), "Port=4294967295"));
    EXPECT_EQ(store_.GetPort(), -1);
    // The 2 is kept as it is, not turned into a yes or no. It matters to the account, which takes
    // just 1 for APOP.
    EXPECT_EQ(store_.SetUseAPOP(2), 1);
    EXPECT_EQ(store_.GetUseAPOP(), 2);

    for (const TextKey& key : kTextKeys) {
        if (!key.set) continue;
        SCOPED_TRACE(key.name);
        // Has backslashes, blanks and a second equals sign, none of which may end the value or
        // split it again.
        const std::string value = std::string("C:\\Program Files\\") + key.name + ".exe /x=1";
        EXPECT_EQ((store_.*key.set)(value), 1);
        EXPECT_EQ((store_.*key.get)(), value);
        // The password isn't in the file in this form, so its line can't be looked for.
        if (!IsPassword(key)) {
            EXPECT_TRUE(HasLine(ReadFile(file_), std::string(key.name) + "=" + value));
        }
    }
    // Server, Username and Password are among the text keys with a setter, so the loop has filled
    // in a whole account.
    EXPECT_EQ(IsAccountComplete(store_), 1);
    // The section was made once, and the keys that were never set are untouched.
    EXPECT_EQ(store_.GetAllowExitApplication(), 1);
    EXPECT_EQ(store_.GetNotifAlarmWave(), "alarm.wav");
}

// Values end up as lines of the file. If the rest of the text were written too, a server name
// could bring in a setting or a section header of its own; here it would set AllowExitApplication
// to 0.
TEST_F(SettingsStoreTest, TextIsWrittenUpToItsFirstLineBreak) {
    EXPECT_EQ(store_.SetServer("mail.invalid\nAllowExitApplication=0"), 1);
    EXPECT_EQ(store_.SetUsername("alice\r\n[Pelvar Lite LAN]"), 1);
    EXPECT_EQ(store_.GetServer(), "mail.invalid");
    EXPECT_EQ(store_.GetUsername(), "alice");
    EXPECT_EQ(store_.GetAllowExitApplication(), 1);
}

TEST_F(SettingsStoreTest, SettersGiveOneWhenTheWriteFails) {
    // The folder doesn't exist, so the setters can't create the file.
    store_.SetSettingsFile(dir_.File("missing") + "/settings.ini");
    // The setters answer 1 here just as they do after a good write. A caller can't learn of a
    // failed write from the result and has to read the value back.
    for (const NumberKey& key : kNumberKeys) {
        if (key.set) {
            EXPECT_EQ((store_.*key.set)(5), 1) << key.name;
        }
    }
    for (const TextKey& key : kTextKeys) {
        if (key.set) {
            EXPECT_EQ((store_.*key.set)("x"), 1) << key.name;
        }
    }
    // Nothing was kept in memory either: the getters give the built-in defaults, not the values
    // just set.
    EXPECT_EQ(store_.GetServer(), "");
    EXPECT_EQ(store_.GetCheckFreq(), 120000);
}

TEST_F(SettingsStoreTest, AnotherProgramsChangeIsSeenAtTheNextRead) {
    WriteSettings("Server=first.invalid\n");
    EXPECT_EQ(store_.GetServer(), "first.invalid");
    WriteSettings("Server=second.invalid\n");
    // A later edit, as another program's would be.
    namespace fs = std::filesystem;
    // Two writes in quick succession can carry the same file time. Moving it two seconds on makes
    // the second file clearly newer, even where the file system keeps coarse times.
    fs::last_write_time(file_, fs::last_write_time(file_) + std::chrono::seconds(2));
    EXPECT_EQ(store_.GetServer(), "second.invalid");
}

TEST_F(SettingsStoreTest, PerUserFileIsMadeInTheCurrentFolder) {
    namespace fs = std::filesystem;
    // The current folder belongs to the whole process, so it is remembered here and put back
    // before the temporary folder is removed.
    const fs::path before = fs::current_path();
    fs::current_path(dir_.Path());
    // The name is relative, so both the write and the read must happen before the current folder
    // changes back.
    store_.SetSettingsFile(SettingsFileFromCommandLine("", LogonUser()));
    store_.SetServer("mail.invalid");
    EXPECT_EQ(store_.GetServer(), "mail.invalid");
    fs::current_path(before);
    // Looked for by its full path, to show that the file landed in the folder that was current at
    // the time.
    EXPECT_TRUE(test::FileExists(dir_.File("PelvarLL_" + LogonUser() + ".ini")));
}

#ifndef _WIN32
TEST_F(SettingsStoreTest, NewSettingsFileIsReadableByItsOwnerOnly) {
    // The first write creates the file, and the mode it gets then is what is checked.
    store_.SetPassword("secret");
    struct stat st {};
    ASSERT_EQ(::stat(file_.c_str(), &st), 0);
    // The mask takes off the file type, leaving the permission bits: read and write for the owner,
    // nothing for group and others.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}
#endif

// Reads the raw text past the store, which would decode it. The limit is 4096 and not 259, because
// the stored form can be longer than the password.
std::string StoredPassword(const std::string& file) {
    std::string raw;
    ReadProfileText(file, kSettingsSection, "Password", 4096, raw);
    return raw;
}

TEST_F(SettingsStoreTest, PasswordRoundTripsAndIsNeverStoredPlain) {
    // Characters with a meaning in an ini file, bytes above 127, blanks at the ends that plain
    // values would lose, and a password of the greatest length.
    const std::string passwords[] = {
        "secret", "pass word = ; [x]", "\xe4\xf6\xfc\xdf-high", "  padded  ", std::string(259, 'p'),
    };
    for (const std::string& password : passwords) {
        SCOPED_TRACE(password);
        EXPECT_EQ(store_.SetPassword(password), 1);
        EXPECT_EQ(store_.GetPassword(), password);
        const std::string file = ReadFile(file_);
        EXPECT_EQ(file.find(password), std::string::npos);
        // What lies in the file depends on the platform: protected text behind a marker on
        // Windows, the obscured form elsewhere.
        const std::string stored = StoredPassword(file_);
#ifdef _WIN32
        EXPECT_EQ(stored.rfind(kProtectedPasswordMarker, 0), 0u) << "protected for the user";
#else
        EXPECT_EQ(stored, ObscuredPasswordForm(password));
#endif
    }
    // 300 characters are accepted, but 259 are kept, the same limit as for the other texts.
    EXPECT_EQ(store_.SetPassword(std::string(300, 'q')), 1);
    EXPECT_EQ(store_.GetPassword(), std::string(259, 'q'));
    // An empty password can be set and reads back as empty, so nothing of the long one before it
    // remains.
    EXPECT_EQ(store_.SetPassword(""), 1);
    EXPECT_EQ(store_.GetPassword(), "");
}

// Every byte value 1 to 255 at the start, in the middle and at the end of a
// password. Under the mask, bytes such as 0xAA and 0xAD (the second bytes of
// "ê" and "í" in UTF-8) become CR and LF, 0x87 a blank and 0x85 a quote.
std::vector<std::string> EveryBytePasswords() {
    std::vector<std::string> passwords;
    // Starts at 1 because a zero byte ends the text. Four passwords for each byte and the two
    // below make 4 * 255 + 2 = 1022.
    for (int b = 1; b <= 255; ++b) {
        const std::string c(1, static_cast<char>(b));
        passwords.push_back(c + "pass");
        passwords.push_back("pa" + c + "ss");
        passwords.push_back("pass" + c);
        passwords.push_back(c + "pass" + c);
    }
    passwords.push_back("caf\xc3\xaa-cr\xc3\xadtica");
    // The greatest length, made wholly of a byte that the mask turns into a line break. Its stored
    // form must come back whole although each character needs care.
    passwords.push_back(std::string(259, '\xaa'));
    return passwords;
}

// Names the first eight bytes as numbers, since control characters would spoil the trace: "pass"
// gives "112 97 115 115 ". The loop variable is unsigned so that high bytes don't come out
// negative.
std::string ByteNames(const std::string& text) {
    std::string names;
    for (unsigned char c : text.substr(0, 8)) names += std::to_string(c) + " ";
    return names;
}

#ifndef _WIN32
TEST_F(SettingsStoreTest, EveryByteOfAPasswordComesBackAsItWasSet) {
    for (const std::string& password : EveryBytePasswords()) {
        SCOPED_TRACE(ByteNames(password));
        EXPECT_EQ(store_.SetPassword(password), 1);
        // Stops at the first password that fails; carrying on could repeat the same failure for
        // hundreds of others.
        ASSERT_EQ(store_.GetPassword(), password);
        EXPECT_EQ(ReadFile(file_).find(password), std::string::npos);
    }
}
#endif

// The obscured form as the store writes it where the password can't be
// protected for the user, through the platform's own profile functions (the
// private-profile functions under Wine) and the machine-wide defaults.
TEST_F(SettingsStoreTest, EveryByteOfAnObscuredPasswordSurvivesTheFileAndTheMachineWideDefaults) {
    for (const std::string& password : EveryBytePasswords()) {
        SCOPED_TRACE(ByteNames(password));
        const std::string stored = ObscuredPasswordForm(password);
        // The length 6 is given because the set has a zero in it, where a plain literal would end.
        // None of the six characters may be in the stored form, as they could break the line or be
        // dropped from the ends of the value.
        EXPECT_EQ(stored.find_first_of(std::string("\r\n\0 \"'", 6)), std::string::npos);
        // Written straight to the file, because SetPassword would store the protected form on
        // Windows and the obscured one would go untested there.
        ASSERT_TRUE(WriteProfileText(file_, kSettingsSection, "Password", stored));
        ASSERT_EQ(store_.GetPassword(), password);
        machine_.SetText("Password", stored);
        // Empties the file, so the second read has to come from the machine-wide value set just
        // before.
        WriteSettings("");
        ASSERT_EQ(store_.GetPassword(), password);
    }
}

TEST_F(SettingsStoreTest, ObscuredPasswordsAreReadFromTheFileAndTheMachineWideDefaults) {
    // Obscured gives the bare mask and not the form the store writes, so this shows that such a
    // text is read as well.
    machine_.SetText("Password", Obscured("admin preset"));
    EXPECT_EQ(store_.GetPassword(), "admin preset");
    // The machine-wide preset is still there; the file's password wins over it.
    WriteSettings("Password=" + Obscured("hand written") + "\n");
    EXPECT_EQ(store_.GetPassword(), "hand written");
}

TEST_F(SettingsStoreTest, ProtectedPasswordThatCannotBeReadBackIsEmpty) {
    // Server and name are given, so the password alone decides whether the account is complete.
    machine_.SetText("Server", "mail.invalid");
    machine_.SetText("Username", "alice");
    // Nothing after the marker, and texts that are not the result of protecting a password.
    const std::string damaged[] = {"", "AAAA", "not base64!", "QUJDREVGR0hJSktMTU5PUFFSU1RVVldYWVo="};
    for (const std::string& value : damaged) {
        SCOPED_TRACE(value);
        WriteSettings(std::string("Password=") + kProtectedPasswordMarker + value + "\n");
        // The getter must not hand out the stored text as if it were the password, since a check
        // would send it to the server.
        EXPECT_EQ(store_.GetPassword(), "");
        EXPECT_EQ(IsAccountComplete(store_), 0);
    }
}

TEST_F(SettingsStoreTest, CheckAccountUsesApopForExactlyOne) {
    // UseAPOP counts when it reads as exactly 1, so "1x" does and "2" and "-1" don't. Method 1
    // means APOP without it, and method 2 stays OAuth even with UseAPOP 1.
    const struct {
        const char* useApop;
        const char* authMethod;
        bool apop, oauth;
    } cases[] = {{"1", "0", true, false},   {"2", "0", false, false}, {"0", "0", false, false},
                 {"-1", "0", false, false}, {"1x", "0", true, false}, {"0", "1", true, false},
                 {"1", "2", false, true}};
    for (const auto& c : cases) {
        WriteSettings(std::string("Port=995\nUsername=alice\nUseAPOP=") + c.useApop + "\nAuthMethod=" + c.authMethod +
                      "\n");
        // This overload takes the path of the settings file, where the other tests pass an open
        // store.
        const CheckAccount account = ReadCheckAccount(file_);
        EXPECT_EQ(account.login == LoginMethod::Apop, c.apop) << c.useApop << " " << c.authMethod;
        EXPECT_EQ(account.login == LoginMethod::OAuth, c.oauth) << c.useApop << " " << c.authMethod;
        EXPECT_EQ(account.port, 995);
        EXPECT_EQ(account.username, "alice");
        EXPECT_EQ(account.uidlFile, "./" + LogonUser() + ".uidl");
        EXPECT_EQ(account.security, 2) << "port 995";
        EXPECT_EQ(account.trustedCertificate, "");
    }
    // Names the keys that are empty, joined with a comma and a blank; with nothing missing the
    // text is empty.
    EXPECT_EQ(MissingAccountKeys("", "alice", ""), "Server, Password");
    EXPECT_EQ(MissingAccountKeys("s", "u", "p"), "");
}

// A user's trust in a certificate is bound to the server and port it was
// given for; a value of the form stored before it was bound belongs to the
// server of the same file; the administrator's applies to any, strictly.
TEST_F(SettingsStoreTest, TrustInACertificateAppliesWhereItWasGiven) {
    const std::string pin(64, 'a');
    // A file of "-" means that the user has no pin of their own. The texts in machine and policy
    // are just markers: if they aren't null, the same pin is put there.
    const struct {
        const char* what;
        std::string file;     // lines of the user's file
        const char* machine;  // machine-wide TrustedCertificate, or null
        const char* policy;   // the computer's policy, or null
        const char* server;   // the check's server
        int port;             // and port
        bool applies, administrator;
    } cases[] = {
        {"bound, the same server", "TrustedCertificateServer=mail.lan:995\n", nullptr, nullptr, "mail.lan", 995, true,
         false},
        {"bound, the name in other letters", "TrustedCertificateServer=mail.lan:995\n", nullptr, nullptr, "Mail.LAN",
         995, true, false},
        {"bound, another server", "TrustedCertificateServer=mail.lan:995\n", nullptr, nullptr, "evil.lan", 995, false,
         false},
        {"bound, another port", "TrustedCertificateServer=mail.lan:995\n", nullptr, nullptr, "mail.lan", 996, false,
         false},
        {"earlier form: the file's own server", "", nullptr, nullptr, "mail.lan", 995, true, false},
        {"earlier form: another server", "", nullptr, nullptr, "evil.lan", 995, false, false},
        {"earlier form: another port", "", nullptr, nullptr, "mail.lan", 110, false, false},
        {"machine-wide: any server, strict", "-", "pin", nullptr, "evil.lan", 1, true, true},
        {"by policy, over the user's", "TrustedCertificateServer=mail.lan:995\n", nullptr, "pin", "evil.lan", 7, true,
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const bool own = c.file != "-";
        WriteSettings("Server=mail.lan\nPort=995\n" + (own ? "TrustedCertificate=" + pin + "\n" + c.file : ""));
        // Set in each round, because the defaults outlive it. An empty text clears the pin of the
        // row before, as an empty machine-wide value is no preset.
        machine_.SetText("TrustedCertificate", c.machine ? pin : "");
        // The policy stays set for the rest of the test, so the row that uses it has to be the
        // last.
        if (c.policy) policies_.SetText(AdminSource::ComputerPolicy, "TrustedCertificate", pin);
        const CertificateTrust trust = TrustForServer(store_, c.server, c.port);
        // Where the trust doesn't apply the fingerprint is empty, so the caller never sees a pin
        // meant for another server.
        EXPECT_EQ(trust.fingerprint, c.applies ? pin : "");
        EXPECT_EQ(trust.administrator, c.administrator);
        // pelvar-check reads the user's file the same way (its administrator's
        // values are the machine's own, not this test's).
        if (!c.administrator) {
            const CheckAccount account = ReadCheckAccount(file_);
            EXPECT_FALSE(account.trustStrict);
            // The account carries the binding and not a verdict. Comparing it with the one for
            // this server and port must give the same answer as TrustForServer.
            EXPECT_EQ(account.trustBinding == TrustBinding(c.server, c.port), c.applies);
        }
    }
}

TEST_F(SettingsStoreTest, TrustGivenIsBoundAndForgottenWhenTheServerChanges) {
    const std::string pin(64, 'b');
    WriteSettings("Server=mail.lan\nPort=995\n");
    StoreUserTrust(store_, pin, "Mail.lan", 995);
    // The binding is the server in small letters, a colon and the port, so "Mail.lan" and
    // "mail.lan" give the same one.
    EXPECT_EQ(store_.GetTrustedCertificateServer(), "mail.lan:995");
    EXPECT_EQ(TrustForServer(store_, "mail.lan", 995).fingerprint, pin);
    EXPECT_EQ(TrustForServer(store_, "mail.lan", 110).fingerprint, "");

    // The same server: kept.
    std::string bound = UserTrustBinding(store_);
    EXPECT_EQ(bound, "mail.lan:995");
    ForgetTrustOfOtherServer(store_, bound);
    EXPECT_EQ(store_.GetTrustedCertificate(), pin);
    // Another: forgotten, in both its forms.
    store_.SetServer("other.lan");
    ForgetTrustOfOtherServer(store_, bound);
    EXPECT_EQ(store_.GetTrustedCertificate(), "");
    EXPECT_EQ(store_.GetTrustedCertificateServer(), "");
    EXPECT_EQ(UserTrustBinding(store_), "");

    WriteSettings("Server=mail.lan\nPort=995\nTrustedCertificate=" + pin + "\n");
    // Without a stored binding it is made from Server and Port of the file. Asked for after
    // SetPort, it would already name the new port and the change would go unnoticed.
    bound = UserTrustBinding(store_);
    EXPECT_EQ(bound, "mail.lan:995") << "the earlier form: the file's server";
    // The server stays the same; a new port alone is enough to end the trust.
    store_.SetPort(110);
    ForgetTrustOfOtherServer(store_, bound);
    EXPECT_EQ(store_.GetTrustedCertificate(), "");

    // The administrator's pin is not the user's to forget.
    WriteSettings("Server=mail.lan\nPort=995\n");
    machine_.SetText("TrustedCertificate", pin);
    // Empty, because the pin in force isn't the user's, and so there is no trust of theirs to
    // compare or forget.
    EXPECT_EQ(UserTrustBinding(store_), "");
    store_.SetServer("other.lan");
    ForgetTrustOfOtherServer(store_, UserTrustBinding(store_));
    EXPECT_EQ(store_.GetTrustedCertificate(), pin);
}

TEST(ObscurePassword, IsItsOwnInverseAndEndsAtTheFirstZero) {
    // An ordinary text with letters, a digit, a blank and punctuation. The same call hides it and
    // brings it back, so no second function is needed for reading.
    std::string text = "Pelvar 1.2!";
    SettingsStore::ObscurePassword(text);
    EXPECT_NE(text, "Pelvar 1.2!");
    EXPECT_EQ(text.find(static_cast<char>(kPasswordMask)), std::string::npos);
    SettingsStore::ObscurePassword(text);
    EXPECT_EQ(text, "Pelvar 1.2!");

    // A byte equal to the mask becomes a zero, which ends the text.
    text = std::string("ab") + static_cast<char>(kPasswordMask) + "cd";
    SettingsStore::ObscurePassword(text);
    // The "cd" after the zero is lost, so the bare mask can't carry a password with such a byte.
    // ObscuredPasswordForm is the one tested with each byte value.
    EXPECT_EQ(text, Obscured("ab"));
    EXPECT_EQ(text.size(), 2u);
}

}  // namespace
}  // namespace pelvar
