/*
 * Gives LoopbackClient its socket calls on POSIX systems, folding the system's failures into
 * kNoSocket, false and -1. The descriptor from RawConnect is what the other functions take, and it
 * stays open until RawClose. Calls broken off by a signal are repeated, so a signal doesn't look
 * like a lost connection.
 */
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>

#include "tests/support/loopback_client.h"

namespace pelvar::test::detail {

std::intptr_t RawConnect(std::uint16_t port, int timeout_ms) {
    const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (s < 0) return LoopbackClient::kNoSocket;
    // timeval wants whole seconds and the rest in microseconds: 1250 ms becomes 1 s and 250000 µs.
    timeval tv{timeout_ms / 1000, (timeout_ms % 1000) * 1000};
    ::setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    ::setsockopt(s, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(port);
    if (::connect(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(s);
        return LoopbackClient::kNoSocket;
    }
    return s;
}

bool RawSendAll(std::intptr_t s, const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        // send may take part of the bytes, so done marks where the next call starts. MSG_NOSIGNAL
        // makes a send to a closed peer return an error instead of raising SIGPIPE, which would
        // end the test program.
        const ssize_t n = ::send(int(s), bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += std::size_t(n);
    }
    return true;
}

int RawRecv(std::intptr_t s, char* buffer, int size) {
    while (true) {
        const ssize_t n = ::recv(int(s), buffer, std::size_t(size), 0);
        if (n < 0 && errno == EINTR) continue;
        return n < 0 ? -1 : int(n);
    }
}

void RawShutdownSend(std::intptr_t s) { ::shutdown(int(s), SHUT_WR); }
void RawClose(std::intptr_t s) { ::close(int(s)); }

}  // namespace pelvar::test::detail
