// UTF-8 and UTF-16 as both sides of the character set seam write and check
// them. Portable: built into the platform library on every side.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace pelvar {

// U+FFFD, the replacement character, in UTF-8.
inline constexpr std::string_view kReplacementUtf8 = "\xEF\xBF\xBD";

// Appends the code point as UTF-8; one that is no Unicode scalar value
// (a surrogate, or above U+10FFFF) gives U+FFFD.
void AppendUtf8(char32_t codePoint, std::string& out);

// Appends UTF-16 code units as UTF-8; a surrogate without its partner gives U+FFFD.
void AppendUtf16AsUtf8(const char16_t* units, std::size_t count, std::string& out);

// The length of the well-formed UTF-8 sequence that starts text[at], or 0
// when none starts there.
std::size_t Utf8SequenceLength(std::string_view text, std::size_t at);

bool IsValidUtf8(std::string_view text);

// The text with each ill-formed part (a maximal subpart, as Unicode counts
// it) replaced by U+FFFD; valid UTF-8 comes out as it went in.
std::string RepairUtf8(std::string_view text);

}  // namespace pelvar
