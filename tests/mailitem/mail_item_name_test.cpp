/*
 * Checks how an account and a message identifier become the path of a mail item file.
 * MakeMailItemName escapes both parts, puts them after the folder and adds ".rfc822"; when the
 * path would exceed kMaxMailItemPath it cuts the text and adds a digest, so that different
 * identifiers keep different names. A folder that leaves no room gives an empty name, which a
 * caller has to expect.
 */
#include "mailitem/mail_item_name.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace pelvar {
namespace {

const std::string kSep(1, kMailItemSeparator);

TEST(MailItemName, AccountAndIdentifierAreEscaped) {
    MailItemDirectory folder(".");
    EXPECT_EQ(folder.path(), "." + kSep);
    EXPECT_EQ(folder.MakeMailItemName("ann@pop1", "X.7"), "." + kSep + "[ann_40pop1]X_2E7.rfc822");
}

TEST(MailItemName, EscapeTable) {
    struct Case {
        std::string text;
        std::string escaped;
    };
    // Letters and digits stay; other bytes become an underscore and two places of upper case hex,
    // padded with a blank, so a tab (9) gives "_ 9". The underscore is escaped itself, which keeps
    // a literal one apart from the start of an escape. A zero byte ends the text.
    const std::vector<Case> cases = {
        {"ann@pop1", "ann_40pop1"},
        {"X.7", "X_2E7"},
        {"_", "_5F"},
        {"\t", "_ 9"},
        {std::string(1, '\x01'), "_ 1"},
        {"\xE9", "_E9"},
        {"\xFF", "_FF"},
        {"a b", "a_20b"},
        {"AZaz09Mixed42", "AZaz09Mixed42"},
        {"", ""},
        {std::string("ab\0cd", 5), "ab"},
    };
    for (const auto& c : cases) EXPECT_EQ(EscapeNamePart(c.text), c.escaped) << c.text;
}

TEST(MailItemName, FolderGetsOneSeparator) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {".", "." + kSep}, {"." + kSep, "." + kSep}, {"items", "items" + kSep}, {"items" + kSep, "items" + kSep},
        {"", "." + kSep},
    };
    for (const auto& [given, expected] : cases) EXPECT_EQ(MailItemDirectory(given).path(), expected) << given;
}

// The uid part of a cut name: whole escapes only.
bool HoldsWholeEscapes(const std::string& part) {
    for (std::size_t i = 0; i < part.size(); ++i) {
        if (part[i] == '_') {
            // An underscore needs two more characters: "a_4" has i + 2 = 3 and size 3, so it is
            // refused, while "a_40" passes.
            if (i + 2 >= part.size()) return false;
            i += 2;
        }
    }
    return true;
}

TEST(MailItemName, LongNamesAreCutAndKeptApartByADigest) {
    MailItemDirectory folder(".");
    const std::string account = "ann@pop1";
    const std::string plainStart = "." + kSep + "[ann_40pop1]";
    const std::size_t room = kMaxMailItemPath - plainStart.size() - std::string(".rfc822").size();

    // Just fits: unchanged. One more: cut.
    const std::string fits(room, 'a');
    EXPECT_EQ(folder.MakeMailItemName(account, fits), plainStart + fits + ".rfc822");
    // Several of these differ just in their last character, which lies beyond the cut, so the
    // digest has to tell them apart.
    const std::vector<std::string> longIds = {
        fits + "b",
        fits + "c",
        std::string(400, 'u'),
        std::string(400, 'u') + "v",
        std::string(400, 'U'),
        std::string(120, '\xE9'),
        std::string(120, '\xE9') + ".",
        std::string(119, '.') + "x",
    };
    std::set<std::string> names;
    for (const auto& uid : longIds) {
        SCOPED_TRACE(uid);
        const std::string name = folder.MakeMailItemName(account, uid);
        EXPECT_LE(name.size(), kMaxMailItemPath);
        EXPECT_EQ(name.rfind(plainStart, 0), 0u);
        EXPECT_EQ(name.substr(name.size() - 7), ".rfc822");
        const std::size_t dash = name.rfind('-');
        ASSERT_NE(dash, std::string::npos);
        // The tail is a dash, 16 digest characters and the 7 of ".rfc822", 24 in all. A dash
        // within an identifier would have been escaped, so the last one found is the separator.
        EXPECT_EQ(name.size() - dash, 1 + 16 + 7u);
        EXPECT_TRUE(HoldsWholeEscapes(name.substr(plainStart.size(), dash - plainStart.size())));
        // The same input must lead to the same name again, or a stored item could not be found by
        // its identifier.
        EXPECT_EQ(folder.MakeMailItemName(account, uid), name);
        names.insert(name);
    }
    EXPECT_EQ(names.size(), longIds.size());

    // A long account text is cut as well; the name still tells the ids apart.
    const std::string longAccount = std::string(300, 'n') + "@pop1";
    const std::string first = folder.MakeMailItemName(longAccount, "1");
    const std::string second = folder.MakeMailItemName(longAccount, "2");
    EXPECT_LE(first.size(), kMaxMailItemPath);
    EXPECT_NE(first, second);
    EXPECT_NE(first.find("]1-"), std::string::npos);
}

TEST(MailItemName, FolderWithoutRoomGivesNoName) {
    MailItemDirectory folder(std::string(250, 'd'));
    EXPECT_EQ(folder.MakeMailItemName("ann@pop1", "X.7"), "");
}

}  // namespace
}  // namespace pelvar
