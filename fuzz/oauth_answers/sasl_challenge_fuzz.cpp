// Input: the text after "+ " of a server's challenge to an OAuth login. What
// is read from it is printable and bounded, whatever it held.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/fuzz_support.h"
#include "mailcheck/sasl_oauth.h"

using pelvar::fuzz::Check;

namespace {

void CheckShown(const std::string& text, std::size_t max) {
    Check(text.size() <= max);
    for (char c : text) Check(c >= 0x20 && c < 0x7F);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    pelvar::SaslOAuthError error;
    const bool read = pelvar::ReadSaslOAuthChallenge(input, error);
    CheckShown(error.status, 100);
    CheckShown(error.scope, 100);
    CheckShown(error.schemes, 100);
    if (!read) Check(error.status.empty() && error.scope.empty() && error.schemes.empty());
    const std::string text = pelvar::SaslOAuthFailureText(input, read ? &error : nullptr);
    CheckShown(text, 21 + 200 + 10 + 100);
    CheckShown(pelvar::SaslOAuthServerReason(input, read ? &error : nullptr), 100);
    return 0;
}
