// SocketAddress: what is the same on both sides.
#include <cstdio>
#include <cstring>

#include "platform/network.h"

namespace pelvar {
namespace {

// True for an IPv4 address carried in IPv6: ten zero bytes, two of 0xFF, then the four IPv4 bytes
// at 12 to 15.
bool IsMappedV4(const std::array<std::uint8_t, 16>& b) {
    for (int i = 0; i < 10; ++i)
        if (b[i] != 0) return false;
    return b[10] == 0xFF && b[11] == 0xFF;
}

}  // namespace

SocketAddress SocketAddress::V4(std::uint32_t networkOrder) {
    // bytes starts all zero, so the twelve bytes past the IPv4 part are equal in any two IPv4
    // addresses and the defaulted comparison works.
    SocketAddress a;
    a.family = AddressFamily::IPv4;
    // Copied without swapping: the value is already in network order, so bytes[0] is the first
    // number of the dotted form on any processor.
    std::memcpy(a.bytes.data(), &networkOrder, 4);
    return a;
}

bool SocketAddress::IsLoopback() const {
    if (family == AddressFamily::IPv4) return bytes[0] == 127;
    if (IsMappedV4(bytes)) return bytes[12] == 127;
    for (int i = 0; i < 15; ++i)
        if (bytes[i] != 0) return false;
    return bytes[15] == 1;
}

// IPv6 as RFC 5952 writes it: lower-case hexadecimal, no leading zeros, the
// longest run of two or more zero groups (the first of equals) as "::".
std::string SocketAddress::Text() const {
    char part[24];
    std::string text;
    if (family == AddressFamily::IPv4) {
        std::snprintf(part, sizeof part, "%u.%u.%u.%u", bytes[0], bytes[1], bytes[2], bytes[3]);
        return part;
    }
    unsigned groups[8];
    // Two bytes make a group, high byte first: 0x20 and 0x01 give 0x2001.
    for (int i = 0; i < 8; ++i) groups[i] = (static_cast<unsigned>(bytes[2 * i]) << 8) | bytes[2 * i + 1];
    // Starting at length 1 leaves a lone zero group written as "0", and the strict comparison
    // below keeps the first of equal runs: 2001:db8:0:0:1:0:0:1 becomes 2001:db8::1:0:0:1.
    int bestStart = -1, bestLength = 1;
    for (int i = 0; i < 8;) {
        if (groups[i] != 0) {
            ++i;
            continue;
        }
        int j = i;
        while (j < 8 && groups[j] == 0) ++j;
        if (j - i > bestLength) bestStart = i, bestLength = j - i;
        i = j;
    }
    const bool mapped = IsMappedV4(bytes);
    const int end = mapped ? 6 : 8;
    // Groups 0 to 4 become "::", group 5 is written as "ffff", and the last two are left to the
    // dotted part, as in ::ffff:192.0.2.1.
    if (mapped) bestStart = 0, bestLength = 5;
    for (int i = 0; i < end; ++i) {
        if (i == bestStart) {
            text += "::";
            // One less than the run, as the loop's own ++i takes the last step.
            i += bestLength - 1;
            continue;
        }
        // After "::" the separator is already there; another colon would spoil the address.
        if (!text.empty() && text.back() != ':') text += ':';
        std::snprintf(part, sizeof part, "%x", groups[i]);
        text += part;
    }
    if (mapped) {
        std::snprintf(part, sizeof part, ":%u.%u.%u.%u", bytes[12], bytes[13], bytes[14], bytes[15]);
        text += part;
    }
    // The zone is written as its number: fe80::1 with scope 2 gives "fe80::1%2".
    if (scope != 0) text += "%" + std::to_string(scope);
    return text;
}

// The default also takes enumerators without words of their own, such as AddressInUse, and numbers
// cast to NetError.
const char* NetErrorText(NetError error) {
    switch (error) {
    case NetError::None: return "no error";
    case NetError::WouldBlock: return "would block";
    case NetError::NotSocket: return "no socket";
    case NetError::Shutdown: return "sending shut down";
    case NetError::NetworkDown: return "network down";
    case NetError::NetworkUnreachable: return "network unreachable";
    case NetError::HostUnreachable: return "host unreachable";
    case NetError::ConnectionReset: return "connection reset";
    case NetError::ConnectionAborted: return "connection aborted";
    case NetError::TimedOut: return "connection timed out";
    case NetError::ConnectionRefused: return "connection refused";
    case NetError::NotConnected: return "not connected";
    case NetError::NotInitialised: return "network not started";
    case NetError::HostNotFound: return "host not found";
    case NetError::TryAgain: return "name server busy";
    case NetError::NoRecovery: return "name server failed";
    case NetError::NoData: return "no address for the name";
    default: return "network error";
    }
}

}  // namespace pelvar
