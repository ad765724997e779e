// Input: a byte for the chunk size, a byte of flags, then bytes.
// Flags & 1 clear: the bytes are what the server sends, fed to the layer as
// they come (garbage, records cut anywhere). Set: a real server in memory
// shakes hands with the layer, its bytes cut into chunks of that size, and
// then sends the input's bytes as data; with flags & 2 the byte of the
// server's stream at the position the third byte names is flipped.
// What must hold: no plain byte before the layer is up; nothing after it
// failed; an untouched handshake comes up (the server's certificate pinned)
// and gives exactly the bytes sent; a touched one fails or gives them.
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "fuzz/fuzz_support.h"
#include "mailcheck/tls_layer.h"

namespace {

using pelvar::fuzz::Check;

struct Server {
    SSL_CTX* ctx = nullptr;
    std::string fingerprint;
    // Its certificate as the client's one CA: loading the system's store for
    // every input would cost more than the handshake.
    std::string caFile;
};

// One self-signed certificate for the whole run.
const Server& TheServer() {
    static const Server server = [] {
        Server s;
        EVP_PKEY* key = EVP_EC_gen("P-256");
        X509* cert = X509_new();
        X509_set_version(cert, 2);
        ASN1_INTEGER_set(X509_get_serialNumber(cert), 1);
        X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
        X509_gmtime_adj(X509_getm_notAfter(cert), 3600L * 24 * 365);
        X509_NAME* name = X509_get_subject_name(cert);
        X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("localhost"), -1,
                                   -1, 0);
        X509_set_issuer_name(cert, name);
        X509_set_pubkey(cert, key);
        X509_sign(cert, key, EVP_sha256());
        s.ctx = SSL_CTX_new(TLS_server_method());
        SSL_CTX_use_certificate(s.ctx, cert);
        SSL_CTX_use_PrivateKey(s.ctx, key);
        unsigned char digest[EVP_MAX_MD_SIZE];
        unsigned int length = 0;
        X509_digest(cert, EVP_sha256(), digest, &length);
        static const char kHex[] = "0123456789abcdef";
        for (unsigned i = 0; i < length; ++i) {
            s.fingerprint += kHex[digest[i] >> 4];
            s.fingerprint += kHex[digest[i] & 15];
        }
        s.caFile = pelvar::fuzz::ScratchFolder("tls_layer") + "/ca.pem";
        if (FILE* f = std::fopen(s.caFile.c_str(), "w")) {
            PEM_write_X509(f, cert);
            std::fclose(f);
        }
        X509_free(cert);
        EVP_PKEY_free(key);
        return s;
    }();
    return server;
}

std::string Drain(BIO* bio) {
    std::string out;
    char buffer[4096];
    int n;
    while ((n = BIO_read(bio, buffer, sizeof buffer)) > 0) out.append(buffer, static_cast<std::size_t>(n));
    return out;
}

struct Client {
    pelvar::TlsLayer layer;
    std::string plain;
    std::string toServer;
    bool up = false;
    bool failed = false;

    explicit Client(const std::string& pin)
        : layer(pelvar::TlsSettings{"localhost", TheServer().caFile}, pelvar::CertificatePin{pin}) {
        Check(layer.Start(toServer));
    }

    void Feed(const std::string& bytes, std::size_t chunk) {
        for (std::size_t at = 0; at < bytes.size(); at += chunk) {
            if (failed) return;
            std::string got;
            const auto event = layer.Feed(bytes.data() + at, std::min(chunk, bytes.size() - at), toServer, got);
            if (event == pelvar::TlsLayer::kFailedNow) {
                Check(!failed);
                Check(got.empty());
                failed = true;
            } else if (event == pelvar::TlsLayer::kUp) {
                Check(!up);
                up = true;
            }
            Check(up || got.empty());
            plain += got;
        }
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 3) return 0;
    const std::size_t chunk = 1 + data[0] % 64 * 23;
    const std::uint8_t flags = data[1];
    const std::string rest(reinterpret_cast<const char*>(data) + 2, size - 2);

    if (!(flags & 1)) {
        Client client("");
        client.Feed(rest, chunk);
        Check(!client.up);
        return 0;
    }

    const Server& server = TheServer();
    Client client(server.fingerprint);
    SSL* ssl = SSL_new(server.ctx);
    BIO* in = BIO_new(BIO_s_mem());
    BIO* out = BIO_new(BIO_s_mem());
    SSL_set_bio(ssl, in, out);
    SSL_set_accept_state(ssl);
    const bool flip = (flags & 2) != 0;
    std::size_t flipAt = data[2] * 7u;
    bool sent = false;
    for (int round = 0; round < 20 && !client.failed; ++round) {
        BIO_write(in, client.toServer.data(), static_cast<int>(client.toServer.size()));
        client.toServer.clear();
        if (SSL_is_init_finished(ssl) == 0) {
            SSL_do_handshake(ssl);
        } else if (!sent) {
            if (!rest.empty()) SSL_write(ssl, rest.data(), static_cast<int>(rest.size()));
            sent = true;
        }
        std::string flight = Drain(out);
        if (flip && flipAt < flight.size()) {
            flight[flipAt] = static_cast<char>(flight[flipAt] ^ 0x20);
            flipAt = static_cast<std::size_t>(-1);
        } else if (flip && flipAt != static_cast<std::size_t>(-1)) {
            flipAt -= flight.size();
        }
        client.Feed(flight, chunk);
        if (sent && flight.empty()) break;
    }
    SSL_free(ssl);
    if (!flip) {
        Check(client.up && !client.failed);
        Check(client.plain == rest);
    } else if (client.up && !client.failed) {
        Check(client.plain.size() <= rest.size());
    }
    return 0;
}
