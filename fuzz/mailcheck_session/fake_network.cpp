// NetChannel over FakeServer: linked in place of the POSIX socket channel.
#include "fuzz/mailcheck_session/fake_network.h"

#include <algorithm>
#include <cstring>

#include "base/message_numbers.h"
#include "platform/network.h"

namespace pelvar {
namespace fuzz {
namespace {
// Plays a FakeServer's stream to the session as event-loop notices. Connect posts the opening
// notices and a first arrival; an arrival moves one chunk into the inbox and posts DataWaiting;
// the sink takes bytes with Receive, after which OnEvent posts either another notice or the next
// arrival. A channel takes the server pointer when it is constructed, so SetFakeServer has to come
// first and the server must outlive the channel.
FakeServer* current = nullptr;
// Shared by all channels; a call that succeeds does not clear it.
NetError lastError = NetError::None;
}  // namespace

void SetFakeServer(FakeServer* server) { current = server; }
}  // namespace fuzz

namespace {
constexpr unsigned kNotify = kUserMessage + 40;  // wParam: the NetNotice
constexpr unsigned kArrive = kUserMessage + 41;  // the next chunk arrives
constexpr std::uintptr_t Wire(NetNotice notice) { return static_cast<std::uintptr_t>(notice); }
}  // namespace

struct NetChannel::Impl final : EventReceiver {
    explicit Impl(NetSink& s) : sink(&s), server(fuzz::current) {}

    bool OnEvent(unsigned message, std::uintptr_t wParam, std::intptr_t, std::intptr_t& result) override {
        result = 0;
        if (message == kNotify) {
            // A notice still queued when CloseSocket ran is dropped here.
            if (!socket) return true;
            // The sink may close the socket during this call, hence the second test of socket
            // below.
            sink->OnNotice(static_cast<NetNotice>(wParam), NetError::None);
            // Like Winsock: bytes left after the receive give another FD_READ;
            // once all are taken the next chunk comes.
            if (socket && wParam == Wire(NetNotice::DataWaiting))
                PostEvent(target, inbox.empty() ? kArrive : kNotify, Wire(NetNotice::DataWaiting), 0);
        } else if (message == kArrive) {
            Arrive();
        } else if (message == kTimerMessage && wParam == TIMER_RECEIVE) {
            sink->OnReceiveTimer();
        }
        return true;
    }

    void Arrive() {
        if (!socket || server == nullptr) return;
        if (server->delivered < server->stream.size()) {
            // With 2,500 bytes and a chunk of 1,024, the arrivals bring 1,024, 1,024 and 452
            // bytes; the one after them posts Closed.
            const std::size_t n = std::min(server->chunk, server->stream.size() - server->delivered);
            inbox.append(server->stream, server->delivered, n);
            server->delivered += n;
            PostEvent(target, kNotify, Wire(NetNotice::DataWaiting), 0);
        } else if (!peerClosed && !server->silentEnd) {
            // Keeps a further arrival from posting Closed twice.
            peerClosed = true;
            PostEvent(target, kNotify, Wire(NetNotice::Closed), 0);
        }
    }

    NetSink* sink;
    fuzz::FakeServer* server;
    Target target = nullptr;
    bool socket = false;
    bool peerClosed = false;
    std::string inbox;
};

NetChannel::NetChannel(NetSink& sink, Target parent) : impl_(std::make_unique<Impl>(sink)) {
    impl_->target = CreateTarget("NETCLASS", "netclient", parent, impl_.get(), Unhandled::AnswerZero);
}

NetChannel::~NetChannel() {
    if (impl_->target != nullptr) {
        DestroyTarget(impl_->target);
        UnregisterTargetClass("NETCLASS");
    }
}

bool NetChannel::Ready() const { return impl_->target != nullptr; }
void NetChannel::SetSink(NetSink& sink) { impl_->sink = &sink; }
Target NetChannel::target() const { return impl_->target; }

std::uint32_t NetChannel::ParseAddress(const char* host) {
    // The literal's first byte, 127, sits in the lowest eight bits as 0x7F. A null host gives
    // kAddressNone.
    return host != nullptr && std::strcmp(host, "127.0.0.1") == 0 ? 0x0100007Fu : kAddressNone;
}

std::optional<SocketAddress> NetChannel::ParseLiteral(const char* host) {
    const std::uint32_t v4 = ParseAddress(host);
    if (v4 == kAddressNone) return std::nullopt;
    return SocketAddress::V4(v4);
}

bool NetChannel::StartLookup(const char*, FamilyChoice) {
    fuzz::lastError = NetError::HostNotFound;
    return false;
}

bool NetChannel::CreateSocket(AddressFamily) {
    if (impl_->server == nullptr) {
        fuzz::lastError = NetError::NetworkDown;
        return false;
    }
    impl_->socket = true;
    return true;
}

bool NetChannel::Register() { return impl_->socket; }

void NetChannel::Connect(const SocketAddress&, std::uint16_t) {
    // Posted rather than called, so the sink hears nothing until Connect has returned. The kArrive
    // below starts the chain of chunks; without it no byte would come.
    PostEvent(impl_->target, kNotify, Wire(NetNotice::ConnectEnded), 0);
    PostEvent(impl_->target, kNotify, Wire(NetNotice::Writable), 0);
    PostEvent(impl_->target, kArrive, 0, 0);
}

bool NetChannel::HasSocket() const { return impl_->socket; }

int NetChannel::Receive(char* buffer, int size) {
    if (!impl_->socket) {
        fuzz::lastError = NetError::NotSocket;
        return -1;
    }
    // A negative size counts as 0, since the cast would turn it into a huge one. With 1,500 bytes
    // waiting and a size of 1,024, 476 stay for the next notice.
    const std::size_t n = std::min(impl_->inbox.size(), static_cast<std::size_t>(std::max(size, 0)));
    std::memcpy(buffer, impl_->inbox.data(), n);
    impl_->inbox.erase(0, n);
    return static_cast<int>(n);
}

int NetChannel::Send(const char* data, int length) {
    if (!impl_->socket) {
        fuzz::lastError = NetError::NotSocket;
        return -1;
    }
    // Not null here: socket becomes true only once CreateSocket has found a server.
    std::string& sent = impl_->server->sent;
    // Bytes past the limit are dropped, yet the full length is returned, so the client carries on
    // as if all went out.
    sent.append(data, std::min(static_cast<std::size_t>(length), fuzz::FakeServer::kSentLimit - sent.size()));
    return length;
}

void NetChannel::ShutdownSend() {}

void NetChannel::CloseSocket() {
    // The server's delivered count stays, so a socket created later goes on in the stream where
    // this one stopped.
    impl_->socket = false;
    impl_->inbox.clear();
}

NetError NetChannel::LastError() { return fuzz::lastError; }

void NetChannel::StartReceiveTimer(unsigned milliseconds) { StartTimer(impl_->target, TIMER_RECEIVE, milliseconds); }

void NetChannel::StopReceiveTimer() { StopTimer(impl_->target, TIMER_RECEIVE); }

}  // namespace pelvar
