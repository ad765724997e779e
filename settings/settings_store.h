// The settings store: every setting of the program (settings/settings_table.h),
// read from the settings file, else from the machine-wide defaults, else from
// the built-in default, afresh on each read. The process has one; see
// platform/storage.h for where the values live.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "base/login_method.h"
#include "platform/storage.h"
#include "settings/settings_table.h"

namespace pelvar {

constexpr const char kSettingsSection[] = "Pelvar Lite LAN";
constexpr const char kMachineDefaultsKey[] = "Software\\Corvane Systems\\Pelvar LL\\1.2";
// Under HKEY_LOCAL_MACHINE the computer's policy, under HKEY_CURRENT_USER the
// user's.
constexpr const char kPolicyKey[] = "Software\\Policies\\Corvane Systems\\Pelvar LL\\1.2";
// The file name the store starts with; start-up replaces it before any read.
constexpr const char kProvisionalSettingsFile[] = "PelvarLL_";

// The password's one-byte mask. The plain obscured form of earlier versions
// never holds this byte (it would come from a zero), so a stored value that
// begins with it is one of the forms below.
constexpr unsigned char kPasswordMask = 0xA7;
// Begins a password protected for the current user (DPAPI), in base64.
constexpr const char kProtectedPasswordMarker[] =
    "\xA7"
    "DPAPI:";
// Begins an obscured password in base64: each byte of the password under the
// mask, so no byte is lost to the file's line ends, blanks and quotes.
constexpr const char kObscuredPasswordMarker[] =
    "\xA7"
    "B64:";

// A number text as the settings file holds it: leading white space, one
// optional sign, decimal digits up to the first other character, taken modulo
// 2^32. No digits give 0; "15x" gives 15, "4294967295" gives -1.
std::int32_t ParseSettingNumber(const std::string& text);

// The stored form of a plain password where it can't be protected for the
// user: kObscuredPasswordMarker and the base64 of its bytes under the mask.
std::string ObscuredPasswordForm(const std::string& plain);

// Gives the logon user's name; false when it can't be had.
using LogonUserLookup = bool (*)(std::string& name);

// A setting's value with where it came from.
struct SettingValue {
    SettingSource source = SettingSource::BuiltIn;
    std::int32_t number = 0;  // Number rows
    std::string text;         // Text rows; the plain password for Password
};

class SettingsStore {
public:
    SettingsStore() = default;
    SettingsStore(const SettingsStore&) = delete;
    SettingsStore& operator=(const SettingsStore&) = delete;

    // registryPath may be null: then the store works from the file and the
    // built-in defaults alone, as it does when the key can't be opened.
    // policyPath names the policies' key (kPolicyKey), or null for none.
    void OpenSettings(const char* section, const char* file, const char* registryPath,
                      const char* policyPath = nullptr);
    void CloseSettings();
    void SetSettingsFile(const std::string& path);
    const std::string& SettingsFile() const { return file_; }

    // A key written into the user's file as it stands, whatever its row's
    // writer (tests, and the rows' setters). Both give 1, whatever the write's
    // outcome. A text is written up to its first line break.
    int WriteNumber(const char* key, std::int32_t value);
    int WriteText(const char* key, const std::string& text);

    // The setting of a row, read afresh, with its source. A policy's value
    // wins (the computer's over the user's). Under a lock that the
    // administrator holds (the lock's Allow… key is 0 by policy or
    // machine-wide) the machine-wide preset comes next, whatever the file
    // holds; a text preset left empty is none. Then the file, the machine-wide
    // value, the built-in default. A choice setting (ChoiceCount) gives one
    // of its choices or kNotUnderstood: a value of it that is out of range,
    // not a number, or of another kind than a number still wins as above.
    SettingValue Read(SettingId id);
    std::int32_t Number(SettingId id) { return Read(id).number; }
    std::string Text(SettingId id) { return Read(id).text; }
    SettingSource SourceOf(SettingId id) { return Read(id).source; }
    // A Password row takes the plain password: stored protected for the
    // current user where the platform can, else obscured. Both give 1.
    int SetNumber(SettingId id, std::int32_t value);
    int SetText(SettingId id, const std::string& value);

    // Get<Key> for every row; Set<Key> for the rows that Setup writes.
#define PELVAR_GET_Number(key) \
    std::int32_t Get##key() { return Number(SettingId::key); }
#define PELVAR_GET_Text(key) \
    std::string Get##key() { return Text(SettingId::key); }
#define PELVAR_GET_Password(key) PELVAR_GET_Text(key)
#define PELVAR_SET_Setup_Number(key) \
    int Set##key(std::int32_t v) { return SetNumber(SettingId::key, v); }
#define PELVAR_SET_Setup_Text(key) \
    int Set##key(const std::string& v) { return SetText(SettingId::key, v); }
#define PELVAR_SET_Setup_Password(key) PELVAR_SET_Setup_Text(key)
#define PELVAR_SET_Never_Number(key)
#define PELVAR_SET_Never_Text(key)
#define PELVAR_SET_Never_Password(key)
#define PELVAR_ACCESSORS(key, kind, builtIn, lock, writer) PELVAR_GET_##kind(key) PELVAR_SET_##writer##_##kind(key)
    PELVAR_SETTINGS(PELVAR_ACCESSORS)
#undef PELVAR_ACCESSORS
#undef PELVAR_GET_Number
#undef PELVAR_GET_Text
#undef PELVAR_GET_Password
#undef PELVAR_SET_Setup_Number
#undef PELVAR_SET_Setup_Text
#undef PELVAR_SET_Setup_Password
#undef PELVAR_SET_Never_Number
#undef PELVAR_SET_Never_Text
#undef PELVAR_SET_Never_Password

    // A policy sets the value: the user can't change it.
    bool IsForced(SettingId id) const;
    // The administrator holds the lock: its Allow… key is 0 by policy, or
    // machine-wide without a policy for it.
    bool LockHeld(SettingLock lock) const;

    // 1 when server, user name and password are all non-empty, else 0. With
    // OAuth 2.0 in place of the password: the token endpoint and the client
    // id; whether the user has signed in is the token store's to say
    // (IsAccountComplete).
    int HasAccountSettings();
    // The login to use: OAuth when AuthMethod is 2; APOP when it is 1, or
    // UseAPOP is 1 and no policy sets AuthMethod; none when AuthMethod is not
    // understood (a check then fails closed); else the password.
    std::optional<LoginMethod> EffectiveAuthMethod();

    // The logon user's name, "default" when it can't be had.
    static void GetLogonUserName(std::string& name, LogonUserLookup lookup = ReadLogonUserName);
    // Where the store's own defaults (UIDLFile) take the user's name from.
    void SetLogonUserLookup(LogonUserLookup lookup) { logonUser_ = lookup; }
    // Exclusive-or of each byte with kPasswordMask, its own inverse; the text
    // ends at the first zero byte, also one that the mask produced.
    static void ObscurePassword(std::string& text);

private:
    std::int32_t BuiltInNumber(const SettingRow& row);
    std::string BuiltInText(const SettingRow& row);
    bool FromPolicy(const SettingRow& row, SettingValue& v) const;
    bool FromFile(const SettingRow& row, SettingValue& v) const;

    LogonUserLookup logonUser_ = ReadLogonUserName;
    AdminValues registry_;  // the machine-wide defaults
    AdminValues computerPolicy_;
    AdminValues userPolicy_;
    std::string section_;
    std::string file_;
};

}  // namespace pelvar
