// What the Windows side reads by itself where a Windows lacks the code page
// (Wine 8 has neither 28600, 28601, 28604, 28606, 50220 nor 54936): only the
// small, exact parts. Portable, so the native tests hold them against iconv.
#pragma once

#include <string>
#include <string_view>

namespace pelvar {

// ISO-8859-10, -11, -14 and -16: the character of a byte, or 0 for a byte the
// part leaves undefined. Bytes below 0xA0 are U+0000 to U+009F in every part.
// Gives 0 for any other part number.
char32_t Iso8859Character(int part, unsigned char byte);

// ISO-2022-JP rewritten as EUC-JP by its escape sequences: ASCII and JIS X 0201
// Roman (ESC ( B, ESC ( J) as they are, JIS X 0208 (ESC $ @, ESC $ B) by
// setting the high bit of each byte of a pair. A byte that fits no mode
// becomes 0xFF, which no EUC-JP reading takes.
std::string Iso2022JpAsEucJp(std::string_view bytes);

// A GB18030 four-byte code (b1 0x81-0xFE, b2 0x30-0x39, b3 0x81-0xFE, b4 0x30-0x39)
// beyond the Basic Multilingual Plane (0x90308130 to 0xE3329A35) as its code
// point; 0 for any other four bytes, those in the plane included.
char32_t Gb18030Supplementary(std::string_view fourBytes);

}  // namespace pelvar
