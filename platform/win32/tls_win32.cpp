// TLS over Schannel. Schannel's own certificate validation is switched off
// (under Wine it checks nothing): the chain is built with crypt32 and every
// check done here, before the connection is used.
#define SECURITY_WIN32
#define CERT_CHAIN_PARA_HAS_EXTRA_FIELDS  // the URL retrieval time-out
#include <windows.h>
#include <wincrypt.h>
#include <schannel.h>
#include <security.h>
#include <sspi.h>
#include <wininet.h>  // the SECURITY_FLAG_IGNORE_ values of the SSL policy

#include <cstdio>
#include <cstring>
#include <optional>
#include <vector>

#include "platform/network.h"
#include "platform/tls.h"

namespace pelvar {
namespace {

// Every InitializeSecurityContextA call here passes this same set. ISC_REQ_ALLOCATE_MEMORY makes
// Schannel allocate the output tokens, which is why the output buffers start out null and
// TakeToken has to free them. ISC_REQ_STREAM asks for the stream-oriented form that the header,
// data and trailer buffers in Encrypt rely on.
constexpr DWORD kContextFlags = ISC_REQ_SEQUENCE_DETECT | ISC_REQ_REPLAY_DETECT | ISC_REQ_CONFIDENTIALITY |
                                ISC_REQ_EXTENDED_ERROR | ISC_REQ_ALLOCATE_MEMORY | ISC_REQ_STREAM;
// Revocation that can't be looked up (offline, no responder, no list) is no
// verdict on the certificate, as in the browsers; "revoked" is.
constexpr DWORD kRevocationUnknown = CERT_TRUST_REVOCATION_STATUS_UNKNOWN | CERT_TRUST_IS_OFFLINE_REVOCATION;
// The chain's revocation look-ups together, on the program's one thread.
constexpr DWORD kRevocationTimeout = 10000;  // milliseconds

// Eight digits, padded with zeros: 255 gives "0x000000FF". Status codes reach it cast to unsigned
// long, so a negative SECURITY_STATUS prints as its familiar bit pattern.
std::string Hex(unsigned long value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08lX", value);
    return text;
}

// Asks for the length first, then converts. The length counts the terminator, so 1 means an empty
// name, and the last resize drops that zero byte from the string.
std::string NameText(const CERT_NAME_BLOB& name) {
    CERT_NAME_BLOB copy = name;
    const DWORD size =
        CertNameToStrA(X509_ASN_ENCODING, &copy, CERT_X500_NAME_STR | CERT_NAME_STR_REVERSE_FLAG, nullptr, 0);
    if (size <= 1) return {};
    std::string text(size, '\0');
    CertNameToStrA(X509_ASN_ENCODING, &copy, CERT_X500_NAME_STR | CERT_NAME_STR_REVERSE_FLAG, text.data(), size);
    text.resize(size - 1);
    return text;
}

std::string TimeText(const FILETIME& time) {
    SYSTEMTIME t{};
    // A time that can't be converted gives an empty text; it has no influence on the validity
    // checks, which work on the certificate itself.
    if (!FileTimeToSystemTime(&time, &t)) return {};
    char text[32];
    std::snprintf(text, sizeof text, "%04u-%02u-%02u %02u:%02u:%02u UTC", t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute,
                  t.wSecond);
    return text;
}

// Joins the key exchange and the cipher, as in "ECDHE AES-256". An unknown cipher is shown by its
// number, while an unknown exchange is left out.
std::string CipherText(const SecPkgContext_ConnectionInfo& info) {
    const char* cipher = nullptr;
    switch (info.aiCipher) {
    case CALG_AES_128: cipher = "AES-128"; break;
    case CALG_AES_256: cipher = "AES-256"; break;
    case CALG_3DES: cipher = "3DES"; break;
    case CALG_RC4: cipher = "RC4"; break;
    default: break;
    }
    const char* exchange = nullptr;
    switch (info.aiExch) {
    case CALG_ECDH_EPHEM: exchange = "ECDHE"; break;
    case CALG_ECDH: exchange = "ECDH"; break;
    case CALG_DH_EPHEM: exchange = "DHE"; break;
    case CALG_RSA_KEYX: exchange = "RSA"; break;
    default: break;
    }
    std::string text = cipher != nullptr ? cipher : "cipher " + Hex(info.aiCipher);
    if (exchange != nullptr) text = std::string(exchange) + " " + text;
    return text;
}

// The first certificate of a PEM file, DER-encoded.
bool ReadPemCertificate(const std::string& path, std::vector<BYTE>& der) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) return false;
    std::string text;
    char chunk[4096];
    // Read to the end in chunks, because the certificate may stand anywhere in the file, after
    // other text for instance.
    for (std::size_t n; (n = std::fread(chunk, 1, sizeof chunk, f)) > 0;) text.append(chunk, n);
    std::fclose(f);
    const std::size_t begin = text.find("-----BEGIN CERTIFICATE-----");
    // When no BEGIN line was found the search starts at npos and finds nothing either, so one test
    // below covers both cases.
    const std::size_t end = text.find("-----END CERTIFICATE-----", begin);
    if (begin == std::string::npos || end == std::string::npos) return false;
    // 25 is the length of the END line, so the block keeps both of its marker lines, which
    // CRYPT_STRING_BASE64HEADER expects.
    const std::string block = text.substr(begin, end + 25 - begin);
    DWORD size = 0;
    // The first call only measures the decoded size, the second fills der. der is changed only
    // once the measuring has succeeded.
    if (!CryptStringToBinaryA(block.c_str(), static_cast<DWORD>(block.size()), CRYPT_STRING_BASE64HEADER, nullptr,
                              &size, nullptr, nullptr))
        return false;
    der.resize(size);
    return CryptStringToBinaryA(block.c_str(), static_cast<DWORD>(block.size()), CRYPT_STRING_BASE64HEADER, der.data(),
                                &size, nullptr, nullptr) != 0;
}

struct CertFree {
    void operator()(const CERT_CONTEXT* c) const { CertFreeCertificateContext(c); }
};
struct StoreClose {
    // With flag 0 the store is closed without force: certificates or collections that still refer
    // to it keep it alive.
    void operator()(void* s) const { CertCloseStore(s, 0); }
};
struct ChainFree {
    void operator()(const CERT_CHAIN_CONTEXT* c) const { CertFreeCertificateChain(c); }
};
using CertHolder = std::unique_ptr<const CERT_CONTEXT, CertFree>;
using StoreHolder = std::unique_ptr<void, StoreClose>;
using ChainHolder = std::unique_ptr<const CERT_CHAIN_CONTEXT, ChainFree>;

// A TLS client that does no network input or output of its own: the caller passes received bytes
// to Feed and sends whatever is appended to out. Init must succeed before Start, and Start before
// Feed; Encrypt works only once the handshake is done. A doubtful certificate doesn't fail the
// handshake: the findings are collected as bits in peerChecks(), which the caller must judge when
// kHandshakeDone comes back.
class SchannelEngine final : public TlsEngine {
public:
    ~SchannelEngine() override {
        // The context was made from the credentials, so it goes first. The two flags tell which
        // handles were really obtained, since a failed Init or Start leaves them without one.
        if (haveContext_) DeleteSecurityContext(&context_);
        if (haveCredentials_) FreeCredentialsHandle(&credentials_);
    }

    bool Init(const TlsSettings& settings, std::string& failure) {
        host_ = settings.host;
        // Decides early whether the host is an address or a name; TargetName and CheckCertificate
        // both depend on it.
        address_ = NetChannel::ParseLiteral(host_.c_str());
        // An unreadable CA file stops the set-up here. Going on with ca_ empty would mean judging
        // the server by the system's roots instead.
        if (!settings.caFile.empty() && !ReadPemCertificate(settings.caFile, ca_)) {
            failure = "TLS: cannot read the CA file " + settings.caFile;
            return false;
        }
        SCHANNEL_CRED cred{};
        cred.dwVersion = SCHANNEL_CRED_VERSION;
        // Manual validation leaves the verdict on the server to CheckCertificate. Without default
        // credentials Schannel doesn't pick a client certificate from the user's store by itself.
        cred.dwFlags = SCH_CRED_MANUAL_CRED_VALIDATION | SCH_CRED_NO_DEFAULT_CREDS;
        // TLS 1.3 where the system has it; where asking for it is refused, 1.2 alone.
        const DWORD protocols[] = {SP_PROT_TLS1_2_CLIENT | SP_PROT_TLS1_3_CLIENT, SP_PROT_TLS1_2_CLIENT};
        SECURITY_STATUS status = SEC_E_INTERNAL_ERROR;
        for (DWORD p : protocols) {
            cred.grbitEnabledProtocols = p;
            TimeStamp expiry;
            status = AcquireCredentialsHandleA(nullptr, const_cast<char*>(UNISP_NAME_A), SECPKG_CRED_OUTBOUND, nullptr,
                                               &cred, nullptr, nullptr, &credentials_, &expiry);
            // The first set of protocols accepted wins. If both are refused, status holds the
            // answer to the last attempt, and that is the one reported.
            if (status == SEC_E_OK) break;
        }
        if (status != SEC_E_OK) {
            failure = "TLS: Schannel refused (" + Hex(static_cast<unsigned long>(status)) + ")";
            return false;
        }
        haveCredentials_ = true;
        return true;
    }

    // Makes the opening message. There is no context and no input yet, so this call creates
    // context_; the later calls pass it back in.
    Result Start(std::string& out) override {
        SecBuffer outBuffer{0, SECBUFFER_TOKEN, nullptr};
        SecBufferDesc outDesc{SECBUFFER_VERSION, 1, &outBuffer};
        DWORD attributes = 0;
        TimeStamp expiry;
        const SECURITY_STATUS status =
            InitializeSecurityContextA(&credentials_, nullptr, TargetName(), kContextFlags, 0, 0, nullptr, 0, &context_,
                                       &outDesc, &attributes, &expiry);
        // Taken before the status is looked at, so that the memory from Schannel is freed on
        // failure too, and an alert it may have made still reaches out.
        TakeToken(outBuffer, out);
        if (status != SEC_I_CONTINUE_NEEDED && status != SEC_E_OK) return Fail("TLS: handshake refused", status);
        // Set only now, because after a refused first call there is no context for the destructor
        // to delete.
        haveContext_ = true;
        return kWantMore;
    }

    // Collects the bytes in in_, since a read may end in the middle of a message or hold several.
    // kHandshakeDone is returned by one call only; later ones give kWantMore or kFailed. Both out
    // and plain may have grown whatever the result.
    Result Feed(const char* data, std::size_t size, std::string& out, std::string& plain) override {
        if (failed_) return kFailed;
        in_.append(data, size);
        if (!established_) {
            const Result r = Handshake(out);
            if (r != kHandshakeDone) return r;
            // The server's last handshake bytes may arrive together with its first application
            // data. Without this call that data would lie in in_ until more came from the network.
            Decrypt(out, plain);
            return failed_ ? kFailed : kHandshakeDone;
        }
        Decrypt(out, plain);
        return failed_ ? kFailed : kWantMore;
    }

    // Cuts the text into records of at most cbMaximumMessage bytes. With a maximum of 16384, 40000
    // bytes become records of 16384, 16384 and 7232. An empty text succeeds and adds nothing.
    // After a failure out may still hold the records finished before it.
    bool Encrypt(std::string_view plain, std::string& out) override {
        if (failed_ || !established_) return false;
        std::size_t done = 0;
        // Header, data and trailer lie next to each other in one block, which is used again for
        // each record. EncryptMessage works in place, so the plain text is copied in and the
        // caller's text stays as it was.
        std::vector<char> block(sizes_.cbHeader + sizes_.cbMaximumMessage + sizes_.cbTrailer);
        while (done < plain.size()) {
            const std::size_t n = std::min<std::size_t>(plain.size() - done, sizes_.cbMaximumMessage);
            std::memcpy(block.data() + sizes_.cbHeader, plain.data() + done, n);
            SecBuffer buffers[4] = {
                {sizes_.cbHeader, SECBUFFER_STREAM_HEADER, block.data()},
                {static_cast<unsigned long>(n), SECBUFFER_DATA, block.data() + sizes_.cbHeader},
                {sizes_.cbTrailer, SECBUFFER_STREAM_TRAILER, block.data() + sizes_.cbHeader + n},
                {0, SECBUFFER_EMPTY, nullptr},
            };
            SecBufferDesc desc{SECBUFFER_VERSION, 4, buffers};
            const SECURITY_STATUS status = EncryptMessage(&context_, 0, &desc, 0);
            if (status != SEC_E_OK) {
                Fail("TLS: encryption failed", status);
                return false;
            }
            // Uses the sizes as EncryptMessage left them: the trailer may turn out shorter than
            // cbTrailer, and the unused rest must not be sent.
            out.append(block.data(), buffers[0].cbBuffer + buffers[1].cbBuffer + buffers[2].cbBuffer);
            done += n;
        }
        return true;
    }

    // Appends the closing alert to out; sending it is up to the caller. Before the handshake is
    // done, or after a failure, it does nothing, and an error here is passed over because the
    // connection is ending anyway.
    void CloseNotify(std::string& out) override {
        if (!established_ || failed_) return;
        DWORD type = SCHANNEL_SHUTDOWN;
        SecBuffer token{sizeof type, SECBUFFER_TOKEN, &type};
        SecBufferDesc tokenDesc{SECBUFFER_VERSION, 1, &token};
        // This only tells the context to shut down. The alert itself is produced by the
        // InitializeSecurityContextA call that follows, which is given no input.
        if (ApplyControlToken(&context_, &tokenDesc) != SEC_E_OK) return;
        SecBuffer outBuffer{0, SECBUFFER_TOKEN, nullptr};
        SecBufferDesc outDesc{SECBUFFER_VERSION, 1, &outBuffer};
        DWORD attributes = 0;
        TimeStamp expiry;
        InitializeSecurityContextA(&credentials_, &context_, TargetName(), kContextFlags, 0, 0, nullptr, 0, nullptr,
                                   &outDesc, &attributes, &expiry);
        TakeToken(outBuffer, out);
    }

    unsigned peerChecks() const override { return checks_; }
    const TlsPeerFacts& facts() const override { return facts_; }
    bool peerClosed() const override { return peerClosed_; }
    const std::string& failureText() const override { return failure_; }

private:
    // A failure is final: failed_ is never cleared, and Feed and Encrypt refuse from then on.
    // Returning kFailed lets callers write the failure and the return in one statement.
    Result Fail(const std::string& text, SECURITY_STATUS status) {
        failed_ = true;
        failure_ = text + " (" + Hex(static_cast<unsigned long>(status)) + ")";
        return kFailed;
    }

    // Moves a token made by Schannel to the end of out and gives its memory back. The pointer is
    // cleared so that the buffer can't be freed twice.
    static void TakeToken(SecBuffer& buffer, std::string& out) {
        if (buffer.pvBuffer == nullptr) return;
        if (buffer.cbBuffer > 0) out.append(static_cast<const char*>(buffer.pvBuffer), buffer.cbBuffer);
        FreeContextBuffer(buffer.pvBuffer);
        buffer.pvBuffer = nullptr;
    }

    // Keeps what Schannel did not take: the extra buffer is the end of in_.
    void KeepExtra(const SecBuffer& extra) {
        // Only the count is used. With 1000 bytes in in_ and 200 extra, the first 800 are erased.
        // An extra buffer that is absent or empty means that everything was consumed.
        if (extra.BufferType == SECBUFFER_EXTRA && extra.cbBuffer > 0 && extra.cbBuffer <= in_.size())
            in_.erase(0, in_.size() - extra.cbBuffer);
        else
            in_.clear();
    }

    // Runs rounds for as long as there is input, since one Feed may bring several handshake
    // messages. The answers gather in out, and kWantMore means that the next step needs bytes from
    // the server.
    Result Handshake(std::string& out) {
        while (!in_.empty()) {
            SecBuffer inBuffers[2] = {
                {static_cast<unsigned long>(in_.size()), SECBUFFER_TOKEN, in_.data()},
                {0, SECBUFFER_EMPTY, nullptr},
            };
            SecBufferDesc inDesc{SECBUFFER_VERSION, 2, inBuffers};
            SecBuffer outBuffer{0, SECBUFFER_TOKEN, nullptr};
            SecBufferDesc outDesc{SECBUFFER_VERSION, 1, &outBuffer};
            DWORD attributes = 0;
            TimeStamp expiry;
            const SECURITY_STATUS status =
                InitializeSecurityContextA(&credentials_, &context_, TargetName(), kContextFlags, 0, 0, &inDesc, 0,
                                           nullptr, &outDesc, &attributes, &expiry);
            TakeToken(outBuffer, out);
            // in_ is left whole here: Schannel wants the message again from its beginning, with
            // the next bytes added by Feed.
            if (status == SEC_E_INCOMPLETE_MESSAGE) return kWantMore;
            if (status == SEC_E_OK) {
                KeepExtra(inBuffers[1]);
                established_ = true;
                // Encrypt sizes its block and its records from these numbers, so the handshake
                // doesn't count as done without them.
                if (QueryContextAttributesA(&context_, SECPKG_ATTR_STREAM_SIZES, &sizes_) != SEC_E_OK)
                    return Fail("TLS: no stream sizes", SEC_E_INTERNAL_ERROR);
                TakeFacts();
                return kHandshakeDone;
            }
            // Any status not handled above ends the connection, including informational ones that
            // ask for a step this engine doesn't take.
            if (status != SEC_I_CONTINUE_NEEDED) return Fail("TLS: handshake failed", status);
            KeepExtra(inBuffers[1]);
        }
        return kWantMore;
    }

    // Decrypts record after record in place, inside in_, until the input runs out, a record is
    // incomplete or the peer has closed. Errors are reported through failed_, which Feed looks at
    // afterwards.
    void Decrypt(std::string& out, std::string& plain) {
        while (!in_.empty() && !peerClosed_) {
            SecBuffer buffers[4] = {
                {static_cast<unsigned long>(in_.size()), SECBUFFER_DATA, in_.data()},
                {0, SECBUFFER_EMPTY, nullptr},
                {0, SECBUFFER_EMPTY, nullptr},
                {0, SECBUFFER_EMPTY, nullptr},
            };
            SecBufferDesc desc{SECBUFFER_VERSION, 4, buffers};
            const SECURITY_STATUS status = DecryptMessage(&context_, &desc, 0, nullptr);
            // Part of a record stays in in_ until Feed brings the rest.
            if (status == SEC_E_INCOMPLETE_MESSAGE) return;
            // The peer's closing alert. This is an orderly end and not a failure, so Feed goes on
            // returning kWantMore and the caller has to ask peerClosed().
            if (status == SEC_I_CONTEXT_EXPIRED) {
                peerClosed_ = true;
                in_.clear();
                return;
            }
            if (status != SEC_E_OK && status != SEC_I_RENEGOTIATE) {
                Fail("TLS: bad record", status);
                return;
            }
            const SecBuffer* extra = nullptr;
            // DecryptMessage rewrites the buffer types, so the parts are found by type and not by
            // position. The data pointers lead into in_, so the text must be copied to plain
            // before KeepExtra or clear() changes in_.
            for (SecBuffer& b : buffers) {
                if (b.BufferType == SECBUFFER_DATA && b.cbBuffer > 0)
                    plain.append(static_cast<const char*>(b.pvBuffer), b.cbBuffer);
                if (b.BufferType == SECBUFFER_EXTRA) extra = &b;
            }
            if (extra != nullptr) {
                KeepExtra(*extra);
            } else {
                in_.clear();
            }
            if (status == SEC_I_RENEGOTIATE) {
                // Post-handshake messages of TLS 1.3 (tickets): handed back to
                // the handshake, which has nothing to answer.
                established_ = false;
                const Result r = Handshake(out);
                established_ = true;
                if (r == kFailed) return;
            }
        }
    }

    // Gathers what can be shown about the connection and the server's certificate, then has the
    // certificate checked. A detail that can't be queried stays blank without failing the
    // handshake; a missing certificate is recorded as a check bit.
    void TakeFacts() {
        SecPkgContext_ConnectionInfo info{};
        if (QueryContextAttributesA(&context_, SECPKG_ATTR_CONNECTION_INFO, &info) == SEC_E_OK) {
            if (info.dwProtocol & SP_PROT_TLS1_3_CLIENT)
                facts_.protocol = "TLS 1.3";
            else if (info.dwProtocol & SP_PROT_TLS1_2_CLIENT)
                facts_.protocol = "TLS 1.2";
            else
                facts_.protocol = "protocol " + Hex(info.dwProtocol);
            facts_.cipher = CipherText(info);
        }
        const CERT_CONTEXT* raw = nullptr;
        if (QueryContextAttributesA(&context_, SECPKG_ATTR_REMOTE_CERT_CONTEXT, &raw) != SEC_E_OK || raw == nullptr) {
            checks_ |= kTlsNoCertificate;
            return;
        }
        // The query hands over a reference of our own, which the holder releases at the end.
        const CertHolder cert(raw);
        facts_.subject = NameText(cert->pCertInfo->Subject);
        facts_.issuer = NameText(cert->pCertInfo->Issuer);
        facts_.notBefore = TimeText(cert->pCertInfo->NotBefore);
        facts_.notAfter = TimeText(cert->pCertInfo->NotAfter);
        BYTE hash[32];
        DWORD length = sizeof hash;
        if (CryptHashCertificate2(L"SHA256", 0, nullptr, cert->pbCertEncoded, cert->cbCertEncoded, hash, &length)) {
            static const char kHex[] = "0123456789abcdef";
            for (DWORD i = 0; i < length; ++i) {
                // The high half of the byte comes first: 0xA5 gives "a" and then "5".
                facts_.fingerprint += kHex[hash[i] >> 4];
                facts_.fingerprint += kHex[hash[i] & 15];
            }
        }
        checks_ |= CheckCertificate(cert.get());
    }

    // Collects every finding instead of stopping at the first, so the caller can show or weigh
    // them all; 0 means that nothing was found. Where a step can't be carried out, the function
    // returns early with a bit for that added, never with fewer.
    unsigned CheckCertificate(const CERT_CONTEXT* cert) {
        unsigned checks = 0;
        // Negative before the certificate's period, positive after it, 0 within. The sign is kept
        // because the chain's own time error further down doesn't tell which side was missed.
        const LONG time = CertVerifyTimeValidity(nullptr, cert->pCertInfo);
        if (time < 0) checks |= kTlsNotYetValid;
        if (time > 0) checks |= kTlsExpired;
        if (!ServerUsage(cert)) checks |= kTlsWrongUsage;

        // The chain from what the server sent, and with a CA file from that CA.
        StoreHolder extra;
        CertHolder ca;
        if (!ca_.empty()) {
            ca.reset(CertCreateCertificateContext(X509_ASN_ENCODING, ca_.data(), static_cast<DWORD>(ca_.size())));
            // Chain building takes a single additional store, but it needs both the CA and the
            // intermediates sent by the server, so a collection joins the two. The memory store
            // may close at the end of this block, as the collection holds its own reference.
            extra.reset(CertOpenStore(CERT_STORE_PROV_COLLECTION, 0, 0, 0, nullptr));
            StoreHolder memory(CertOpenStore(CERT_STORE_PROV_MEMORY, 0, 0, 0, nullptr));
            if (!ca || !extra || !memory ||
                !CertAddCertificateContextToStore(memory.get(), ca.get(), CERT_STORE_ADD_ALWAYS, nullptr) ||
                !CertAddStoreToCollection(extra.get(), memory.get(), 0, 0) ||
                !CertAddStoreToCollection(extra.get(), cert->hCertStore, 0, 0))
                return checks | kTlsOtherChainError;
        }
        LPSTR usage[] = {const_cast<LPSTR>(szOID_PKIX_KP_SERVER_AUTH)};
        CERT_CHAIN_PARA para{};
        para.cbSize = sizeof para;
        para.RequestedUsage.dwType = USAGE_MATCH_TYPE_AND;
        para.RequestedUsage.Usage.cUsageIdentifier = 1;
        para.RequestedUsage.Usage.rgpszUsageIdentifier = usage;
        // Together with the accumulative flag below, this limits all look-ups of the chain taken
        // together, not each one.
        para.dwUrlRetrievalTimeout = kRevocationTimeout;
        // Every certificate of the chain but the root, which nobody revokes.
        const DWORD flags = CERT_CHAIN_REVOCATION_CHECK_CHAIN_EXCLUDE_ROOT | CERT_CHAIN_REVOCATION_ACCUMULATIVE_TIMEOUT;
        const CERT_CHAIN_CONTEXT* rawChain = nullptr;
        // Success only means that a chain could be built and described; whether it is any good
        // stands in its TrustStatus.
        if (!CertGetCertificateChain(nullptr, cert, nullptr, extra ? extra.get() : cert->hCertStore, &para, flags,
                                     nullptr, &rawChain) ||
            rawChain == nullptr)
            return checks | kTlsOtherChainError;
        const ChainHolder chain(rawChain);
        // Takes out the two "could not find out" bits. CERT_TRUST_IS_REVOKED is not among them, so
        // a certificate known to be revoked is still reported.
        DWORD status = chain->TrustStatus.dwErrorStatus & ~kRevocationUnknown;
        if (ca && chain->cChain > 0 && chain->rgpChain[0]->cElement > 0) {
            const CERT_SIMPLE_CHAIN* simple = chain->rgpChain[0];
            // The chain runs from the server's certificate at index 0 up to its top, the last
            // element. In a chain of three that is index 2.
            const CERT_CONTEXT* root = simple->rgpElement[simple->cElement - 1]->pCertContext;
            // Compared byte for byte over the whole encoding: another certificate with the same
            // name, or even the same key, is not this CA.
            const bool ours = root->cbCertEncoded == ca->cbCertEncoded &&
                              std::memcmp(root->pbCertEncoded, ca->pbCertEncoded, ca->cbCertEncoded) == 0;
            // Only the one CA counts: a root the system trusts is not enough.
            // A chain that stops short has no root to judge.
            if (ours)
                status &= ~static_cast<DWORD>(CERT_TRUST_IS_UNTRUSTED_ROOT);
            else if (!(status & CERT_TRUST_IS_PARTIAL_CHAIN))
                status |= CERT_TRUST_IS_UNTRUSTED_ROOT;
        }
        // If the server's own certificate isn't too early, the time error is counted as expired;
        // it may come from a certificate higher up the chain.
        if (status & CERT_TRUST_IS_NOT_TIME_VALID) checks |= time < 0 ? kTlsNotYetValid : kTlsExpired;
        if (status & CERT_TRUST_IS_NOT_VALID_FOR_USAGE) checks |= kTlsWrongUsage;
        if (status & CERT_TRUST_IS_UNTRUSTED_ROOT) checks |= kTlsUntrustedRoot;
        if (status & CERT_TRUST_IS_PARTIAL_CHAIN) checks |= kTlsPartialChain;
        if (status & CERT_TRUST_IS_REVOKED) checks |= kTlsRevoked;
        const DWORD known = CERT_TRUST_IS_NOT_TIME_VALID | CERT_TRUST_IS_NOT_VALID_FOR_USAGE |
                            CERT_TRUST_IS_UNTRUSTED_ROOT | CERT_TRUST_IS_PARTIAL_CHAIN | CERT_TRUST_IS_NOT_TIME_NESTED |
                            CERT_TRUST_IS_REVOKED;
        // Errors without a bit of their own still count, so an unusual one isn't lost. Time
        // nesting is listed as known yet sets no bit, which means it is passed over.
        if (status & ~known) checks |= kTlsOtherChainError;

        // An address is looked for among the address entries alone: the
        // SSL policy below would judge it as a name.
        if (address_ && !NamesAddress(cert, *address_)) checks |= kTlsNameMismatch;

        // The name alone: everything else was looked at above.
        std::wstring name(host_.size() + 1, L'\0');
        // The length of -1 converts the terminator as well, which the policy needs at the end of
        // the name.
        const int wide = MultiByteToWideChar(CP_ACP, 0, host_.c_str(), -1, name.data(), static_cast<int>(name.size()));
        if (wide <= 0) return checks | kTlsNameMismatch;
        SSL_EXTRA_CERT_CHAIN_POLICY_PARA ssl{};
        ssl.cbSize = sizeof ssl;
        ssl.dwAuthType = AUTHTYPE_SERVER;
        // These were judged from the chain above, with the CA file taken into account. Without the
        // flags the policy would, for example, refuse a private CA again.
        ssl.fdwChecks = SECURITY_FLAG_IGNORE_UNKNOWN_CA | SECURITY_FLAG_IGNORE_CERT_DATE_INVALID |
                        SECURITY_FLAG_IGNORE_WRONG_USAGE | SECURITY_FLAG_IGNORE_REVOCATION;
        // With a null name the policy compares no name at all; for an address NamesAddress has
        // already decided.
        ssl.pwszServerName = address_ ? nullptr : name.data();
        CERT_CHAIN_POLICY_PARA policy{};
        policy.cbSize = sizeof policy;
        policy.pvExtraPolicyPara = &ssl;
        CERT_CHAIN_POLICY_STATUS verdict{};
        verdict.cbSize = sizeof verdict;
        // The return value only tells whether the policy could be applied; its verdict is in
        // dwError.
        if (!CertVerifyCertificateChainPolicy(CERT_CHAIN_POLICY_SSL, chain.get(), &policy, &verdict))
            return checks | kTlsOtherChainError;
        // The policy reports one error at most. The CERT_E_ codes are negative numbers, so both
        // sides are cast to the same unsigned type. Setting a bit that is already there changes
        // nothing.
        switch (static_cast<unsigned long>(verdict.dwError)) {
        case 0: break;
        case static_cast<unsigned long>(CERT_E_CN_NO_MATCH): checks |= kTlsNameMismatch; break;
        case static_cast<unsigned long>(CERT_E_UNTRUSTEDROOT): checks |= kTlsUntrustedRoot; break;
        case static_cast<unsigned long>(CERT_E_EXPIRED): checks |= time < 0 ? kTlsNotYetValid : kTlsExpired; break;
        case static_cast<unsigned long>(CERT_E_WRONG_USAGE): checks |= kTlsWrongUsage; break;
        default: checks |= kTlsOtherChainError; break;
        }
        return checks;
    }

    // Schannel sends the target name as SNI, which is for names only.
    char* TargetName() { return address_ ? nullptr : const_cast<char*>(host_.c_str()); }

    static bool NamesAddress(const CERT_CONTEXT* cert, const SocketAddress& address) {
        const CERT_EXTENSION* extension =
            CertFindExtension(szOID_SUBJECT_ALT_NAME2, cert->pCertInfo->cExtension, cert->pCertInfo->rgExtension);
        if (extension == nullptr) return false;
        CERT_ALT_NAME_INFO* names = nullptr;
        DWORD size = 0;
        if (!CryptDecodeObjectEx(X509_ASN_ENCODING, X509_ALTERNATE_NAME, extension->Value.pbData,
                                 extension->Value.cbData, CRYPT_DECODE_ALLOC_FLAG, nullptr, &names, &size) ||
            names == nullptr)
            return false;
        // The length has to match as well as the bytes, so an IPv4 address never matches an entry
        // of 16 bytes.
        const DWORD length = address.family == AddressFamily::IPv4 ? 4 : 16;
        bool found = false;
        for (DWORD i = 0; i < names->cAltEntry && !found; ++i) {
            const CERT_ALT_NAME_ENTRY& entry = names->rgAltEntry[i];
            found = entry.dwAltNameChoice == CERT_ALT_NAME_IP_ADDRESS && entry.IPAddress.cbData == length &&
                    std::memcmp(entry.IPAddress.pbData, address.bytes.data(), length) == 0;
        }
        // The decoder allocated the list and everything it points to as one block, so a single
        // call frees it all.
        LocalFree(names);
        return found;
    }

    // A certificate that names its uses must name server authentication.
    static bool ServerUsage(const CERT_CONTEXT* cert) {
        DWORD size = 0;
        // Looks at the extension in the certificate alone, not at properties set in a local store.
        // A certificate without it is not limited in its uses.
        if (!CertGetEnhancedKeyUsage(cert, CERT_FIND_EXT_ONLY_ENHKEY_USAGE_FLAG, nullptr, &size)) return true;
        // The block holds the structure and also the strings it points to, so it has to outlive
        // the loop below.
        std::vector<BYTE> block(size);
        auto* usage = reinterpret_cast<CERT_ENHKEY_USAGE*>(block.data());
        if (!CertGetEnhancedKeyUsage(cert, CERT_FIND_EXT_ONLY_ENHKEY_USAGE_FLAG, usage, &size)) return true;
        if (usage->cUsageIdentifier == 0) return true;
        for (DWORD i = 0; i < usage->cUsageIdentifier; ++i)
            if (std::strcmp(usage->rgpszUsageIdentifier[i], szOID_PKIX_KP_SERVER_AUTH) == 0) return true;
        return false;
    }

    std::string host_;
    std::optional<SocketAddress> address_;  // host_ as an address literal
    // The CA's certificate in DER form; empty means that the system's own roots decide.
    std::vector<BYTE> ca_;
    CredHandle credentials_{};
    CtxtHandle context_{};
    bool haveCredentials_ = false;
    bool haveContext_ = false;
    bool established_ = false;
    bool failed_ = false;
    bool peerClosed_ = false;
    SecPkgContext_StreamSizes sizes_{};
    // Received bytes that Schannel has not consumed yet, first of the handshake and later of the
    // records.
    std::string in_;
    unsigned checks_ = 0;
    TlsPeerFacts facts_;
    std::string failure_;
};

}  // namespace

// Hands out an engine only after Init has succeeded, so Start always finds credentials. On failure
// the result is null, the reason is in failureText, and the half-made engine cleans up after
// itself.
std::unique_ptr<TlsEngine> TlsEngine::Create(const TlsSettings& settings, std::string& failureText) {
    auto engine = std::make_unique<SchannelEngine>();
    if (!engine->Init(settings, failureText)) return nullptr;
    return engine;
}

}  // namespace pelvar
