#include "platform/unicode.h"

namespace pelvar {
namespace {

bool IsContinuation(unsigned char c) { return (c & 0xC0) == 0x80; }

// The range the second byte of a sequence with this lead byte must fall in
// (so that no overlong form, surrogate or value above U+10FFFF is taken),
// and the sequence's length; length 0 for a byte that leads nothing.
struct Lead {
    int length;
    unsigned char low, high;
};

Lead LeadOf(unsigned char c) {
    if (c < 0x80) return {1, 0, 0};
    if (c >= 0xC2 && c <= 0xDF) return {2, 0x80, 0xBF};
    if (c == 0xE0) return {3, 0xA0, 0xBF};
    if (c >= 0xE1 && c <= 0xEC) return {3, 0x80, 0xBF};
    if (c == 0xED) return {3, 0x80, 0x9F};
    if (c >= 0xEE && c <= 0xEF) return {3, 0x80, 0xBF};
    if (c == 0xF0) return {4, 0x90, 0xBF};
    if (c >= 0xF1 && c <= 0xF3) return {4, 0x80, 0xBF};
    if (c == 0xF4) return {4, 0x80, 0x8F};
    return {0, 0, 0};
}

// How many bytes from at form the longest start of a well-formed sequence
// (at least 1): the part that one U+FFFD stands for when it is cut short.
std::size_t MaximalSubpart(std::string_view text, std::size_t at) {
    const Lead lead = LeadOf(static_cast<unsigned char>(text[at]));
    if (lead.length < 2) return 1;
    std::size_t n = 1;
    while (n < static_cast<std::size_t>(lead.length) && at + n < text.size()) {
        const unsigned char c = static_cast<unsigned char>(text[at + n]);
        const bool fits = n == 1 ? (c >= lead.low && c <= lead.high) : IsContinuation(c);
        if (!fits) break;
        ++n;
    }
    return n;
}

}  // namespace

void AppendUtf8(char32_t c, std::string& out) {
    if ((c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF) {
        out += kReplacementUtf8;
    } else if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (c >> 18)));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

void AppendUtf16AsUtf8(const char16_t* units, std::size_t count, std::string& out) {
    for (std::size_t i = 0; i < count; ++i) {
        const char32_t u = units[i];
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < count && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF) {
            AppendUtf8(0x10000 + ((u - 0xD800) << 10) + (units[i + 1] - 0xDC00), out);
            ++i;
        } else {
            AppendUtf8(u, out);  // a lone surrogate gives U+FFFD there
        }
    }
}

std::size_t Utf8SequenceLength(std::string_view text, std::size_t at) {
    if (at >= text.size()) return 0;
    const Lead lead = LeadOf(static_cast<unsigned char>(text[at]));
    if (lead.length == 0) return 0;
    const std::size_t n = MaximalSubpart(text, at);
    return n == static_cast<std::size_t>(lead.length) ? n : 0;
}

bool IsValidUtf8(std::string_view text) {
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t n = Utf8SequenceLength(text, at);
        if (n == 0) return false;
        at += n;
    }
    return true;
}

std::string RepairUtf8(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t n = Utf8SequenceLength(text, at);
        if (n > 0) {
            out.append(text.substr(at, n));
            at += n;
        } else {
            out += kReplacementUtf8;
            at += MaximalSubpart(text, at);
        }
    }
    return out;
}

}  // namespace pelvar
