// Where the settings live: the settings file (an initialization file), the
// machine-wide defaults, the logon user's name, and protection of a secret for
// that user. The settings logic (keys, defaults, precedence) is above this, in
// settings/settings_store.h.
//
// Windows: the private-profile functions, the registry under
// HKEY_LOCAL_MACHINE, GetUserNameA and the Data Protection API.
// POSIX: initialization files of our own handling (base/ini_file), the
// machine-wide defaults in such a file too, the effective user's login name,
// and no protection of secrets.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace pelvar {

// Reads key in section of the initialization file, afresh each time. Gives
// false when the file, the section or the key is missing; else value holds the
// value, cut to maxLength characters. A key with nothing after "=" is present.
bool ReadProfileText(const std::string& file, const std::string& section, const std::string& key, std::size_t maxLength,
                     std::string& value);

// Writes key=value into section, creating the file (on POSIX readable by its
// owner only) and the section when they are missing. Gives false when the write
// failed. The value must be one line.
bool WriteProfileText(const std::string& file, const std::string& section, const std::string& key,
                      const std::string& value);

// Where an administrator's values come from.
enum class AdminSource { MachineDefaults, ComputerPolicy, UserPolicy };

// An administrator's values, a value per key: the machine-wide defaults or a
// policy. One open key, closed when the object goes; each read goes to the
// source afresh. The program never writes or creates them.
//
// Windows: the key path under HKEY_LOCAL_MACHINE (under HKEY_CURRENT_USER for
// the user policy), opened for reading only (query and enumerate); numbers are
// REG_DWORD, texts REG_SZ.
// POSIX: the section "Pelvar Lite LAN" of the initialization file named by an
// environment variable when the key is opened: PELVAR_MACHINE_DEFAULTS (else
// /etc/pelvar-ll/defaults.ini), PELVAR_COMPUTER_POLICY (else
// /etc/pelvar-ll/policy.ini), PELVAR_USER_POLICY (else none); the key path is
// not used. A number is its decimal text.
class AdminValues {
public:
    AdminValues() = default;
    ~AdminValues();
    AdminValues(const AdminValues&) = delete;
    AdminValues& operator=(const AdminValues&) = delete;

    // Gives false, and stays closed, when the key can't be opened.
    bool Open(AdminSource source, const std::string& keyPath);
    void Close();
    bool IsOpen() const { return handle_ != nullptr; }

    // False when closed, when the value is missing or is not a number (on
    // Windows, anything but a 4-byte REG_DWORD).
    bool ReadNumber(const std::string& name, std::uint32_t& value) const;
    // False when closed, when the value is missing, is not a text (on Windows,
    // anything but REG_SZ), or is longer than maxLength characters.
    bool ReadText(const std::string& name, std::size_t maxLength, std::string& value) const;
    // Whether the value is there at all, whatever its kind.
    bool Has(const std::string& name) const;

private:
    void* handle_ = nullptr;
};

// The logon user's name; false when it can't be had.
bool ReadLogonUserName(std::string& name);

// Protects a secret so that only the current user can read it back (DPAPI on
// Windows). Both give false where there is no such protection, as on POSIX,
// and when the data can't be protected or read back.
bool ProtectForUser(const std::string& secret, std::string& sealed);
bool UnprotectForUser(const std::string& sealed, std::string& secret);
// Whether the platform has that protection at all; where it has not, files a
// secret goes to are made readable by their owner only.
bool HasUserProtection();

}  // namespace pelvar
