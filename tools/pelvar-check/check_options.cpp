/*
 * Turns the command line of the check into a CheckOptions, with a settings file to fill what the
 * arguments left open. ParseCheckOptions first reads all arguments, then rejects combinations that
 * exclude each other, and then either hands over to TakeSettingsFile or checks for itself that
 * server, user and password are there. What was given as an argument has to be known before the
 * file is read, which is why flags for the port and the password file travel along. Failures come
 * back as false with a text in error; nothing here connects or prints it. CertificateFailureLine
 * is separate and words the outcome of a TLS attempt.
 */
#include "tools/pelvar-check/check_options.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>

#include "base/secure_wipe.h"
#include "oauth/check_account.h"

namespace pelvar::check {
namespace {

// The whole text must be the number: "995x" stops at x and is refused, and so is an empty text,
// where strtol does not advance. A number too large for long comes back as the largest long and
// fails the range test. The port is left alone on failure.
bool ParsePort(const char* text, int& port) {
    char* end = nullptr;
    const long value = std::strtol(text, &end, 10);
    if (end == text || *end != '\0' || value < 1 || value > 65535) return false;
    port = static_cast<int>(value);
    return true;
}

// The file's first line, without its line end.
bool ReadFirstLine(const std::string& path, std::string& line) {
    // False only when the file can't be opened or a read breaks. An empty file succeeds and gives
    // an empty line.
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::getline(in, line);
    if (in.bad()) return false;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return true;
}

// Where each setting of the check comes from, so that an administrator sees
// why it has its value: "setting Server policy". Never a value: one of them
// is the password.
void TraceSources(const CheckAccount& account, const CheckOptions& options, bool portGiven, bool passwordFile) {
    // Must run before the account's values are copied into options: given is judged by which
    // options are filled, so afterwards a server from the file would be reported as coming from
    // the command line.
    for (const CheckAccount::Source& s : account.sources) {
        // Made a string so that the comparisons below are of text and not of pointers.
        const std::string key = s.key;
        const bool given = (key == "Server" && !options.server.empty()) ||
                           (key == "Username" && !options.user.empty()) || (key == "Port" && portGiven) ||
                           (key == "Password" && passwordFile) || (key == "UseAPOP" && options.apop);
        // Follows the order TakeSettingsFile uses for the password: the environment counts only
        // when there is no password file and the settings file has no password.
        const bool environment =
            key == "Password" && !passwordFile && account.password.empty() && std::getenv("PELVAR_PASSWORD") != nullptr;
        std::fprintf(stderr, "setting %s %s\n", s.key,
                     given         ? "command-line"
                     : environment ? "environment"
                                   : SourceName(s.source));
    }
    std::fflush(stderr);
}

// Fills what the command line left open from the settings file, as the tray
// program reads it; an incomplete account is a usage error naming what lacks.
bool TakeSettingsFile(CheckOptions& options, bool portGiven, const std::string* passwordFile, std::string& error) {
    // The account is a local copy; what the check needs is moved into options field by field, and
    // only where the command line was silent.
    CheckAccount account = ReadCheckAccount(options.iniFile);
    if (options.trace) TraceSources(account, options, portGiven, passwordFile != nullptr);
    if (options.server.empty()) options.server = account.server;
    if (options.user.empty()) options.user = account.username;
    // For the texts, empty means not given; the port needs the separate flag.
    if (!portGiven) options.port = account.port;
    // The file's login setting gave no method and no argument chose one either. That is only noted
    // here, not refused.
    options.loginNotUnderstood = !account.login && !options.apop && !options.oauth && options.oauthTokenFile.empty();
    options.apop = options.apop || account.login == LoginMethod::Apop;
    options.oauth = options.oauth || account.login == LoginMethod::OAuth || !options.oauthTokenFile.empty();
    options.oauthClient = account.oauthClient;
    // May still be kSecurityByPort after this if the file leaves it open as well;
    // ParseCheckOptions then decides by the port.
    if (options.security == kSecurityByPort) options.security = account.security;
    // The user's trust applies to the server it was given for, the
    // administrator's to any. As stored: the check refuses one that is no
    // fingerprint, with its reason.
    const bool trustApplies = account.trustStrict || account.trustBinding == TrustBinding(options.server, options.port);
    // The binding above is computed from options.server and options.port, so both must have their
    // final values by then. With --server naming another host, a trust bound to the file's server
    // is not used. A fingerprint from the command line wins over either kind.
    if (options.fingerprint.empty() && !account.trustedCertificate.empty() && trustApplies) {
        options.fingerprintStrict = account.trustStrict;
        options.fingerprint = account.trustedCertificate;
    }
    options.uidlFile = account.uidlFile;
    options.logFile = account.logFile;
    if (options.oauth) {
        // No password is used on this path, so the account's copy is dropped before anything else
        // can return.
        WipeText(account.password);
        // Never the password: the token comes from FILE or the refresh token.
        const std::string missing = MissingAccountKeys(options.server, options.user, "-");
        if (!missing.empty()) {
            error = "incomplete account in " + options.iniFile + ": no " + missing;
            return false;
        }
        // With a token file no token has to be requested, so the token URL and client id may be
        // missing.
        if (options.oauthTokenFile.empty() &&
            (options.oauthClient.tokenUrl.empty() || options.oauthClient.clientId.empty())) {
            error = "no OAuthTokenUrl or OAuthClientId in " + options.iniFile;
            return false;
        }
        // Signing in needs the token URL and client id too. They are already certain here, because
        // --sign-in excludes a token file and so the check above has applied.
        if (options.signIn && options.oauthClient.authorizeUrl.empty()) {
            error = "no OAuthAuthorizeUrl in " + options.iniFile;
            return false;
        }
        return true;
    }
    // A null pointer means that no password file was named. If one was named it must be readable:
    // there is no falling back to the settings file or the environment.
    if (passwordFile) {
        if (!ReadFirstLine(*passwordFile, options.password)) {
            error = "cannot read the password file " + *passwordFile;
            return false;
        }
    } else {
        options.password = account.password;
        const char* env = std::getenv("PELVAR_PASSWORD");
        if (options.password.empty() && env) options.password = env;
    }
    // Has to follow the copy into options.password above.
    WipeText(account.password);
    const std::string missing = MissingAccountKeys(options.server, options.user, options.password);
    if (!missing.empty()) {
        error = "incomplete account in " + options.iniFile + ": no " + missing;
        return false;
    }
    // A port from the command line has already passed ParsePort, so only one from the file can
    // fail here, and the message names the file.
    if (options.port < 1 || options.port > 65535) {
        error = "Port in " + options.iniFile + " is not a number from 1 to 65535";
        return false;
    }
    return true;
}

}  // namespace

// Gives an empty string when there is nothing to say about a certificate: no finished handshake,
// no fingerprint, or a failure of another kind. A new certificate code must be added to the cases,
// or it falls to the default and yields no line.
std::string CertificateFailureLine(const CheckTlsOutcome& outcome) {
    if (!outcome.handshakeDone || outcome.facts.fingerprint.empty()) return {};
    switch (outcome.failure) {
    case FailureCode::CertUntrustedRoot:
    case FailureCode::CertPartialChain:
    case FailureCode::CertNameMismatch:
    case FailureCode::CertExpired:
    case FailureCode::CertNotYetValid:
    case FailureCode::CertWrongUsage:
    case FailureCode::CertChainError:
    case FailureCode::CertRevoked:
    case FailureCode::CertPinChanged: break;
    default: return {};
    }
    return std::string("pelvar-check: certificate check failed: ") + FailureCodeText(outcome.failure) + "; SHA-256 " +
           ShowFingerprint(outcome.facts.fingerprint);
}

// The options, ranges and defaults are written out by hand, so a change in ParseCheckOptions has
// to be repeated here.
const char* CheckUsage() {
    return "usage: pelvar-check --server HOST [--port N] --user NAME [--password-file FILE]"
           " [--apop] [--security none|stls|tls] [--cafile FILE] [--fingerprint HEX]"
           " [--seen FILE] [--dir DIR] [--login-only] [--trace] [-4 | -6]\n"
           "         (HOST: a name, an IPv4 address, an IPv6 address bare or in brackets)\n"
           "       pelvar-check --version | --help\n"
           "       pelvar-check --ini FILE [--oauth] [any of the options above, which win over FILE]\n"
           "       pelvar-check --oauth-token-file FILE [--ini FILE | --server HOST --user NAME] [...]\n"
           "       pelvar-check --ini FILE --sign-in [--sign-in-wait SECONDS] [--cafile FILE]: signs the account in\n"
           "         through the browser, waiting for its answer SECONDS (300 unless given)\n"
           "         (PELVAR_BROWSER names another browser program; without one the address is printed)\n"
           "The password is the first line of FILE, or else the environment variable"
           " PELVAR_PASSWORD.\n"
           "Prints From<TAB>Subject for each new message.\n"
           "Exit status: 0 checked (or logged in, with --login-only), 1 failed, 2 usage error.\n";
}

// On false, error says why and options may be half filled. On true, the caller must look at help
// and version first: they return at once, before later arguments are read or the account is
// checked for completeness.
bool ParseCheckOptions(int argc, char** argv, CheckOptions& options, std::string& error) {
    std::string passwordFile;
    bool havePasswordFile = false;
    bool portGiven = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // Takes the next argument as the value and moves i past it, so the loop does not read it
        // as an option. It accepts whatever stands there, even a text that begins with dashes.
        auto value = [&](const char*& out) {
            if (i + 1 >= argc) {
                error = arg + " needs a value";
                return false;
            }
            out = argv[++i];
            return true;
        };
        const char* v = nullptr;
        if (arg == "--server") {
            if (!value(v)) return false;
            options.server = v;
        } else if (arg == "--port") {
            if (!value(v)) return false;
            if (!ParsePort(v, options.port)) {
                error = "--port wants a number from 1 to 65535";
                return false;
            }
            portGiven = true;
        } else if (arg == "--user") {
            if (!value(v)) return false;
            options.user = v;
        } else if (arg == "--password-file") {
            if (!value(v)) return false;
            passwordFile = v;
            havePasswordFile = true;
        } else if (arg == "--password") {
            // Known only in order to be refused, with the alternatives named: arguments can show
            // up in process lists and shell histories. The message does not repeat the value.
            error = "no password on the command line: use --password-file FILE or PELVAR_PASSWORD";
            return false;
        } else if (arg == "--ini") {
            if (!value(v)) return false;
            options.iniFile = v;
        } else if (arg == "--security") {
            if (!value(v)) return false;
            const std::string choice = v;
            // The numbers are the ones the choice by port uses further down; -1 serves only to
            // mark a word that is none of the three.
            options.security = choice == "none" ? 0 : choice == "stls" ? 1 : choice == "tls" ? 2 : -1;
            if (options.security < 0) {
                error = "--security wants none, stls or tls";
                return false;
            }
        } else if (arg == "--cafile") {
            if (!value(v)) return false;
            options.caFile = v;
        } else if (arg == "--fingerprint") {
            if (!value(v)) return false;
            // An empty result means the text was no fingerprint, so a mistyped one ends here
            // instead of counting later as not given.
            options.fingerprint = NormaliseFingerprint(v);
            if (options.fingerprint.empty()) {
                error = "--fingerprint wants 64 hex digits (colons allowed)";
                return false;
            }
        } else if (arg == "--oauth") {
            options.oauth = true;
        } else if (arg == "--sign-in") {
            options.signIn = true;
            // Set along with signIn so that the checks for OAuth, such as the clash with --apop,
            // cover signing in without naming it.
            options.oauth = true;
        } else if (arg == "--sign-in-wait") {
            if (!value(v)) return false;
            int seconds = 0;
            // ParsePort serves as a strict reader of whole numbers: 0 and "60s" fail in it, while
            // 7200 passes and is stopped by the second test.
            if (!ParsePort(v, seconds) || seconds > 3600) {
                error = "--sign-in-wait wants seconds from 1 to 3600";
                return false;
            }
            options.signInWaitSeconds = static_cast<unsigned>(seconds);
        } else if (arg == "--oauth-token-file") {
            if (!value(v)) return false;
            options.oauthTokenFile = v;
            options.oauth = true;
        } else if (arg == "--apop") {
            options.apop = true;
        } else if (arg == "--login-only") {
            options.loginOnly = true;
        } else if (arg == "--trace") {
            options.trace = true;
        } else if (arg == "-4") {
            // With both -4 and -6 the later one counts.
            options.families = FamilyChoice::IPv4Only;
        } else if (arg == "-6") {
            options.families = FamilyChoice::IPv6Only;
        } else if (arg == "--help" || arg == "-h") {
            options.help = true;
            return true;
        } else if (arg == "--version") {
            options.version = true;
            return true;
        } else {
            error = "unknown argument " + arg;
            return false;
        }
    }
    // These combinations are tested after the loop, so the order of the arguments makes no
    // difference.
    if (options.oauth && options.apop) {
        error = "--apop and OAuth 2.0 exclude each other";
        return false;
    }
    if (options.signIn && (options.iniFile.empty() || !options.oauthTokenFile.empty() || options.loginOnly)) {
        error = "--sign-in needs --ini FILE (the account to sign in) and takes no --oauth-token-file or --login-only";
        return false;
    }
    if (!options.iniFile.empty()) {
        if (!TakeSettingsFile(options, portGiven, havePasswordFile ? &passwordFile : nullptr, error)) return false;
        // Only now, because the port may have come from the file: 995 there with no security
        // setting means TLS from the start (2), any other port none (0).
        if (options.security == kSecurityByPort) options.security = options.port == 995 ? 2 : 0;
        return true;
    }
    if (options.security == kSecurityByPort) options.security = options.port == 995 ? 2 : 0;
    // Without a settings file there is no account to get a token for, so a token file is the only
    // way left.
    if (options.oauth && options.oauthTokenFile.empty()) {
        error = "--oauth needs --ini FILE (the signed-in account)";
        return false;
    }
    if (options.server.empty()) {
        error = "--server HOST is needed";
        return false;
    }
    if (options.user.empty()) {
        error = "--user NAME is needed";
        return false;
    }
    // Server and user are needed for OAuth as well, but a password is not, so this stands between
    // those checks and the search for one.
    if (options.oauth) return true;
    // A named file wins over the environment, and if it can't be read the check stops rather than
    // try PELVAR_PASSWORD.
    if (havePasswordFile) {
        if (!ReadFirstLine(passwordFile, options.password)) {
            error = "cannot read the password file " + passwordFile;
            return false;
        }
    } else if (const char* env = std::getenv("PELVAR_PASSWORD")) {
        options.password = env;
    } else {
        error = "no password: use --password-file FILE or PELVAR_PASSWORD";
        return false;
    }
    return true;
}

}  // namespace pelvar::check
