#include "mailitem/header_reader.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "mailitem/mail_item_name.h"
#include "platform/named_lock.h"
#include "tests/support/test_files.h"

namespace pelvar {
namespace {

using test::TempDir;
using test::WriteFile;

// Turns the reader's null pointer into nullopt, so that a missing field and a field with an empty
// value stay different results. occurrence counts from 0 among the fields of one kind.
std::optional<std::string> Value(const HeaderReader& reader, int kind, int occurrence = 0) {
    const char* v = reader.FindHeader(kind, occurrence);
    return v ? std::optional<std::string>(v) : std::nullopt;
}

TEST(HeaderReader, NamesAreSpelledExactly) {
    // The position in this list is the number of the kind, so HeaderName(0) must be "From". The
    // loop below runs to HeaderKindCount and indexes this list, so a new kind needs its name here
    // at the same place.
    const std::vector<std::string> names = {"From",
                                            "To",
                                            "Subject",
                                            "Date",
                                            "CC",
                                            "BCC",
                                            "Received",
                                            "MIME-version",
                                            "Reply-to",
                                            "Resent-to",
                                            "Message-id",
                                            "Return-Path",
                                            "X-Priority",
                                            "X-Apparently-To",
                                            "X-Envelope-To",
                                            "X-Envelope-From",
                                            "X-PRI0RITY"};
    for (int kind = 0; kind < HeaderKindCount; ++kind) EXPECT_EQ(HeaderName(kind), names[kind]) << kind;
    EXPECT_STREQ(HeaderName(-1), "");
    EXPECT_STREQ(HeaderName(17), "");
}

TEST(HeaderReader, FieldTable) {
    struct Case {
        const char* what;
        std::string file;
        int kind;
        int occurrence;
        std::optional<std::string> value;
    };
    // The 9 characters of "Subject: " and 2991 letters make a line of 3000. The first piece takes
    // 2047 of them, which leaves 2047 - 9 = 2038 letters as the value; the other 953 become a
    // field of their own, and the From line after them is still found.
    const std::string longLine = "Subject: " + std::string(2991, 'x') + "\r\n";
    // 2046 characters and CR LF: one piece of 2047 once CR LF is read as LF.
    const std::string fullPiece = "Subject: " + std::string(2037, 'y') + "\r\n";
    // The zero byte case passes its length of 18, because a string built from the plain literal
    // would already stop at the zero and the reader would not meet it.
    const std::vector<Case> cases = {
        {"continuation with a blank", "Subject: Hello\r\n world\r\n\r\n", HeaderSubject, 0, "Hello world"},
        {"continuation with a tab", "Subject: Hello\r\n\tworld\r\n\r\n", HeaderSubject, 0, "Hello world"},
        {"continuation keeps its blanks", "Subject: a\r\n   b\r\n\r\n", HeaderSubject, 0, "a   b"},
        {"first of two From", "From: first@a\r\nFrom: second@b\r\n\r\n", HeaderFrom, 0, "first@a"},
        {"second of two From", "From: first@a\r\nFrom: second@b\r\n\r\n", HeaderFrom, 1, "second@b"},
        {"no third From", "From: first@a\r\nFrom: second@b\r\n\r\n", HeaderFrom, 2, std::nullopt},
        {"empty value", "From:\r\nSubject: x\r\n\r\n", HeaderFrom, 0, ""},
        {"missing field", "Subject: x\r\n\r\n", HeaderFrom, 0, std::nullopt},
        {"upper case name", "SUBJECT: Hi\r\n\r\n", HeaderSubject, 0, "Hi"},
        {"lower case name", "subject: Hi\r\n\r\n", HeaderSubject, 0, "Hi"},
        {"blank before the colon", "Subject : Hi\r\n\r\n", HeaderSubject, 0, "Hi"},
        {"tab around the colon", "Subject\t:\tHi\r\n\r\n", HeaderSubject, 0, "Hi"},
        {"a longer name is another field", "Topic: t\r\nTo: y\r\n\r\n", HeaderTo, 0, "y"},
        {"X-Priority is not X-PRI0RITY", "X-Priority: 1\r\n\r\n", HeaderXPri0rity, 0, std::nullopt},
        {"X-Priority", "X-Priority: 1\r\n\r\n", HeaderXPriority, 0, "1"},
        {"X-PRI0RITY", "X-PRI0RITY: 2\r\nX-Priority: 1\r\n\r\n", HeaderXPri0rity, 0, "2"},
        {"body never read", "Subject: a\r\n\r\nFrom: body@x\r\n", HeaderFrom, 0, std::nullopt},
        {"short line ends the head", "Subject: a\r\nab\r\nFrom: x\r\n", HeaderFrom, 0, std::nullopt},
        {"blank-only line ends the head", "Subject: a\r\n  \t\r\nFrom: x\r\n", HeaderFrom, 0, std::nullopt},
        {"trailing blanks and CR", "Subject: ends here \t \r\n\r\n", HeaderSubject, 0, "ends here"},
        {"last byte above 127 stays", "Subject: Caf\xE9\r\n\r\n", HeaderSubject, 0, "Caf\xE9"},
        {"control bytes at the end go", "Subject: a\x01\x1f\r\n\r\n", HeaderSubject, 0, "a"},
        {"line feeds alone", "From: me\nSubject: lf\n\nTo: body\n", HeaderSubject, 0, "lf"},
        {"no empty line at the end", "From: me\r\nSubject: last", HeaderSubject, 0, "last"},
        {"lone CR inside a line stays", "Subject: a\rb\r\n\r\n", HeaderSubject, 0, "a\rb"},
        {"zero byte ends the line", std::string("Subject: ab\0cd\r\n\r\n", 18), HeaderSubject, 0, "ab"},
        {"continuation before any field", " orphan\r\nSubject: s\r\n\r\n", HeaderSubject, 0, "s"},
        {"line of 3000 characters: first piece", longLine + "From: a\r\n\r\n", HeaderSubject, 0,
         std::string(2038, 'x')},
        {"line of 3000 characters: the rest is a field", longLine + "From: a\r\n\r\n", HeaderFrom, 0, "a"},
        {"line of 2047 characters with LF is one piece", fullPiece + "From: b\r\n\r\n", HeaderFrom, 0, "b"},
    };
    TempDir dir;
    // This is the name MailItemDirectory builds for account ann@pop1 and identifier X.7, so a path
    // with brackets and underscores is opened too. The cases share the one file, and each reader
    // is gone before the next case writes it.
    const std::string path = dir.File("[ann_40pop1]X_2E7.rfc822");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(WriteFile(path, c.file));
        HeaderReader reader(path.c_str());
        EXPECT_EQ(Value(reader, c.kind, c.occurrence), c.value);
    }
}

TEST(HeaderReader, PiecesOfALongLine) {
    TempDir dir;
    const std::string path = dir.File("long.rfc822");
    ASSERT_TRUE(WriteFile(path, "Subject: " + std::string(2991, 'x') + "\r\n\r\n"));
    HeaderReader reader(path.c_str());
    // The remainder begins with a letter, not with a blank or tab, so it is not joined to the
    // field before it but stored separately.
    ASSERT_EQ(reader.fieldCount(), 2);
    EXPECT_EQ(reader.fieldAt(0).size(), 2047u);
    EXPECT_EQ(reader.fieldAt(1), std::string(3000 - 2047, 'x'));
}

TEST(HeaderReader, AtMost128Fields) {
    std::string file;
    // These names belong to no known kind and still use up places, since the limit counts stored
    // fields and not recognised ones. From arrives as number 129 and is dropped, so looking it up
    // gives null.
    for (int i = 1; i <= 128; ++i) file += "X-Field-" + std::to_string(i) + ": " + std::to_string(i) + "\r\n";
    file += "From: the 129th\r\n\r\n";
    TempDir dir;
    const std::string path = dir.File("many.rfc822");
    ASSERT_TRUE(WriteFile(path, file));
    HeaderReader reader(path.c_str());
    EXPECT_EQ(reader.fieldCount(), 128);
    EXPECT_EQ(reader.fieldAt(127), "X-Field-128: 128");
    EXPECT_EQ(reader.FindFirstHeader(HeaderFrom), nullptr);
}

TEST(HeaderReader, FieldGrowsTo8191AndDropsWhatDoesNotFit) {
    const std::string chunk(2000, 'y');
    // The field starts with 9 + 2000 = 2009 characters, and a long continuation brings its blank
    // and 2000 letters. Three of them make 8012; a fourth would make 10013, over 8191, so it is
    // left out whole instead of being cut.
    std::string file = "Subject: " + chunk + "\r\n";
    for (int i = 0; i < 5; ++i) file += " " + chunk + "\r\n";  // the fourth and fifth do not fit
    file += " z\r\n\r\n";                                      // a short one still does
    TempDir dir;
    const std::string path = dir.File("folded.rfc822");
    ASSERT_TRUE(WriteFile(path, file));
    HeaderReader reader(path.c_str());
    ASSERT_EQ(reader.fieldCount(), 1);
    const std::string& field = reader.fieldAt(0);
    // The short line adds 2 to the 8012, giving 8014. A dropped continuation therefore does not
    // close the field to later ones that fit.
    EXPECT_EQ(field.size(), 9 + 2000 + 3 * 2001 + 2u);
    EXPECT_LE(field.size(), HeaderReader::kMaxFieldLength);
    EXPECT_EQ(field.substr(field.size() - 3), "y z");
}

TEST(HeaderReader, UnreadableFileGivesNoFields) {
    TempDir dir;
    HeaderReader missing(dir.File("missing.rfc822").c_str());
    // A file that cannot be opened still leaves a usable reader: lookups give null, the same
    // answer as for an absent field.
    EXPECT_EQ(missing.fieldCount(), 0);
    EXPECT_EQ(missing.FindFirstHeader(HeaderFrom), nullptr);
    EXPECT_EQ(missing.FindFirstHeader(HeaderSubject), nullptr);

    const std::string longPath = dir.File(std::string(300, 'p'));
    HeaderReader tooLong(longPath.c_str());
    EXPECT_EQ(tooLong.fieldCount(), 0);
    HeaderReader none(nullptr);
    EXPECT_EQ(none.fieldCount(), 0);
}

TEST(HeaderReader, AddHeaderFieldStopsAt128) {
    TempDir dir;
    // The missing file gives an empty reader, so the count comes from AddHeaderField alone. Of the
    // 130 values, 0 to 127 are kept and 128 and 129 are ignored; as occurrences count from 0,
    // number 127 is the last one.
    HeaderReader reader(dir.File("missing.rfc822").c_str());
    for (int i = 0; i < 130; ++i) reader.AddHeaderField("To: " + std::to_string(i));
    EXPECT_EQ(reader.fieldCount(), 128);
    EXPECT_STREQ(reader.FindHeader(HeaderTo, 127), "127");
    EXPECT_EQ(reader.FindHeader(HeaderTo, 128), nullptr);
}

// Taking a named lock in a thread of its own; true when it was taken in time.
bool LockTakenWithin(std::chrono::seconds limit) {
    auto taken = std::async(std::launch::async, [] {
        NamedLock lock("MAILITEMREAD");
        return lock.held();
    });
    // get() would block while the task still waits for the lock, so it is reached only once
    // wait_for reports ready.
    return taken.wait_for(limit) == std::future_status::ready && taken.get();
}

TEST(HeaderReader, ReadsUnderTheLockAndReleasesIt) {
    TempDir dir;
    const std::string path = dir.File("locked.rfc822");
    ASSERT_TRUE(WriteFile(path, "From: me\r\n\r\n"));

    // Declared outside the block that holds the lock. The destructor of a future from std::async
    // waits for its task, and the task waits for the lock; declared after held, the future would
    // be destroyed first and the two could wait for each other without end.
    std::future<std::string> read;
    {
        // The name is spelled out, so a reader that locked under a different name would not wait
        // here and would fail the timeout check.
        NamedLock held("MAILITEMREAD");
        ASSERT_TRUE(held.held());
        read = std::async(std::launch::async, [&path] {
            HeaderReader reader(path.c_str());
            const char* from = reader.FindFirstHeader(HeaderFrom);
            return std::string(from ? from : "-");
        });
        // Another copy holds the lock: the reader waits for it.
        EXPECT_EQ(read.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout);
    }
    ASSERT_EQ(read.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    EXPECT_EQ(read.get(), "me");

    // Released after a read, and after a file that could not be opened.
    EXPECT_TRUE(LockTakenWithin(std::chrono::seconds(30)));
    { HeaderReader missing(dir.File("missing.rfc822").c_str()); }
    EXPECT_TRUE(LockTakenWithin(std::chrono::seconds(30)));
}

// The check keeps the lock's handle for all its reads: each read still waits
// for another copy that holds the lock, and nothing is held once it ends.
TEST(HeaderReader, ReadsUnderAKeptLockWaitForOtherCopies) {
    TempDir dir;
    const std::string path = dir.File("kept.rfc822");
    ASSERT_TRUE(WriteFile(path, "From: me\r\n\r\n"));
    std::future<std::string> read;
    {
        // Being optional, this lock can be released in the middle of the block. A plain object
        // declared before the keeper would outlive it, and the read could not be seen to finish
        // while the keeper is alive.
        std::optional<NamedLock> other;
        other.emplace("MAILITEMREAD");
        ASSERT_TRUE(other->held());
        const NamedLockKeeper keeper(kMailItemLockName);
        read = std::async(std::launch::async, [&path] {
            std::string from;
            for (int i = 0; i < 3; ++i) {
                HeaderReader reader(path.c_str());
                const char* value = reader.FindFirstHeader(HeaderFrom);
                from += value ? value : "-";
            }
            return from;
        });
        EXPECT_EQ(read.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout);
        // The other copy lets go while the keeper still lives.
        other.reset();
        ASSERT_EQ(read.wait_for(std::chrono::seconds(30)), std::future_status::ready);
        EXPECT_EQ(read.get(), "mememe");
    }
    EXPECT_TRUE(LockTakenWithin(std::chrono::seconds(30)));
}

}  // namespace
}  // namespace pelvar
