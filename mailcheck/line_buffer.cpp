/*
 * Collects received bytes in one block and hands them out as lines. Append adds at the back,
 * FindLineEnd locates the first CR LF for the peeking and taking methods, and Consume moves the
 * front past a taken line. The search position is kept between calls, so bytes already searched
 * are not read again.
 */
#include "mailcheck/line_buffer.h"

#include <cstring>

namespace pelvar {

LineBuffer::LineBuffer(int maxLength)
    : maxLength_(maxLength < 0            ? 0
                 : maxLength > kMaxLength ? kMaxLength
                                          : maxLength) {
    Reset();
}

void LineBuffer::Reset() {
    // Swapping in a new vector releases a grown block, which clear() would keep.
    std::vector<char>(2 * kInitialCapacity).swap(storage_);
    start_ = 0;
    length_ = 0;
    capacity_ = kInitialCapacity;
    scanned_ = 0;
    ++takeCount_;
}

bool LineBuffer::Append(const char* bytes, int count) {
    if (count <= 0 || bytes == nullptr) return true;
    // Compared by subtraction, since length_ + count could overflow an int.
    if (count > maxLength_ - length_) return false;
    const int needed = length_ + count;
    if (needed > capacity_) {
        // With 1024 held as capacity and 3000 needed, this stops at 4096, in a block of 8192.
        int capacity = capacity_;
        while (capacity < needed) capacity *= 2;
        std::vector<char> grown(2 * static_cast<std::size_t>(capacity));
        if (length_ > 0) std::memcpy(grown.data(), storage_.data() + start_, length_);
        storage_.swap(grown);
        start_ = 0;
        capacity_ = capacity;
    } else if (start_ + needed > static_cast<int>(storage_.size())) {
        std::memmove(storage_.data(), storage_.data() + start_, length_);
        start_ = 0;
    }
    std::memcpy(storage_.data() + start_ + length_, bytes, count);
    length_ = needed;
    return true;
}

int LineBuffer::FindLineEnd() {
    const char* held = storage_.data() + start_;
    for (int i = scanned_; i + 1 < length_; ++i) {
        if (held[i] == '\r' && held[i + 1] == '\n') {
            scanned_ = i;
            return i;
        }
    }
    // After "abc\r" the next search starts at 3, so an LF arriving later completes the line.
    scanned_ = length_ > 0 ? length_ - 1 : 0;
    return -1;
}

int LineBuffer::HasLine() {
    const int end = FindLineEnd();
    if (end < 0) return 0;
    lineLength_ = end;
    return 1;
}

void LineBuffer::PeekLine(char* out, int size) {
    const int end = FindLineEnd();
    if (end < 0 || out == nullptr) return;
    // The 0 byte needs room too: a line of 5 takes a size of at least 6.
    if (size > end) {
        std::memcpy(out, storage_.data() + start_, end);
        out[end] = '\0';
    } else if (size > 0) {
        out[0] = '\0';
    }
}

void LineBuffer::Consume(int count) {
    start_ += count;
    length_ -= count;
    // scanned_ counts from the first held byte, which has just changed.
    scanned_ = 0;
    if (length_ == 0) start_ = 0;
}

int LineBuffer::TakeLine(char* out, int size) {
    PeekLine(out, size);
    const int end = FindLineEnd();
    if (end < 0) return 0;
    Consume(end + 2);
    ++takeCount_;
    return 1;
}

std::optional<std::string> LineBuffer::TakeLineAlloc() {
    const int end = FindLineEnd();
    if (end < 0) return std::nullopt;
    // Built from a length, so zero bytes within the line survive; an empty line gives an empty
    // string, not nullopt.
    std::string line(storage_.data() + start_, end);
    Consume(end + 2);
    ++takeCount_;
    return line;
}

}  // namespace pelvar
