/*
 * Runs three ways of shortening a text over one table: at the first zero byte, at 259 characters,
 * and at whichever of the two comes first.
 */
#include "base/text_bound.h"

#include <gtest/gtest.h>

#include <string>

namespace pelvar {
namespace {

TEST(TextBound, IsWhatA260ByteBufferHolds) {
    EXPECT_EQ(kMaxTextLength, 259u);
    EXPECT_EQ(kTextBufferBytes, 260u);
}

TEST(TextBound, CutsAtTheFirstZeroAndAt259Characters) {
    using namespace std::string_literals;
    const struct {
        std::string text;
        std::string bounded;
    } cases[] = {
        {"", ""},
        {"mail.invalid", "mail.invalid"},
        {"ab\0cd"s, "ab"},
        {"\0abc"s, ""},
        {std::string(259, 'a'), std::string(259, 'a')},
        {std::string(260, 'a'), std::string(259, 'a')},
        {std::string(5000, 'a'), std::string(259, 'a')},
        {std::string(300, 'a') + '\0' + "b", std::string(259, 'a')},
        {std::string(100, 'a') + '\0' + std::string(300, 'b'), std::string(100, 'a')},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(BoundedText(c.text), c.bounded) << c.text.size();
        // CutToTextLimit looks at the length alone: of 100 a's, a zero and 300 b's it keeps the
        // zero and 158 b's, 259 characters in all, where BoundedText stops after the a's.
        std::string cut = c.text;
        CutToTextLimit(cut);
        EXPECT_EQ(cut, c.text.substr(0, 259)) << c.text.size();
        // Without a zero, find gives npos and substr takes the whole text, however long.
        EXPECT_EQ(UpToZero(c.text), c.text.substr(0, c.text.find('\0'))) << c.text.size();
    }
}

}  // namespace
}  // namespace pelvar
