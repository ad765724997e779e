/*
 * Plays the remote side of a connection with blocking Berkeley sockets. A listener takes a free
 * loopback port, Accept hands out a connected peer, and the peer owns its descriptor until Close
 * or its destructor. Receiving and accepting go through a poll first, so a silent channel makes a
 * test fail instead of hang.
 */
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "tests/platform_network/loopback_peer.h"

namespace pelvar::test {
namespace {

constexpr int kWaitMs = 5000;

int Fd(std::intptr_t s) { return static_cast<int>(s); }

// End of stream and socket errors also make poll return 1, and the call that follows tells them
// apart. A timeout gives 0 and a failure -1, both false.
bool Readable(int fd) {
    pollfd p{fd, POLLIN, 0};
    return poll(&p, 1, kWaitMs) == 1;
}

}  // namespace

bool LoopbackPeer::Send(const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        // MSG_NOSIGNAL turns a write to a broken connection into an error return, where SIGPIPE
        // would end the test program.
        ssize_t n = send(Fd(socket_), bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

std::string LoopbackPeer::Receive(std::size_t n) {
    std::string got;
    char buffer[4096];
    while (got.size() < n && Readable(Fd(socket_))) {
        // Asks for no more than is missing, so later bytes stay queued: for 5000 the limits are
        // 4096, then 904 after a full first read.
        std::size_t want = n - got.size() < sizeof buffer ? n - got.size() : sizeof buffer;
        ssize_t r = recv(Fd(socket_), buffer, want, 0);
        if (r <= 0) break;
        got.append(buffer, static_cast<std::size_t>(r));
    }
    return got;
}

bool LoopbackPeer::ReceivesEnd() {
    char byte;
    return Readable(Fd(socket_)) && recv(Fd(socket_), &byte, 1, 0) == 0;
}

void LoopbackPeer::Close() {
    if (socket_ == kNone) return;
    close(Fd(socket_));
    socket_ = kNone;
}

LoopbackListener::LoopbackListener() {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) return;
    socket_ = fd;
    sockaddr_in sin{};
    sin.sin_family = AF_INET;
    // The port stays 0, which lets the system pick a free one. getsockname then reads back which.
    sin.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof sin;
    if (bind(fd, reinterpret_cast<sockaddr*>(&sin), sizeof sin) == 0 && listen(fd, 8) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr*>(&sin), &length) == 0) {
        port_ = ntohs(sin.sin_port);
    }
}

LoopbackListener::~LoopbackListener() {
    if (socket_ != LoopbackPeer::kNone) close(Fd(socket_));
}

LoopbackPeer LoopbackListener::Accept() {
    if (port_ == 0 || !Readable(Fd(socket_))) return LoopbackPeer();
    int fd = accept(Fd(socket_), nullptr, nullptr);
    return fd < 0 ? LoopbackPeer() : LoopbackPeer(fd);
}

std::uint16_t ClosedPort() {
    LoopbackListener listener;
    return listener.Port();
}

}  // namespace pelvar::test
