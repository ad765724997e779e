/*
 * Computes SHA-256 digests and fills buffers with random bytes through the OpenSSL functions that
 * LoadOpenSsl gives. Both report failure by returning false, also when LoadOpenSsl gives null, so
 * callers must check before using the output.
 */
#include "platform/crypto.h"

#include <climits>

#include "platform/posix/openssl_library_posix.h"

namespace pelvar {

bool Sha256(std::string_view data, Sha256Digest& digest) {
    const OpenSsl* o = LoadOpenSsl();
    unsigned int size = 0;
    return o != nullptr &&
           o->EVP_Digest(data.data(), data.size(), digest.data(), &size, o->EVP_sha256(), nullptr) == 1 &&
           size == digest.size();
}

bool RandomBytes(void* data, std::size_t size) {
    const OpenSsl* o = LoadOpenSsl();
    // RAND_bytes takes its count as an int, so a larger size is refused rather than cut down by
    // the cast.
    if (o == nullptr || size > INT_MAX) return false;
    return o->RAND_bytes(static_cast<unsigned char*>(data), static_cast<int>(size)) == 1;
}

}  // namespace pelvar
