// The account as a check takes it from the settings, for a program other than
// the tray program (pelvar-check) that names a settings file of its own.
#pragma once

#include <cstdint>
#include <string>

namespace pelvar {

struct CheckAccount {
    std::string server;
    std::int32_t port = 110;
    std::string username;
    std::string password;  // plain
    bool apop = false;     // UseAPOP is exactly 1
    std::string uidlFile;
    std::int32_t security = -1;      // Security; -1 when the store does not tell
    std::string trustedCertificate;  // TrustedCertificate
};

// Reads Server, Port, Username, Password, UseAPOP and UIDLFile through a
// settings store on the file, with the machine-wide and built-in defaults
// under it, as the tray program reads them.
CheckAccount ReadCheckAccount(const std::string& settingsFile);

// The names of the keys an incomplete account lacks, as "Server, Password";
// empty when server, user name and password are all there.
std::string MissingAccountKeys(const std::string& server, const std::string& username,
                               const std::string& password);

}  // namespace pelvar
