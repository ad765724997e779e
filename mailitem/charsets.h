// Character sets of header text: the names mail gives them, read into UTF-8,
// the program's text inside. The conversion itself is the platform's
// (platform/charset.h); US-ASCII, UTF-8 and UTF-16 are read here.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace pelvar {

// The canonical name of a character set label ("latin1", "UTF8" and
// "ISO_8859-1:1987" are "ISO-8859-1"), the letter case ignored, an RFC 2231
// language suffix ("UTF-8*de") dropped; null for a set not known here.
const char* CharsetName(std::string_view label);

// The bytes read in the character set of the label, as UTF-8. What cannot
// be read, every byte above 127 of an unknown set included, is U+FFFD; text
// in ASCII bytes is ASCII in every set that extends it.
std::string CharsetToUtf8(std::string_view label, std::string_view bytes);

// Header text as it stands in the file: UTF-8 when it is valid UTF-8 (mail
// after RFC 6532), else windows-1252.
std::string HeaderBytesToUtf8(std::string_view bytes);

// At most limit bytes of the text: where the cut falls inside a UTF-8
// sequence, before that sequence.
std::string_view CutAtCharacter(std::string_view text, std::size_t limit);

}  // namespace pelvar
