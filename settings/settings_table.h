// Every setting of the program, described once. The store reads and writes
// from these rows; its getters (Get<Key>) and setters (Set<Key>, for the rows
// that Setup writes) are made from them. Adding a setting is one row.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace pelvar {

// Columns: key, kind, built-in default, the lock that covers it, who writes
// it (Setup, or Never: only an administrator's value or a hand-edited file).
// clang-format off
#define PELVAR_SETTINGS(X)                                         \
    X(AllowExitApplication, Number, 1, ExitApplication, Never)     \
    X(AllowModifyAccountDetails, Number, 1, AccountDetails, Never) \
    X(AllowModifyEmailClient, Number, 1, EmailClient, Never)       \
    X(AllowModifyCheckTime, Number, 1, CheckTime, Never)           \
    X(AllowModifyNotifications, Number, 1, Notifications, Never)   \
    X(AllowSuspend, Number, 1, Suspend, Never)                     \
    X(AlarmPeriod, Number, 15000, None, Never)                     \
    X(CheckFreq, Number, 120000, CheckTime, Setup)                 \
    X(NotifyDisDialog, Number, 1, Notifications, Setup)            \
    X(NotifyVoice, Number, 1, Notifications, Setup)                \
    X(NotifyAlarm, Number, 1, Notifications, Setup)                \
    X(AltClientFile, Text, "", EmailClient, Setup)                 \
    X(ClientFile, Text, "", EmailClient, Setup)                    \
    X(ClientName, Text, "", EmailClient, Setup)                    \
    X(UIDLFile, Text, kComputed, None, Never)                      \
    X(Server, Text, "", AccountDetails, Setup)                     \
    X(Port, Number, 110, AccountDetails, Setup)                    \
    X(Password, Password, "", AccountDetails, Setup)               \
    X(UseAPOP, Number, 0, AccountDetails, Setup)                   \
    X(Username, Text, "", AccountDetails, Setup)                   \
    X(NotifAlarmWave, Text, "alarm.wav", None, Never)              \
    X(NotifAnnounceWave, Text, "newmail.wav", None, Never)         \
    X(LogFile, Text, "", None, Never)                              \
    X(Security, Number, kComputed, AccountDetails, Setup)          \
    X(TrustedCertificate, Text, "", AccountDetails, Setup)         \
    X(TrustedCertificateServer, Text, "", AccountDetails, Setup)   \
    X(AuthMethod, Number, 0, AccountDetails, Setup)                \
    X(OAuthAuthorizeUrl, Text, "", AccountDetails, Setup)          \
    X(OAuthTokenUrl, Text, "", AccountDetails, Setup)              \
    X(OAuthClientId, Text, "", AccountDetails, Setup)              \
    X(OAuthClientSecret, Password, "", AccountDetails, Setup)      \
    X(OAuthScope, Text, "", AccountDetails, Setup)
// clang-format on

// A built-in default: a number, a text, or kComputed, which a rule gives: for
// UIDLFile "./" + logon user + ".uidl", for Security 2 (TLS) when the port is
// 995, else 0 (none).
struct BuiltIn {
    constexpr BuiltIn(std::int32_t n) : number(n) {}
    constexpr BuiltIn(const char* t) : text(t) {}
    constexpr BuiltIn(bool, bool) : computed(true) {}
    std::int32_t number = 0;
    const char* text = "";
    bool computed = false;
};
inline constexpr BuiltIn kComputed{true, true};

// Security's values.
inline constexpr std::int32_t kSecurityNone = 0;
inline constexpr std::int32_t kSecurityStls = 1;
inline constexpr std::int32_t kSecurityTls = 2;
inline constexpr std::int32_t kTlsPort = 995;

// What a choice setting (Security, AuthMethod) gives when its stored value is
// none of its choices or not a number ("Security=3", "Security=tls", a
// registry text): nothing then falls back to a choice of its own.
inline constexpr std::int32_t kNotUnderstood = -1;

enum class SettingKind { Number, Text, Password };

// The administrator's locks: each is an Allow… key, which it covers itself.
enum class SettingLock { None, ExitApplication, AccountDetails, EmailClient, CheckTime, Notifications, Suspend };

enum class SettingWriter { Setup, Never };

enum class SettingId {
#define PELVAR_SETTING_ID(key, kind, builtIn, lock, writer) key,
    PELVAR_SETTINGS(PELVAR_SETTING_ID)
#undef PELVAR_SETTING_ID
};

// Where a setting's value came from, in the order they win.
enum class SettingSource { Policy, MachineWide, File, BuiltIn };

struct SettingRow {
    SettingId id;
    const char* key;
    SettingKind kind;
    BuiltIn builtIn;
    SettingLock lock;
    SettingWriter writer;
};

std::span<const SettingRow> SettingRows();
const SettingRow& Row(SettingId id);
// The Allow… key of a lock; null for SettingLock::None.
const SettingRow* LockRow(SettingLock lock);
const char* SourceName(SettingSource source);
// How many choices a setting has, numbered from 0 (Security and AuthMethod:
// 3); 0 for a setting that is not a choice.
std::int32_t ChoiceCount(SettingId id);

}  // namespace pelvar
