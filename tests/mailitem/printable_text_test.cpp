// Text from a sender or a server as the program shows and prints it: every
// control character and bidi override as U+FFFD, everything else as it was.
#include "mailitem/printable_text.h"

#include <gtest/gtest.h>

#include <string>

#include "mailitem/encoded_words.h"

namespace pelvar {
namespace {

#define R "\xEF\xBF\xBD"  // U+FFFD

TEST(PrintableText, ControlsAndBidiOverridesBecomeTheReplacementCharacter) {
    const struct {
        std::string text, shown;
    } cases[] = {
        {"plain text", "plain text"},
        {"", ""},
        {"a\nb", "a" R "b"},
        {"a\r\nb", "a" R R "b"},
        {"From\tSubject", "From" R "Subject"},
        {"\x1B[31mred", R "[31mred"},
        {std::string("nul\0byte", 8), "nul" R "byte"},
        {"\x01\x1F\x7F", R R R},
        {" ~", " ~"},                                                                 // the printable ends of ASCII
        {"\xC2\x80\xC2\x85\xC2\x9B\xC2\x9F", R R R R},                                // C1: U+0080, NEL, CSI, U+009F
        {"\xC2\xA0\xC2\xA9", "\xC2\xA0\xC2\xA9"},                                     // NBSP and (c) stay
        {"\xE2\x80\xAA\xE2\x80\xAB\xE2\x80\xAC\xE2\x80\xAD\xE2\x80\xAE", R R R R R},  // U+202A-202E
        {"\xE2\x81\xA6\xE2\x81\xA7\xE2\x81\xA8\xE2\x81\xA9", R R R R},                // U+2066-2069
        {"\xE2\x80\xA9\xE2\x80\xAF\xE2\x81\xA5\xE2\x81\xAA", "\xE2\x80\xA9\xE2\x80\xAF\xE2\x81\xA5\xE2\x81\xAA"},
        {"J\xC3\xBCrgen \xE6\x97\xA5\xF0\x9F\x98\x80", "J\xC3\xBCrgen \xE6\x97\xA5\xF0\x9F\x98\x80"},
        {"bad \xFF\xC3 end", "bad " R R " end"},  // ill-formed parts, as RepairUtf8 makes them
    };
    for (const auto& c : cases) EXPECT_EQ(PrintableText(c.text), c.shown) << c.text;
}

// An encoded LF, TAB or ESC in a Subject forges no second "From<TAB>Subject"
// line, no field and no escape: the decoded text is printable.
TEST(PrintableText, DecodedHeaderValuesAreShownPrintable) {
    const struct {
        const char* value;
        std::string shown;
    } cases[] = {
        {"=?utf-8?Q?Hi=0AEve_<e@x>=09Forged?=", "Hi" R "Eve <e@x>" R "Forged"},
        {"=?utf-8?B?SGkKRXZlCUZvcmdlZBtbMko=?=", "Hi" R "Eve" R "Forged" R "[2J"},
        {"=?iso-8859-1?Q?a=85b=9Bc?=", "a" R "b" R "c"},
        {"=?utf-8?Q?Bob=E2=80=AEgpj.exe?=", "Bob" R "gpj.exe"},
        {"raw\x1B"
         "bytes\x7F",
         "raw" R "bytes" R},
        {"=?ISO-8859-1?Q?Caf=E9?=", "Caf\xC3\xA9"},
    };
    for (const auto& c : cases) {
        const std::string shown = ShownHeaderText(c.value);
        EXPECT_EQ(shown, c.shown) << c.value;
        EXPECT_EQ(shown.find_first_of(std::string("\n\r\t\x1B\0", 5)), std::string::npos) << c.value;
    }
}

#undef R

}  // namespace
}  // namespace pelvar
