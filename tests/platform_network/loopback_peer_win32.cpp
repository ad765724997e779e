/*
 * Gives the tests the same remote side on Winsock: a loopback listener and the blocking
 * connections it accepts. The listener's constructor starts Winsock before its first socket call,
 * and peers from Accept rely on that start. Each object closes the socket it holds, and waits for
 * input are bounded by select.
 */
#include <winsock2.h>

#include "tests/platform_network/loopback_peer.h"

namespace pelvar::test {
namespace {

constexpr int kWaitMs = 5000;

// The test's own sockets need Winsock started, whatever the channel does.
struct Winsock {
    Winsock() {
        WSADATA data;
        WSAStartup(MAKEWORD(2, 2), &data);
    }
    ~Winsock() { WSACleanup(); }
};

// The static is built on the first call only, so several listeners share one WSAStartup, and its
// matching cleanup runs at program exit.
void EnsureWinsock() { static Winsock winsock; }

SOCKET Sock(std::intptr_t s) { return static_cast<SOCKET>(s); }

bool Readable(SOCKET s) {
    fd_set read;
    FD_ZERO(&read);
    FD_SET(s, &read);
    // Splits the milliseconds into seconds and microseconds: 5000 becomes 5 and 0.
    timeval wait{kWaitMs / 1000, (kWaitMs % 1000) * 1000};
    // Winsock ignores the first argument, which elsewhere is the highest descriptor plus one.
    return select(0, &read, nullptr, nullptr, &wait) == 1;
}

}  // namespace

bool LoopbackPeer::Send(const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        int n = send(Sock(socket_), bytes.data() + done, static_cast<int>(bytes.size() - done), 0);
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

std::string LoopbackPeer::Receive(std::size_t n) {
    std::string got;
    char buffer[4096];
    while (got.size() < n && Readable(Sock(socket_))) {
        std::size_t want = n - got.size() < sizeof buffer ? n - got.size() : sizeof buffer;
        int r = recv(Sock(socket_), buffer, static_cast<int>(want), 0);
        if (r <= 0) break;
        got.append(buffer, static_cast<std::size_t>(r));
    }
    return got;
}

bool LoopbackPeer::ReceivesEnd() {
    char byte;
    // Only a result of 0 means the end of the stream. A waiting data byte gives false and is
    // consumed by the check.
    return Readable(Sock(socket_)) && recv(Sock(socket_), &byte, 1, 0) == 0;
}

void LoopbackPeer::Close() {
    // Makes a second Close, or the destructor of a moved-from peer, do nothing.
    if (socket_ == kNone) return;
    closesocket(Sock(socket_));
    socket_ = kNone;
}

LoopbackListener::LoopbackListener() {
    EnsureWinsock();
    SOCKET s = socket(AF_INET, SOCK_STREAM, 0);
    if (s == INVALID_SOCKET) return;
    socket_ = static_cast<std::intptr_t>(s);
    sockaddr_in sin{};
    sin.sin_family = AF_INET;
    sin.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int length = sizeof sin;
    if (bind(s, reinterpret_cast<sockaddr*>(&sin), sizeof sin) == 0 && listen(s, 8) == 0 &&
        getsockname(s, reinterpret_cast<sockaddr*>(&sin), &length) == 0) {
        port_ = ntohs(sin.sin_port);
    }
}

LoopbackListener::~LoopbackListener() {
    if (socket_ != LoopbackPeer::kNone) closesocket(Sock(socket_));
}

LoopbackPeer LoopbackListener::Accept() {
    // A client's connect can complete while it is still in the backlog, so Accept may be called
    // well after it.
    if (port_ == 0 || !Readable(Sock(socket_))) return LoopbackPeer();
    SOCKET s = accept(Sock(socket_), nullptr, nullptr);
    return s == INVALID_SOCKET ? LoopbackPeer() : LoopbackPeer(static_cast<std::intptr_t>(s));
}

std::uint16_t ClosedPort() {
    // The listener is destroyed on return, which frees the port after its number has been read.
    LoopbackListener listener;
    return listener.Port();
}

}  // namespace pelvar::test
