// Whole logins over TLS against the project's test server, with the test
// certificates: which certificates are accepted, and what a hostile server
// gets. Whatever happens, no login command leaves the client in the clear
// (the server marks what came through TLS with " [tls]"), and the login ends
// once.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "mailcheck/tls_layer.h"
#include "platform/tls.h"
#include "tests/mailcheck_tls/root_store.h"
#include "tests/support/loopback_client.h"
#include "tests/support/session_driver.h"
#include "tests/support/test_files.h"
#include "tests/support/test_server.h"
#ifndef _WIN32
#include "platform/posix/event_loop_posix.h"
#endif

namespace pelvar::test {
namespace {

using Lines = std::vector<std::string>;

// A file of the certificates' folder: for the server (a native program) and
// for this process.
std::string ServerCert(const std::string& name) { return std::string(PELVAR_TEST_CERTS) + "/" + name; }
// Paths given to the client go through here and paths given to the server through ServerCert;
// under Wine the two differ for the same file.
std::string ClientCert(const std::string& name) {
#ifdef _WIN32
    std::string path = "Z:" + ServerCert(name);
    std::replace(path.begin(), path.end(), '/', '\\');
    return path;
#else
    return ServerCert(name);
#endif
}
// Reads NAME.sha256 and drops the line end, so that the text can serve both as a pin and in the
// expected report. The test for empty text must come before back(), which needs at least one
// character.
std::string Fingerprint(const std::string& name) {
    std::string text = ReadFile(ClientCert(name + ".sha256"));
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    return text;
}

// All the certificates are served with the one key, leaf.key, so a case differs only in its
// certificate, faults and options. The extra options come after the fixed ones: {"--tls-max",
// "1.0"} ends up behind the key's path.
ServerConfig TlsServer(const std::string& mode, const std::string& cert, Lines faults = {}, Lines extra = {}) {
    ServerConfig config;
    config.faults = std::move(faults);
    config.extra_args = {"--tls", mode, "--tls-cert", ServerCert(cert + ".pem"), "--tls-key", ServerCert("leaf.key")};
    config.extra_args.insert(config.extra_args.end(), extra.begin(), extra.end());
    return config;
}

// The server puts its TLS mark at the end of a line, so "USER alice" and "USER alice [tls]" are
// both recognised by their start.
bool IsLoginCommand(const std::string& line) {
    return line.starts_with("USER") || line.starts_with("PASS") || line.starts_with("APOP");
}

// No login command in the clear; with loggedIn, USER and PASS through TLS.
void ExpectNothingInTheClear(const Lines& sent, bool loggedIn) {
    for (const std::string& line : sent)
        if (IsLoginCommand(line)) {
            EXPECT_TRUE(line.ends_with(" [tls]")) << "sent in the clear: " << line;
        }
    // The loop above passes when no login command was sent at all, so their presence is checked
    // too. With loggedIn false even a login inside TLS is an error: the password must not reach a
    // server that was refused.
    const bool logins = std::any_of(sent.begin(), sent.end(), IsLoginCommand);
    EXPECT_EQ(logins, loggedIn) << "login commands sent: " << logins;
}

int Count(const Lines& reports, const std::string& prefix) {
    return static_cast<int>(
        std::count_if(reports.begin(), reports.end(), [&](const std::string& r) { return r.starts_with(prefix); }));
}

class TlsSession : public ::testing::Test {
protected:
#ifndef _WIN32
    // Each test starts from a fresh loop and leaves none of its timers or handlers to the next
    // one.
    void SetUp() override { posix::ResetEventLoop(); }
    void TearDown() override { posix::ResetEventLoop(); }
#endif
};

struct CertificateCase {
    const char* what;
    const char* cert;  // the server's NAME.pem
    const char* pin;   // NAME of a fingerprint to trust, or ""
    FailureCode expected;
    bool strict = false;  // the pin is the administrator's
};

const CertificateCase kCertificateCases[] = {
    {"trusted chain", "good", "", FailureCode::None},
    {"trusted CA, the server sends its leaf only", "good-leaf-only", "", FailureCode::None},
    {"untrusted self-signed", "selfsigned", "", FailureCode::CertUntrustedRoot},
    {"leaf of an unknown CA, sent alone", "unknown-leaf-only", "", FailureCode::CertPartialChain},
    {"leaf of an unknown CA, sent with that CA", "unknown-chain", "", FailureCode::CertUntrustedRoot},
    {"wrong host name", "wrongname", "", FailureCode::CertNameMismatch},
    {"expired", "expired", "", FailureCode::CertExpired},
    {"not yet valid", "notyet", "", FailureCode::CertNotYetValid},
    {"for client authentication only", "clientauth", "", FailureCode::CertWrongUsage},
    {"pinned, matching: accepted in place of the issuer", "selfsigned", "selfsigned", FailureCode::None},
    {"pinned, matching, a leaf of an unknown CA sent alone", "unknown-leaf-only", "unknown-leaf-only",
     FailureCode::None},
    {"pinned, matching, of a trusted chain", "good", "good", FailureCode::None},
    {"pinned self-signed, the server moved to a trusted chain", "good", "selfsigned", FailureCode::None},
    {"pinned, another certificate of an untrusted issuer", "unknown-chain", "selfsigned", FailureCode::CertPinChanged},
    // A pin stands in for the issuer alone.
    {"pinned, matching, with a wrong host name", "wrongname", "wrongname", FailureCode::CertNameMismatch},
    {"pinned, matching, expired", "expired", "expired", FailureCode::CertExpired},
    {"pinned, matching, not yet valid", "notyet", "notyet", FailureCode::CertNotYetValid},
    {"pinned, matching, for client authentication only", "clientauth", "clientauth", FailureCode::CertWrongUsage},
    // The administrator's pin: that certificate and no other.
    {"the administrator's pin, a trusted chain of another certificate", "good", "selfsigned",
     FailureCode::CertPinChanged, true},
    {"the administrator's pin, matching self-signed", "selfsigned", "selfsigned", FailureCode::None, true},
    {"the administrator's pin, matching, expired", "expired", "expired", FailureCode::CertExpired, true},
};

// trustByFile: the CA given as the one to trust; else the system's store.
void RunCertificateCases(bool trustByFile, const std::string& mode) {
    for (const CertificateCase& c : kCertificateCases) {
        SCOPED_TRACE(std::string(c.what) + " (" + mode + (trustByFile ? ", CA file)" : ", system store)"));
        TestServer server(TlsServer(mode, c.cert));
        ASSERT_TRUE(server.Started());
        SessionDriver driver;
        SessionAccount account{.host = "localhost", .port = server.Port()};
        account.security = mode == "implicit" ? 2 : 1;
        if (trustByFile) account.caFile = ClientCert("ca.pem");
        if (*c.pin != '\0') account.pin = Fingerprint(c.pin);
        account.pinStrict = c.strict;
        ASSERT_TRUE(driver.Run(account));
        const Lines& r = driver.reports();
        EXPECT_EQ(driver.tlsFailure(), c.expected);
        const bool accepted = c.expected == FailureCode::None;
        EXPECT_EQ(Count(r, "SessionLoggedIn"), accepted ? 1 : 0);
        EXPECT_EQ(Count(r, "SessionLoginFailed"), accepted ? 0 : 1);
        EXPECT_EQ(Count(r, "SessionFinished"), 1);
        EXPECT_EQ(driver.lateReports(), 0);
        if (!accepted) {
            // The failed check is named, and the certificate's fingerprint shown.
            EXPECT_EQ(Count(r, std::string("SessionLoginError TLS: ") + FailureCodeText(c.expected)), 1);
            EXPECT_EQ(Count(r, "SessionLoginError SHA-256 " + ShowFingerprint(Fingerprint(c.cert))), 1);
        }
        server.Stop();
        ExpectNothingInTheClear(server.Transcript(), accepted);
    }
}

// The platform's engine through a handshake with the server on port, for a
// server name that no lookup is needed for (the connection goes to 127.0.0.1):
// the checks the certificate failed, or "handshake failed: ..." in failure.
unsigned HandshakeChecks(std::uint16_t port, const std::string& host, std::string& failure) {
    std::unique_ptr<TlsEngine> engine = TlsEngine::Create(TlsSettings{host, ClientCert("ca.pem")}, failure);
    if (!engine) return ~0u;
    const std::intptr_t s = detail::RawConnect(port, 5000);
    if (s == LoopbackClient::kNoSocket) {
        failure = "not connected";
        return ~0u;
    }
    std::string out;
    std::string plain;
    unsigned checks = ~0u;
    if (engine->Start(out) != TlsEngine::kFailed && detail::RawSendAll(s, out)) {
        char buffer[16384];
        for (;;) {
            const int n = detail::RawRecv(s, buffer, sizeof buffer);
            if (n <= 0) {
                failure = "closed in the handshake";
                break;
            }
            out.clear();
            const TlsEngine::Result r = engine->Feed(buffer, static_cast<std::size_t>(n), out, plain);
            if (!out.empty()) detail::RawSendAll(s, out);
            if (r == TlsEngine::kHandshakeDone) {
                checks = engine->peerChecks();
                break;
            }
            if (r == TlsEngine::kFailed) {
                failure = "handshake failed: " + engine->failureText();
                break;
            }
        }
    }
    detail::RawClose(s);
    return checks;
}

// A wildcard stands for one whole label, the first: "p*" is no name at all
// (RFC 6125, 6.4.3), on either side, whatever the system's own matching.
TEST_F(TlsSession, WildcardNames) {
    struct Case {
        const char* cert;
        const char* host;
        bool matches;
    };
    const Case cases[] = {
        {"wildcard", "pop.example.test", true},
        {"wildcard", "POP.Example.Test", true},
        {"wildcard", "a.pop.example.test", false},
        {"wildcard", "example.test", false},
        {"partialwild", "pop.example.test", false},
        {"partialwild", "p.example.test", false},
        {"good", "localhost", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.cert) + " for " + c.host);
        TestServer server(TlsServer("implicit", c.cert));
        ASSERT_TRUE(server.Started());
        std::string failure;
        const unsigned checks = HandshakeChecks(server.Port(), c.host, failure);
        ASSERT_NE(checks, ~0u) << failure;
        EXPECT_EQ(checks, c.matches ? 0u : static_cast<unsigned>(kTlsNameMismatch));
    }
}

TEST_F(TlsSession, CertificatesTrustedByFile) {
    RunCertificateCases(true, "implicit");
    RunCertificateCases(true, "stls");
}

#ifdef _WIN32
// The test CA in the user's root store: the system's trust, as a user's own
// LAN server's CA would be.
TEST_F(TlsSession, CertificatesTrustedByTheSystemStore) {
    // The object must outlive the whole run, as its destructor takes the CA out of the store
    // again; that also happens when an assertion leaves the test early.
    TestRootTrust trust(ClientCert("ca.der"));
    // Without the CA in the store the rows that expect a trusted chain would fail one by one, so
    // the test stops here instead.
    ASSERT_TRUE(trust.active());
    RunCertificateCases(false, "implicit");
}
#endif

// The trace says what let the certificate in: its chain, or the pin.
TEST_F(TlsSession, TheVerdictSaysWhetherThePinOrTheChainLetTheCertificateIn) {
    const struct {
        const char* cert;
        const char* pin;
        bool pinned;
    } rows[] = {{"good", "selfsigned", false}, {"good", "", false}, {"selfsigned", "selfsigned", true}};
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(row.cert) + " pin " + row.pin);
        TestServer server(TlsServer("implicit", row.cert));
        ASSERT_TRUE(server.Started());
        SessionDriver driver;
        SessionAccount account{.host = "localhost", .port = server.Port()};
        account.security = 2;
        account.caFile = ClientCert("ca.pem");
        if (*row.pin != '\0') account.pin = Fingerprint(row.pin);
        ASSERT_TRUE(driver.Run(account));
        const Lines& r = driver.reports();
        ASSERT_GE(r.size(), 2u);
        const std::string verdict = row.pinned ? ", certificate pinned " + ShowFingerprint(Fingerprint(row.cert))
                                               : std::string(", certificate verified");
        EXPECT_TRUE(r[1].ends_with(verdict)) << r[1];
    }
}

struct RevocationCase {
    const char* what;
    const char* cert;
    const char* staple;  // the OCSP answer the server staples (a file of the folder), or ""
    const char* pin;     // NAME of a fingerprint to trust, or ""
    FailureCode expected;
};

// Natively the server's stapled OCSP answer is asked for and believed when
// the test CA signed it; under Wine Schannel asks for none, and the chain's
// revocation look-up finds nothing to ask or nobody answering: no verdict.
TEST_F(TlsSession, RevokedCertificatesAreRefusedAndUnknownRevocationIsNoVerdict) {
#ifdef _WIN32
    const FailureCode revoked = FailureCode::None;
#else
    const FailureCode revoked = FailureCode::CertRevoked;
#endif
    const RevocationCase cases[] = {
        {"stapled: revoked", "revoked", "revoked.ocsp-revoked", "", revoked},
        {"stapled: revoked, and pinned", "revoked", "revoked.ocsp-revoked", "revoked", revoked},
        {"stapled: good", "good", "good.ocsp-good", "", FailureCode::None},
        {"nothing stapled", "revoked", "", "", FailureCode::None},
        {"stapled: revoked, signed by a CA that is not the issuer", "revoked", "revoked.ocsp-forged", "",
         FailureCode::None},
        {"the revocation list's server does not answer", "crl-offline", "", "", FailureCode::None},
    };
    for (const RevocationCase& c : cases) {
        for (const std::string mode : {"implicit", "stls"}) {
            SCOPED_TRACE(std::string(c.what) + " (" + mode + ")");
            Lines extra;
            if (*c.staple != '\0') extra = {"--tls-status", ServerCert(c.staple)};
            TestServer server(TlsServer(mode, c.cert, {}, extra));
            ASSERT_TRUE(server.Started());
            SessionDriver driver;
            SessionAccount account{.host = "localhost", .port = server.Port()};
            account.security = mode == "implicit" ? 2 : 1;
            account.caFile = ClientCert("ca.pem");
            if (*c.pin != '\0') account.pin = Fingerprint(c.pin);
            ASSERT_TRUE(driver.Run(account));
            const Lines& r = driver.reports();
            EXPECT_EQ(driver.tlsFailure(), c.expected);
            const bool accepted = c.expected == FailureCode::None;
            EXPECT_EQ(Count(r, "SessionLoggedIn"), accepted ? 1 : 0);
            if (!accepted) {
                EXPECT_EQ(Count(r, "SessionLoginError TLS: certificate revoked"), 1);
            }
            server.Stop();
            ExpectNothingInTheClear(server.Transcript(), accepted);
        }
    }
}

TEST_F(TlsSession, AWholeLoginOverEach) {
    // The list holds character pointers; copying each into a std::string makes the comparisons
    // with "implicit" below compare text and not addresses.
    for (const std::string mode : {"implicit", "stls"}) {
        SCOPED_TRACE(mode);
        TestServer server(TlsServer(mode, "good"));
        ASSERT_TRUE(server.Started());
        SessionDriver driver;
        SessionAccount account{.host = "localhost", .port = server.Port()};
        account.security = mode == "implicit" ? 2 : 1;
        account.caFile = ClientCert("ca.pem");
        ASSERT_TRUE(driver.Run(account));
        const Lines& r = driver.reports();
        // The size is asserted, not just expected, because the lines below index into the list.
        ASSERT_EQ(r.size(), 5u);
        EXPECT_EQ(r[0], "SessionConnected");
        // Protocol, cipher and the verdict, before anything else is heard.
        EXPECT_TRUE(r[1].starts_with("SessionTlsUp TLS 1.")) << r[1];
        EXPECT_TRUE(r[1].ends_with(", certificate verified")) << r[1];
        EXPECT_EQ(r[2], "SessionLoggedIn");
        // After STLS the capabilities are asked again, and the new list kept.
        EXPECT_EQ(driver.capabilitiesAtLogin(),
                  (Lines{"TOP", "UIDL", "USER", "PIPELINING", "IMPLEMENTATION pelvar-test-pop3d"}));
        server.Stop();
        // Over implicit TLS every line carries the mark. With STLS the first CAPA and STLS itself
        // go out plain, and everything from the second CAPA on is marked. Comparing the whole
        // transcript also catches a command too many or in the wrong order.
        const Lines expected =
            mode == "implicit"
                ? Lines{"CAPA [tls]", "USER alice [tls]", "PASS secret [tls]", "QUIT [tls]"}
                : Lines{"CAPA", "STLS", "CAPA [tls]", "USER alice [tls]", "PASS secret [tls]", "QUIT [tls]"};
        EXPECT_EQ(server.Transcript(), expected);
    }
}

struct FaultCase {
    const char* what;
    ServerConfig server;
    int security;
    FailureCode expected;
    Lines transcript;  // empty: not compared
};

// Each case fails once, with the reason, and sends no login command at all.
void RunFaultCases(const std::vector<FaultCase>& cases) {
    for (const FaultCase& c : cases) {
        SCOPED_TRACE(c.what);
        TestServer server(c.server);
        ASSERT_TRUE(server.Started());
        SessionDriver driver;
        SessionAccount account{.host = "localhost", .port = server.Port(), .apop = false};
        account.security = c.security;
        account.caFile = ClientCert("ca.pem");
        ASSERT_TRUE(driver.Run(account));
        const Lines& r = driver.reports();
        EXPECT_EQ(driver.loginFailure(), c.expected);
        // A server that refuses STLS fails the login; TLS never began.
        const bool stlsRefused = c.expected == FailureCode::NoStls || c.expected == FailureCode::StlsRefused ||
                                 c.expected == FailureCode::StlsInjected;
        EXPECT_EQ(driver.tlsFailure(), stlsRefused ? FailureCode::None : c.expected);
        EXPECT_EQ(Count(r, "SessionLoginFailed"), 1);
        EXPECT_EQ(Count(r, "SessionLoggedIn"), 0);
        EXPECT_EQ(Count(r, "SessionFinished"), 1);
        EXPECT_EQ(Count(r, std::string("SessionLoginError TLS: ") + FailureCodeText(c.expected)), 1);
        EXPECT_EQ(driver.lateReports(), 0);
        server.Stop();
        const Lines sent = server.Transcript();
        ExpectNothingInTheClear(sent, false);
        if (!c.transcript.empty()) {
            EXPECT_EQ(sent, c.transcript);
        }
    }
}

TEST_F(TlsSession, HostileServers) {
    RunFaultCases({
        {"STLS wanted, not in the CAPA answer",
         TlsServer("stls", "good", {}, {"--capa", "TOP,UIDL,USER"}),
         1,
         FailureCode::NoStls,
         {"CAPA"}},
        {"STLS wanted, CAPA refused", TlsServer("stls", "good", {"err:CAPA"}), 1, FailureCode::NoStls, {"CAPA"}},
        {"STLS refused", TlsServer("stls", "good", {"err:STLS"}), 1, FailureCode::StlsRefused, {"CAPA", "STLS"}},
        {"a plain line behind +OK to STLS",
         TlsServer("stls", "good", {"tls=inject"}),
         1,
         FailureCode::StlsInjected,
         {"CAPA", "STLS"}},
        {"the server closes in the middle of the handshake",
         TlsServer("implicit", "good", {"tls=close"}),
         2,
         FailureCode::TlsHandshakeClosed,
         {}},
        {"the server closes in the middle of the handshake after STLS",
         TlsServer("stls", "good", {"tls=close"}),
         1,
         FailureCode::TlsHandshakeClosed,
         {"CAPA", "STLS"}},
        {"plain text in place of a handshake",
         TlsServer("implicit", "good", {"tls=garbage"}),
         2,
         FailureCode::TlsHandshake,
         {}},
        {"plain text in place of a handshake after STLS",
         TlsServer("stls", "good", {"tls=garbage"}),
         1,
         FailureCode::TlsHandshake,
         {"CAPA", "STLS"}},
        {"a TLS 1.0-only server",
         TlsServer("implicit", "good", {}, {"--tls-max", "1.0"}),
         2,
         FailureCode::TlsHandshake,
         {}},
        {"a plain server where TLS is wanted", {}, 2, FailureCode::TlsHandshake, {}},
    });
}

#ifndef _WIN32
// The 60-second wait, in the POSIX loop's virtual time.
TEST_F(TlsSession, AStallInTheMiddleOfTheHandshake) {
    posix::UseVirtualTime(true);
    posix::SetVirtualTimeGrace(300);
    RunFaultCases({
        {"implicit TLS", TlsServer("implicit", "good", {"tls=stall"}), 2, FailureCode::TlsHandshakeTimeout, {}},
        {"after STLS", TlsServer("stls", "good", {"tls=stall"}), 1, FailureCode::TlsHandshakeTimeout, {"CAPA", "STLS"}},
    });
}
#endif

}  // namespace
}  // namespace pelvar::test
