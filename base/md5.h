// MD5 message digest (RFC 1321): start, add bytes, finish.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace pelvar {

struct Md5Context {
    std::uint32_t state[4];
    std::uint32_t count[2];  // bits added so far, modulo 2^64, low word first
    unsigned char buffer[64];
};

constexpr std::size_t kMd5DigestSize = 16;

void Md5Init(Md5Context& context);
void Md5Update(Md5Context& context, const void* bytes, std::size_t length);
// Writes the 16-byte digest, then fills the whole context with zero bytes.
void Md5Final(unsigned char digest[kMd5DigestSize], Md5Context& context);

// The 32 lower-case hex digits of MD5(text).
std::string Md5Hex(std::string_view text);

}  // namespace pelvar
