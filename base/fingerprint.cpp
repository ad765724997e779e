/*
 * Converts a SHA-256 fingerprint between its kept form, 64 lower-case hex digits, and the
 * upper-case form with colons that is shown.
 */
#include "base/fingerprint.h"

namespace pelvar {

std::string NormaliseFingerprint(std::string_view text) {
    std::string digits;
    for (char c : text) {
        if (c >= '0' && c <= '9') {
            digits += c;
        } else if (c >= 'a' && c <= 'f') {
            digits += c;
        } else if (c >= 'A' && c <= 'F') {
            digits += static_cast<char>(c - 'A' + 'a');
        } else if (c != ':' && c != ' ') {
            return {};
        }
        // Stops at the 65th digit, so overlong input can't grow the result.
        if (digits.size() > 64) return {};
    }
    return digits.size() == 64 ? digits : std::string();
}

std::string ShowFingerprint(std::string_view digits) {
    std::string shown;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        if (i > 0 && i % 2 == 0) shown += ':';
        const char c = digits[i];
        shown += c >= 'a' && c <= 'f' ? static_cast<char>(c - 'a' + 'A') : c;
    }
    return shown;
}

// 32 bytes show as 64 digits and 31 colons, 95 characters, with the 16th colon at index 16 * 3 - 1
// = 47. Text of another length stays on one line.
std::string ShowFingerprintLines(std::string_view digits) {
    std::string shown = ShowFingerprint(digits);
    // "AB:" a byte: the colon after the 16th becomes the line break.
    if (shown.size() == 95) shown.replace(47, 1, "\r\n");
    return shown;
}

}  // namespace pelvar
