#include "base/secure_wipe.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

namespace pelvar {
namespace {

bool AllZero(const char* bytes, std::size_t n) {
    return std::all_of(bytes, bytes + n, [](char c) { return c == '\0'; });
}

TEST(WipeBytes, ZeroesExactlyTheGivenBytes) {
    char buffer[16];
    std::memset(buffer, 'x', sizeof buffer);
    WipeBytes(buffer + 4, 8);
    EXPECT_EQ(std::string(buffer, 4), "xxxx");
    EXPECT_TRUE(AllZero(buffer + 4, 8));
    EXPECT_EQ(std::string(buffer + 12, 4), "xxxx");
    WipeBytes(buffer, 0);
    EXPECT_EQ(buffer[0], 'x');
}

// The wiped text's storage is kept, so its old bytes can be looked at: the
// secret must be gone from it, for texts held inside the string object and
// on the heap alike.
TEST(WipeText, LeavesNoByteOfTheSecretInItsStorage) {
    for (const std::size_t length :
         {std::size_t{1}, std::size_t{7}, std::size_t{15}, std::size_t{200}, std::size_t{5000}}) {
        std::string secret(length, 's');
        const char* storage = secret.data();
        const std::size_t capacity = secret.capacity();
        WipeText(secret);
        EXPECT_TRUE(secret.empty()) << length;
        ASSERT_EQ(secret.data(), storage) << length;
        EXPECT_EQ(secret.capacity(), capacity) << length;
        EXPECT_TRUE(AllZero(storage, length)) << length;
    }
}

TEST(WipeText, AnEmptyTextStaysEmpty) {
    std::string text;
    WipeText(text);
    EXPECT_TRUE(text.empty());
}

}  // namespace
}  // namespace pelvar
