// Header text in many character sets, read into UTF-8: the same table runs
// natively (iconv) and under Wine (the Windows code pages and the side's own
// tables where Wine lacks one).
#include "mailitem/charsets.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "mailitem/encoded_words.h"
#include "mailitem/header_reader.h"
#include "platform/charset.h"
#include "platform/unicode.h"
#include "tests/support/header_text_cases.h"

namespace pelvar {
namespace {

// Shown as code points, so that a failure says which character differs.
std::string CodePoints(const std::string& utf8) {
    std::string out;
    for (std::size_t at = 0; at < utf8.size();) {
        const std::size_t n = Utf8SequenceLength(utf8, at);
        // A length of 0 means that no valid sequence starts here. The byte is shown by its value
        // and passed over alone, so the loop moves on and can pick up a good sequence right after
        // it.
        if (n == 0) {
            out += "<bad " + std::to_string(static_cast<unsigned char>(utf8[at])) + ">";
            ++at;
            continue;
        }
        char32_t c = static_cast<unsigned char>(utf8[at]);
        // Strips the length marker from the lead byte: the mask is 0x1F for two bytes, 0x0F for
        // three and 0x07 for four. For C3 A9 this leaves 3, and 3 << 6 | 0x29 gives U+00E9.
        if (n > 1) c &= 0x3F >> (n - 1);
        for (std::size_t i = 1; i < n; ++i) c = (c << 6) | (static_cast<unsigned char>(utf8[at + i]) & 0x3F);
        // The longest output, " U+10FFFF ", is ten characters and the terminator, so it fits.
        char buffer[16];
        std::snprintf(buffer, sizeof buffer, c < 0x80 ? "%c" : " U+%04X ", static_cast<unsigned>(c));
        out += buffer;
        at += n;
    }
    return out;
}

TEST(Charsets, HeaderTextIsShownInUnicode) {
    for (const test::HeaderTextCase& c : test::HeaderTextCases()) {
        const std::string shown = DecodeHeaderText(ShownValue(c.value.c_str()));
        EXPECT_EQ(CodePoints(shown), CodePoints(c.shown)) << c.what;
        // Checked apart from the comparison, which would also pass if the expected text held the
        // same bad bytes.
        EXPECT_TRUE(IsValidUtf8(shown)) << c.what;
    }
}

TEST(Charsets, NamesAndAliases) {
    struct Case {
        const char* label;
        const char* name;  // null: not known
    };
    // Labels match without regard to case, and several may lead to one name, as gb2312 and EUC-CN
    // both do to GBK. A language behind a star is dropped, so "utf-8*de" is UTF-8, but "*de"
    // leaves no name at all. A trailing blank or a mere beginning such as "latin" is not known.
    const Case cases[] = {
        {"utf-8", "UTF-8"},
        {"UTF8", "UTF-8"},
        {"Latin1", "ISO-8859-1"},
        {"ISO_8859-1:1987", "ISO-8859-1"},
        {"l2", "ISO-8859-2"},
        {"iso-8859-8-i", "ISO-8859-8"},
        {"ISO-8859-6-E", "ISO-8859-6"},
        {"latin9", "ISO-8859-15"},
        {"iso8859-16", "ISO-8859-16"},
        {"cp1252", "windows-1252"},
        {"X-CP1251", "windows-1251"},
        {"gb2312", "GBK"},
        {"EUC-CN", "GBK"},
        {"x-sjis", "Shift_JIS"},
        {"Windows-31J", "Shift_JIS"},
        {"ks_c_5601-1987", "EUC-KR"},
        {"cp949", "EUC-KR"},
        {"koi8-u", "KOI8-U"},
        {"cp866", "IBM866"},
        {"TIS620", "TIS-620"},
        {"big5", "Big5"},
        {"utf-8*de", "UTF-8"},
        {"iso-8859-12", nullptr},
        {"x-unknown", nullptr},
        {"", nullptr},
        {"*de", nullptr},
        {"utf-8 ", nullptr},
        {"latin", nullptr},
    };
    for (const Case& c : cases) {
        const char* name = CharsetName(c.label);
        if (c.name == nullptr)
            EXPECT_EQ(name, nullptr) << c.label;
        else
            EXPECT_STREQ(name, c.name) << c.label;
    }
}

// Every set known here by its own name is one the platform reads.
TEST(Charsets, EveryNamedSetIsReadByThisPlatform) {
    const char* const labels[] = {
        "ISO-8859-1",   "ISO-8859-2",   "ISO-8859-3",   "ISO-8859-4",   "ISO-8859-5",   "ISO-8859-6",   "ISO-8859-7",
        "ISO-8859-8",   "ISO-8859-9",   "ISO-8859-10",  "ISO-8859-11",  "ISO-8859-13",  "ISO-8859-14",  "ISO-8859-15",
        "ISO-8859-16",  "windows-1250", "windows-1251", "windows-1252", "windows-1253", "windows-1254", "windows-1255",
        "windows-1256", "windows-1257", "windows-1258", "windows-874",  "TIS-620",      "KOI8-R",       "KOI8-U",
        "IBM866",       "GBK",          "GB18030",      "Big5",         "Shift_JIS",    "EUC-JP",       "ISO-2022-JP",
        "EUC-KR",       "UTF-7",
    };
    for (const char* label : labels) {
        // A set's own name must lead back to itself, or the conversion below would be tested for
        // another set.
        ASSERT_STREQ(CharsetName(label), label);
        std::string read;
        // "A" is the same single byte in each of these sets, also at the start of ISO-2022-JP and
        // UTF-7 text. It shows that the platform has a converter for the set, not that its table
        // is right.
        EXPECT_TRUE(ConvertToUtf8(label, "A", read)) << label;
        EXPECT_EQ(read, "A") << label;
    }
}

// Text that is valid UTF-8 as a whole is kept. Otherwise each byte is read by itself as
// windows-1252, so good sequences in it turn into several characters as well.
TEST(Charsets, EightBitHeaderText) {
    EXPECT_EQ(HeaderBytesToUtf8("plain"), "plain");
    EXPECT_EQ(HeaderBytesToUtf8("\xC3\xA9t\xC3\xA9"), "\u00E9t\u00E9");
    EXPECT_EQ(HeaderBytesToUtf8("\xE9t\xE9"), "\u00E9t\u00E9");
    // One bad sequence makes the whole text windows-1252.
    EXPECT_EQ(HeaderBytesToUtf8("\xC3\xA9 \xE9"), "\u00C3\u00A9 \u00E9");
    // Overlong forms and surrogates are no UTF-8.
    EXPECT_EQ(HeaderBytesToUtf8("\xC0\xAF"), "\u00C0\u00AF");
    // Byte by byte, ED is U+00ED, A0 is the no-break space, and 80 is the euro sign, U+20AC.
    EXPECT_EQ(HeaderBytesToUtf8("\xED\xA0\x80"), "\u00ED\u00A0\u20AC");
}

TEST(Charsets, CutAtCharacter) {
    struct Case {
        std::string text;
        std::size_t limit;
        std::string cut;
    };
    // The limit counts bytes, and a character that doesn't fit whole is left out. In "a" with the
    // euro sign the sign takes bytes 2 to 4, so limits 2 and 3 both give "a". Where no valid
    // character spans the limit, the cut is made exactly there.
    const Case cases[] = {
        {"abc", 5, "abc"},
        {"abc", 2, "ab"},
        {"a\xC3\xA9", 2, "a"},
        {"a\xC3\xA9", 3, "a\xC3\xA9"},
        {"a\xE2\x82\xAC", 2, "a"},
        {"a\xE2\x82\xAC", 3, "a"},
        {"a\xF0\x9F\x98\x80z", 4, "a"},
        {"a\xF0\x9F\x98\x80z", 5, "a\xF0\x9F\x98\x80"},
        {"\xE9\xE9\xE9", 2, "\xE9\xE9"},          // no UTF-8: cut at the byte
        {"ab\x80\x80\x80\x80", 4, "ab\x80\x80"},  // a stray continuation
        {"\xC3\xA9", 0, ""},
    };
    for (const Case& c : cases) EXPECT_EQ(CutAtCharacter(c.text, c.limit), c.cut) << c.text << " " << c.limit;
    // A missing header value is shown as a dash.
    EXPECT_EQ(ShownValue(nullptr), "-");
}

TEST(Charsets, RepairUtf8) {
    struct Case {
        std::string text;
        std::string repaired;
    };
    // A sequence that began well but lacks its end gives one U+FFFD, and the "z" behind E2 82
    // survives. Where the second byte already rules the sequence out, as 80 after F0, each byte is
    // replaced by itself. The "b" stands in a literal of its own because \xFF would take it as a
    // further hex digit.
    const Case cases[] = {
        {"ok \u00E9\u4E2D\U0001F600", "ok \u00E9\u4E2D\U0001F600"},
        {"a\xFF"
         "b",
         "a\uFFFD"
         "b"},
        {"\xE2\x82", "\uFFFD"},  // one for a sequence cut short
        {"\xE2\x82z", "\uFFFDz"},
        {"\xF0\x80\x80\x80", "\uFFFD\uFFFD\uFFFD\uFFFD"},  // overlong: each byte
        {"\xED\xA0\x80", "\uFFFD\uFFFD\uFFFD"},            // a surrogate
        {"\xF4\x90\x80\x80", "\uFFFD\uFFFD\uFFFD\uFFFD"},  // beyond U+10FFFF
        {"\x80\xBF", "\uFFFD\uFFFD"},
    };
    for (const Case& c : cases) EXPECT_EQ(RepairUtf8(c.text), c.repaired) << CodePoints(c.text);

    std::string out;
    // D800 is followed by "b" and not by a low half, and DC00 has no high half before it. Each
    // becomes one U+FFFD, and the "b" must not be swallowed as part of a pair.
    const char16_t lone[] = {u'a', 0xD800, u'b', 0xDC00};
    AppendUtf16AsUtf8(lone, 4, out);
    EXPECT_EQ(out, "a\uFFFDb\uFFFD");
}

}  // namespace
}  // namespace pelvar
