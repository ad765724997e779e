// The Windows side's own readings, for the code pages Wine lacks, held
// against the C library's iconv byte for byte.
#include "platform/charset_fallback.h"

#include <gtest/gtest.h>

#include <iconv.h>

#include <string>

#include "platform/unicode.h"

namespace pelvar {
namespace {

// iconv's reading, or "" when it finds the bytes invalid.
std::string Iconv(const char* from, const std::string& bytes) {
    iconv_t cd = iconv_open("UTF-8", from);
    if (cd == reinterpret_cast<iconv_t>(-1)) return "no " + std::string(from);
    std::string in = bytes;
    char* inPtr = in.data();
    std::size_t inLeft = in.size();
    std::string out(bytes.size() * 4 + 16, '\0');
    char* outPtr = out.data();
    std::size_t outLeft = out.size();
    const std::size_t done = iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft);
    iconv_close(cd);
    if (done == static_cast<std::size_t>(-1)) return "";
    out.resize(out.size() - outLeft);
    return out;
}

TEST(CharsetFallback, Iso8859PartsMatchIconvForEveryByte) {
    for (int part : {10, 11, 14, 16}) {
        const std::string name = "ISO-8859-" + std::to_string(part);
        for (int byte = 0; byte < 256; ++byte) {
            const char32_t mine = Iso8859Character(part, static_cast<unsigned char>(byte));
            std::string utf8;
            if (mine != 0 || byte == 0) AppendUtf8(mine, utf8);
            EXPECT_EQ(utf8, Iconv(name.c_str(), std::string(1, static_cast<char>(byte)))) << name << " byte " << byte;
        }
    }
    EXPECT_EQ(Iso8859Character(12, 0xC0), 0u);
    EXPECT_EQ(Iso8859Character(1, 0xC0), 0u);  // only the four parts
}

TEST(CharsetFallback, Iso2022JpReadAsEucJpMatchesIconv) {
    const std::string texts[] = {
        "\x1B$BF|K\\8l\x1B(B",         // JIS X 0208
        "abc \x1B$B%F%9%H\x1B(B def",  // around ASCII
        "\x1B$@F|K\\\x1B(B",           // the 1978 escape
        "\x1B$BF|\nK\\\x1B(B",         // a control in the two-byte mode
        "\x1B(Jabc\x1B(B",             // JIS X 0201 Roman, its letters
    };
    for (const std::string& text : texts) {
        const std::string viaEuc = Iconv("EUC-JP", Iso2022JpAsEucJp(text));
        EXPECT_FALSE(viaEuc.empty()) << text;
        EXPECT_EQ(viaEuc, Iconv("ISO-2022-JP", text)) << text;
    }
    // What fits no mode is marked, so that the EUC-JP reading gives U+FFFD.
    EXPECT_EQ(Iso2022JpAsEucJp("a\x1B$Zb\xE9"), "a\xFF$Zb\xFF");
    EXPECT_EQ(Iso2022JpAsEucJp("\x1B$BF"), "\xFF");  // half a pair
}

TEST(CharsetFallback, Gb18030BeyondTheBasicPlaneMatchesIconv) {
    const std::string codes[] = {
        "\x90\x30\x81\x30",  // U+10000
        "\x95\x32\x82\x36",  // U+20000
        "\x94\x39\xFC\x36",  // U+1F600
        "\xE3\x32\x9A\x35",  // U+10FFFF
        "\x9A\x34\x84\x30",
    };
    for (const std::string& code : codes) {
        std::string mine;
        AppendUtf8(Gb18030Supplementary(code), mine);
        EXPECT_EQ(mine, Iconv("GB18030", code));
    }
    EXPECT_EQ(Gb18030Supplementary("\x81\x30\x81\x30"), 0u);  // in the plane: a table's work
    EXPECT_EQ(Gb18030Supplementary("\xE3\x32\x9A\x36"), 0u);  // past U+10FFFF
    EXPECT_EQ(Gb18030Supplementary("\x95\x32\x82"), 0u);
    EXPECT_EQ(Gb18030Supplementary("\x95\x32\x7F\x36"), 0u);
}

}  // namespace
}  // namespace pelvar
