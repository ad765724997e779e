#include "mailitem/encoded_words.h"

#include <algorithm>
#include <cstdio>
#include <deque>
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

// The text still to be read, with a decoded word put back in front of the
// rest: its bytes are read again, as each pass of the rule starts over from
// the text's beginning. Taking from the front and putting back cost only
// the bytes moved, so no pass moves the rest of the text.
class Unread {
public:
    static constexpr std::size_t npos = std::string::npos;

    explicit Unread(std::string_view text) : bytes_(text.begin(), text.end()) {}

    std::size_t size() const { return bytes_.size(); }
    char At(std::size_t i) const { return i < bytes_.size() ? bytes_[i] : '\0'; }
    std::size_t Find(char c, std::size_t from) const {
        for (std::size_t i = from; i < bytes_.size(); ++i)
            if (bytes_[i] == c) return i;
        return npos;
    }
    std::size_t FindPair(char a, char b, std::size_t from) const {
        for (std::size_t i = from; i + 1 < bytes_.size(); ++i)
            if (bytes_[i] == a && bytes_[i + 1] == b) return i;
        return npos;
    }
    std::string Copy(std::size_t from, std::size_t count) const {
        const auto start = bytes_.begin() + static_cast<std::ptrdiff_t>(from);
        return std::string(start, start + static_cast<std::ptrdiff_t>(count));
    }
    void MoveTo(std::string& out, std::size_t count) {
        const auto end = bytes_.begin() + static_cast<std::ptrdiff_t>(count);
        out.append(bytes_.begin(), end);
        bytes_.erase(bytes_.begin(), end);
    }
    void Drop(std::size_t count) { bytes_.erase(bytes_.begin(), bytes_.begin() + static_cast<std::ptrdiff_t>(count)); }
    void PutBack(std::string_view text) { bytes_.insert(bytes_.begin(), text.begin(), text.end()); }

private:
    std::deque<char> bytes_;
};

// The first encoded word of the unread text, by the rules of
// DecodeFirstEncodedWord, or, with detection, only when HasEncodedWord
// would find it: the bytes before it go to done, its decoding back in front
// of the rest. False, nothing moved, when there is none to decode, or when
// its decoding would take done and the unread text past limit bytes.
bool DecodeFirstWord(Unread& unread, std::string& done, bool detection, std::size_t limit) {
    const std::size_t p = unread.FindPair('=', '?', 0);
    if (p == Unread::npos) return false;
    if (detection) {
        const std::size_t e = unread.FindPair('?', '=', 0);
        if (e == Unread::npos || e < p) return false;
    }
    const std::size_t q = unread.Find('?', p + 2);
    if (q == Unread::npos) return false;
    const std::size_t r = unread.Find('?', q + 1);
    if (r == Unread::npos || (detection && r != q + 2)) return false;
    const std::size_t encoded = r + 1;
    const std::size_t marker = encoded < unread.size() ? unread.FindPair('?', '=', encoded + 1) : Unread::npos;
    if (marker == Unread::npos) return false;

    // The encoded text and its end marker: all that its decoding reads.
    const std::string word = unread.Copy(encoded, marker + 2 - encoded);
    std::string bytes;
    switch (EncodingOf(unread.At(q + 1))) {
    case EncodingQ: bytes = QBytes(word.c_str()); break;
    case EncodingB: bytes = BBytes(word.c_str()); break;
    default: return false;
    }
    // Read in the word's own character set before the cut at a zero: in
    // UTF-16 most characters hold a zero byte.
    const std::string decoded = UpToZero(CharsetToUtf8(unread.Copy(p + 2, q - (p + 2)), bytes));
    if (done.size() + unread.size() - (marker + 2 - p) + decoded.size() > limit) return false;
    unread.MoveTo(done, p);
    unread.Drop(marker + 2 - p);
    unread.PutBack(decoded);
    return true;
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
    Unread unread(text);
    std::string done;
    if (!DecodeFirstWord(unread, done, false, std::string::npos)) return false;
    unread.MoveTo(done, unread.size());
    text = std::move(done);
    return true;
}

void DecodeEncodedWords(std::string& text) {
    text.resize(std::min(text.size(), text.find('\0')));
    if (!HasEncodedWord(text.c_str())) return;
    // Each pass leaves fewer ASCII bytes (the word's delimiters go, and no
    // reading gives more ASCII characters than it took bytes), so this ends.
    // The bytes before a word hold no "=?" and no "?=" that a later pass
    // could find, save where their last byte meets what follows: so each
    // pass reads on from that byte, not from the beginning, and a text costs
    // its own length and that of its decodings.
    //
    // A word's reading is at most three times as long as the word (a byte
    // that reads as U+FFFD), so only decodings read again take the text past
    // three times its length; read again in a set that doubles each 8-bit
    // byte, a few hundred bytes of nested words would grow without bound.
    const std::size_t limit = 3 * text.size();
    Unread unread(text);
    std::string done;
    while (DecodeFirstWord(unread, done, true, limit)) {
        if (done.empty()) continue;
        unread.PutBack(std::string_view(&done.back(), 1));
        done.pop_back();
    }
    unread.MoveTo(done, unread.size());
    text = std::move(done);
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
