// The account as a check takes it from the settings: the one reading of it,
// for the tray program's checks (Check Now, the interval's timer) and for
// pelvar-check, which names a settings file of its own.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/login_method.h"
#include "oauth/oauth_flow.h"
#include "settings/settings_table.h"

namespace pelvar {

class SettingsStore;

struct CheckAccount {
    std::string server;
    std::int32_t port = 110;
    std::string username;
    std::string password;  // plain
    std::string uidlFile;
    std::int32_t security = 0;                  // Security: 0 none, 1 STLS, 2 TLS
    std::string trustedCertificate;             // TrustedCertificate: a SHA-256 fingerprint
    LoginMethod login = LoginMethod::Password;  // EffectiveAuthMethod
    OAuthClient oauthClient;                    // the provider's settings, for an OAuth account
    // Where each of the settings above came from, in the order read.
    struct Source {
        const char* key;
        SettingSource source;
    };
    std::vector<Source> sources;
};

// Reads Server, Port, Username, Password, UseAPOP, UIDLFile, Security,
// TrustedCertificate, AuthMethod and the OAuth settings through a
// settings store on the file, with the machine-wide and built-in defaults
// under it, as the tray program reads them.
CheckAccount ReadCheckAccount(const std::string& settingsFile);
// The same through an open store. Each text is copied as it is read.
CheckAccount ReadCheckAccount(SettingsStore& store);

// The names of the keys an incomplete account lacks, as "Server, Password";
// empty when server, user name and password are all there.
std::string MissingAccountKeys(const std::string& server, const std::string& username, const std::string& password);

}  // namespace pelvar
