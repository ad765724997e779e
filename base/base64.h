// Base64 (RFC 4648): binary data as text that fits one line of an
// initialization file, and the "B" encoding of encoded words.
#pragma once

#include <string>
#include <string_view>

namespace pelvar {

// The value of one character of the alphabet, -1 for any other character.
int Base64Value(char c);

// With padding.
std::string EncodeBase64(std::string_view bytes);

// Strict: only the alphabet, a length that is a multiple of 4 and padding at
// the end. Gives false for anything else.
bool DecodeBase64(std::string_view text, std::string& bytes);

}  // namespace pelvar
