// The account as a check takes it from the settings: the one reading of it,
// for the tray program's checks (Check Now, the interval's timer) and for
// pelvar-check, which names a settings file of its own.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/login_method.h"
#include "oauth/oauth_flow.h"
#include "settings/settings_table.h"

namespace pelvar {

class SettingsStore;

// A stored TrustedCertificate as a check of one server takes it.
struct CertificateTrust {
    std::string fingerprint;     // as stored; empty: none applies to the server
    bool administrator = false;  // machine-wide or by policy: strict, and never offered to change
};

// "host:port" with the host in lower case: what a user's trust is bound to.
std::string TrustBinding(const std::string& server, std::int32_t port);
// Where the user's own TrustedCertificate applies: its TrustedCertificateServer
// (of the user's file), or for a value stored before trust was bound, the
// server and port of the same settings; empty when the user trusts none.
std::string UserTrustBinding(SettingsStore& store);
// TrustedCertificate for a check of server:port: the administrator's always
// (a pin that admits no other certificate); the user's only where it is bound.
CertificateTrust TrustForServer(SettingsStore& store, const std::string& server, std::int32_t port);
// The user's "&Trust": the fingerprint, bound to the server it was shown for.
void StoreUserTrust(SettingsStore& store, const std::string& fingerprint, const std::string& server, std::int32_t port);
// Setup stored another server or port: a user's trust bound to bound (as
// UserTrustBinding gave it before) is forgotten unless it is for this one.
void ForgetTrustOfOtherServer(SettingsStore& store, const std::string& bound);

struct CheckAccount {
    std::string server;
    std::int32_t port = 110;
    std::string username;
    std::string password;  // plain
    std::string uidlFile;
    std::int32_t security = 0;       // Security: 0 none, 1 STLS, 2 TLS, or kNotUnderstood
    std::string trustedCertificate;  // TrustedCertificate as stored: a SHA-256 fingerprint, or not
    std::string logFile;             // LogFile: the check's log; empty: none
    bool trustStrict = false;        // set by the administrator
    std::string trustBinding;        // the user's: the "host:port" it applies to
    // EffectiveAuthMethod; none when AuthMethod is not understood.
    std::optional<LoginMethod> login = LoginMethod::Password;
    OAuthClient oauthClient;  // the provider's settings, for an OAuth account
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
// The same through an open store. Each text is copied as it is read.
CheckAccount ReadCheckAccount(SettingsStore& store);

// The names of the keys an incomplete account lacks, as "Server, Password";
// empty when server, user name and password are all there.
std::string MissingAccountKeys(const std::string& server, const std::string& username, const std::string& password);

}  // namespace pelvar
