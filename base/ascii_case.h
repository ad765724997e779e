// Case folding for the names of protocols, headers, files and keys: only the
// ASCII letters change, whatever the locale; every other byte stays.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace pelvar {

constexpr char AsciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
constexpr char AsciiUpper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

inline std::string AsciiLowered(std::string text) {
    for (char& c : text) c = AsciiLower(c);
    return text;
}

inline std::string AsciiUppered(std::string text) {
    for (char& c : text) c = AsciiUpper(c);
    return text;
}

// Same length, and the same bytes once ASCII letters are folded.
constexpr bool EqualsAsciiNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (AsciiLower(a[i]) != AsciiLower(b[i])) return false;
    return true;
}

}  // namespace pelvar
