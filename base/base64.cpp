/*
 * Converts bytes to Base64 text and back, three bytes to four characters at a time, through a
 * 24-bit group that holds the first byte or character in its highest bits.
 */
#include "base/base64.h"

#include <cstdint>

namespace pelvar {

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

}  // namespace

int Base64Value(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

std::string EncodeBase64(std::string_view bytes) {
    std::string text;
    text.reserve((bytes.size() + 2) / 3 * 4);
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        std::size_t n = bytes.size() - i < 3 ? bytes.size() - i : 3;
        std::uint32_t group = 0;
        // Missing bytes count as zero, and n bytes give n + 1 letters before the "=" signs. "M"
        // (0x4D) makes the group 0x4D0000, whose indexes 19 and 16 give "TQ==".
        for (std::size_t k = 0; k < 3; ++k)
            group = group << 8 | (k < n ? static_cast<unsigned char>(bytes[i + k]) : 0u);
        for (std::size_t k = 0; k < 4; ++k) text += k <= n ? kAlphabet[(group >> (18 - 6 * k)) & 63] : '=';
    }
    return text;
}

bool DecodeBase64(std::string_view text, std::string& bytes) {
    bytes.clear();
    if (text.size() % 4 != 0) return false;
    for (std::size_t i = 0; i < text.size(); i += 4) {
        bool last = i + 4 == text.size();
        std::size_t pad = 0;
        // Padding is looked for in the last group only; an "=" elsewhere reaches Base64Value,
        // gives -1 and fails the text.
        if (last) {
            if (text[i + 3] == '=') ++pad;
            if (pad && text[i + 2] == '=') ++pad;
        }
        std::uint32_t group = 0;
        for (std::size_t k = 0; k < 4; ++k) {
            int v = k < 4 - pad ? Base64Value(text[i + k]) : 0;
            // On failure bytes keeps the groups decoded so far, so callers must go by the result.
            if (v < 0) return false;
            group = group << 6 | static_cast<std::uint32_t>(v);
        }
        // The bits that padding leaves unused must be zero, so a text has one decoding.
        if ((pad == 1 && (group & 0xFF)) || (pad == 2 && (group & 0xFFFF))) return false;
        for (std::size_t k = 0; k < 3 - pad; ++k) bytes += static_cast<char>(group >> (16 - 8 * k) & 0xFF);
    }
    return true;
}

}  // namespace pelvar
