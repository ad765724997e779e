// TLS on one connection, as the socket client needs it: the bytes the peer
// sent go in, the bytes to send come out, and once the handshake is done the
// peer's plain bytes come out and ours go in to be encrypted. The engine never
// touches the socket itself.
//
// Windows: Schannel (secur32) with the certificate checked by hand (crypt32).
// POSIX: OpenSSL 3. TLS 1.2 at least on both.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

namespace pelvar {

// The checks the peer's certificate can fail, as bits: the engine reports every
// one it saw, so that "only not trusted" can be told from the rest.
enum TlsCheck : unsigned {
    kTlsUntrustedRoot = 1u << 0,  // the chain ends in a root nobody trusts (self-signed)
    kTlsPartialChain = 1u << 1,   // no issuer found for a certificate of the chain
    kTlsNameMismatch = 1u << 2,
    kTlsExpired = 1u << 3,
    kTlsNotYetValid = 1u << 4,
    kTlsWrongUsage = 1u << 5,  // not for server authentication
    kTlsOtherChainError = 1u << 6,
    kTlsNoCertificate = 1u << 7,
    kTlsRevoked = 1u << 8,  // the issuer's answer (stapled OCSP, a CRL) says revoked
};

struct TlsSettings {
    // As typed in Setup: sent as the server name and checked against the certificate.
    std::string host;
    // PEM file of the one CA to trust in place of the system's store; empty: the system's.
    std::string caFile;
};

// What the peer showed, for the trace and the trust dialog.
struct TlsPeerFacts {
    std::string subject;
    std::string issuer;
    std::string notBefore;  // "2025-01-31 23:59:59 UTC"
    std::string notAfter;
    std::string fingerprint;  // SHA-256 of the encoded certificate, 64 lower-case hex digits
    std::string protocol;     // "TLS 1.2", "TLS 1.3"
    std::string cipher;       // the platform's name of the suite; may be empty
};

class TlsEngine {
public:
    enum Result { kWantMore = 0, kHandshakeDone = 1, kFailed = -1 };

    // The platform's engine for one connection; null when TLS can't be had at
    // all (then failureText says why).
    static std::unique_ptr<TlsEngine> Create(const TlsSettings& settings, std::string& failureText);

    virtual ~TlsEngine() = default;

    // The first flight (the client hello), appended to out.
    virtual Result Start(std::string& out) = 0;
    // Bytes received from the peer. During the handshake: what to send back is
    // appended to out, kHandshakeDone once it is over (with peerChecks and
    // facts filled). After it: plain bytes are appended to plain. Bytes behind
    // the end of the handshake are kept and decrypted by the next call with
    // no data (and by the one that ends the handshake when plain is given).
    virtual Result Feed(const char* data, std::size_t size, std::string& out, std::string& plain) = 0;
    // Encrypts plain bytes for sending, appended to out; false once failed.
    virtual bool Encrypt(std::string_view plain, std::string& out) = 0;
    // The close-notify alert, appended to out.
    virtual void CloseNotify(std::string& out) = 0;

    // After the handshake: the TlsCheck bits the certificate failed (0: none).
    virtual unsigned peerChecks() const = 0;
    virtual const TlsPeerFacts& facts() const = 0;
    // Whether the peer sent its close-notify.
    virtual bool peerClosed() const = 0;
    // Why the last kFailed came, a short text.
    virtual const std::string& failureText() const = 0;
};

}  // namespace pelvar
