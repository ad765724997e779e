// Paths, settings and values shown to the user are C texts of at most 259
// characters: what a 260-byte buffer with its terminator holds. Every such
// bound of the program is applied through these.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace pelvar {

constexpr std::size_t kMaxTextLength = 259;
// The POP3 session keeps the user name and the password in 200-byte buffers:
// a longer one is refused at login, so Setup takes no longer one either.
constexpr std::size_t kMaxCredentialLength = 199;
// The buffer such a text fills, terminator included.
constexpr std::size_t kTextBufferBytes = kMaxTextLength + 1;
// An OAuth token is not such a text: the signed access tokens of the large
// providers run to a few kilobytes and grow. One longer than this is refused
// wherever it passes, never cut (a cut token is a wrong token).
constexpr std::size_t kMaxTokenLength = 16 * 1024;

// Cuts the text to kMaxTextLength characters.
inline void CutToTextLimit(std::string& text) {
    if (text.size() > kMaxTextLength) text.resize(kMaxTextLength);
}

// The text as a C text would hold it: up to its first zero byte.
inline std::string UpToZero(std::string_view text) { return std::string(text.substr(0, text.find('\0'))); }

// The text as a 260-byte buffer would hold it: up to its first zero byte, at
// most kMaxTextLength characters.
inline std::string BoundedText(std::string_view text) {
    std::string bounded = UpToZero(text);
    CutToTextLimit(bounded);
    return bounded;
}

}  // namespace pelvar
