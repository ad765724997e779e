#include "platform/crypto.h"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <climits>

namespace pelvar {

bool Sha256(std::string_view data, Sha256Digest& digest) {
    unsigned int size = 0;
    return EVP_Digest(data.data(), data.size(), digest.data(), &size, EVP_sha256(), nullptr) == 1 &&
           size == digest.size();
}

bool RandomBytes(void* data, std::size_t size) {
    if (size > INT_MAX) return false;
    return RAND_bytes(static_cast<unsigned char*>(data), static_cast<int>(size)) == 1;
}

}  // namespace pelvar
