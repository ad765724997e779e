/*
 * Gives LoopbackClient the same socket calls over Winsock. RawConnect starts Winsock before it
 * creates a socket, so it has to come before the other functions, which work on the handle it
 * returned.
 */
#include <winsock2.h>

#include "tests/support/loopback_client.h"

namespace pelvar::test::detail {

std::intptr_t RawConnect(std::uint16_t port, int timeout_ms) {
    // A static local is initialised once, even with several threads, so WSAStartup runs at the
    // first connect and its outcome is kept for later ones.
    static const bool started = [] {
        WSADATA data;
        return WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }();
    if (!started) return LoopbackClient::kNoSocket;
    const SOCKET s = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (s == INVALID_SOCKET) return LoopbackClient::kNoSocket;
    // Winsock takes these time-outs as a DWORD of milliseconds, not as a timeval.
    const DWORD ms = DWORD(timeout_ms);
    ::setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&ms), sizeof ms);
    ::setsockopt(s, SOL_SOCKET, SO_SNDTIMEO, reinterpret_cast<const char*>(&ms), sizeof ms);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(port);
    if (::connect(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        ::closesocket(s);
        return LoopbackClient::kNoSocket;
    }
    // SOCKET is an unsigned integer as wide as a pointer, so intptr_t holds it where an int could
    // lose bits.
    return std::intptr_t(s);
}

bool RawSendAll(std::intptr_t s, const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const int n = ::send(SOCKET(s), bytes.data() + done, int(bytes.size() - done), 0);
        if (n <= 0) return false;
        done += std::size_t(n);
    }
    return true;
}

int RawRecv(std::intptr_t s, char* buffer, int size) {
    const int n = ::recv(SOCKET(s), buffer, size, 0);
    return n < 0 ? -1 : n;
}

void RawShutdownSend(std::intptr_t s) { ::shutdown(SOCKET(s), SD_SEND); }
void RawClose(std::intptr_t s) { ::closesocket(SOCKET(s)); }

}  // namespace pelvar::test::detail
