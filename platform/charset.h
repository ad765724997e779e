// Text in a named character set turned into UTF-8: iconv natively,
// MultiByteToWideChar on Windows. The names are the canonical ones that
// mailitem/charsets gives ("ISO-8859-1", "windows-1252", "Shift_JIS", ...);
// US-ASCII, UTF-8 and UTF-16 are read by mailitem/charsets itself.
#pragma once

#include <string>
#include <string_view>

namespace pelvar {

// Appends the bytes, read in the character set, to out as UTF-8. Whatever
// cannot be read there (an invalid byte, a sequence cut short at the end)
// gives U+FFFD and the reading goes on after it. False, with nothing
// appended, when this platform does not have the character set.
bool ConvertToUtf8(const char* charset, std::string_view bytes, std::string& out);

}  // namespace pelvar
