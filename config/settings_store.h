// The settings store: every setting of the program, read from the settings
// file, else from the machine-wide defaults, else from the built-in default,
// afresh on each read. The process has one; see platform/storage.h for where
// the values live.
#pragma once

#include <cstdint>
#include <string>

#include "platform/storage.h"

namespace pelvar {

constexpr const char kSettingsSection[] = "Pelvar Lite LAN";
constexpr const char kMachineDefaultsKey[] = "Software\\Corvane Systems\\Pelvar LL\\1.2";
// The file name the store starts with; start-up replaces it before any read.
constexpr const char kProvisionalSettingsFile[] = "PelvarLL_";

// The password's one-byte mask. The obscured form never holds this byte (it
// would come from a zero), so a stored value that begins with it is not an
// obscured password: the protected form below begins with it.
constexpr unsigned char kPasswordMask = 0xA7;
// Begins a password protected for the current user (DPAPI), in base64.
constexpr const char kProtectedPasswordMarker[] = "\xA7" "DPAPI:";

// A number text as the settings file holds it: leading white space, one
// optional sign, decimal digits up to the first other character, taken modulo
// 2^32. No digits give 0; "15x" gives 15, "4294967295" gives -1.
std::int32_t ParseSettingNumber(const std::string& text);

class SettingsStore {
public:
    SettingsStore() = default;
    SettingsStore(const SettingsStore&) = delete;
    SettingsStore& operator=(const SettingsStore&) = delete;

    // registryPath may be null: then the store works from the file and the
    // built-in defaults alone, as it does when the key can't be opened.
    void OpenSettings(const char* section, const char* file, const char* registryPath);
    void CloseSettings();
    void SetSettingsFile(const std::string& path);
    const std::string& SettingsFile() const { return file_; }

    // A text read leaves its value in the result buffer, which the returned
    // reference shows: valid until the next text read. Copy it at once.
    std::int32_t ReadNumber(const char* key, std::int32_t builtIn);
    const std::string& ReadText(const char* key, const std::string& builtIn);
    // Both give 1, whatever the write's outcome. A text is written up to its
    // first line break.
    int WriteNumber(const char* key, std::int32_t value);
    int WriteText(const char* key, const std::string& text);
    // The machine-wide half of the reads.
    std::int32_t ReadRegistryNumber(const char* key, std::int32_t builtIn);
    const std::string& ReadRegistryText(const char* key, const std::string& builtIn);

    std::int32_t GetAllowExitApplication();
    std::int32_t GetAllowModifyAccountDetails();
    std::int32_t GetAllowModifyEmailClient();
    std::int32_t GetAllowModifyCheckTime();
    std::int32_t GetAllowModifyNotifications();
    std::int32_t GetAllowSuspend();
    std::int32_t GetAlarmPeriod();
    std::int32_t GetCheckFreq();
    std::int32_t GetNotifyDisDialog();
    std::int32_t GetNotifyVoice();
    std::int32_t GetNotifyAlarm();
    const std::string& GetAltClientFile();
    const std::string& GetClientFile();
    const std::string& GetClientName();
    const std::string& GetUIDLFile();
    const std::string& GetServer();
    std::int32_t GetPort();
    // The plain password: stored protected for this user, or obscured.
    const std::string& GetPassword();
    std::int32_t GetUseAPOP();
    const std::string& GetUsername();
    const std::string& GetNotifAlarmWave();
    const std::string& GetNotifAnnounceWave();

    int SetCheckFreq(std::int32_t value);
    int SetNotifyDisDialog(std::int32_t value);
    int SetNotifyVoice(std::int32_t value);
    int SetNotifyAlarm(std::int32_t value);
    int SetAltClientFile(const std::string& value);
    int SetClientFile(const std::string& value);
    int SetClientName(const std::string& value);
    int SetServer(const std::string& value);
    int SetPort(std::int32_t value);
    // Takes the plain password; stores it protected for the current user where
    // the platform can, else obscured.
    int SetPassword(const std::string& value);
    int SetUseAPOP(std::int32_t value);
    int SetUsername(const std::string& value);

    // 1 when server, user name and password are all non-empty, else 0.
    int IsAccountComplete();

    // The logon user's name, "default" when it can't be had.
    static void GetLogonUserName(std::string& name);
    // Exclusive-or of each byte with kPasswordMask, its own inverse; the text
    // ends at the first zero byte, also one that the mask produced.
    static void ObscurePassword(std::string& text);

private:
    MachineDefaults registry_;
    std::string section_;
    std::string file_;
    std::string result_;
};

}  // namespace pelvar
