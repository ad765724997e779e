// The seen file's save when the finished new file can't replace the old one
// (on Windows: another program has it open), on both sides: the platform's
// file replacement is stood in for here, so that it fails on demand.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "mailcheck/uid_list.h"
#include "platform/file_replace.h"
#include "tests/support/test_files.h"

namespace pelvar {

namespace {
bool refuseReplace = false;
int replaceAttempts = 0;
}  // namespace

bool SyncFileToDisk(std::FILE* file) { return file && std::fflush(file) == 0; }

bool MoveFileOver(const char* from, const char* to) {
    ++replaceAttempts;
    if (refuseReplace || !from || !to) return false;
    std::remove(to);
    return std::rename(from, to) == 0;
}

namespace {

using test::ReadFile;
using test::TempDir;

std::string FileOf(const std::vector<std::string>& uids) {
    auto int32 = [](std::uint32_t v) {
        std::string s(4, '\0');
        for (int i = 0; i < 4; ++i) s[static_cast<std::size_t>(i)] = static_cast<char>((v >> (8 * i)) & 0xFF);
        return s;
    };
    std::string s = int32(static_cast<std::uint32_t>(uids.size()));
    for (const auto& u : uids) s += int32(static_cast<std::uint32_t>(u.size())) + u;
    return s;
}

std::string ReadAll(std::ifstream& in) {
    in.clear();
    in.seekg(0);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Another program holds the file open and the new file can't replace it: the
// save writes into that same file, as the other program sees through its
// open stream, and leaves no new file behind; appends go there too.
TEST(UidListReplace, ARefusedReplacementWritesTheSameFileInPlace) {
    TempDir dir;
    const std::string path = dir.File("open.uidl");
    UidList list;
    list.Load(path.c_str());
    list.AddEntry("a", 0, 0);
    ASSERT_EQ(list.Save(), 1);

    std::ifstream other(path, std::ios::binary);
    ASSERT_TRUE(other);
    refuseReplace = true;
    replaceAttempts = 0;
    list.AddEntry("b", 0, 0);
    ASSERT_EQ(list.Save(), 1);
    EXPECT_EQ(replaceAttempts, 1) << "the in-place write was not the fallback of a refused replacement";
    EXPECT_EQ(ReadFile(path), FileOf({"a", "b"}));
    EXPECT_EQ(ReadAll(other), FileOf({"a", "b"})) << "a new file, not the one held open";
    EXPECT_FALSE(test::FileExists(path + ".new"));

    list.AddEntry("c", 0, 0);
    ASSERT_EQ(list.SaveAppended(), 1);
    EXPECT_EQ(ReadAll(other), FileOf({"a", "b", "c"}));
    refuseReplace = false;

    // Allowed again, the save replaces the file: the open stream keeps the old one
    // where the system lets a file be replaced while open.
    list.AddEntry("d", 0, 0);
    replaceAttempts = 0;
    ASSERT_EQ(list.Save(), 1);
    EXPECT_EQ(replaceAttempts, 1);
    EXPECT_EQ(ReadFile(path), FileOf({"a", "b", "c", "d"}));
}

}  // namespace
}  // namespace pelvar
