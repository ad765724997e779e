// The command line of pelvar-check.
#pragma once

#include <string>

#include "config/oauth_flow.h"
#include "mailcheck/check_controller.h"

namespace pelvar::check {

struct CheckOptions {
    std::string server;
    int port = 110;
    std::string user;
    std::string password;  // from --password-file or PELVAR_PASSWORD, never the command line
    bool apop = false;
    int security = -1;        // --security none|stls|tls; -1: by the port (995: tls), as the settings do
    std::string caFile;       // --cafile FILE: the one CA to trust
    std::string fingerprint;  // --fingerprint HEX: the certificate trusted by its SHA-256
    // OAuth 2.0: --oauth (the --ini file's signed-in account, or its
    // AuthMethod 2), --oauth-token-file FILE (the access token, in password).
    bool oauth = false;
    std::string oauthTokenFile;
    bool signIn = false;  // --sign-in: the browser flow for the --ini file's account
    OAuthClient oauthClient;
    bool loginOnly = false;
    bool trace = false;
    FamilyChoice families = FamilyChoice::Any;  // -4, -6: the addresses of that family only
    bool help = false;
    // --ini FILE: the account from that settings file (explicit options win)
    std::string iniFile;
    std::string uidlFile;  // the file's UIDLFile, for a scan
};

// Fills options from argv; on a usage error gives false and a one-line message.
bool ParseCheckOptions(int argc, char** argv, CheckOptions& options, std::string& error);

const char* CheckUsage();

// The one line (no line end) for a check that failed on the server's
// certificate: the failed check and the certificate's SHA-256 fingerprint;
// empty for any other outcome.
std::string CertificateFailureLine(const CheckTlsOutcome& outcome);

}  // namespace pelvar::check
