// The TLS layer under the socket client: when the handshake starts, which bytes
// are still plain, and whether the peer's certificate is accepted. The platform's
// engine (platform/tls.h) does the cryptography; the decision is taken here, the
// same on every platform.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "base/fingerprint.h"
#include "mailcheck/check_failure.h"
#include "platform/tls.h"

namespace pelvar {

// A failure the user can end by trusting the certificate's fingerprint: an
// issuer nobody trusts, nothing else.
inline bool TrustCanHelp(FailureCode f) {
    return f == FailureCode::CertUntrustedRoot || f == FailureCode::CertPartialChain ||
           f == FailureCode::CertPinChanged;
}

// A certificate trusted by its SHA-256 fingerprint (normalised; empty: none).
// The user's pin stands in for the issuer's trust alone, and only where the
// chain lacks it. The administrator's is strict: no other certificate gets
// in, a valid chain or not.
struct CertificatePin {
    std::string fingerprint;
    bool strict = false;
};

// What a finished handshake gives: the engine's bits and the pin decide. A
// wrong name, a date, the usage, a revocation or any other fault of the
// chain fails whatever the fingerprint; then a chain without faults is
// accepted (unless the pin is strict); then the pin, for the issuer alone.
FailureCode JudgeCertificate(unsigned peerChecks, const std::string& fingerprint, const CertificatePin& pin);

class TlsLayer {
public:
    enum class State { kHandshaking, kUp, kFailed };
    enum Event { kNothing = 0, kUp = 1, kFailedNow = -1 };

    TlsLayer(const TlsSettings& settings, CertificatePin pin);
    ~TlsLayer();
    TlsLayer(const TlsLayer&) = delete;
    TlsLayer& operator=(const TlsLayer&) = delete;

    // The client hello, to be sent; false (failed) when there is no engine.
    bool Start(std::string& out);
    // Received bytes: out takes what to send, plain the peer's plain bytes
    // once the layer is up. kUp comes once, when the handshake is over and the
    // certificate accepted; plain then holds what came behind it. kFailedNow
    // comes once; nothing is taken after it.
    Event Feed(const char* data, std::size_t size, std::string& out, std::string& plain);
    bool Encrypt(std::string_view plain, std::string& out);
    void CloseNotify(std::string& out);

    State state() const { return state_; }
    bool up() const { return state_ == State::kUp; }
    bool peerClosed() const;
    FailureCode failure() const { return failure_; }
    // The failure with what is known of it: "TLS: certificate: untrusted root".
    std::string FailureText() const;
    // Valid once the handshake is over (also when the certificate was refused).
    const TlsPeerFacts& facts() const;
    bool handshakeDone() const { return handshakeDone_; }
    // The certificate got in by the pin (not by its chain alone).
    bool pinned() const { return acceptedByPin_; }

private:
    Event Failed(FailureCode failure, std::string detail = {});

    std::unique_ptr<TlsEngine> engine_;
    CertificatePin pin_;
    State state_ = State::kHandshaking;
    FailureCode failure_ = FailureCode::None;
    std::string detail_;
    bool handshakeDone_ = false;
    bool firstByteSeen_ = false;
    bool acceptedByPin_ = false;
};

}  // namespace pelvar
