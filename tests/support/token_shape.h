// The access tokens the mock authorization server (tools/oauth-test-server)
// issues: JWT-shaped (RFC 7519), three Base64url parts joined by dots, the
// first always the mock's own header. Tests tell them by that shape, and look
// for that header wherever no token may be.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace pelvar::test {

// Base64url of {"alg":"RS256","typ":"JWT","kid":"pelvar-test"}.
constexpr std::string_view kMockTokenHeader = "eyJhbGciOiJSUzI1NiIsInR5cCI6IkpXVCIsImtpZCI6InBlbHZhci10ZXN0In0";

// The size the mock gives its access tokens unless told another.
constexpr std::size_t kMockTokenSize = 2400;

inline bool IsMockAccessToken(std::string_view text) {
    if (text.substr(0, kMockTokenHeader.size()) != kMockTokenHeader) return false;
    int dots = 0;
    bool emptyPart = false;
    char last = '.';
    for (char c : text) {
        const bool base64url =
            (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
        if (c == '.') {
            emptyPart = emptyPart || last == '.';
            ++dots;
        } else if (!base64url) {
            return false;
        }
        last = c;
    }
    return dots == 2 && !emptyPart && last != '.';
}

// A token of the mock's shape, exactly size characters (at least 500): its
// claims filled with fill, a signature of 342 characters.
inline std::string MockShapedToken(std::size_t size, char fill = 'x') {
    const std::size_t signature = 342;
    std::string token(kMockTokenHeader);
    token += '.';
    token.append(size - token.size() - 1 - signature, fill);
    token += '.';
    for (std::size_t i = 0; i < signature; ++i)
        token += "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz-_"[i % 54];
    return token;
}

}  // namespace pelvar::test
