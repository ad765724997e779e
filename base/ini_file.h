// The text of an initialization file, read and changed as the Windows profile
// functions do it: sections "[name]", lines "key=value", names compared
// without letter case, blanks around names and values dropped, lines that
// begin with ";" ignored. Changing a value keeps every other line as it was.
//
// Pure text in, text out: the POSIX storage reads and writes the files.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace pelvar::ini {

// The value of the first line for key in a section named section, or nothing
// when there is none. The value ends at a zero byte, as a C text would.
std::optional<std::string> FindValue(std::string_view text, std::string_view section, std::string_view key);

// The text with key set to value: the line that FindValue finds is replaced,
// else a line is added at the end of the first such section, else the section
// is added at the end. The value is cut at its first line break or zero byte,
// so that it can't add lines of its own.
std::string SetValue(std::string_view text, std::string_view section, std::string_view key, std::string_view value);

// A number as an administrator writes it: an optional sign and decimal digits,
// within 32 bits (-2147483648 to 4294967295), blanks around it allowed.
// Anything else is not a number.
bool ParseNumber(std::string_view text, std::uint32_t& value);

}  // namespace pelvar::ini
