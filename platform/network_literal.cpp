// The address literal's forms, the same on both sides; the IPv6 text itself
// is read by each side's own parser (NetChannel::ParseIpv6).
#include <string>

#include "platform/network.h"

namespace pelvar {

std::optional<SocketAddress> NetChannel::ParseLiteral(const char* host) {
    if (host == nullptr || *host == '\0') return std::nullopt;
    std::string text(host);
    if (text.find(':') == std::string::npos) {
        const std::uint32_t v4 = ParseAddress(host);
        if (v4 == kAddressNone) return std::nullopt;
        return SocketAddress::V4(v4);
    }
    if (text.front() == '[') {
        if (text.size() < 3 || text.back() != ']') return std::nullopt;
        text = text.substr(1, text.size() - 2);
    }
    return ParseIpv6(text);
}

}  // namespace pelvar
