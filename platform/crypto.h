// The few cryptographic services the sign-in needs from the system: a
// SHA-256 digest (the PKCE challenge) and random bytes (the PKCE verifier,
// the state). OpenSSL natively; CNG (bcrypt) on Windows.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace pelvar {

using Sha256Digest = std::array<std::uint8_t, 32>;

// False when the system could not compute it.
bool Sha256(std::string_view data, Sha256Digest& digest);

// Fills size bytes from the system's random generator; false when it can't.
bool RandomBytes(void* data, std::size_t size);

}  // namespace pelvar
