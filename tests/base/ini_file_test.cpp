/*
 * Checks INI text held in strings, with no file involved: looking a value up, writing one, and
 * parsing a number. Tables pair a text with the value or the whole new text expected, so a change
 * to an unrelated line fails as well. What SetValue writes is read back through FindValue, because
 * the two must agree on which section and line count. ParseNumber is checked by itself, on the
 * text of a value.
 */
#include "base/ini_file.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace pelvar::ini {
namespace {

// The spelling asked for and the one a new section header gets; some texts below spell it in other
// cases or with blanks inside the brackets.
const char kSection[] = "Pelvar Lite LAN";

// An empty value and a missing one differ: "Server=" gives "", while a line without "=" or a
// commented one gives nullopt. Only the first "=" divides a line, so "Server=x=y;z" gives "x=y;z"
// and the ";" starts no comment there. Of two like-named keys the first counts, and a header that
// lacks its "]" still opens the section.
TEST(IniFindValue, MatchesNamesWithoutCaseAndDropsBlanks) {
    const struct {
        const char* text;
        std::optional<std::string> value;
    } cases[] = {
        {"[Pelvar Lite LAN]\nServer=mail.invalid\n", "mail.invalid"},
        {"[pelvar lite lan]\nSERVER=mail.invalid", "mail.invalid"},
        {"  [ Pelvar Lite LAN ]  \r\n\t Server \t=  a b  \r\n", "a b"},
        {"[Pelvar Lite LAN]\nServer=\n", ""},
        {"[Pelvar Lite LAN]\nServer=x=y;z\n", "x=y;z"},
        {"[Pelvar Lite LAN]\nServer=first\nServer=second\n", "first"},
        {"[Other]\nServer=other\n[Pelvar Lite LAN]\nPort=1\n", std::nullopt},
        {"[Pelvar Lite LAN]\nPort=1\n[Other]\nServer=other\n", std::nullopt},
        {"[Other]\nServer=other\n[Pelvar Lite LAN]\nServer=ours\n", "ours"},
        {"[Pelvar Lite LAN]\n;Server=commented\nServer\n", std::nullopt},
        {"Server=before any section\n", std::nullopt},
        {"[Pelvar Lite LAN\nServer=unclosed header\n", "unclosed header"},
        {"[Pelvar Lite LAN]\nServerName=x\n", std::nullopt},
        {"[Pelvar Lite LAN]\n=x\n", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(FindValue(c.text, kSection, "Server"), c.value) << c.text;
}

TEST(IniFindValue, ValueEndsAtAZeroByte) {
    // The length is passed because a string made from the literal alone would stop at the zero
    // byte. 17 bytes of header, 1 line end, 7 of "Server=", 2 of "ab", the zero and the "c" make
    // 29, so something follows the zero.
    EXPECT_EQ(FindValue(std::string("[Pelvar Lite LAN]\nServer=ab\0cd\n", 29), kSection, "Server"), "ab");
}

TEST(IniSetValue, KeepsEveryOtherLineAsItWas) {
    // The replaced line is written anew in the caller's spelling: "server = old " becomes
    // "Server=new". An existing key is looked for in both like-named sections before a line is
    // added, so in the last row the second section's line is replaced and the first section gains
    // none.
    const struct {
        const char* before;
        const char* after;
    } cases[] = {
        // No file yet.
        {"", "[Pelvar Lite LAN]\nServer=new\n"},
        // The key's line is replaced; comments, blanks and odd spacing stay.
        {"; mine\n[Other]\n Server = o \n\n[pelvar lite lan]\n  Port = 1 \nserver = old \n; end\n",
         "; mine\n[Other]\n Server = o \n\n[pelvar lite lan]\n  Port = 1 \nServer=new\n; end\n"},
        // A new key goes after the section's last line, before blank lines and the next section.
        {"[Pelvar Lite LAN]\nPort=1\n\n[Other]\nX=1\n", "[Pelvar Lite LAN]\nPort=1\nServer=new\n\n[Other]\nX=1\n"},
        {"[Pelvar Lite LAN]\nPort=1", "[Pelvar Lite LAN]\nPort=1\nServer=new\n"},
        {"[Pelvar Lite LAN]\n", "[Pelvar Lite LAN]\nServer=new\n"},
        // A new section goes at the end.
        {"[Other]\nServer=o\n", "[Other]\nServer=o\n[Pelvar Lite LAN]\nServer=new\n"},
        {"[Other]\nServer=o", "[Other]\nServer=o\n[Pelvar Lite LAN]\nServer=new\n"},
        // A file with CR LF line ends keeps them.
        {"[Other]\r\nA=1\r\n", "[Other]\r\nA=1\r\n[Pelvar Lite LAN]\r\nServer=new\r\n"},
        {"[Pelvar Lite LAN]\r\nServer=old\r\nPort=1\r\n", "[Pelvar Lite LAN]\r\nServer=new\r\nPort=1\r\n"},
        // The first of two like-named sections is the one read and written.
        {"[Pelvar Lite LAN]\nA=1\n[Pelvar Lite LAN]\nB=1\n",
         "[Pelvar Lite LAN]\nA=1\nServer=new\n[Pelvar Lite LAN]\nB=1\n"},
        {"[Pelvar Lite LAN]\nA=1\n[Pelvar Lite LAN]\nServer=old\n",
         "[Pelvar Lite LAN]\nA=1\n[Pelvar Lite LAN]\nServer=new\n"},
    };
    for (const auto& c : cases) {
        std::string after = SetValue(c.before, kSection, "Server", "new");
        EXPECT_EQ(after, c.after) << c.before;
        EXPECT_EQ(FindValue(after, kSection, "Server"), "new") << c.before;
    }
}

// A CR alone ends the last line as a line end does: what is written after it
// is read back, and the line before keeps its value.
TEST(IniSetValue, LastLineEndedByACrAlone) {
    // The lone CR is completed to CR LF instead of being followed by a further line end. The new
    // lines take the line end the text used before that: in the last row "[Other]\n" makes them
    // end in LF, although the completed line now ends in CR LF.
    const struct {
        const char* before;
        const char* after;
    } cases[] = {
        {"[Pelvar Lite LAN]\r", "[Pelvar Lite LAN]\r\nServer=new\n"},
        {";\r\n[#\r\n[Pelvar Lite LAN\r", ";\r\n[#\r\n[Pelvar Lite LAN\r\nServer=new\r\n"},
        {"[Pelvar Lite LAN]\r\nPort=1\r", "[Pelvar Lite LAN]\r\nPort=1\r\nServer=new\r\n"},
        {"[Other]\r\nPort=1\r", "[Other]\r\nPort=1\r\n[Pelvar Lite LAN]\r\nServer=new\r\n"},
        {"[Other]\nPort=1\r", "[Other]\nPort=1\r\n[Pelvar Lite LAN]\nServer=new\n"},
    };
    for (const auto& c : cases) {
        // Read before the write and compared after it. Rows without an [Other] section give
        // nullopt both times.
        const std::optional<std::string> port = FindValue(c.before, "Other", "Port");
        const std::string after = SetValue(c.before, kSection, "Server", "new");
        EXPECT_EQ(after, c.after) << c.before;
        EXPECT_EQ(FindValue(after, kSection, "Server"), "new") << c.before;
        EXPECT_EQ(FindValue(after, "Other", "Port"), port) << c.before;
    }
}

// A value is cut at the first LF, zero byte or CR, as the rest would otherwise become a line of
// its own, here a Port key. The text is carried from one write to the next, so the last check
// covers all three.
TEST(IniSetValue, WritesOneLine) {
    std::string text = SetValue("", kSection, "Server", "a\nPort=9");
    EXPECT_EQ(text, "[Pelvar Lite LAN]\nServer=a\n");
    text = SetValue(text, kSection, "Server", std::string("b\0c", 3));
    EXPECT_EQ(FindValue(text, kSection, "Server"), "b");
    text = SetValue(text, kSection, "Server", "c\rd");
    EXPECT_EQ(FindValue(text, kSection, "Server"), "c");
    EXPECT_EQ(FindValue(text, kSection, "Port"), std::nullopt);
}

// The range runs from -2147483648 to 4294967295, and a negative number comes out as its 32-bit
// two's complement, so -1 gives 0xFFFFFFFF. Length counts as well: eleven digits are refused even
// where the value is 1. Blanks may surround the number but not split it.
TEST(IniParseNumber, OnlyASignAndDecimalDigitsWithin32Bits) {
    const struct {
        const char* text;
        bool ok;
        std::uint32_t value;
    } cases[] = {
        {"300000", true, 300000},
        {" 7 ", true, 7},
        {"+7", true, 7},
        {"-1", true, 0xFFFFFFFFu},
        {"4294967295", true, 0xFFFFFFFFu},
        {"-2147483648", true, 0x80000000u},
        {"4294967296", false, 0},
        {"-2147483649", false, 0},
        {"00000000001", false, 0},
        {"", false, 0},
        {"-", false, 0},
        {"5x", false, 0},
        {"0x10", false, 0},
        {"1 2", false, 0},
        {"abc", false, 0},
    };
    for (const auto& c : cases) {
        // No row expects 12345, so a row that succeeds proves the number was written. After a
        // failure the value is not looked at.
        std::uint32_t value = 12345;
        EXPECT_EQ(ParseNumber(c.text, value), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(value, c.value) << c.text;
        }
    }
}

}  // namespace
}  // namespace pelvar::ini
