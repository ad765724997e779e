/*
 * Computes an MD5 digest over input that may come in pieces of any size. Md5Init sets the start
 * values, Md5Update collects bytes into 64-byte blocks and runs Transform on each full one, and
 * Md5Final pads the last block and writes the digest. Md5Context carries everything between the
 * calls: the running state, the bit count and the bytes of a block not yet full. Md5Final wipes
 * it, so a context needs Md5Init again before its next use. Md5Hex does the whole sequence for one
 * text.
 */
#include "base/md5.h"

#include <cstring>

#include "base/secure_wipe.h"

namespace pelvar {
namespace {

// n must lie between 1 and 31, since a shift by 32 is undefined; the steps below use 4 to 23.
constexpr std::uint32_t Rotl(std::uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }

// A bitwise choice: where a bit of x is 1 the result takes y, elsewhere z. G chooses likewise,
// with z selecting between x and y.
constexpr std::uint32_t F(std::uint32_t x, std::uint32_t y, std::uint32_t z) { return (x & y) | (~x & z); }
constexpr std::uint32_t G(std::uint32_t x, std::uint32_t y, std::uint32_t z) { return (x & z) | (y & ~z); }
constexpr std::uint32_t H(std::uint32_t x, std::uint32_t y, std::uint32_t z) { return x ^ y ^ z; }
constexpr std::uint32_t I(std::uint32_t x, std::uint32_t y, std::uint32_t z) { return y ^ (x | ~z); }

// Changes only its first argument. The calls rotate the order of the four names instead of moving
// the values, so after four steps each name has its first role again. It expands to two statements
// and names a and b more than once: use it only as a statement of its own, with plain variables.
#define MD5_STEP(f, a, b, c, d, x, s, ac)                           \
    (a) += f((b), (c), (d)) + (x) + static_cast<std::uint32_t>(ac); \
    (a) = Rotl((a), (s)) + (b)

// Mixes exactly 64 bytes into state, in place.
void Transform(std::uint32_t state[4], const unsigned char block[64]) {
    std::uint32_t x[16];
    for (int i = 0; i < 16; ++i) {
        // Builds each word low byte first, whatever the byte order or alignment of the machine: 01
        // 02 03 04 gives 0x04030201. The casts come before the shifts, since a byte promoted to
        // int could overflow when shifted by 24.
        x[i] = static_cast<std::uint32_t>(block[i * 4]) | (static_cast<std::uint32_t>(block[i * 4 + 1]) << 8) |
               (static_cast<std::uint32_t>(block[i * 4 + 2]) << 16) |
               (static_cast<std::uint32_t>(block[i * 4 + 3]) << 24);
    }
    std::uint32_t a = state[0], b = state[1], c = state[2], d = state[3];

    // Round 1
    MD5_STEP(F, a, b, c, d, x[0], 7, 0xd76aa478);
    // Round 1 takes the words in order, 0 to 15.
    MD5_STEP(F, d, a, b, c, x[1], 12, 0xe8c7b756);
    MD5_STEP(F, c, d, a, b, x[2], 17, 0x242070db);
    MD5_STEP(F, b, c, d, a, x[3], 22, 0xc1bdceee);
    MD5_STEP(F, a, b, c, d, x[4], 7, 0xf57c0faf);
    MD5_STEP(F, d, a, b, c, x[5], 12, 0x4787c62a);
    MD5_STEP(F, c, d, a, b, x[6], 17, 0xa8304613);
    MD5_STEP(F, b, c, d, a, x[7], 22, 0xfd469501);
    MD5_STEP(F, a, b, c, d, x[8], 7, 0x698098d8);
    MD5_STEP(F, d, a, b, c, x[9], 12, 0x8b44f7af);
    MD5_STEP(F, c, d, a, b, x[10], 17, 0xffff5bb1);
    MD5_STEP(F, b, c, d, a, x[11], 22, 0x895cd7be);
    MD5_STEP(F, a, b, c, d, x[12], 7, 0x6b901122);
    MD5_STEP(F, d, a, b, c, x[13], 12, 0xfd987193);
    MD5_STEP(F, c, d, a, b, x[14], 17, 0xa679438e);
    MD5_STEP(F, b, c, d, a, x[15], 22, 0x49b40821);

    // Round 2
    MD5_STEP(G, a, b, c, d, x[1], 5, 0xf61e2562);
    // Round 2 goes on by 5 modulo 16 from word 1: 1, 6, 11, 0 and so on.
    MD5_STEP(G, d, a, b, c, x[6], 9, 0xc040b340);
    MD5_STEP(G, c, d, a, b, x[11], 14, 0x265e5a51);
    MD5_STEP(G, b, c, d, a, x[0], 20, 0xe9b6c7aa);
    MD5_STEP(G, a, b, c, d, x[5], 5, 0xd62f105d);
    MD5_STEP(G, d, a, b, c, x[10], 9, 0x02441453);
    MD5_STEP(G, c, d, a, b, x[15], 14, 0xd8a1e681);
    MD5_STEP(G, b, c, d, a, x[4], 20, 0xe7d3fbc8);
    MD5_STEP(G, a, b, c, d, x[9], 5, 0x21e1cde6);
    MD5_STEP(G, d, a, b, c, x[14], 9, 0xc33707d6);
    MD5_STEP(G, c, d, a, b, x[3], 14, 0xf4d50d87);
    MD5_STEP(G, b, c, d, a, x[8], 20, 0x455a14ed);
    MD5_STEP(G, a, b, c, d, x[13], 5, 0xa9e3e905);
    MD5_STEP(G, d, a, b, c, x[2], 9, 0xfcefa3f8);
    MD5_STEP(G, c, d, a, b, x[7], 14, 0x676f02d9);
    MD5_STEP(G, b, c, d, a, x[12], 20, 0x8d2a4c8a);

    // Round 3
    MD5_STEP(H, a, b, c, d, x[5], 4, 0xfffa3942);
    // Round 3 goes on by 3 modulo 16 from word 5: 5, 8, 11, 14, 1.
    MD5_STEP(H, d, a, b, c, x[8], 11, 0x8771f681);
    MD5_STEP(H, c, d, a, b, x[11], 16, 0x6d9d6122);
    MD5_STEP(H, b, c, d, a, x[14], 23, 0xfde5380c);
    MD5_STEP(H, a, b, c, d, x[1], 4, 0xa4beea44);
    MD5_STEP(H, d, a, b, c, x[4], 11, 0x4bdecfa9);
    MD5_STEP(H, c, d, a, b, x[7], 16, 0xf6bb4b60);
    MD5_STEP(H, b, c, d, a, x[10], 23, 0xbebfbc70);
    MD5_STEP(H, a, b, c, d, x[13], 4, 0x289b7ec6);
    MD5_STEP(H, d, a, b, c, x[0], 11, 0xeaa127fa);
    MD5_STEP(H, c, d, a, b, x[3], 16, 0xd4ef3085);
    MD5_STEP(H, b, c, d, a, x[6], 23, 0x04881d05);
    MD5_STEP(H, a, b, c, d, x[9], 4, 0xd9d4d039);
    MD5_STEP(H, d, a, b, c, x[12], 11, 0xe6db99e5);
    MD5_STEP(H, c, d, a, b, x[15], 16, 0x1fa27cf8);
    MD5_STEP(H, b, c, d, a, x[2], 23, 0xc4ac5665);

    // Round 4
    MD5_STEP(I, a, b, c, d, x[0], 6, 0xf4292244);
    // Round 4 goes on by 7 modulo 16 from word 0: 0, 7, 14, 5.
    MD5_STEP(I, d, a, b, c, x[7], 10, 0x432aff97);
    MD5_STEP(I, c, d, a, b, x[14], 15, 0xab9423a7);
    MD5_STEP(I, b, c, d, a, x[5], 21, 0xfc93a039);
    MD5_STEP(I, a, b, c, d, x[12], 6, 0x655b59c3);
    MD5_STEP(I, d, a, b, c, x[3], 10, 0x8f0ccc92);
    MD5_STEP(I, c, d, a, b, x[10], 15, 0xffeff47d);
    MD5_STEP(I, b, c, d, a, x[1], 21, 0x85845dd1);
    MD5_STEP(I, a, b, c, d, x[8], 6, 0x6fa87e4f);
    MD5_STEP(I, d, a, b, c, x[15], 10, 0xfe2ce6e0);
    MD5_STEP(I, c, d, a, b, x[6], 15, 0xa3014314);
    MD5_STEP(I, b, c, d, a, x[13], 21, 0x4e0811a1);
    MD5_STEP(I, a, b, c, d, x[4], 6, 0xf7537e82);
    MD5_STEP(I, d, a, b, c, x[11], 10, 0xbd3af235);
    MD5_STEP(I, c, d, a, b, x[2], 15, 0x2ad7d2bb);
    MD5_STEP(I, b, c, d, a, x[9], 21, 0xeb86d391);

    // The result is added to the state from before the block, modulo 2^32, which is why the rounds
    // work on copies.
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;

    // x is a copy of the message block, which may hold a password.
    WipeBytes(x, sizeof x);
}

#undef MD5_STEP

// The reverse of the loading in Transform: 0x67452301 is written as 01 23 45 67. out needs room
// for four bytes per word.
void EncodeWords(unsigned char* out, const std::uint32_t* in, std::size_t words) {
    for (std::size_t i = 0; i < words; ++i) {
        out[i * 4] = static_cast<unsigned char>(in[i]);
        out[i * 4 + 1] = static_cast<unsigned char>(in[i] >> 8);
        out[i * 4 + 2] = static_cast<unsigned char>(in[i] >> 16);
        out[i * 4 + 3] = static_cast<unsigned char>(in[i] >> 24);
    }
}

}  // namespace

void Md5Init(Md5Context& context) {
    // With a count of zero nothing in buffer counts as input, so buffer needs no clearing.
    context.count[0] = context.count[1] = 0;
    context.state[0] = 0x67452301u;
    context.state[1] = 0xefcdab89u;
    context.state[2] = 0x98badcfeu;
    context.state[3] = 0x10325476u;
}

void Md5Update(Md5Context& context, const void* bytes, std::size_t length) {
    const unsigned char* input = static_cast<const unsigned char*>(bytes);
    // The fill of the buffer, taken before the count grows. After 100 bytes the count is 800 bits,
    // and 100 & 63 = 36 bytes are waiting. The low word is enough, as a block is 512 bits.
    std::size_t index = (context.count[0] >> 3) & 0x3F;

    // The count is 64 bits of bits; length may be anything size_t holds.
    const std::uint64_t bits = static_cast<std::uint64_t>(length) << 3;
    // Joining the two words lets a carry out of the low one reach the high one.
    const std::uint64_t total = ((static_cast<std::uint64_t>(context.count[1]) << 32) | context.count[0]) + bits;
    context.count[0] = static_cast<std::uint32_t>(total);
    context.count[1] = static_cast<std::uint32_t>(total >> 32);

    const std::size_t partLength = 64 - index;
    std::size_t i = 0;
    // With 60 bytes waiting and 100 new ones, 4 complete the buffer, one block is taken straight
    // from the input, and the last 32 start the buffer afresh.
    if (length >= partLength) {
        std::memcpy(&context.buffer[index], input, partLength);
        Transform(context.state, context.buffer);
        for (i = partLength; i + 63 < length; i += 64) Transform(context.state, &input[i]);
        index = 0;
    }
    // The test also keeps memcpy away from the null pointer that an empty view may have.
    if (length > i) std::memcpy(&context.buffer[index], &input[i], length - i);
}

void Md5Final(unsigned char digest[kMd5DigestSize], Md5Context& context) {
    static const unsigned char kPadding[64] = {0x80};
    unsigned char bits[8];
    // Saved before the padding, because Md5Update counts the padding bytes too and the digest
    // needs the length of the message alone.
    EncodeWords(bits, context.count, 2);

    const std::size_t index = (context.count[0] >> 3) & 0x3F;
    // Pads to 56 bytes modulo 64, leaving 8 for the length. A fill of 3 takes 53 bytes, 55 takes 1
    // and 56 takes 64, so there is always at least the 0x80 byte and never more than kPadding
    // holds.
    const std::size_t padLength = (index < 56) ? (56 - index) : (120 - index);
    Md5Update(context, kPadding, padLength);
    // These 8 bytes complete the block, so Transform has run on everything before the state is
    // written out.
    Md5Update(context, bits, 8);

    EncodeWords(digest, context.state, 4);
    WipeBytes(&context, sizeof context);
}

std::string Md5Hex(std::string_view text) {
    Md5Context context;
    Md5Init(context);
    Md5Update(context, text.data(), text.size());
    unsigned char digest[kMd5DigestSize];
    Md5Final(digest, context);
    static const char kHex[] = "0123456789abcdef";
    std::string hex;
    for (unsigned char byte : digest) {
        hex += kHex[byte >> 4];
        hex += kHex[byte & 0x0F];
    }
    return hex;
}

}  // namespace pelvar
