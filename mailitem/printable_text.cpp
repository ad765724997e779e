#include "mailitem/printable_text.h"

#include "platform/unicode.h"

namespace pelvar {

namespace {

// The code point of the well-formed sequence of that length at text[at].
char32_t CodePointAt(std::string_view text, std::size_t at, std::size_t length) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[at + i]); };
    switch (length) {
    case 1: return byte(0);
    case 2: return (char32_t{byte(0)} & 0x1F) << 6 | (byte(1) & 0x3F);
    case 3: return (char32_t{byte(0)} & 0x0F) << 12 | (char32_t{byte(1)} & 0x3F) << 6 | (byte(2) & 0x3F);
    default:
        return (char32_t{byte(0)} & 0x07) << 18 | (char32_t{byte(1)} & 0x3F) << 12 | (char32_t{byte(2)} & 0x3F) << 6 |
               (byte(3) & 0x3F);
    }
}

bool Unprintable(char32_t c) {
    return c < 0x20 || (c >= 0x7F && c <= 0x9F) || (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

}  // namespace

std::string PrintableText(std::string_view utf8) {
    const std::string repaired = RepairUtf8(utf8);
    const std::string_view text = repaired;
    std::string out;
    out.reserve(text.size());
    for (std::size_t at = 0; at < text.size();) {
        std::size_t length = Utf8SequenceLength(text, at);
        if (length == 0) length = 1;  // not after RepairUtf8; never stuck
        if (Unprintable(CodePointAt(text, at, length)))
            out += kReplacementUtf8;
        else
            out.append(text.substr(at, length));
        at += length;
    }
    return out;
}

}  // namespace pelvar
