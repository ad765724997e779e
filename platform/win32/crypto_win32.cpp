/*
 * Hashes data and draws random bytes through CNG, the cryptography library of Windows. Both
 * functions walk a long buffer in pieces and give false at the first call that fails, when the
 * output must not be used.
 */
#include "platform/crypto.h"

#include <windows.h>

#include <bcrypt.h>

namespace pelvar {

namespace {

constexpr bool Ok(NTSTATUS status) { return status >= 0; }

struct Algorithm {
    BCRYPT_ALG_HANDLE handle = nullptr;
    ~Algorithm() {
        if (handle) BCryptCloseAlgorithmProvider(handle, 0);
    }
};

// Declared after the Algorithm in Sha256, so it is destroyed first, while its provider is still
// open.
struct Hash {
    BCRYPT_HASH_HANDLE handle = nullptr;
    ~Hash() {
        if (handle) BCryptDestroyHash(handle);
    }
};

}  // namespace

bool Sha256(std::string_view data, Sha256Digest& digest) {
    Algorithm algorithm;
    if (!Ok(BCryptOpenAlgorithmProvider(&algorithm.handle, BCRYPT_SHA256_ALGORITHM, nullptr, 0))) return false;
    Hash hash;
    if (!Ok(BCryptCreateHash(algorithm.handle, &hash.handle, nullptr, 0, nullptr, 0, 0))) return false;
    // In pieces: a ULONG takes the size of each.
    std::size_t done = 0;
    while (done < data.size()) {
        // At most 256 MiB at a time: 600 MiB go as 256, 256 and 88. Empty data skips the loop and
        // still gets its digest.
        const ULONG piece = static_cast<ULONG>(data.size() - done > 0x10000000u ? 0x10000000u : data.size() - done);
        auto* bytes = reinterpret_cast<PUCHAR>(const_cast<char*>(data.data() + done));
        if (!Ok(BCryptHashData(hash.handle, bytes, piece, 0))) return false;
        done += piece;
    }
    return Ok(BCryptFinishHash(hash.handle, digest.data(), static_cast<ULONG>(digest.size()), 0));
}

bool RandomBytes(void* data, std::size_t size) {
    auto* bytes = static_cast<PUCHAR>(data);
    while (size > 0) {
        const ULONG piece = static_cast<ULONG>(size > 0x10000000u ? 0x10000000u : size);
        if (!Ok(BCryptGenRandom(nullptr, bytes, piece, BCRYPT_USE_SYSTEM_PREFERRED_RNG))) return false;
        bytes += piece;
        size -= piece;
    }
    return true;
}

}  // namespace pelvar
