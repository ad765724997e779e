// The far end of a NetChannel in tests: a listener on 127.0.0.1 and the
// blocking connections it accepts. Every wait gives up after 5 s.
#pragma once

#include <cstdint>
#include <string>

namespace pelvar::test {

class LoopbackPeer {
public:
    LoopbackPeer() = default;
    explicit LoopbackPeer(std::intptr_t socket) : socket_(socket) {}
    ~LoopbackPeer() { Close(); }
    LoopbackPeer(LoopbackPeer&& other) noexcept : socket_(other.socket_) { other.socket_ = kNone; }
    LoopbackPeer& operator=(LoopbackPeer&&) = delete;
    LoopbackPeer(const LoopbackPeer&) = delete;
    LoopbackPeer& operator=(const LoopbackPeer&) = delete;

    bool Open() const { return socket_ != kNone; }
    bool Send(const std::string& bytes);
    // n bytes, or fewer when the connection ends or nothing comes in time.
    std::string Receive(std::size_t n);
    // The channel has half-closed: the next receive gives the end of the stream.
    bool ReceivesEnd();
    // A graceful close (FIN).
    void Close();

    static constexpr std::intptr_t kNone = -1;

private:
    std::intptr_t socket_ = kNone;
};

class LoopbackListener {
public:
    LoopbackListener();  // Port() is 0 when it could not listen
    ~LoopbackListener();
    LoopbackListener(const LoopbackListener&) = delete;
    LoopbackListener& operator=(const LoopbackListener&) = delete;

    std::uint16_t Port() const { return port_; }
    LoopbackPeer Accept();

private:
    std::intptr_t socket_ = LoopbackPeer::kNone;
    std::uint16_t port_ = 0;
};

// A port of 127.0.0.1 that nobody listens on (taken and given back at once).
std::uint16_t ClosedPort();

}  // namespace pelvar::test
