// The command line of pelvar-check.
#pragma once

#include <optional>
#include <string>

#include "mailcheck/check_controller.h"
#include "oauth/oauth_flow.h"

namespace pelvar::check {

// CheckOptions::security before the command line or the settings file gave one.
constexpr int kSecurityByPort = -2;

struct CheckOptions {
    std::string server;
    int port = 110;
    std::string user;
    std::string password;  // from --password-file or PELVAR_PASSWORD, never the command line
    bool apop = false;
    // --security none|stls|tls, or the --ini file's (kNotUnderstood too);
    // kSecurityByPort: by the port (995: tls), as the settings do.
    int security = kSecurityByPort;
    std::string caFile;              // --cafile FILE: the one CA to trust
    std::string fingerprint;         // --fingerprint HEX, or the --ini file's TrustedCertificate as stored
    bool fingerprintStrict = false;  // the --ini file's, set by the administrator
    // The --ini file's sign-in method is not understood (and no --apop or
    // OAuth option chose one): the check fails before anything is sent.
    bool loginNotUnderstood = false;
    // OAuth 2.0: --oauth (the --ini file's signed-in account, or its
    // AuthMethod 2), --oauth-token-file FILE (the access token, in password).
    bool oauth = false;
    std::string oauthTokenFile;
    bool signIn = false;             // --sign-in: the browser flow for the --ini file's account
    unsigned signInWaitSeconds = 0;  // --sign-in-wait SECONDS (1 to 3600); 0: five minutes
    OAuthClient oauthClient;
    bool loginOnly = false;
    bool trace = false;
    FamilyChoice families = FamilyChoice::Any;  // -4, -6: the addresses of that family only
    bool help = false;
    bool version = false;  // --version: prints the version and ends
    // --ini FILE: the account from that settings file (explicit options win)
    std::string iniFile;
    std::string uidlFile;  // the file's UIDLFile, for a scan
    std::string logFile;   // the file's LogFile (or a machine-wide one): the check's log

    // How the check logs in: OAuth over APOP over the password.
    LoginMethod Login() const { return oauth ? LoginMethod::OAuth : apop ? LoginMethod::Apop : LoginMethod::Password; }
    // The same as the settings fault sees it: none when not understood.
    std::optional<LoginMethod> CheckedLogin() const {
        return loginNotUnderstood ? std::nullopt : std::optional<LoginMethod>(Login());
    }
};

// Fills options from argv; on a usage error gives false and a one-line message.
bool ParseCheckOptions(int argc, char** argv, CheckOptions& options, std::string& error);

const char* CheckUsage();

// The one line (no line end) for a check that failed on the server's
// certificate: the failed check and the certificate's SHA-256 fingerprint;
// empty for any other outcome.
std::string CertificateFailureLine(const CheckTlsOutcome& outcome);

}  // namespace pelvar::check
