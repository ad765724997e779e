// MD5 against RFC 1321's test suite, input added in pieces, and the padding
// edges around one block.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "base/md5.h"

namespace pelvar {
namespace {

std::string Hex(const unsigned char* digest) {
    static const char kHex[] = "0123456789abcdef";
    std::string out;
    for (std::size_t i = 0; i < kMd5DigestSize; ++i) {
        out += kHex[digest[i] >> 4];
        out += kHex[digest[i] & 15];
    }
    return out;
}

// Digest of text added in pieces of at most piece bytes (0: all at once).
std::string Digest(const std::string& text, std::size_t piece = 0) {
    Md5Context context;
    Md5Init(context);
    if (piece == 0) {
        Md5Update(context, text.data(), text.size());
    } else {
        for (std::size_t at = 0; at < text.size(); at += piece)
            Md5Update(context, text.data() + at, std::min(piece, text.size() - at));
    }
    unsigned char digest[kMd5DigestSize];
    Md5Final(digest, context);
    return Hex(digest);
}

struct Vector {
    std::string text;
    const char* digest;
};

TEST(Md5, DigestsOfTheKnownTexts) {
    const Vector vectors[] = {
        // RFC 1321, appendix A.5
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"a", "0cc175b9c0f1b6a831c399e269772661"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"},
        // RFC 1939's APOP example: timestamp followed by the password
        {"<1896.697170952@dbc.mtview.ca.us>tanstaaf", "c4c9334bac560ecc979e58001b3e22fb"},
        // Padding edges: 55 bytes fit one block with the padding and the bit
        // count, 56 need a second block; 63, 64 and 65 around a full block.
        {std::string(55, 'a'), "ef1772b6dff9a122358552954ad0df65"},
        {std::string(56, 'a'), "3b0c8ac703f828b04c6c197006d17218"},
        {std::string(63, 'a'), "b06521f39153d618550606be297466d5"},
        {std::string(64, 'a'), "014842d480b571495a4a0363793f7367"},
        {std::string(65, 'a'), "c743a45e0d2e6a95cb859adae0248435"},
    };
    for (const Vector& v : vectors) EXPECT_EQ(Digest(v.text), v.digest) << v.text.size() << " bytes";
}

TEST(Md5, PiecesOfAnySizeGiveTheSameDigest) {
    std::string bytes;
    for (int round = 0; round < 4; ++round)
        for (int b = 0; b < 256; ++b) bytes += static_cast<char>(b);
    const char* whole = "b2ea9f7fcea831a4a63b213f41a8855b";
    ASSERT_EQ(Digest(bytes), whole);
    for (std::size_t piece = 1; piece <= 130; ++piece) EXPECT_EQ(Digest(bytes, piece), whole) << piece;

    // Two pieces split at every point, straddling the block boundaries.
    for (std::size_t split = 0; split <= 200; ++split) {
        const std::string text = bytes.substr(0, 200);
        Md5Context context;
        Md5Init(context);
        Md5Update(context, text.data(), split);
        Md5Update(context, text.data() + split, text.size() - split);
        unsigned char digest[kMd5DigestSize];
        Md5Final(digest, context);
        EXPECT_EQ(Hex(digest), Digest(text)) << split;
    }
}

TEST(Md5, FinalLeavesTheContextZeroed) {
    Md5Context context;
    Md5Init(context);
    Md5Update(context, "secret password", 15);
    unsigned char digest[kMd5DigestSize];
    Md5Final(digest, context);
    Md5Context zero;
    std::memset(&zero, 0, sizeof zero);
    EXPECT_EQ(std::memcmp(&context, &zero, sizeof context), 0);
}

}  // namespace
}  // namespace pelvar
