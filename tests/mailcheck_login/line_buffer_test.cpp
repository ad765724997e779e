// LineBuffer: cutting a byte stream into CR LF lines whatever the chunking,
// its capacity rule, and the edges of PeekLine and TakeLine.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "mailcheck/line_buffer.h"

namespace pelvar {
namespace {

using Lines = std::vector<std::string>;

// What the socket client does with each chunk: append, then take every line.
Lines Feed(LineBuffer& buffer, const std::string& chunk) {
    buffer.Append(chunk.data(), static_cast<int>(chunk.size()));
    Lines taken;
    while (buffer.HasLine()) taken.push_back(*buffer.TakeLineAlloc());
    return taken;
}

TEST(LineBuffer, CutsLinesWhateverTheChunks) {
    struct Case {
        const char* what;
        std::vector<std::string> chunks;
        std::vector<Lines> linesAfterEachChunk;
        std::string left;  // held at the end
    };
    const Case cases[] = {
        {"line in two pieces", {"+O", "K ready\r\n"}, {{}, {"+OK ready"}}, ""},
        {"CR and LF in different chunks", {"abc\r", "\ndef\r\n"}, {{}, {"abc", "def"}}, ""},
        {"three lines in one chunk", {"a\r\nbb\r\nccc\r\n"}, {{"a", "bb", "ccc"}}, ""},
        {"lone CR and LF are ordinary bytes", {"a\rb\nc\r\n"}, {{"a\rb\nc"}}, ""},
        {"CR CR LF", {"\r\r\n"}, {{"\r"}}, ""},
        {"empty lines", {"\r\n\r\n"}, {{"", ""}}, ""},
        {"unfinished last line stays", {"a\r\nrest"}, {{"a"}}, "rest"},
        {"LF CR is no line end", {"x\n\ry"}, {{}}, "x\n\ry"},
        {"NUL bytes are kept", {std::string("a\0b\r\n", 5)}, {{std::string("a\0b", 3)}}, ""},
        {"byte by byte",
         {"U", "S", "E", "R", " ", "x", "\r", "\n", "."},
         {{}, {}, {}, {}, {}, {}, {}, {"USER x"}, {}},
         "."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LineBuffer buffer;
        ASSERT_EQ(c.chunks.size(), c.linesAfterEachChunk.size());
        for (std::size_t i = 0; i < c.chunks.size(); ++i)
            EXPECT_EQ(Feed(buffer, c.chunks[i]), c.linesAfterEachChunk[i]) << "chunk " << i;
        EXPECT_EQ(std::string(buffer.data(), buffer.length()), c.left);
    }
}

TEST(LineBuffer, CapacityDoublesForALongLine) {
    LineBuffer buffer;
    EXPECT_EQ(buffer.capacity(), 1024);
    const std::string line = std::string(5000, 'x') + "\r\n";
    std::vector<int> capacities;
    Lines taken;
    for (std::size_t at = 0; at < line.size(); at += 1024) {
        for (auto& l : Feed(buffer, line.substr(at, 1024))) taken.push_back(l);
        capacities.push_back(buffer.capacity());
    }
    EXPECT_EQ(capacities, (std::vector<int>{1024, 2048, 4096, 4096, 8192}));
    EXPECT_EQ(taken, Lines{std::string(5000, 'x')});

    buffer.Reset();
    EXPECT_EQ(buffer.capacity(), 1024);
    EXPECT_EQ(buffer.length(), 0);
}

TEST(LineBuffer, LineLengthIsKeptUntilTheNextLineIsFound) {
    LineBuffer buffer;
    EXPECT_EQ(buffer.LineLength(), -1);
    EXPECT_EQ(buffer.HasLine(), 0);
    EXPECT_EQ(buffer.LineLength(), -1);
    buffer.Append("abcd\r\nxy", 8);
    EXPECT_EQ(buffer.HasLine(), 1);
    EXPECT_EQ(buffer.LineLength(), 4);
    buffer.TakeLineAlloc();
    EXPECT_EQ(buffer.HasLine(), 0);
    EXPECT_EQ(buffer.LineLength(), 4);
}

TEST(LineBuffer, PeekAndTakeIntoAFixedOutput) {
    const std::string twenty = "01234567890123456789";
    struct Case {
        int size;
        const char* out;
    };
    // The line has 20 bytes: it needs 21 with the terminator.
    const Case cases[] = {{10, ""}, {20, ""}, {21, "01234567890123456789"}, {64, "01234567890123456789"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        LineBuffer buffer;
        const std::string held = twenty + "\r\nnext\r\n";
        buffer.Append(held.data(), static_cast<int>(held.size()));
        char out[64];
        std::memset(out, '#', sizeof out);
        buffer.PeekLine(out, c.size);
        EXPECT_STREQ(out, c.out);
        EXPECT_EQ(buffer.length(), static_cast<int>(held.size()));

        std::memset(out, '#', sizeof out);
        EXPECT_EQ(buffer.TakeLine(out, c.size), 1);
        EXPECT_STREQ(out, c.out);
        // Removed whole even when it did not fit.
        EXPECT_EQ(std::string(buffer.data(), buffer.length()), "next\r\n");
    }

    LineBuffer buffer;
    buffer.Append("no line end", 11);
    char out[4] = {'#', '#', '#', '#'};
    buffer.PeekLine(out, sizeof out);
    EXPECT_EQ(out[0], '#');
    EXPECT_EQ(buffer.TakeLine(out, sizeof out), 0);
    EXPECT_EQ(out[0], '#');
    EXPECT_EQ(buffer.length(), 11);
    EXPECT_FALSE(buffer.TakeLineAlloc().has_value());

    buffer.Append("\r\n", 2);
    buffer.PeekLine(out, 0);  // no room at all: untouched
    EXPECT_EQ(out[0], '#');
}

TEST(LineBuffer, AppendIgnoresNothingToAdd) {
    LineBuffer buffer;
    buffer.Append("ab", 0);
    buffer.Append("ab", -3);
    buffer.Append(nullptr, 5);
    EXPECT_EQ(buffer.length(), 0);
}

// Past its maximum a chunk is refused whole: nothing held is lost or cut, and
// the buffer goes on as before.
TEST(LineBuffer, RefusesWholeWhatGoesPastItsMaximum) {
    LineBuffer buffer(4096);
    EXPECT_EQ(buffer.maxLength(), 4096);
    const std::string head(4000, 'x');
    EXPECT_TRUE(buffer.Append(head.data(), 4000));
    const std::string over = std::string(95, 'y') + "\r\n";
    EXPECT_FALSE(buffer.Append(over.data(), 97));
    EXPECT_EQ(std::string(buffer.data(), buffer.length()), head);
    const std::string tail = std::string(94, 'z') + "\r\n";
    EXPECT_TRUE(buffer.Append(tail.data(), 96));  // exactly the maximum
    EXPECT_EQ(buffer.length(), 4096);
    EXPECT_FALSE(buffer.Append("a", 1));
    ASSERT_EQ(buffer.HasLine(), 1);
    EXPECT_EQ(*buffer.TakeLineAlloc(), head + std::string(94, 'z'));
    buffer.Reset();
    EXPECT_EQ(buffer.maxLength(), 4096);
    // No maximum takes the block past a 32-bit size.
    EXPECT_EQ(LineBuffer(INT_MAX).maxLength(), LineBuffer::kMaxLength);
}

// Against a plain model, over many lines of mixed lengths in chunks of mixed
// sizes: the read offset and the compaction never lose or reorder a byte.
TEST(LineBuffer, MatchesAPlainModelOverALongStream) {
    std::uint32_t seed = 12345;
    auto next = [&seed](std::uint32_t n) {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 8) % n;
    };
    std::string stream;
    Lines expected;
    for (int i = 0; i < 3000; ++i) {
        std::string line;
        const std::uint32_t length = next(8) == 0 ? next(3000) : next(60);
        for (std::uint32_t j = 0; j < length; ++j) line += static_cast<char>('a' + next(26));
        if (next(10) == 0) line += '\r';  // a CR before a non-LF byte, sometimes
        line += "z";
        expected.push_back(line);
        stream += line + "\r\n";
    }
    LineBuffer buffer;
    Lines taken;
    for (std::size_t at = 0; at < stream.size();) {
        const std::size_t chunk = 1 + next(1024);
        for (auto& l : Feed(buffer, stream.substr(at, chunk))) taken.push_back(l);
        at += chunk;
        EXPECT_LE(buffer.length(), buffer.capacity());
    }
    EXPECT_EQ(taken, expected);
    EXPECT_EQ(buffer.length(), 0);
}

}  // namespace
}  // namespace pelvar
