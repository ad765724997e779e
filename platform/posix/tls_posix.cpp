// TLS over OpenSSL 3 with memory BIOs: the socket client moves the bytes.
#include <cstdio>
#include <ctime>

#include "platform/posix/openssl_library_posix.h"
#include "platform/tls.h"

namespace pelvar {
namespace {

// Everything below runs only once Create has opened OpenSSL.
const OpenSsl& Api() { return *LoadOpenSsl(); }

// Frees through the loaded function table, since the library isn't linked; unique_ptr calls this
// only for a non-null pointer, so Api() is never reached by an engine that holds nothing.
struct CtxFree {
    void operator()(SSL_CTX* c) const { Api().SSL_CTX_free(c); }
};
struct SslFree {
    void operator()(SSL* s) const { Api().SSL_free(s); }
};

// The slot under which an SSL object carries the address of its engine's checks_. The static asks
// OpenSSL for it once per process, so Init and NoteError use the same number for each connection.
int ChecksIndex() {
    static const int index = Api().CRYPTO_get_ex_new_index(CRYPTO_EX_INDEX_SSL, 0, nullptr, nullptr, nullptr, nullptr);
    return index;
}

// Folds OpenSSL's finer verify codes into TlsCheck bits. An unlisted code becomes
// kTlsOtherChainError rather than 0, so an unfamiliar error can't pass for a good certificate.
unsigned CheckOf(int error) {
    switch (error) {
    case X509_V_OK: return 0;
    case X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT:
    case X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN:
    case X509_V_ERR_CERT_UNTRUSTED: return kTlsUntrustedRoot;
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT:
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY:
    case X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE: return kTlsPartialChain;
    case X509_V_ERR_HOSTNAME_MISMATCH:
    case X509_V_ERR_IP_ADDRESS_MISMATCH: return kTlsNameMismatch;
    case X509_V_ERR_CERT_HAS_EXPIRED: return kTlsExpired;
    case X509_V_ERR_CERT_NOT_YET_VALID: return kTlsNotYetValid;
    case X509_V_ERR_INVALID_PURPOSE: return kTlsWrongUsage;
    default: return kTlsOtherChainError;
    }
}

// Every error is noted and the handshake goes on: the decision is taken
// afterwards, before a single byte of ours is sent on the connection.
int NoteError(int preverified, X509_STORE_CTX* store) {
    if (preverified) return 1;
    // The callback gets only the store context; the way back to the engine is store context to
    // SSL, then SSL to the checks_ address that Init put in the slot.
    SSL* ssl = static_cast<SSL*>(Api().X509_STORE_CTX_get_ex_data(store, Api().SSL_get_ex_data_X509_STORE_CTX_idx()));
    auto* checks = ssl != nullptr ? static_cast<unsigned*>(Api().SSL_get_ex_data(ssl, ChecksIndex())) : nullptr;
    // OR keeps earlier findings: an expired certificate with the wrong name gives kTlsExpired |
    // kTlsNameMismatch, 8 | 4 = 12.
    if (checks != nullptr) *checks |= CheckOf(Api().X509_STORE_CTX_get_error(store));
    return 1;
}

// The certificates of a stack; sk_X509_* are inline calls of libcrypto that
// this dynamically opened library can't be linked against.
int StackSize(const STACK_OF(X509) * stack) {
    // OPENSSL_sk_num gives -1 for a null stack; here that counts as empty, 0.
    return stack != nullptr ? Api().OPENSSL_sk_num(reinterpret_cast<const OPENSSL_STACK*>(stack)) : 0;
}
X509* StackAt(const STACK_OF(X509) * stack, int i) {
    return static_cast<X509*>(Api().OPENSSL_sk_value(reinterpret_cast<const OPENSSL_STACK*>(stack), i));
}

// Whether the OCSP answer the server stapled, signed by the certificate's
// issuer (or a responder it names) as the trusted store verifies, calls the
// certificate revoked. No answer, one not verified, one for another
// certificate or one that says "good" or "unknown" is no verdict: the chain
// decides as without it.
bool StapledRevoked(SSL* ssl, SSL_CTX* ctx, X509* peer) {
    const unsigned char* data = nullptr;
    const long size = Api().SSL_ctrl(ssl, SSL_CTRL_GET_TLSEXT_STATUS_REQ_OCSP_RESP, 0, &data);
    if (size <= 0 || data == nullptr) return false;
    // Borrowed from the connection, as "get0" says, so it is not freed here. Entry 0 is the
    // server's certificate and entry 1 its issuer.
    STACK_OF(X509)* chain = Api().SSL_get0_verified_chain(ssl);
    if (StackSize(chain) < 2) return false;  // no issuer to ask about
    X509* issuer = StackAt(chain, 1);
    OCSP_RESPONSE* response = Api().d2i_OCSP_RESPONSE(nullptr, &data, size);
    if (response == nullptr) return false;
    bool revoked = false;
    if (Api().OCSP_response_status(response) == OCSP_RESPONSE_STATUS_SUCCESSFUL) {
        // "get1" hands over a reference of our own, so basic is freed below apart from response.
        OCSP_BASICRESP* basic = Api().OCSP_response_get1_basic(response);
        // The certificates the server sent only help to find the responder's signer; the trust
        // itself comes from the context's store.
        if (basic != nullptr && Api().OCSP_basic_verify(basic, Api().SSL_get_peer_cert_chain(ssl),
                                                        Api().SSL_CTX_get_cert_store(ctx), 0) == 1) {
            // The answer is looked up by an id made from both certificates, because one response
            // may cover several. A null digest means SHA-1, the usual choice for these ids.
            OCSP_CERTID* id = Api().OCSP_cert_to_id(nullptr, peer, issuer);
            int status = -1, reason = -1;
            if (id != nullptr &&
                Api().OCSP_resp_find_status(basic, id, &status, &reason, nullptr, nullptr, nullptr) == 1)
                revoked = status == V_OCSP_CERTSTATUS_REVOKED;
            Api().OCSP_CERTID_free(id);
        }
        Api().OCSP_BASICRESP_free(basic);
    }
    Api().OCSP_RESPONSE_free(response);
    // SSL_get_error also looks at the error queue, so an entry left by the OCSP calls could make a
    // later plain "want read" look like a failure.
    Api().ERR_clear_error();
    return revoked;
}

std::string NameText(const X509_NAME* name) {
    BIO* bio = Api().BIO_new(Api().BIO_s_mem());
    if (bio == nullptr) return {};
    // Without ESC_MSB, letters beyond ASCII stay as UTF-8 instead of turning into escapes: a
    // u-umlaut comes out as the bytes C3 BC, not as the text \C3\BC.
    Api().X509_NAME_print_ex(bio, name, 0, XN_FLAG_RFC2253 & ~ASN1_STRFLGS_ESC_MSB);
    char* data = nullptr;
    // data points into the BIO's own memory and has no terminator, so the text is copied by length
    // before the BIO is freed.
    const long n = Api().BIO_ctrl(bio, BIO_CTRL_INFO, 0, &data);
    std::string text(data != nullptr ? data : "", n > 0 ? static_cast<std::size_t>(n) : 0);
    Api().BIO_free(bio);
    return text;
}

std::string TimeText(const ASN1_TIME* time) {
    std::tm tm{};
    // The null test matters: ASN1_TIME_to_tm takes null to mean the current time, which would then
    // be shown as a certificate date.
    if (time == nullptr || Api().ASN1_TIME_to_tm(time, &tm) != 1) return {};
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S UTC", &tm);
    return text;
}

std::string ProtocolText(const SSL* ssl) {
    switch (Api().SSL_version(ssl)) {
    case TLS1_2_VERSION: return "TLS 1.2";
    case TLS1_3_VERSION: return "TLS 1.3";
    default: return Api().SSL_get_version(ssl);
    }
}

// Adds OpenSSL's latest reason to our text, as in "TLS: handshake failed (wrong version number)",
// then empties the queue so that the next failure doesn't report this one's reason.
std::string ErrorText(const char* what) {
    std::string text = what;
    const unsigned long e = Api().ERR_peek_last_error();
    if (e != 0) {
        const char* reason = Api().ERR_reason_error_string(e);
        if (reason != nullptr) text += std::string(" (") + reason + ")";
    }
    Api().ERR_clear_error();
    return text;
}

// One client connection. Init must succeed before anything else; Start then gives the first
// flight, and Feed drives Step until the handshake is done and ReadPlain from then on. Received
// bytes enter through in_, and whatever OpenSSL wants sent collects in out_ until Drain moves it
// to the caller.
class OpenSslEngine final : public TlsEngine {
public:
    bool Init(const TlsSettings& settings, std::string& failure) {
        ctx_.reset(Api().SSL_CTX_new(Api().TLS_client_method()));
        if (!ctx_) return Refuse("TLS: no context", failure);
        Api().SSL_CTX_ctrl(ctx_.get(), SSL_CTRL_SET_MIN_PROTO_VERSION, TLS1_2_VERSION, nullptr);
        const bool trusted = settings.caFile.empty() ? Api().SSL_CTX_set_default_verify_paths(ctx_.get()) == 1
                                                     : Api().SSL_CTX_load_verify_locations(
                                                           ctx_.get(), settings.caFile.c_str(), nullptr) == 1;
        if (!trusted) return Refuse("TLS: cannot read the trusted certificates", failure);
        // Set on the context before SSL_new, because a new SSL object copies its verify mode and
        // callback from there.
        Api().SSL_CTX_set_verify(ctx_.get(), SSL_VERIFY_PEER, NoteError);
        ssl_.reset(Api().SSL_new(ctx_.get()));
        if (!ssl_) return Refuse("TLS: no connection object", failure);
        // OpenSSL keeps the bare address of checks_, so the engine must not move or be copied
        // while ssl_ lives; Create holds it on the heap.
        Api().SSL_set_ex_data(ssl_.get(), ChecksIndex(), &checks_);
        // An empty memory BIO answers a read with "retry", not end of file, which is how Step and
        // ReadPlain come to see SSL_ERROR_WANT_READ.
        BIO* in = Api().BIO_new(Api().BIO_s_mem());
        BIO* out = Api().BIO_new(Api().BIO_s_mem());
        if (in == nullptr || out == nullptr) {
            Api().BIO_free(in);
            Api().BIO_free(out);
            return Refuse("TLS: no buffers", failure);
        }
        in_ = in;
        out_ = out;
        // From here ssl_ owns both BIOs and frees them; in_ and out_ are only borrowed. Until this
        // call they have to be freed by hand, as above.
        Api().SSL_set_bio(ssl_.get(), in, out);
        Api().SSL_set_connect_state(ssl_.get());
        // A name is sent (SNI) and checked; an address is checked as an address.
        if (!settings.host.empty()) {
            X509_VERIFY_PARAM* param = Api().SSL_get0_param(ssl_.get());
            ASN1_OCTET_STRING* ip = Api().a2i_IPADDRESS(settings.host.c_str());
            const bool isAddress = ip != nullptr;
            Api().ASN1_OCTET_STRING_free(ip);
            bool set = false;
            if (isAddress) {
                set = Api().X509_VERIFY_PARAM_set1_ip_asc(param, settings.host.c_str()) == 1;
            } else {
                // "*.example.org" still matches mail.example.org, but "m*.example.org" does not.
                Api().X509_VERIFY_PARAM_set_hostflags(param, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
                set = Api().X509_VERIFY_PARAM_set1_host(param, settings.host.c_str(), 0) == 1 &&
                      Api().SSL_ctrl(ssl_.get(), SSL_CTRL_SET_TLSEXT_HOSTNAME, TLSEXT_NAMETYPE_host_name,
                                     const_cast<char*>(settings.host.c_str())) == 1;
            }
            if (!set) return Refuse("TLS: bad server name", failure);
        }
        // The server's stapled OCSP answer, if it has one (status_request).
        if (Api().SSL_ctrl(ssl_.get(), SSL_CTRL_SET_TLSEXT_STATUS_REQ_TYPE, TLSEXT_STATUSTYPE_ocsp, nullptr) != 1)
            return Refuse("TLS: no status request", failure);
        // A host name that failed to parse as an address may have left an error queued; the
        // handshake must start with an empty queue.
        Api().ERR_clear_error();
        return true;
    }

    Result Start(std::string& out) override { return Step(out); }

    // A call with size 0 adds nothing and only works on what in_ already holds.
    Result Feed(const char* data, std::size_t size, std::string& out, std::string& plain) override {
        if (failed_) return kFailed;
        if (size > 0 && Api().BIO_write(in_, data, static_cast<int>(size)) != static_cast<int>(size))
            return Fail("TLS: buffer full");
        if (!established_) {
            const Result r = Step(out);
            if (r != kHandshakeDone) return r;
            // The last handshake bytes may have arrived together with the first application data.
            // That data is already in in_, and perhaps nothing more comes to prompt another call,
            // so it is read now.
            ReadPlain(out, plain);
            return failed_ ? kFailed : kHandshakeDone;
        }
        ReadPlain(out, plain);
        return failed_ ? kFailed : kWantMore;
    }

    bool Encrypt(std::string_view plain, std::string& out) override {
        if (failed_ || !established_) return false;
        std::size_t done = 0;
        while (done < plain.size()) {
            std::size_t written = 0;
            if (Api().SSL_write_ex(ssl_.get(), plain.data() + done, plain.size() - done, &written) != 1) {
                Fail("TLS: encryption failed");
                return false;
            }
            done += written;
        }
        Drain(out);
        return true;
    }

    void CloseNotify(std::string& out) override {
        if (!established_ || failed_) return;
        // Called once, this writes our close-notify without waiting for the peer's.
        Api().SSL_shutdown(ssl_.get());
        Drain(out);
    }

    // Failed checks don't fail the handshake: Feed gives kHandshakeDone with bits set here, so the
    // caller must look at them before it sends anything.
    unsigned peerChecks() const override { return checks_; }
    const TlsPeerFacts& facts() const override { return facts_; }
    bool peerClosed() const override { return peerClosed_; }
    const std::string& failureText() const override { return failure_; }

private:
    static bool Refuse(const char* text, std::string& failure) {
        failure = ErrorText(text);
        return false;
    }

    // Failure is final: Feed, Encrypt and CloseNotify test failed_ first and don't touch the SSL
    // object again.
    Result Fail(const std::string& text) {
        failed_ = true;
        failure_ = text;
        return kFailed;
    }

    void Drain(std::string& out) {
        char buffer[4096];
        int n;
        while ((n = Api().BIO_read(out_, buffer, sizeof buffer)) > 0) out.append(buffer, static_cast<std::size_t>(n));
    }

    Result Step(std::string& out) {
        const int r = Api().SSL_do_handshake(ssl_.get());
        // Drained before the result is judged, so that an alert OpenSSL wrote on failing still
        // reaches the caller in out.
        Drain(out);
        if (r == 1) {
            established_ = true;
            // Runs once, since Feed no longer calls Step when established_ is set; the fingerprint
            // is appended to and would double on a second run.
            TakeFacts();
            return kHandshakeDone;
        }
        const int error = Api().SSL_get_error(ssl_.get(), r);
        if (error == SSL_ERROR_WANT_READ || error == SSL_ERROR_WANT_WRITE) return kWantMore;
        return Fail(ErrorText("TLS: handshake failed"));
    }

    void ReadPlain(std::string& out, std::string& plain) {
        char buffer[4096];
        // Reads until OpenSSL wants more input: a full record of 16384 plain bytes takes four
        // rounds of this buffer.
        while (!peerClosed_) {
            std::size_t got = 0;
            const int r = Api().SSL_read_ex(ssl_.get(), buffer, sizeof buffer, &got);
            if (r == 1) {
                plain.append(buffer, got);
                continue;
            }
            const int error = Api().SSL_get_error(ssl_.get(), r);
            if (error == SSL_ERROR_ZERO_RETURN) {
                peerClosed_ = true;
            } else if (error != SSL_ERROR_WANT_READ && error != SSL_ERROR_WANT_WRITE) {
                Fail(ErrorText("TLS: bad record"));
            }
            break;
        }
        // Reading can also produce output, such as the answer to a TLS 1.3 key update or an alert.
        Drain(out);
    }

    void TakeFacts() {
        X509* peer = Api().SSL_get0_peer_certificate(ssl_.get());
        facts_.protocol = ProtocolText(ssl_.get());
        facts_.cipher = Api().SSL_CIPHER_get_name(Api().SSL_get_current_cipher(ssl_.get()));
        if (peer == nullptr) {
            checks_ |= kTlsNoCertificate;
            return;
        }
        // Catches a failed verification for which NoteError recorded no bit, so that it doesn't
        // come out as 0.
        if (Api().SSL_get_verify_result(ssl_.get()) != X509_V_OK && checks_ == 0) checks_ |= kTlsOtherChainError;
        if (StapledRevoked(ssl_.get(), ctx_.get(), peer)) checks_ |= kTlsRevoked;
        facts_.subject = NameText(Api().X509_get_subject_name(peer));
        facts_.issuer = NameText(Api().X509_get_issuer_name(peer));
        facts_.notBefore = TimeText(Api().X509_get0_notBefore(peer));
        facts_.notAfter = TimeText(Api().X509_get0_notAfter(peer));
        unsigned char digest[EVP_MAX_MD_SIZE];
        unsigned int length = 0;
        if (Api().X509_digest(peer, Api().EVP_sha256(), digest, &length) == 1) {
            static const char kHex[] = "0123456789abcdef";
            for (unsigned i = 0; i < length; ++i) {
                // High half first: the byte 0xAF gives "a" then "f", and 0x0B gives "0b", so 32
                // bytes always make 64 digits.
                facts_.fingerprint += kHex[digest[i] >> 4];
                facts_.fingerprint += kHex[digest[i] & 15];
            }
        }
    }

    std::unique_ptr<SSL_CTX, CtxFree> ctx_;
    // Declared after ctx_ and so destroyed before it.
    std::unique_ptr<SSL, SslFree> ssl_;
    BIO* in_ = nullptr;   // owned by ssl_
    BIO* out_ = nullptr;  // owned by ssl_
    unsigned checks_ = 0;
    bool established_ = false;
    bool failed_ = false;
    bool peerClosed_ = false;
    TlsPeerFacts facts_;
    std::string failure_;
};

}  // namespace

std::unique_ptr<TlsEngine> TlsEngine::Create(const TlsSettings& settings, std::string& failureText) {
    // Must come first: Api() dereferences this pointer unchecked, and the engine's code goes
    // through it.
    if (LoadOpenSsl() == nullptr) {
        failureText = "TLS: OpenSSL 3 unavailable";
        return nullptr;
    }
    auto engine = std::make_unique<OpenSslEngine>();
    // When Init fails it has set failureText, and dropping the engine frees whatever was already
    // made.
    if (!engine->Init(settings, failureText)) return nullptr;
    return engine;
}

}  // namespace pelvar
