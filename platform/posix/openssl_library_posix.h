// OpenSSL 3 (libssl.so.3 and its libcrypto.so.3), opened the first time TLS
// or a digest is asked for. Each member is the entry point of that name, with
// its header's type; where the header offers a macro, the function under it.
#pragma once

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/ocsp.h>
#include <openssl/rand.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

namespace pelvar {

// clang-format off
#define PELVAR_OPENSSL_FUNCTIONS(X) \
    X(ASN1_OCTET_STRING_free) \
    X(ASN1_TIME_to_tm) \
    X(BIO_ctrl) \
    X(BIO_free) \
    X(BIO_new) \
    X(BIO_read) \
    X(BIO_s_mem) \
    X(BIO_write) \
    X(CRYPTO_get_ex_new_index) \
    X(ERR_clear_error) \
    X(ERR_peek_last_error) \
    X(ERR_reason_error_string) \
    X(EVP_Digest) \
    X(EVP_sha256) \
    X(OCSP_BASICRESP_free) \
    X(OCSP_CERTID_free) \
    X(OCSP_RESPONSE_free) \
    X(OCSP_basic_verify) \
    X(OCSP_cert_to_id) \
    X(OCSP_resp_find_status) \
    X(OCSP_response_get1_basic) \
    X(OCSP_response_status) \
    X(OPENSSL_sk_num) \
    X(OPENSSL_sk_value) \
    X(RAND_bytes) \
    X(SSL_CIPHER_get_name) \
    X(SSL_CTX_ctrl) \
    X(SSL_CTX_free) \
    X(SSL_CTX_get_cert_store) \
    X(SSL_CTX_load_verify_locations) \
    X(SSL_CTX_new) \
    X(SSL_CTX_set_default_verify_paths) \
    X(SSL_CTX_set_verify) \
    X(SSL_ctrl) \
    X(SSL_do_handshake) \
    X(SSL_free) \
    X(SSL_get0_param) \
    X(SSL_get0_peer_certificate) \
    X(SSL_get0_verified_chain) \
    X(SSL_get_current_cipher) \
    X(SSL_get_error) \
    X(SSL_get_ex_data) \
    X(SSL_get_ex_data_X509_STORE_CTX_idx) \
    X(SSL_get_peer_cert_chain) \
    X(SSL_get_verify_result) \
    X(SSL_get_version) \
    X(SSL_new) \
    X(SSL_read_ex) \
    X(SSL_set_bio) \
    X(SSL_set_connect_state) \
    X(SSL_set_ex_data) \
    X(SSL_shutdown) \
    X(SSL_version) \
    X(SSL_write_ex) \
    X(TLS_client_method) \
    X(X509_NAME_print_ex) \
    X(X509_STORE_CTX_get_error) \
    X(X509_STORE_CTX_get_ex_data) \
    X(X509_VERIFY_PARAM_set1_host) \
    X(X509_VERIFY_PARAM_set1_ip_asc) \
    X(X509_VERIFY_PARAM_set_hostflags) \
    X(X509_digest) \
    X(X509_get0_notAfter) \
    X(X509_get0_notBefore) \
    X(X509_get_issuer_name) \
    X(X509_get_subject_name) \
    X(a2i_IPADDRESS) \
    X(d2i_OCSP_RESPONSE)
// clang-format on

struct OpenSsl {
#define PELVAR_OPENSSL_MEMBER(name) decltype(&::name) name = nullptr;
    PELVAR_OPENSSL_FUNCTIONS(PELVAR_OPENSSL_MEMBER)
#undef PELVAR_OPENSSL_MEMBER
};

// Null when OpenSSL 3 cannot be opened or lacks one of the entry points.
// Opened once; safe from any thread.
const OpenSsl* LoadOpenSsl();

}  // namespace pelvar
