#include "mailcheck/uid_list.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <functional>
#include <iterator>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/file_faults.h"
#include "tests/support/test_files.h"

#include <filesystem>

namespace pelvar {
namespace {

using test::FileExists;
using test::ReadFile;
using test::TempDir;
using test::WriteFile;

// Writes the lowest byte first whatever the byte order of the machine, so 300 (0x12C) becomes 2C
// 01 00 00. The value is unsigned so that a test can also write a negative count or length by its
// bit pattern, as 0xFFFFFFFF for -1.
std::string Int32(std::uint32_t v) {
    std::string s(4, '\0');
    for (int i = 0; i < 4; ++i) s[static_cast<std::size_t>(i)] = static_cast<char>((v >> (8 * i)) & 0xFF);
    return s;
}

std::string Record(const std::string& uid) { return Int32(static_cast<std::uint32_t>(uid.size())) + uid; }

// The count comes first, then each record as its length and its text without a terminator. An
// empty list is thus the count alone, four zero bytes.
std::string FileOf(const std::vector<std::string>& uids) {
    std::string s = Int32(static_cast<std::uint32_t>(uids.size()));
    for (const auto& u : uids) s += Record(u);
    return s;
}

// Copies the texts out, so the result stays usable after the list changes or is gone.
std::vector<std::string> Uids(const UidList& list) {
    std::vector<std::string> out;
    for (const UidEntry* e = list.First(); e; e = e->next()) out.push_back(std::string(e->uid()));
    return out;
}

// The chain read backwards must mirror it read forwards, and Count must agree.
void ExpectConsistent(const UidList& list) {
    // Each uid met on the way back goes in at the front, so the vector ends up in forward order
    // and can be compared with Uids directly. A broken previous link then shows as a missing or
    // misplaced uid.
    std::vector<std::string> backwards;
    for (const UidEntry* e = list.Last(); e; e = e->previous())
        backwards.insert(backwards.begin(), std::string(e->uid()));
    EXPECT_EQ(backwards, Uids(list));
    EXPECT_EQ(list.Count(), static_cast<int>(backwards.size()));
    if (list.First()) {
        EXPECT_EQ(list.First()->previous(), nullptr);
        EXPECT_EQ(list.Last()->next(), nullptr);
    } else {
        EXPECT_EQ(list.Last(), nullptr);
    }
}

// The size is 4 bytes of count, 4 + 3 for "abc" and 4 + 2 for "xy", 17 in all. The number and the
// flag given to AddEntry take no part in the file.
TEST(UidListFile, TwoEntriesAreSeventeenBytes) {
    TempDir dir;
    const std::string path = dir.File("ann.uidl");
    UidList list;
    list.Load(path.c_str());
    list.AddEntry("abc", 4, 1);
    list.AddEntry("xy", 9, 0);
    ASSERT_EQ(list.Save(), 1);
    // The length has to be given: without it the string would end at the first zero byte, after
    // one character.
    const std::string expected("\x02\0\0\0\x03\0\0\0abc\x02\0\0\0xy", 17);
    EXPECT_EQ(ReadFile(path), expected);
    EXPECT_FALSE(FileExists(path + ".new"));
}

TEST(UidListFile, EmptyListIsFourZeroBytes) {
    TempDir dir;
    const std::string path = dir.File("empty.uidl");
    UidList list;
    list.Load(path.c_str());
    ASSERT_EQ(list.Save(), 1);
    EXPECT_EQ(ReadFile(path), std::string(4, '\0'));
}

TEST(UidListFile, RoundTripKeepsOrderDuplicatesAndOddTexts) {
    TempDir dir;
    const std::string path = dir.File("seen.uidl");
    // The texts cover an empty uid, two that differ only in case, bytes above 127, a repeated uid,
    // and one of 300 characters, whose length needs more than the lowest length byte.
    const std::vector<std::string> uids = {"abc", "", "ABC", "two words", "\xE9t\xE9", "abc", std::string(300, 'u')};
    {
        // The writing list is gone before the second one loads, so what the second holds can have
        // come only from the file.
        UidList list;
        list.Load(path.c_str());
        for (const auto& u : uids) list.AddEntry(u, 17, 1);
        ASSERT_EQ(list.Save(), 1);
    }
    UidList loaded;
    loaded.Load(path.c_str());
    EXPECT_EQ(Uids(loaded), uids);
    for (const UidEntry* e = loaded.First(); e; e = e->next()) {
        // Entries were added with number 17 and flag 1; both come back as 0, because the file
        // holds only the texts.
        EXPECT_EQ(e->number(), 0);
        EXPECT_EQ(e->newFlag(), 0);
    }
    EXPECT_EQ(ReadFile(path), FileOf(uids));
}

TEST(UidListFile, MissingFileBindsThePathAndSaveCreatesIt) {
    TempDir dir;
    const std::string path = dir.File("new.uidl");
    UidList list;
    list.Load(path.c_str());
    EXPECT_EQ(list.Count(), 0);
    EXPECT_EQ(list.filePath(), path);
    list.AddEntry("m1", 0, 0);
    ASSERT_EQ(list.Save(), 1);
    EXPECT_EQ(ReadFile(path), FileOf({"m1"}));
}

// Load with an empty or null path keeps the path bound earlier. A list that never had a path
// reports 0 from both kinds of save.
TEST(UidListFile, EmptyPathLeavesTheListUnbound) {
    TempDir dir;
    const std::string path = dir.File("kept.uidl");
    UidList list;
    list.Load(path.c_str());
    list.Load("");
    list.Load(nullptr);
    EXPECT_EQ(list.filePath(), path);

    UidList unbound;
    unbound.Load("");
    unbound.AddEntry("x", 0, 0);
    EXPECT_EQ(unbound.Save(), 0);
    EXPECT_EQ(unbound.SaveAppended(), 0);
    EXPECT_TRUE(unbound.filePath().empty());
}

// Whatever the file holds, the reading stops at the first record it does not
// hold in full and keeps the ones before it.
TEST(UidListFile, TruncatedAndHostileFilesLoadWhatTheyHold) {
    struct Case {
        const char* what;
        std::string bytes;
        std::vector<std::string> uids;
    };
    // The count is an upper limit and not a promise: 0x7FFFFFFF with two records behind it gives
    // two entries, while a count of 1 leaves later bytes unread. A negative count gives none, even
    // with a whole record behind it. A length larger than the bytes that remain ends the reading
    // there.
    const std::string ab = Record("ab");
    const std::vector<Case> cases = {
        {"no bytes", "", {}},
        {"shorter than a count", std::string("\x01\0", 2), {}},
        {"count 0", Int32(0), {}},
        {"negative count", Int32(0xFFFFFFFF) + ab, {}},
        {"count beyond the data", Int32(5) + ab, {"ab"}},
        {"largest count", Int32(0x7FFFFFFF) + ab + Record("cd"), {"ab", "cd"}},
        {"negative length", Int32(2) + ab + Int32(0xFFFFFFFF) + "zz", {"ab"}},
        {"length 2^31", Int32(2) + ab + Int32(0x80000000u) + "zz", {"ab"}},
        {"length 2^31 - 1", Int32(2) + ab + Int32(0x7FFFFFFF) + "zz", {"ab"}},
        {"record cut short", Int32(2) + ab + Int32(10) + "abc", {"ab"}},
        {"length cut short", Int32(2) + ab + std::string("\x01\0", 2), {"ab"}},
        {"empty unique-id", Int32(2) + Record("") + ab, {"", "ab"}},
        {"bytes after the last record", FileOf({"ab"}) + "junk", {"ab"}},
        {"zero byte ends the text", Int32(1) + Record(std::string("a\0b", 3)), {"a"}},
    };
    TempDir dir;
    const std::string path = dir.File("hostile.uidl");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(WriteFile(path, c.bytes));
        UidList list;
        list.Load(path.c_str());
        EXPECT_EQ(Uids(list), c.uids);
        ExpectConsistent(list);
        // And the next save writes a clean file.
        ASSERT_EQ(list.SaveAppended(), 1);
        // Nothing was added since the load, yet the file must now be in its proper form: the file
        // without bytes becomes four zero bytes, and the trailing "junk" is gone.
        EXPECT_EQ(ReadFile(path), FileOf(c.uids));
    }
}

// While another program has the file open (on Windows it cannot be replaced
// then), saving still works, and an append is seen through the open file: it
// went into the same file rather than a new one. (The in-place write after a
// refused replacement is tested on both sides in uid_list_replace_test.)
TEST(UidListFile, SavesWhileTheFileIsOpenElsewhereAndAppendsInPlace) {
    TempDir dir;
    const std::string path = dir.File("open.uidl");
    UidList list;
    list.Load(path.c_str());
    list.AddEntry("a", 0, 0);
    ASSERT_EQ(list.Save(), 1);

    std::ifstream reader(path, std::ios::binary);
    ASSERT_TRUE(reader);
    list.AddEntry("b", 0, 0);
    ASSERT_EQ(list.Save(), 1);
    EXPECT_EQ(ReadFile(path), FileOf({"a", "b"}));
#ifdef _WIN32
    // Not replaced while open: the reader's file is the saved one.
    const std::string held((std::istreambuf_iterator<char>(reader)), std::istreambuf_iterator<char>());
    EXPECT_EQ(held, FileOf({"a", "b"}));
#endif

    // A second stream is needed because the save above may have put a new file under this name,
    // leaving the first reader on the old one. This one is opened on the current file and first
    // read after the append.
    std::ifstream sameFile(path, std::ios::binary);
    list.AddEntry("c", 0, 0);
    ASSERT_EQ(list.SaveAppended(), 1);
    const std::string seen((std::istreambuf_iterator<char>(sameFile)), std::istreambuf_iterator<char>());
    EXPECT_EQ(seen, FileOf({"a", "b", "c"}));
}

// Where no new file can be made beside it, the file is written in place.
TEST(UidListFile, SavesInPlaceWhenNoFileCanBeMadeBesideIt) {
    TempDir dir;
    const std::string path = dir.File("blocked.uidl");
    // A directory takes the very name the save uses for its new file, so that file can't be opened
    // for writing.
    std::filesystem::create_directory(path + ".new");
    UidList list;
    list.Load(path.c_str());
    list.AddEntry("a", 0, 0);
    ASSERT_EQ(list.Save(), 1);
    EXPECT_EQ(ReadFile(path), FileOf({"a"}));
}

// The comparison heeds case and takes no prefix for a match. Among duplicates the earliest in the
// list wins, here the entry numbered 1 and not 3. An empty uid is an ordinary text, found only
// once such an entry exists.
TEST(UidList, FindByUidIsExactAndGivesTheFirst) {
    UidList list;
    UidEntry* lower = list.AddEntry("abc", 1, 0);
    UidEntry* upper = list.AddEntry("ABC", 2, 0);
    list.AddEntry("abc", 3, 0);
    EXPECT_EQ(list.FindByUid("abc"), lower);
    EXPECT_EQ(list.FindByUid("ABC"), upper);
    EXPECT_EQ(list.FindByUid("Abc"), nullptr);
    EXPECT_EQ(list.FindByUid("ab"), nullptr);
    EXPECT_EQ(list.FindByUid(""), nullptr);
    list.AddEntry("", 4, 0);
    ASSERT_NE(list.FindByUid(""), nullptr);
    EXPECT_EQ(list.FindByUid("")->number(), 4);
}

TEST(UidList, RemoveFirstLastAndOnly) {
    UidList list;
    UidEntry* a = list.AddEntry("a", 1, 0);
    list.AddEntry("b", 2, 0);
    UidEntry* c = list.AddEntry("c", 3, 0);

    // Removes the head, then the tail, then the sole entry, as each changes a different end of the
    // chain. The later add shows that an emptied list can take entries again, and removing null
    // must do no harm.
    list.Remove(a);
    EXPECT_EQ(Uids(list), (std::vector<std::string>{"b", "c"}));
    ExpectConsistent(list);
    list.Remove(c);
    EXPECT_EQ(Uids(list), (std::vector<std::string>{"b"}));
    ExpectConsistent(list);
    list.Remove(list.First());
    EXPECT_EQ(list.Count(), 0);
    EXPECT_EQ(list.FindByUid("b"), nullptr);
    ExpectConsistent(list);
    list.Remove(nullptr);

    list.AddEntry("d", 4, 0);
    EXPECT_EQ(Uids(list), (std::vector<std::string>{"d"}));
    ExpectConsistent(list);
}

// A server may list one unique-id any number of times, and the scan takes
// the new ones off the front of its list one by one: each removal costs no
// walk around the others of that id (two hundred thousand took minutes).
TEST(UidList, RemovingTheFirstOfManyDuplicatesTakesNoWalk) {
    constexpr int kCount = 200000;
    UidList list;
    for (int n = 1; n <= kCount; ++n) list.AddEntry(n % 1000 == 0 ? "other" : "dup", n, 1);
    for (int n = 1; n <= kCount; ++n) {
        UidEntry* first = list.First();
        ASSERT_EQ(first->number(), n);
        list.Remove(first);
        if ((n % 20000 == 0 && n < kCount) || n == kCount - 2) {
            ASSERT_EQ(list.FindByUid(list.First()->uid()), list.First());
            EXPECT_EQ(list.Count(), kCount - n);
        }
        if (n == kCount - 2) ExpectConsistent(list);
    }
    EXPECT_EQ(list.Count(), 0);
    EXPECT_EQ(list.FindByUid("dup"), nullptr);
}

// Unique-ids that a hash anyone can compute puts on one slot of the index
// (1,000 of them, as a server could list them): they still spread, so a
// look-up walks a short run, not past every id before it.
TEST(UidList, IdsChosenToMeetInTheIndexStillSpread) {
    constexpr std::size_t kIds = 1000;
    // The index of 1,000 ids has 2,048 slots.
    constexpr std::size_t kMask = 2047;
    UidList list;
    std::size_t found = 0;
    for (std::uint32_t n = 0; found < kIds; ++n) {
        const std::string uid = "u" + std::to_string(n);
        if ((std::hash<std::string_view>{}(uid)&kMask) != 0) continue;
        list.AddEntry(uid, static_cast<std::int32_t>(found + 1), 1);
        ++found;
    }
    EXPECT_LT(list.LongestIndexRun(), 100u);
    EXPECT_EQ(list.FindByUid(list.Last()->uid()), list.Last());
}

TEST(UidList, PositionsStartAtOne) {
    UidList list;
    EXPECT_EQ(list.EntryAt(1), nullptr);
    EXPECT_EQ(list.SetNewFlagAt(1, 1), nullptr);
    UidEntry* a = list.AddEntry("a", 1, 0);
    UidEntry* b = list.AddEntry("b", 2, 0);
    UidEntry* c = list.AddEntry("c", 3, 0);
    // Position 0 gives the first entry just as 1 does; a position past the end gives null.
    // Position 3 is asked before 2, so a step backwards is covered too.
    EXPECT_EQ(list.EntryAt(0), a);
    EXPECT_EQ(list.EntryAt(1), a);
    EXPECT_EQ(list.EntryAt(3), c);
    EXPECT_EQ(list.EntryAt(2), b);
    EXPECT_EQ(list.EntryAt(4), nullptr);
    EXPECT_EQ(list.SetNewFlagAt(2, 1), b);
    EXPECT_EQ(b->newFlag(), 1);
    list.Remove(b);
    // Positions are not fixed to entries: with b gone, c moves from 3 to 2.
    EXPECT_EQ(list.EntryAt(2), c);
    list.Clear();
    EXPECT_EQ(list.EntryAt(1), nullptr);
    EXPECT_EQ(list.Count(), 0);
}

// The index and the positions against a plain vector, over many mixed
// operations with many duplicates.
TEST(UidList, AgreesWithAPlainListUnderMixedOperations) {
    // The fixed seed gives the same run each time, so a step named in a failure can be reached
    // again.
    std::mt19937 random(12345);
    UidList list;
    std::vector<std::pair<std::string, int>> model;
    int serial = 0;
    for (int step = 0; step < 4000; ++step) {
        // Of ten values, 0 to 4 add, 5 to 8 remove, and 9 only looks an entry up. An empty model
        // forces an add, which also keeps the remainder by model.size() below from dividing by
        // zero.
        const int op = static_cast<int>(random() % 10);
        const std::string uid = std::to_string(random() % 40) + "u";
        if (op < 5 || model.empty()) {
            list.AddEntry(uid, ++serial, 0);
            model.emplace_back(uid, serial);
        } else {
            const int position = static_cast<int>(random() % model.size()) + 1;
            UidEntry* e = list.EntryAt(position);
            ASSERT_NE(e, nullptr);
            ASSERT_EQ(e->number(), model[static_cast<std::size_t>(position - 1)].second);
            if (op < 9) {
                list.Remove(e);
                model.erase(model.begin() + (position - 1));
            }
        }
        ASSERT_EQ(list.Count(), static_cast<int>(model.size()));
        // Entries use only "0u" to "39u", so the 41st value, "40u", is never in the list and tests
        // a miss.
        const std::string probe = std::to_string(random() % 41) + "u";
        // Serials start at 1, so -1 can stand for not found. As each entry has its own serial, the
        // check also tells which of several duplicates was returned.
        int expected = -1;
        for (const auto& [u, n] : model) {
            if (u == probe) {
                expected = n;
                break;
            }
        }
        const UidEntry* found = list.FindByUid(probe);
        ASSERT_EQ(found ? found->number() : -1, expected) << "step " << step;
    }
    ExpectConsistent(list);
}

TEST(UidListAppend, LeavesTheFileAsAFullSaveWould) {
    TempDir dir;
    const std::string path = dir.File("append.uidl");
    UidList list;
    list.Load(path.c_str());
    list.AddEntry("a", 0, 0);
    list.AddEntry("b", 0, 0);
    ASSERT_EQ(list.Save(), 1);

    std::vector<std::string> expected = {"a", "b"};
    for (const std::string uid : {"c", "", "a", "long-id-of-many-characters"}) {
        list.AddEntry(uid, 0, 0);
        expected.push_back(uid);
        ASSERT_EQ(list.SaveAppended(), 1);
        EXPECT_EQ(ReadFile(path), FileOf(expected));
    }
    // Two at once, and none.
    list.AddEntry("x", 0, 0);
    list.AddEntry("y", 0, 0);
    expected.insert(expected.end(), {"x", "y"});
    ASSERT_EQ(list.SaveAppended(), 1);
    // With nothing new to write, the second call still reports success and must leave the file as
    // it is.
    ASSERT_EQ(list.SaveAppended(), 1);
    EXPECT_EQ(ReadFile(path), FileOf(expected));

    UidList loaded;
    loaded.Load(path.c_str());
    EXPECT_EQ(Uids(loaded), expected);
}

// Whenever the file may not hold the list up to the new entries, the whole
// list is written.
TEST(UidListAppend, WritesInFullWhenTheFileIsNotKnownToMatch) {
    TempDir dir;
    const std::string path = dir.File("fallback.uidl");
    struct Case {
        const char* what;
        std::vector<std::string> expected;
        // A plain function pointer, which only lambdas without captures convert to; that is why
        // the path is passed in as an argument.
        void (*prepare)(UidList& list, const std::string& path);
    };
    const std::vector<Case> cases = {
        {"loaded from a clean file",
         {"a", "b", "n"},
         [](UidList& l, const std::string& p) {
             WriteFile(p, FileOf({"a", "b"}));
             l.Load(p.c_str());
         }},
        {"loaded into a list that held entries",
         {"z", "a", "b", "n"},
         [](UidList& l, const std::string& p) {
             WriteFile(p, FileOf({"a", "b"}));
             l.AddEntry("z", 0, 0);
             l.Load(p.c_str());
         }},
        {"no file yet", {"n"}, [](UidList& l, const std::string& p) { l.Load(p.c_str()); }},
        {"an entry removed after the save",
         {"b", "n"},
         [](UidList& l, const std::string& p) {
             l.Load(p.c_str());
             l.AddEntry("a", 0, 0);
             l.AddEntry("b", 0, 0);
             l.Save();
             // The file holds a and b, and with "n" added the list is b and n. Both count 2, so
             // the counts alone can't show that the file no longer matches.
             l.Remove(l.First());
         }},
        {"the file changed by someone else",
         {"a", "b", "n"},
         [](UidList& l, const std::string& p) {
             l.Load(p.c_str());
             l.AddEntry("a", 0, 0);
             l.AddEntry("b", 0, 0);
             l.Save();
             // The file now lacks b. Adding only the record of "n" to it would lose b, which the
             // list still holds.
             WriteFile(p, FileOf({"a"}));
         }},
        {"cleared and refilled",
         {"c", "n"},
         [](UidList& l, const std::string& p) {
             l.Load(p.c_str());
             l.AddEntry("a", 0, 0);
             l.Save();
             // After the refill the list has one entry, as the file has, but another one: a has to
             // go from the file and c has to enter it.
             l.Clear();
             l.AddEntry("c", 0, 0);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        WriteFile(path, "");
        // Each case starts without a file, so "no file yet" doesn't find the one left by the case
        // before it.
        std::remove(path.c_str());
        UidList list;
        c.prepare(list, path);
        list.AddEntry("n", 0, 0);
        ASSERT_EQ(list.SaveAppended(), 1);
        EXPECT_EQ(ReadFile(path), FileOf(c.expected));
    }
}

// The append writes the new record first and the count second. A program
// killed between the two, or in the middle of the record, leaves a file that
// loads as the list before the append.
TEST(UidListAppend, AFileLeftBetweenTheTwoWritesLoads) {
    TempDir dir;
    const std::string path = dir.File("killed.uidl");
    const std::string before = FileOf({"a", "b"});
    const std::string record = Record("c-new");
    // The record is 4 + 5 = 9 bytes. The cuts keep all of it, the length with "c-", and half of
    // the length. The count still says 2 in each case, so the reader stops before these bytes.
    for (std::size_t kept : {record.size(), std::size_t{6}, std::size_t{2}}) {
        SCOPED_TRACE(kept);
        ASSERT_TRUE(WriteFile(path, before + record.substr(0, kept)));
        UidList list;
        list.Load(path.c_str());
        EXPECT_EQ(Uids(list), (std::vector<std::string>{"a", "b"}));
        // The message is recorded again after the restart; the file is clean.
        list.AddEntry("c-new", 0, 0);
        ASSERT_EQ(list.SaveAppended(), 1);
        // The leftover bytes must not stay in front of or behind the new record: "c-new" is there
        // once and the count is 3.
        EXPECT_EQ(ReadFile(path), FileOf({"a", "b", "c-new"}));
    }
}

// A disk that fills after the append's first write (the records went, the
// count did not): the fallback full save can't be made either, and the file
// is the one before the append, byte for byte.
TEST(UidListFaults, AnAppendFailingAfterItsFirstWriteLeavesTheFileAsItWas) {
    TempDir dir;
    const std::string path = dir.File("full.uidl");
    const std::string before = FileOf({"a", "b"});
    ASSERT_TRUE(WriteFile(path, before));
    for (const FileFault fault : {FileFault::DiskFull, FileFault::IoError}) {
        UidList list;
        list.Load(path.c_str());
        list.AddEntry("c", 0, 0);
        test::FileFaults faults;
        int writes = 0;
        faults.SetRule([&writes, fault](int, const test::FileCall& call) {
            if (call.operation == FileOperation::Write && ++writes > 1) return fault;
            return call.operation == FileOperation::Create ? fault : FileFault::None;
        });
        EXPECT_EQ(list.SaveAppended(), 0);
        EXPECT_GE(writes, 2) << "the append did not write its records, then its count";
        EXPECT_EQ(ReadFile(path), before);
        EXPECT_FALSE(FileExists(path + ".new"));
    }
}

// The full save: the new file is written and put on disk, then moved over
// the old one. A sync that fails is a failed save: nothing is moved, the old
// file stays and no new file is left.
TEST(UidListFaults, AFullSaveSyncsBeforeTheMoveAndAFailedSyncMovesNothing) {
    TempDir dir;
    const std::string path = dir.File("sync.uidl");
    {
        UidList list;
        list.Load(path.c_str());
        list.AddEntry("a", 0, 0);
        test::FileFaults faults;
        ASSERT_EQ(list.Save(), 1);
        EXPECT_EQ(faults.Described(), (std::vector<std::string>{"Create sync.uidl.new", "Write sync.uidl.new",
                                                                "Sync sync.uidl.new", "Rename sync.uidl.new"}));
    }
    const std::string before = ReadFile(path);
    for (const FileFault fault : {FileFault::IoError, FileFault::DiskFull}) {
        UidList list;
        list.Load(path.c_str());
        list.AddEntry("b", 0, 0);
        test::FileFaults faults;
        faults.SetRule([fault](int, const test::FileCall& call) {
            return call.operation == FileOperation::Sync ? fault : FileFault::None;
        });
        EXPECT_EQ(list.Save(), 0);
        EXPECT_EQ(faults.Described(), (std::vector<std::string>{"Create sync.uidl.new", "Write sync.uidl.new",
                                                                "Sync! sync.uidl.new", "Remove sync.uidl.new"}));
        EXPECT_EQ(ReadFile(path), before);
        EXPECT_FALSE(FileExists(path + ".new"));
    }
}

}  // namespace
}  // namespace pelvar
