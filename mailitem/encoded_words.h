// MIME encoded words in header values ("=?charset?Q?text?=", Q and B): each
// word's bytes decoded, then read in the word's own character set into UTF-8.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace pelvar {

// Bits for one B decoding, appended at the end and read by position.
class BitBuffer {
public:
    static constexpr int kCapacity = 1024;

    BitBuffer() { ClearBits(); }

    void ClearBits() { count_ = 0; }
    // Appends the n lowest bits of value, the most significant first. When
    // they would not fit, adds nothing (and writes nothing anywhere). n
    // outside 0 to 32 adds nothing.
    void PushBits(std::uint32_t value, int n);
    // The number formed by the bits at positions i to i + n - 1, the first the
    // most significant; a position not held counts as a 0 bit. n is at most 32.
    std::uint32_t TakeBits(int i, int n) const;
    int BitCount() const { return count_; }

private:
    std::array<std::int32_t, kCapacity> bits_{};
    int count_ = 0;
};

enum EncodedWordEncoding : int { EncodingQ = 0, EncodingB = 1, EncodingUnknown = 2 };

// 0 for "Q" or "q", 1 for "B" or "b", 2 for anything else.
int EncodingOf(char letter);

// Whether the text holds an encoded word that the decoder takes on: "=?", a
// "?" later, and a single character between it and the next "?"; and no "?="
// before the first "=?".
bool HasEncodedWord(const char* text);

// Replaces the first encoded word of the text (up to its first zero byte) by
// its text in UTF-8 and gives true; false, the text unchanged, when the word
// has no end marker after its encoded text or an encoding other than Q or B.
// The word's bytes end at the first zero byte their reading gives.
bool DecodeFirstEncodedWord(std::string& text);

// Decodes every encoded word until none is left or one cannot be decoded (the
// words after it stay as they are). The text ends at its first zero byte. It
// grows to three times its length at most: a decoding that would take it
// further (only decodings read again can) counts as one that cannot be made.
void DecodeEncodedWords(std::string& text);

// A header value as it is shown: its bytes in UTF-8 (HeaderBytesToUtf8), then
// its encoded words decoded. Valid UTF-8 whatever the value holds.
std::string DecodeHeaderText(std::string_view value);
// What the New mail list shows and pelvar-check prints of a header value:
// DecodeHeaderText, then PrintableText (no control character, no bidi
// override), so an encoded LF, TAB or ESC forges neither a line nor a field.
std::string ShownHeaderText(std::string_view value);

// The decoded bytes of the encoded text that starts at encoded and ends before
// the first "?=" (or at the end of the text); they end at the first zero byte
// that the decoding produces.
std::string DecodeQText(const char* encoded);
std::string DecodeBText(const char* encoded);

}  // namespace pelvar
