#include "mailcheck/tls_layer.h"

namespace pelvar {

const char* TlsFailureText(TlsFailure failure) {
    switch (failure) {
    case TlsFailure::kNone: return "none";
    case TlsFailure::kUnavailable: return "TLS not available";
    case TlsFailure::kHandshake: return "handshake failed";
    case TlsFailure::kUntrustedRoot: return "untrusted root";
    case TlsFailure::kPartialChain: return "partial chain";
    case TlsFailure::kNameMismatch: return "name mismatch";
    case TlsFailure::kExpired: return "expired";
    case TlsFailure::kNotYetValid: return "not yet valid";
    case TlsFailure::kWrongUsage: return "wrong usage";
    case TlsFailure::kChainError: return "certificate chain error";
    case TlsFailure::kNoCertificate: return "no certificate";
    case TlsFailure::kPinChanged: return "pinned fingerprint changed";
    case TlsFailure::kRecord: return "bad record";
    case TlsFailure::kNoStls: return "no STLS offered";
    case TlsFailure::kStlsRefused: return "STLS refused";
    case TlsFailure::kInjected: return "plain bytes after STLS";
    case TlsFailure::kHandshakeClosed: return "closed during the handshake";
    case TlsFailure::kHandshakeTimeout: return "no answer during the handshake";
    case TlsFailure::kProtocolTooOld: return "protocol older than TLS 1.2";
    case TlsFailure::kRevoked: return "certificate revoked";
    }
    return "unknown";
}

TlsFailure JudgeCertificate(unsigned checks, const std::string& fingerprint, const CertificatePin& pin) {
    // What no trust mends is named first, pin or not.
    if (checks & kTlsNoCertificate) return TlsFailure::kNoCertificate;
    if (checks & kTlsRevoked) return TlsFailure::kRevoked;
    if (checks & kTlsNameMismatch) return TlsFailure::kNameMismatch;
    if (checks & kTlsExpired) return TlsFailure::kExpired;
    if (checks & kTlsNotYetValid) return TlsFailure::kNotYetValid;
    if (checks & kTlsWrongUsage) return TlsFailure::kWrongUsage;
    if (checks & kTlsOtherChainError) return TlsFailure::kChainError;
    const bool pinMatches = !pin.fingerprint.empty() && fingerprint == pin.fingerprint;
    if (pin.strict) return pinMatches ? TlsFailure::kNone : TlsFailure::kPinChanged;
    // A chain that holds needs no pin: a server that moved to a CA's
    // certificate gets in whatever was trusted before.
    if (checks == 0 || pinMatches) return TlsFailure::kNone;
    if (!pin.fingerprint.empty()) return TlsFailure::kPinChanged;
    if (checks & kTlsUntrustedRoot) return TlsFailure::kUntrustedRoot;
    return TlsFailure::kPartialChain;
}

TlsLayer::TlsLayer(const TlsSettings& settings, CertificatePin pin) : pin_(std::move(pin)) {
    engine_ = TlsEngine::Create(settings, detail_);
}

TlsLayer::~TlsLayer() = default;

TlsLayer::Event TlsLayer::Failed(TlsFailure failure, std::string detail) {
    state_ = State::kFailed;
    failure_ = failure;
    if (!detail.empty()) detail_ = std::move(detail);
    return kFailedNow;
}

bool TlsLayer::Start(std::string& out) {
    if (!engine_) {
        Failed(TlsFailure::kUnavailable);
        return false;
    }
    if (engine_->Start(out) == TlsEngine::kFailed) {
        Failed(TlsFailure::kHandshake, engine_->failureText());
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
        if (first != 0x16 && first != 0x15) return Failed(TlsFailure::kHandshake, "the server does not speak TLS");
    }
    std::string received;
    const TlsEngine::Result r = engine_->Feed(data, size, out, received);
    if (state_ == State::kUp) {
        if (r == TlsEngine::kFailed) return Failed(TlsFailure::kRecord, engine_->failureText());
        plain += received;
        return kNothing;
    }
    if (r == TlsEngine::kFailed) return Failed(TlsFailure::kHandshake, engine_->failureText());
    if (r != TlsEngine::kHandshakeDone) return kNothing;
    handshakeDone_ = true;
    const TlsPeerFacts& f = engine_->facts();
    if (f.protocol != "TLS 1.2" && f.protocol != "TLS 1.3") return Failed(TlsFailure::kProtocolTooOld, f.protocol);
    const TlsFailure judged = JudgeCertificate(engine_->peerChecks(), f.fingerprint, pin_);
    // What came with a refused certificate is dropped unread.
    if (judged != TlsFailure::kNone) return Failed(judged);
    acceptedByPin_ = !pin_.fingerprint.empty() && (pin_.strict || engine_->peerChecks() != 0);
    state_ = State::kUp;
    plain += received;
    return kUp;
}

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
    std::string text = std::string("TLS: ") + TlsFailureText(failure_);
    if (!detail_.empty() && failure_ != TlsFailure::kNone) text += " - " + detail_;
    return text;
}

}  // namespace pelvar
