// pelvar-check: one whole check of a POP3 mailbox (connect, login, scan for
// new messages, quit) through the same core and seams as the tray program;
// prints "From<TAB>Subject" for each new message. --login-only stops after
// the login.
#include <cstdio>
#include <string>
#include <vector>
#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

#include "base/secure_wipe.h"
#include "tools/pelvar-check/check_options.h"
#include "tools/pelvar-check/check_runner.h"
#include "tools/pelvar-check/scan_options.h"
#include "tools/pelvar-check/session_runner.h"

namespace {

int RunCheck(const pelvar::check::CheckOptions& options, const pelvar::check::ScanOptions& scan) {
    using namespace pelvar::check;
    CheckRunSettings settings;
    settings.request.server = options.server;
    settings.request.port = options.port;
    settings.request.userName = options.user;
    settings.request.password = options.password;
    settings.request.seenFile = SeenFileFor(scan, options.uidlFile);
    settings.request.useApop = options.apop ? 1 : 0;
    settings.request.security = options.security;
    settings.request.trustedCertificate = options.fingerprint;
    settings.request.caFile = options.caFile;
    settings.directory = scan.directory;
    settings.trace = options.trace;
    int status = kExitFailed;
    {
        CheckRunner runner(settings);
        status = runner.Run();
        const std::string certificate = CertificateFailureLine(runner.tlsOutcome());
        if (!certificate.empty()) std::fprintf(stderr, "%s\n", certificate.c_str());
    }
    pelvar::WipeText(settings.request.password);
    return status;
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
    int status = kExitFailed;
    if (options.loginOnly) {
        SessionRunner runner(options);
        status = runner.Run();
        const std::string certificate = CertificateFailureLine(runner.tlsOutcome());
        if (!certificate.empty()) std::fprintf(stderr, "%s\n", certificate.c_str());
    } else {
        status = RunCheck(options, scan);
    }
    pelvar::WipeText(options.password);
    return status;
}
