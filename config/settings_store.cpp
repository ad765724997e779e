/*
 * Resolves each setting by trying the settings file, then the machine-wide key, then the built-in
 * default, with nothing cached between reads. Named getters and setters are thin calls to the
 * generic number and text functions; the password has its own path, since it is stored either
 * sealed for the user or masked. Text reads share result_, so a returned reference changes with
 * the next text read. OpenSettings has to run first to set the section, file and key the others
 * use.
 */
#include "config/settings_store.h"

#include <string_view>

#include "base/base64.h"
#include "base/text_bound.h"
#include "config/settings_path.h"

namespace pelvar {

namespace {

// A protected password is longer than a text: its own bound in the file.
constexpr std::size_t kMaxProtectedLength = 4096;

// Space and the codes 9 to 13, tab to carriage return, whatever the locale.
bool IsSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// The sizeof counts the closing zero, hence the minus one. A text shorter than the marker compares
// unequal.
bool IsProtected(std::string_view stored) {
    return stored.substr(0, sizeof kProtectedPasswordMarker - 1) == kProtectedPasswordMarker;
}

// A value that can't be read back (another user's, damaged) gives an empty
// password, so the account shows incomplete and Setup asks again.
std::string Unseal(std::string_view stored) {
    // The caller has checked for the marker, so skipping its length stays within the text.
    std::string sealed, plain;
    if (!DecodeBase64(stored.substr(sizeof kProtectedPasswordMarker - 1), sealed) ||
        !UnprotectForUser(sealed, plain))
        return std::string();
    // The same two cuts SetPassword makes before sealing, so a password read back obeys the same
    // bounds.
    plain = UpToZero(plain);
    CutToTextLimit(plain);
    return plain;
}

}  // namespace

// Ties the marker to the mask, which tells the two stored forms apart. The cast matters where char
// is signed: 0xA7 would compare as -89, not 167.
static_assert(static_cast<unsigned char>(kProtectedPasswordMarker[0]) == kPasswordMask);

std::int32_t ParseSettingNumber(const std::string& text) {
    std::size_t i = 0;
    while (i < text.size() && IsSpace(text[i])) ++i;
    bool negative = false;
    // Takes one sign at most: in "+-5" the digit loop stops at the minus and the result is 0.
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    // Unsigned, so that a long number wraps instead of overflowing: "4294967298" gives 2.
    std::uint32_t n = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
        n = n * 10u + static_cast<std::uint32_t>(text[i] - '0');
    return static_cast<std::int32_t>(negative ? 0u - n : n);
}

// Closing first means a null registryPath leaves no key open from an earlier call. Null section
// and file names become empty texts.
void SettingsStore::OpenSettings(const char* section, const char* file, const char* registryPath) {
    section_ = section ? section : "";
    file_ = file ? file : "";
    registry_.Close();
    if (registryPath) registry_.Open(registryPath);
}

// Closes the key alone; section_ and file_ keep their values.
void SettingsStore::CloseSettings() { registry_.Close(); }

// Takes effect with the next read or write; the section and the machine-wide key stay as they
// were.
void SettingsStore::SetSettingsFile(const std::string& path) { file_ = path; }

std::int32_t SettingsStore::ReadRegistryNumber(const char* key, std::int32_t builtIn) {
    std::uint32_t value = 0;
    return registry_.ReadNumber(key, value) ? static_cast<std::int32_t>(value) : builtIn;
}

// Works in a local text and moves it to result_ last, so builtIn may itself be a reference to the
// result buffer. The default is cut to the text limit too.
const std::string& SettingsStore::ReadRegistryText(const char* key, const std::string& builtIn) {
    std::string value;
    if (!registry_.ReadText(key, kMaxTextLength, value)) {
        value = builtIn;
        CutToTextLimit(value);
    }
    result_ = std::move(value);
    return result_;
}

// The fallback is worked out first but used only when the file has no such key. A file value
// without digits gives 0, not the fallback.
std::int32_t SettingsStore::ReadNumber(const char* key, std::int32_t builtIn) {
    std::int32_t fallback = ReadRegistryNumber(key, builtIn);
    std::string text;
    if (!ReadProfileText(file_, section_, key, kMaxTextLength, text)) return fallback;
    return ParseSettingNumber(text);
}

const std::string& SettingsStore::ReadText(const char* key, const std::string& builtIn) {
    // A copy, not a reference: ReadRegistryText returns result_, which is assigned again below.
    std::string fallback = ReadRegistryText(key, builtIn);
    std::string text;
    result_ = ReadProfileText(file_, section_, key, kMaxTextLength, text) ? std::move(text)
                                                                          : std::move(fallback);
    return result_;
}

int SettingsStore::WriteNumber(const char* key, std::int32_t value) {
    // Written unsigned, so -1 is stored as "4294967295"; ParseSettingNumber wraps it back to -1.
    WriteProfileText(file_, section_, key, std::to_string(static_cast<std::uint32_t>(value)));
    return 1;
}

// The explicit length 3 makes the zero byte one of the stop characters. Without any of them the
// whole text is written.
int SettingsStore::WriteText(const char* key, const std::string& text) {
    // One line: a line break would add lines (keys) of its own to the file.
    WriteProfileText(file_, section_, key, text.substr(0, text.find_first_of(std::string_view("\r\n\0", 3))));
    return 1;
}

// In the getters below, the second argument applies only when neither the file nor the
// machine-wide key has the value.
std::int32_t SettingsStore::GetAllowExitApplication() { return ReadNumber("AllowExitApplication", 1); }
std::int32_t SettingsStore::GetAllowModifyAccountDetails() { return ReadNumber("AllowModifyAccountDetails", 1); }
std::int32_t SettingsStore::GetAllowModifyEmailClient() { return ReadNumber("AllowModifyEmailClient", 1); }
std::int32_t SettingsStore::GetAllowModifyCheckTime() { return ReadNumber("AllowModifyCheckTime", 1); }
std::int32_t SettingsStore::GetAllowModifyNotifications() { return ReadNumber("AllowModifyNotifications", 1); }
std::int32_t SettingsStore::GetAllowSuspend() { return ReadNumber("AllowSuspend", 1); }
std::int32_t SettingsStore::GetAlarmPeriod() { return ReadNumber("AlarmPeriod", 15000); }
std::int32_t SettingsStore::GetCheckFreq() { return ReadNumber("CheckFreq", 120000); }
std::int32_t SettingsStore::GetNotifyDisDialog() { return ReadNumber("NotifyDisDialog", 1); }
std::int32_t SettingsStore::GetNotifyVoice() { return ReadNumber("NotifyVoice", 1); }
std::int32_t SettingsStore::GetNotifyAlarm() { return ReadNumber("NotifyAlarm", 1); }
// These return the shared result buffer: two of them used in one expression would both show the
// text read last.
const std::string& SettingsStore::GetAltClientFile() { return ReadText("AltClientFile", ""); }
const std::string& SettingsStore::GetClientFile() { return ReadText("ClientFile", ""); }
const std::string& SettingsStore::GetClientName() { return ReadText("ClientName", ""); }
const std::string& SettingsStore::GetServer() { return ReadText("Server", ""); }
std::int32_t SettingsStore::GetPort() { return ReadNumber("Port", 110); }
std::int32_t SettingsStore::GetUseAPOP() { return ReadNumber("UseAPOP", 0); }
const std::string& SettingsStore::GetUsername() { return ReadText("Username", ""); }
const std::string& SettingsStore::GetNotifAlarmWave() { return ReadText("NotifAlarmWave", "alarm.wav"); }
const std::string& SettingsStore::GetNotifAnnounceWave() { return ReadText("NotifAnnounceWave", "newmail.wav"); }

// The default is built from the logon name on each call: for a user "anna" it is "./anna.uidl".
const std::string& SettingsStore::GetUIDLFile() {
    std::string user;
    GetLogonUserName(user);
    return ReadText("UIDLFile", "./" + user + ".uidl");
}

// Reads the file directly rather than through ReadText, because a sealed password needs the larger
// bound. The marker then decides between unsealing and removing the mask.
const std::string& SettingsStore::GetPassword() {
    std::string stored;
    if (!ReadProfileText(file_, section_, "Password", kMaxProtectedLength, stored))
        stored = ReadRegistryText("Password", "");
    if (IsProtected(stored)) {
        result_ = Unseal(stored);
        return result_;
    }
    // Only the masked form gets here. It has the ordinary text limit, and applying the mask a
    // second time restores the plain text.
    CutToTextLimit(stored);
    ObscurePassword(stored);
    result_ = std::move(stored);
    return result_;
}

int SettingsStore::SetCheckFreq(std::int32_t value) { return WriteNumber("CheckFreq", value); }
int SettingsStore::SetNotifyDisDialog(std::int32_t value) { return WriteNumber("NotifyDisDialog", value); }
int SettingsStore::SetNotifyVoice(std::int32_t value) { return WriteNumber("NotifyVoice", value); }
int SettingsStore::SetNotifyAlarm(std::int32_t value) { return WriteNumber("NotifyAlarm", value); }
int SettingsStore::SetAltClientFile(const std::string& value) { return WriteText("AltClientFile", value); }
int SettingsStore::SetClientFile(const std::string& value) { return WriteText("ClientFile", value); }
int SettingsStore::SetClientName(const std::string& value) { return WriteText("ClientName", value); }
int SettingsStore::SetServer(const std::string& value) { return WriteText("Server", value); }
int SettingsStore::SetPort(std::int32_t value) { return WriteNumber("Port", value); }
int SettingsStore::SetUseAPOP(std::int32_t value) { return WriteNumber("UseAPOP", value); }
int SettingsStore::SetUsername(const std::string& value) { return WriteText("Username", value); }

// Cuts the password before sealing or masking it, so both forms hold the same plain text. When
// sealing fails, the masked form is stored instead.
int SettingsStore::SetPassword(const std::string& value) {
    std::string plain = UpToZero(value);
    CutToTextLimit(plain);
    std::string sealed;
    if (ProtectForUser(plain, sealed)) {
        WriteProfileText(file_, section_, "Password", kProtectedPasswordMarker + EncodeBase64(sealed));
        return 1;
    }
    ObscurePassword(plain);
    return WriteText("Password", plain);
}

// Each text is tested before the next read reuses the buffer. A sealed password that can't be
// opened reads as empty and so makes the account incomplete.
int SettingsStore::IsAccountComplete() {
    if (GetServer().empty()) return 0;
    if (GetUsername().empty()) return 0;
    if (GetPassword().empty()) return 0;
    return 1;
}

void SettingsStore::GetLogonUserName(std::string& name) {
    std::string read;
    // A failed read may leave part of a name behind; clearing it lets the default take over.
    if (!ReadLogonUserName(read)) read.clear();
    name = UserNameOrDefault(UpToZero(read));
}

// Works in place: 'a' (0x61) becomes 0xC6, and 0xC6 becomes 'a' again.
void SettingsStore::ObscurePassword(std::string& text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Tested before masking, since a zero would turn into 0xA7, the byte that begins the
        // protected marker.
        if (text[i] == '\0') {
            text.resize(i);
            return;
        }
        text[i] = static_cast<char>(static_cast<unsigned char>(text[i]) ^ kPasswordMask);
        // A byte equal to the mask has become zero, which ends the text here.
        if (text[i] == '\0') {
            text.resize(i);
            return;
        }
    }
}

}  // namespace pelvar
