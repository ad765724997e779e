// The header fields of one mail item file, unfolded, found by their kind.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace pelvar {

enum HeaderKind : int {
    HeaderFrom = 0,
    HeaderTo = 1,
    HeaderSubject = 2,
    HeaderDate = 3,
    HeaderCc = 4,
    HeaderBcc = 5,
    HeaderReceived = 6,
    HeaderMimeVersion = 7,
    HeaderReplyTo = 8,
    HeaderResentTo = 9,
    HeaderMessageId = 10,
    HeaderReturnPath = 11,
    HeaderXPriority = 12,
    HeaderXApparentlyTo = 13,
    HeaderXEnvelopeTo = 14,
    HeaderXEnvelopeFrom = 15,
    HeaderXPri0rity = 16,  // spelt with a zero: a kind of its own
    HeaderKindCount = 17,
};

// The field name of the kind; "" for any other number.
const char* HeaderName(int kind);

// A found value as it goes to be shown (and decoded there): "-" for none, at
// most kMaxTextLength (259) bytes of the file, cut before a UTF-8 character
// that would not fit whole.
std::string ShownValue(const char* value);

class HeaderReader {
public:
    static constexpr int kMaxFields = 128;
    // An unfolded field: its first line and its continuation lines.
    static constexpr std::size_t kMaxFieldLength = 8191;
    // Longer lines are read in pieces of this many characters.
    static constexpr std::size_t kMaxLineLength = 2047;

    // Reads the head of the file at once, under the lock "MAILITEMREAD". A file
    // that cannot be read, or a path longer than 259 characters, gives no fields.
    explicit HeaderReader(const char* path);
    HeaderReader(const HeaderReader&) = delete;
    HeaderReader& operator=(const HeaderReader&) = delete;

    // The value (after the colon and the blanks and tabs behind it) of the
    // occurrence-th field of the kind in file order, 0 for the first; null when
    // there is none. Valid while the reader lives.
    const char* FindHeader(int kind, int occurrence) const;
    const char* FindFirstHeader(int kind) const { return FindHeader(kind, 0); }

    // Stores a copy of the field (up to its first zero byte, at most 8191
    // characters); nothing once 128 fields are held.
    void AddHeaderField(std::string_view field);

    int fieldCount() const { return static_cast<int>(fields_.size()); }
    const std::string& fieldAt(int index) const { return fields_[static_cast<std::size_t>(index)]; }
    const std::string& path() const { return path_; }

private:
    void Read();

    std::string path_;
    // Reserved for all 128 at once, so values handed out never move.
    std::vector<std::string> fields_;
};

}  // namespace pelvar
