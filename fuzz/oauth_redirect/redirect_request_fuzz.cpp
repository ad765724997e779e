// Input: a request head sent to the loopback redirect. A code taken is token
// text and comes only with the right state (a query parameter "state" whose
// value, percent-decoded as a browser may send it, is the sign-in's); a
// refusal's error is printable and bounded; nothing else leaves a code behind.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/fuzz_support.h"
#include "oauth/oauth_flow.h"
#include "oauth/oauth_redirect.h"

using pelvar::fuzz::Check;

namespace {

int Hex(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Whether the request line's query holds a parameter "state" that decodes to
// state.
bool CarriesState(std::string_view head, std::string_view state) {
    std::string_view line = head.substr(0, head.find("\r\n"));
    if (line.substr(0, 4) != "GET ") return false;
    line.remove_prefix(4);
    line = line.substr(0, line.find(' '));
    const std::size_t mark = line.find('?');
    if (mark == std::string_view::npos) return false;
    std::string_view query = line.substr(mark + 1);
    for (;;) {
        const std::string_view pair = query.substr(0, query.find('&'));
        if (pair.substr(0, 6) == "state=") {
            std::string value;
            bool broken = false;
            for (std::size_t i = 6; i < pair.size(); ++i) {
                if (pair[i] == '%' && i + 2 < pair.size() && Hex(pair[i + 1]) >= 0 && Hex(pair[i + 2]) >= 0) {
                    value += static_cast<char>(Hex(pair[i + 1]) * 16 + Hex(pair[i + 2]));
                    i += 2;
                } else if (pair[i] == '%') {
                    broken = true;
                } else {
                    value += pair[i] == '+' ? ' ' : pair[i];
                }
            }
            if (!broken && value == state) return true;
        }
        if (pair.size() == query.size()) return false;
        query.remove_prefix(pair.size() + 1);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    std::string code = "left over", error = "left over";
    const pelvar::RedirectKind kind = pelvar::ReadRedirectRequest(input, "s7Tate-_x", code, error);
    Check(kind == pelvar::RedirectKind::Code ? pelvar::IsTokenText(code) : code.empty());
    if (kind == pelvar::RedirectKind::Code || kind == pelvar::RedirectKind::Denied)
        Check(CarriesState(input, "s7Tate-_x"));
    if (kind == pelvar::RedirectKind::Denied) {
        Check(!error.empty() && error.size() <= 100);
        for (char c : error) Check(c >= 0x20 && c < 0x7F && c != '<' && c != '>' && c != '&');
    } else {
        Check(error.empty());
    }
    return 0;
}
