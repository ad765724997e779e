// A certificate's SHA-256 fingerprint as the user types it, as it is kept,
// and as it is shown.
#pragma once

#include <string>
#include <string_view>

namespace pelvar {

// A fingerprint as typed or stored (hex digits, colons or blanks between
// them, any letter case) as 64 lower-case digits; empty when it is not one.
std::string NormaliseFingerprint(std::string_view text);
// 64 digits as "AB:CD:...", as certificate viewers show it.
std::string ShowFingerprint(std::string_view digits);
// The same in two lines of 16 bytes joined by CR LF, for a box narrower than
// 95 characters: a static or edit control never breaks the one long word, it
// cuts it.
std::string ShowFingerprintLines(std::string_view digits);

}  // namespace pelvar
