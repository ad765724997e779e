#include "mailitem/encoded_words.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/base64.h"
#include "base/text_bound.h"
#include "mailitem/charsets.h"
#include "mailitem/printable_text.h"

namespace pelvar {
namespace {

// Length of the encoded text at encoded: up to the first "?=", or the end.
std::size_t EncodedLength(const char* encoded) {
    const char* end = std::strstr(encoded, "?=");
    return end ? static_cast<std::size_t>(end - encoded) : std::strlen(encoded);
}

// Where the parts of the first encoded word lie, by the rules both the test
// and the decoding use: p the "=?", q the "?" before the encoding letter, r
// the "?" before the encoded text. False when there is no such q or r.
bool FindWordParts(const char* text, const char*& p, const char*& q, const char*& r) {
    p = std::strstr(text, "=?");
    if (!p) return false;
    q = std::strchr(p + 2, '?');
    if (!q) return false;
    r = std::strchr(q + 1, '?');
    return r != nullptr;
}

// The decoded bytes of the encoded text, zero bytes included.
std::string QBytes(const char* encoded) {
    if (!encoded) return std::string();
    const std::size_t n = EncodedLength(encoded);
    std::string out;
    out.reserve(n);
    std::size_t i = 0;
    while (i < n) {
        const char c = encoded[i];
        if (c == '=') {
            // The two characters behind it, even past the encoded text (they
            // are the "?=" then); never past the end of the text.
            char hex[3] = {0, 0, 0};
            if (encoded[i + 1]) {
                hex[0] = encoded[i + 1];
                hex[1] = encoded[i + 2];
            }
            out.push_back(static_cast<char>(std::strtol(hex, nullptr, 16) & 0xFF));
            i += 3;
        } else {
            out.push_back(c == '_' ? ' ' : c);
            ++i;
        }
    }
    return out;
}

std::string BBytes(const char* encoded) {
    if (!encoded) return std::string();
    const std::size_t n = EncodedLength(encoded);
    BitBuffer bits;
    for (std::size_t i = 0; i < n && encoded[i] != '='; ++i) {
        const int value = Base64Value(encoded[i]);
        if (value >= 0) bits.PushBits(static_cast<std::uint32_t>(value), 6);
    }
    std::string out;
    for (int at = 0; at + 8 <= bits.BitCount(); at += 8) {
        out.push_back(static_cast<char>(bits.TakeBits(at, 8)));
    }
    return out;
}

}  // namespace

void BitBuffer::PushBits(std::uint32_t value, int n) {
    if (n < 0 || n > 32) return;
    // Silently: a word's bits beyond the buffer are dropped, and nothing of
    // it is written where pelvar-check's output goes.
    if (count_ + n > kCapacity) return;
    for (int i = n - 1; i >= 0; --i) bits_[static_cast<std::size_t>(count_++)] = (value >> i) & 1u;
}

std::uint32_t BitBuffer::TakeBits(int i, int n) const {
    std::uint32_t out = 0;
    for (int k = 0; k < n && k < 32; ++k) {
        const long long at = static_cast<long long>(i) + k;
        const bool set = at >= 0 && at < count_ && bits_[static_cast<std::size_t>(at)] == 1;
        out = (out << 1) | (set ? 1u : 0u);
    }
    return out;
}

int EncodingOf(char letter) {
    if (letter == 'Q' || letter == 'q') return EncodingQ;
    if (letter == 'B' || letter == 'b') return EncodingB;
    return EncodingUnknown;
}

bool HasEncodedWord(const char* text) {
    if (!text) return false;
    const char* e = std::strstr(text, "?=");
    const char *p, *q, *r;
    if (!e || !FindWordParts(text, p, q, r)) return false;
    if (e < p) return false;
    return r == q + 2;
}

bool DecodeFirstEncodedWord(std::string& text) {
    text.resize(std::min(text.size(), text.find('\0')));
    const char* base = text.c_str();
    const char *p, *q, *r;
    if (!FindWordParts(base, p, q, r)) return false;
    const char* encoded = r + 1;
    // The end marker may not be the "?" that opens the encoded text.
    const char* marker = *encoded ? std::strstr(encoded + 1, "?=") : nullptr;
    if (!marker) return false;

    std::string bytes;
    switch (EncodingOf(q[1])) {
    case EncodingQ: bytes = QBytes(encoded); break;
    case EncodingB: bytes = BBytes(encoded); break;
    default: return false;
    }
    // Read in the word's own character set before the cut at a zero: in
    // UTF-16 most characters hold a zero byte.
    const std::string_view charset(p + 2, static_cast<std::size_t>(q - (p + 2)));
    const std::string decoded = UpToZero(CharsetToUtf8(charset, bytes));

    // The text before the word and after its end marker stays as it was.
    const std::size_t start = static_cast<std::size_t>(p - base);
    const std::size_t end = static_cast<std::size_t>(marker + 2 - base);
    text.replace(start, end - start, decoded);
    return true;
}

void DecodeEncodedWords(std::string& text) {
    text.resize(std::min(text.size(), text.find('\0')));
    // Each pass leaves fewer ASCII bytes (the word's delimiters go, and no
    // reading gives more ASCII characters than it took bytes), so this ends.
    while (HasEncodedWord(text.c_str())) {
        if (!DecodeFirstEncodedWord(text)) break;
    }
}

std::string DecodeHeaderText(std::string_view value) {
    std::string text = HeaderBytesToUtf8(value.substr(0, std::min(value.size(), value.find('\0'))));
    DecodeEncodedWords(text);
    return text;
}

std::string ShownHeaderText(std::string_view value) { return PrintableText(DecodeHeaderText(value)); }

std::string DecodeQText(const char* encoded) { return UpToZero(QBytes(encoded)); }

std::string DecodeBText(const char* encoded) { return UpToZero(BBytes(encoded)); }

}  // namespace pelvar
