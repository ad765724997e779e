// The account as a check takes it from the settings, for a program other than
// the tray program (pelvar-check) that names a settings file of its own.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "config/oauth_flow.h"
#include "config/settings_table.h"

namespace pelvar {

struct CheckAccount {
    std::string server;
    std::int32_t port = 110;
    std::string username;
    std::string password;  // plain
    bool apop = false;     // AuthMethod 1, or UseAPOP exactly 1 (EffectiveAuthMethod)
    std::string uidlFile;
    std::int32_t security = 0;       // Security: 0 none, 1 STLS, 2 TLS
    std::string trustedCertificate;  // TrustedCertificate: a SHA-256 fingerprint
    std::string logFile;             // LogFile: the check's log; empty: none
    bool oauth = false;              // AuthMethod is 2
    OAuthClient oauthClient;         // the provider's settings, for an OAuth account
    // Where each of the settings above came from, in the order read.
    struct Source {
        const char* key;
        SettingSource source;
    };
    std::vector<Source> sources;
};

// Reads Server, Port, Username, Password, UseAPOP, UIDLFile, Security,
// TrustedCertificate, LogFile, AuthMethod and the OAuth settings through a
// settings store on the file, with the machine-wide and built-in defaults
// under it, as the tray program reads them.
CheckAccount ReadCheckAccount(const std::string& settingsFile);

// The names of the keys an incomplete account lacks, as "Server, Password";
// empty when server, user name and password are all there.
std::string MissingAccountKeys(const std::string& server, const std::string& username, const std::string& password);

}  // namespace pelvar
