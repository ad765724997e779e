// Input: a request head sent to the loopback redirect. A code taken is token
// text and comes only with the right state; a refusal's error is printable
// and bounded; nothing else leaves a code behind.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/fuzz_support.h"
#include "oauth/oauth_flow.h"
#include "oauth/oauth_redirect.h"

using pelvar::fuzz::Check;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    std::string code = "left over", error = "left over";
    const pelvar::RedirectKind kind = pelvar::ReadRedirectRequest(input, "s7Tate-_x", code, error);
    Check(kind == pelvar::RedirectKind::Code ? pelvar::IsTokenText(code) : code.empty());
    if (kind == pelvar::RedirectKind::Code || kind == pelvar::RedirectKind::Denied)
        Check(input.find("state=s7Tate-_x") != std::string_view::npos);
    if (kind == pelvar::RedirectKind::Denied) {
        Check(!error.empty() && error.size() <= 100);
        for (char c : error) Check(c >= 0x20 && c < 0x7F && c != '<' && c != '>' && c != '&');
    } else {
        Check(error.empty());
    }
    return 0;
}
