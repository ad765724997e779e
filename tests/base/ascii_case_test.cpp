// ASCII case folding: letters only, and never by the locale, so that bytes
// of other charsets and the letters next to A-Z and a-z stay as they are.
#include "base/ascii_case.h"

#include <gtest/gtest.h>

#include <string>

namespace pelvar {
namespace {

TEST(AsciiCase, FoldsOnlyTheAsciiLetters) {
    // '@' and '[' sit just outside A-Z, '`' and '{' just outside a-z.
    const std::string mixed = std::string("@AZ[`az{09 -\xC4\xE4\x80\xFF");
    EXPECT_EQ(AsciiLowered(mixed), std::string("@az[`az{09 -\xC4\xE4\x80\xFF"));
    EXPECT_EQ(AsciiUppered(mixed), std::string("@AZ[`AZ{09 -\xC4\xE4\x80\xFF"));
}

TEST(AsciiCase, EqualsIgnoringCase) {
    struct Case {
        std::string_view a, b;
        bool same;
    };
    const Case cases[] = {
        {"", "", true},
        {"Bearer", "bEARER", true},
        {"SASL", "sasl", true},
        {"SASL", "SAS", false},
        {"@", "`", false},  // one apart, as 'A' and 'a' are 32 apart
        {"[", "{", false},
        {"\xC4", "\xE4", false},  // Latin-1 letters are not folded
        {std::string_view("a\0b", 3), std::string_view("A\0B", 3), true},
        {std::string_view("a\0b", 3), "a", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.a) + " / " + std::string(c.b));
        EXPECT_EQ(EqualsAsciiNoCase(c.a, c.b), c.same);
        EXPECT_EQ(EqualsAsciiNoCase(c.b, c.a), c.same);
    }
}

}  // namespace
}  // namespace pelvar
