// pelvar-check: one whole check of a POP3 mailbox (connect, login, scan for
// new messages, quit) through the same core and seams as the tray program;
// prints "From<TAB>Subject" for each new message. --login-only stops after
// the login.
#include <cstdio>
#include <ctime>
#include <fstream>
#include <string>
#include <vector>
#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

#include "base/secure_wipe.h"
#include "mailcheck/check_log.h"
#include "oauth/oauth_access.h"
#include "pelvar_version.h"
#include "tools/pelvar-check/check_options.h"
#include "tools/pelvar-check/check_runner.h"
#include "tools/pelvar-check/scan_options.h"
#include "tools/pelvar-check/session_runner.h"
#include "tools/pelvar-check/sign_in.h"

namespace {

// A status of our own, never printed: the server refused the access token.
constexpr int kExitOAuthRefused = -1;

// The OAuth access token from the --ini file's refresh token; false, with
// the reason on standard error, when none can be had. Never the token itself.
bool TakeAccessToken(pelvar::OAuthAccess& access, pelvar::check::CheckOptions& options) {
    pelvar::OAuthClient client = options.oauthClient;
    client.caFile = options.caFile;
    const pelvar::OAuthAccessResult result =
        access.Acquire(options.iniFile, client, static_cast<std::int64_t>(std::time(nullptr)), options.password);
    switch (result.kind) {
    case pelvar::OAuthAccessResult::Kind::Ready: return true;
    case pelvar::OAuthAccessResult::Kind::NotSignedIn:
        std::fprintf(stderr, "pelvar-check: not signed in: sign in with --sign-in\n");
        return false;
    case pelvar::OAuthAccessResult::Kind::SignedOut:
        std::fprintf(stderr, "pelvar-check: %s; the sign-in has expired or was revoked: sign in again with --sign-in\n",
                     result.reason.c_str());
        return false;
    case pelvar::OAuthAccessResult::Kind::Failed:
    case pelvar::OAuthAccessResult::Kind::Pending: break;  // Acquire waits for its answer
    }
    std::fprintf(stderr, "pelvar-check: %s\n", result.reason.c_str());
    return false;
}

// The access token on the first line of the file, read no further than its
// bound: a longer one, or one that is not a token, is refused, never cut.
// False, with the reason on standard error (never the token), when it can't
// be had.
bool ReadTokenFile(const std::string& path, std::string& token) {
    pelvar::WipeText(token);
    token.clear();
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "pelvar-check: cannot read the token file %s\n", path.c_str());
        return false;
    }
    token.reserve(pelvar::kMaxTokenLength + 2);  // never moved, so never left behind
    char c = 0;
    while (token.size() <= pelvar::kMaxTokenLength + 1 && in.get(c) && c != '\n') token += c;
    if (!token.empty() && token.back() == '\r') token.pop_back();
    const char* problem = token.size() > pelvar::kMaxTokenLength ? "holds a token over 16 KiB"
                          : !pelvar::IsTokenText(token)          ? "holds no token on its first line"
                                                                 : nullptr;
    if (problem == nullptr) return true;
    pelvar::WipeText(token);
    token.clear();
    std::fprintf(stderr, "pelvar-check: the token file %s %s\n", path.c_str(), problem);
    return false;
}

int RunCheck(const pelvar::check::CheckOptions& options, const pelvar::check::ScanOptions& scan) {
    using namespace pelvar::check;
    CheckRunSettings settings;
    settings.request.server = options.server;
    settings.request.port = options.port;
    settings.request.userName = options.user;
    settings.request.password = options.password;
    settings.request.seenFile = SeenFileFor(scan, options.uidlFile);
    settings.request.login = options.CheckedLogin();
    settings.request.security = options.security;
    settings.request.families = options.families;
    settings.request.trustedCertificate = options.fingerprint;
    settings.request.trustStrict = options.fingerprintStrict;
    settings.request.caFile = options.caFile;
    settings.directory = scan.directory;
    settings.trace = options.trace;
    // The same lines as the tray program writes, where the settings name a log.
    pelvar::SetCheckLogFile(options.logFile);
    int status = kExitFailed;
    pelvar::FailureCode failure = pelvar::FailureCode::None;
    {
        CheckRunner runner(settings);
        status = runner.Run();
        failure = runner.failure();
        const std::string certificate = CertificateFailureLine(runner.tlsOutcome());
        if (!certificate.empty()) std::fprintf(stderr, "%s\n", certificate.c_str());
    }
    pelvar::WipeText(settings.request.password);
    return failure == pelvar::FailureCode::OAuthRefused ? kExitOAuthRefused : status;
}

}  // namespace

int main(int argc, char** argv) {
    using namespace pelvar::check;
#ifdef _WIN32
    // The decoded bytes go out as they are, lines ending in LF alone.
    _setmode(_fileno(stdout), _O_BINARY);
#endif
    ScanOptions scan;
    std::vector<char*> rest;
    CheckOptions options;
    std::string error;
    if (!TakeScanOptions(argc, argv, scan, rest, error) ||
        !ParseCheckOptions(static_cast<int>(rest.size()), rest.data(), options, error)) {
        std::fprintf(stderr, "pelvar-check: %s\n", error.c_str());
        return kExitUsage;
    }
    if (options.help) {
        std::fputs(CheckUsage(), stdout);
        return kExitLoggedIn;
    }
    if (options.version) {
        std::fputs("pelvar-check " PELVAR_VERSION "\n", stdout);
        return kExitLoggedIn;
    }
    if (options.signIn) return SignIn(options);
    int status = kExitFailed;
    pelvar::OAuthAccess access;
    const bool refreshed = options.oauth && options.oauthTokenFile.empty();
    if (!options.oauthTokenFile.empty() && !ReadTokenFile(options.oauthTokenFile, options.password)) return kExitFailed;
    if (refreshed) {
        // No token is asked for with a setting the check would refuse.
        const pelvar::CheckFailure fault =
            pelvar::SettingsFault(options.security, options.CheckedLogin(), options.fingerprint);
        if (fault.failed()) {
            std::fprintf(stderr, "pelvar-check: %s\n", fault.Text().c_str());
            return kExitFailed;
        }
        if (!TakeAccessToken(access, options)) return kExitFailed;
    }
    if (options.loginOnly) {
        SessionRunner runner(options);
        status = runner.Run();
        const std::string certificate = CertificateFailureLine(runner.tlsOutcome());
        if (!certificate.empty()) std::fprintf(stderr, "%s\n", certificate.c_str());
    } else {
        status = RunCheck(options, scan);
        // A token the server refused may have been revoked early: once more
        // with a fresh one.
        if (status == kExitOAuthRefused && refreshed) {
            access.Refused();
            status = TakeAccessToken(access, options) ? RunCheck(options, scan) : kExitFailed;
        }
        if (status == kExitOAuthRefused) status = kExitFailed;
    }
    pelvar::WipeText(options.password);
    return status;
}
