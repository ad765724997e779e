#include "mailcheck/tls_layer.h"

namespace pelvar {

FailureCode JudgeCertificate(unsigned checks, const std::string& fingerprint, const CertificatePin& pin) {
    // What no trust mends is named first, pin or not.
    if (checks & kTlsNoCertificate) return FailureCode::CertMissing;
    if (checks & kTlsRevoked) return FailureCode::CertRevoked;
    if (checks & kTlsNameMismatch) return FailureCode::CertNameMismatch;
    if (checks & kTlsExpired) return FailureCode::CertExpired;
    if (checks & kTlsNotYetValid) return FailureCode::CertNotYetValid;
    if (checks & kTlsWrongUsage) return FailureCode::CertWrongUsage;
    if (checks & kTlsOtherChainError) return FailureCode::CertChainError;
    const bool pinMatches = !pin.fingerprint.empty() && fingerprint == pin.fingerprint;
    if (pin.strict) return pinMatches ? FailureCode::None : FailureCode::CertPinChanged;
    // A chain that holds needs no pin: a server that moved to a CA's
    // certificate gets in whatever was trusted before.
    if (checks == 0 || pinMatches) return FailureCode::None;
    if (!pin.fingerprint.empty()) return FailureCode::CertPinChanged;
    if (checks & kTlsUntrustedRoot) return FailureCode::CertUntrustedRoot;
    return FailureCode::CertPartialChain;
}

TlsLayer::TlsLayer(const TlsSettings& settings, CertificatePin pin) : pin_(std::move(pin)) {
    engine_ = TlsEngine::Create(settings, detail_);
}

TlsLayer::~TlsLayer() = default;

TlsLayer::Event TlsLayer::Failed(FailureCode failure, std::string detail) {
    state_ = State::kFailed;
    failure_ = failure;
    if (!detail.empty()) detail_ = std::move(detail);
    return kFailedNow;
}

bool TlsLayer::Start(std::string& out) {
    if (!engine_) {
        Failed(FailureCode::TlsUnavailable);
        return false;
    }
    if (engine_->Start(out) == TlsEngine::kFailed) {
        Failed(FailureCode::TlsHandshake, engine_->failureText());
        return false;
    }
    return true;
}

TlsLayer::Event TlsLayer::Feed(const char* data, std::size_t size, std::string& out, std::string& plain) {
    if (state_ == State::kFailed || !engine_) return kNothing;
    // A server that answers in plain text would leave some engines waiting
    // for a record as long as its first bytes read: its first byte must open a
    // handshake or an alert record.
    if (!firstByteSeen_ && size > 0) {
        firstByteSeen_ = true;
        const unsigned char first = static_cast<unsigned char>(data[0]);
        if (first != 0x16 && first != 0x15) return Failed(FailureCode::TlsHandshake, "the server does not speak TLS");
    }
    std::string received;
    const TlsEngine::Result r = engine_->Feed(data, size, out, received);
    if (state_ == State::kUp) {
        if (r == TlsEngine::kFailed) return Failed(FailureCode::TlsRecord, engine_->failureText());
        plain += received;
        return kNothing;
    }
    if (r == TlsEngine::kFailed) return Failed(FailureCode::TlsHandshake, engine_->failureText());
    if (r != TlsEngine::kHandshakeDone) return kNothing;
    handshakeDone_ = true;
    const TlsPeerFacts& f = engine_->facts();
    if (f.protocol != "TLS 1.2" && f.protocol != "TLS 1.3") return Failed(FailureCode::TlsTooOld, f.protocol);
    const FailureCode judged = JudgeCertificate(engine_->peerChecks(), f.fingerprint, pin_);
    // What came with a refused certificate is dropped unread.
    if (judged != FailureCode::None) return Failed(judged);
    acceptedByPin_ = !pin_.fingerprint.empty() && (pin_.strict || engine_->peerChecks() != 0);
    state_ = State::kUp;
    plain += received;
    return kUp;
}

// up() implies an engine, since Feed cannot reach kUp without one.
bool TlsLayer::Encrypt(std::string_view plain, std::string& out) { return up() && engine_->Encrypt(plain, out); }

void TlsLayer::CloseNotify(std::string& out) {
    if (up()) engine_->CloseNotify(out);
}

bool TlsLayer::peerClosed() const { return engine_ && engine_->peerClosed(); }

const TlsPeerFacts& TlsLayer::facts() const {
    static const TlsPeerFacts kNoFacts;
    return engine_ ? engine_->facts() : kNoFacts;
}

std::string TlsLayer::FailureText() const {
    std::string text = std::string("TLS: ") + FailureCodeText(failure_);
    if (!detail_.empty() && failure_ != FailureCode::None) text += " - " + detail_;
    return text;
}

}  // namespace pelvar
