// Received bytes, cut into CR LF-terminated lines.
//
// The bytes are raw: no character set, no terminator, and a lone CR or a lone
// LF is an ordinary byte.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace pelvar {

class LineBuffer {
public:
    static constexpr int kInitialCapacity = 1024;
    // The most a buffer can hold: its block, twice the capacity, stays within
    // a 32-bit size.
    static constexpr int kMaxLength = 1 << 29;

    // maxLength: the most it will hold, at most kMaxLength.
    explicit LineBuffer(int maxLength = kMaxLength);

    // Drops everything held; capacity back to 1024.
    void Reset();
    // Nothing when count <= 0 or bytes is null. The capacity doubles as often as
    // needed to hold length + count. Bytes that would take the length past the
    // maximum are refused whole, never cut: false, and what is held stays as
    // it was.
    bool Append(const char* bytes, int count);
    // 1 when the held bytes contain a CR immediately followed by LF; then
    // LineLength() is the length of the first line without its CR LF. 0
    // otherwise, leaving LineLength() as it was.
    int HasLine();
    // -1 before any line was found.
    int LineLength() const { return lineLength_; }

    // Copies the first line (without CR LF) and a 0 byte to out when it fits in
    // size bytes; when it doesn't fit and size > 0, out becomes the empty text.
    // Without a complete line out is left untouched.
    void PeekLine(char* out, int size);
    // PeekLine, then removes the first line and its CR LF, whole even when out
    // got the empty text. Gives 1 when a line was removed, 0 when there was none.
    int TakeLine(char* out, int size);
    // Removes the first line with its CR LF and gives it without them; nothing
    // when no complete line is held.
    std::optional<std::string> TakeLineAlloc();

    // Grows by one with every line taken and every Reset, so a caller can
    // tell whether a handler used what it was given, whatever was appended
    // meanwhile.
    unsigned takeCount() const { return takeCount_; }

    int length() const { return length_; }
    int capacity() const { return capacity_; }
    int maxLength() const { return maxLength_; }
    // The bytes held, in order.
    const char* data() const { return storage_.data() + start_; }

private:
    // Index (from the first held byte) of the CR of the first CR LF, or -1.
    int FindLineEnd();
    void Consume(int count);

    // Held bytes are storage_[start_, start_ + length_). Taking a line only moves
    // start_; the block is compacted when an append finds no room behind. The
    // block is twice the capacity, so a compaction happens only once the dead
    // prefix is larger than what is held, and each byte is moved at most once
    // on average: a long listing costs linear time.
    std::vector<char> storage_;
    int start_ = 0;
    int length_ = 0;
    int capacity_ = kInitialCapacity;
    int lineLength_ = -1;
    int maxLength_;
    // Where the next search for CR LF starts: the held bytes before it hold
    // none. A CR at the very end is searched again, its LF may come next.
    int scanned_ = 0;
    unsigned takeCount_ = 0;
};

}  // namespace pelvar
