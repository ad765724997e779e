// The lengths the POP3 session holds, and what it agrees to put on the wire.
#pragma once

#include <cstddef>
#include <string_view>

#include "base/text_bound.h"  // kMaxCredentialLength, kMaxTokenLength

namespace pelvar {

// The APOP text (the greeting from its last '<', and the timestamp followed by
// the password) is built in a 128-byte buffer.
constexpr std::size_t kMaxApopTextLength = 127;
// A UIDL listing longer than this never ends: far above any real mailbox (one
// of 100,000 messages is about 2 MB), so what is kept while it runs stays
// bounded. Every line counts, the ignored ones too.
constexpr std::size_t kMaxListingLines = 1000000;
constexpr std::size_t kMaxListingBytes = std::size_t{64} << 20;
// Of a TOP answer, only this much is written to the mail item file: far more
// than the header reader can use (128 fields of 8191 characters). The rest is
// read and dropped, so a server that answers with the whole message is still
// heard to its end.
constexpr std::size_t kMaxHeadWriteBytes = std::size_t{4} << 20;
// A TOP answer longer than this never ends: above any whole message a server
// might send instead of the head. Each line counts with its line end.
constexpr std::size_t kMaxHeadBytes = std::size_t{256} << 20;

// A SASL line we send: the base64 of a response that carries the longest
// access token, with room beside it for the user name (escaped, up to three
// bytes a character), the host and the fixed parts. The 255 octets of POP3
// bind the AUTH command, so a response this long goes on a line of its own.
constexpr std::size_t kMaxSaslLine = 4 * ((kMaxTokenLength + 3 * kMaxTextLength + kMaxTextLength + 64 + 2) / 3);

inline bool HasLineBreak(std::string_view text) { return text.find_first_of("\r\n") != std::string_view::npos; }

// An argument of USER, PASS or APOP: a longer one would not fit the session's
// buffers and is refused rather than cut (a cut password is a wrong password);
// a CR or LF would end the command early and smuggle another one in.
inline bool IsSendableArgument(std::string_view text) {
    return text.size() <= kMaxCredentialLength && !HasLineBreak(text);
}

inline bool FitsApopText(std::string_view text) { return text.size() <= kMaxApopTextLength; }

}  // namespace pelvar
