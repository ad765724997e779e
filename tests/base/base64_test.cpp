/*
 * Checks encoding, whole-text decoding and the single-character lookup against fixed vectors, all
 * 256 byte values and texts that the decoder has to refuse.
 */
#include "base/base64.h"

#include <gtest/gtest.h>

namespace pelvar {
namespace {

TEST(Base64, EncodesAsRfc4648AndDecodesBack) {
    const struct {
        const char* bytes;
        const char* text;
    } vectors[] = {{"", ""},
                   {"f", "Zg=="},
                   {"fo", "Zm8="},
                   {"foo", "Zm9v"},
                   {"foob", "Zm9vYg=="},
                   {"fooba", "Zm9vYmE="},
                   {"foobar", "Zm9vYmFy"}};
    for (const auto& v : vectors) {
        EXPECT_EQ(EncodeBase64(v.bytes), v.text);
        std::string bytes;
        EXPECT_TRUE(DecodeBase64(v.text, bytes));
        EXPECT_EQ(bytes, v.bytes);
    }
    std::string all;
    for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
    std::string back;
    EXPECT_TRUE(DecodeBase64(EncodeBase64(all), back));
    EXPECT_EQ(back, all);
}

TEST(Base64, RefusesAnythingButTheOneEncoding) {
    // "Zh==" and "Zm9=" have the right length and padding but leave unused bits set: h is 33,
    // binary 100001, and its low four bits belong to no byte, so accepting it would give "f" a
    // second spelling besides "Zg==".
    for (const char* text : {"Zg=", "Zg", "Z===", "Zh==", "Zm9=", "Zg==Zg==", "Zm9v!A==", "Zm 9v", "=Zm9"}) {
        std::string bytes;
        EXPECT_FALSE(DecodeBase64(text, bytes)) << text;
    }
}

// The encoded-word decoder reads B texts one character at a time.
TEST(Base64, GivesEachCharacterItsValueAndMinusOneOutsideTheAlphabet) {
    const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    for (int v = 0; v < 64; ++v) EXPECT_EQ(Base64Value(alphabet[v]), v) << alphabet[v];
    // '\x80' and '\xff' are negative where char is signed, so a lookup must not use them
    // unconverted as a table index.
    for (const char c : {'=', '-', '_', ' ', '\0', '\x80', '\xff', '?', '.'}) EXPECT_EQ(Base64Value(c), -1) << int(c);
}

}  // namespace
}  // namespace pelvar
