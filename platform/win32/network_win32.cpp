// Winsock 1.1: the lookup and the socket report to the channel's hidden
// "NETCLASS" window, whose messages become NetSink calls.
#include <windows.h>
#include <winsock.h>

#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

#include "base/message_numbers.h"
#include "platform/network.h"

namespace pelvar {
namespace {

// SO_EXCLUSIVEADDRUSE (Winsock 2), which winsock.h does not name.
constexpr int kExclusiveAddressUse = ~SO_REUSEADDR;

constexpr int kLookupBufferSize = 1024;  // MAXGETHOSTSTRUCT
constexpr WORD kWinsockVersion = 0x0101;
constexpr long kNotifyEvents = FD_READ | FD_WRITE | FD_CONNECT | FD_CLOSE;
static_assert(kNotifyEvents == 0x33);
static_assert(kFdRead == FD_READ && kFdWrite == FD_WRITE && kFdConnect == FD_CONNECT && kFdClose == FD_CLOSE &&
              kFdAccept == FD_ACCEPT);

// Winsock writes a lookup's answer into the caller's block whenever the lookup
// ends, and a cancel is not sure to stop it in time. A block whose lookup was
// abandoned is kept here rather than freed under Winsock's feet.
void KeepAbandonedLookup(std::unique_ptr<char[]> block) {
    static std::mutex lock;
    static std::vector<std::unique_ptr<char[]>> abandoned;
    std::lock_guard<std::mutex> guard(lock);
    abandoned.push_back(std::move(block));
}

}  // namespace

struct NetChannel::Impl final : EventReceiver {
    explicit Impl(NetSink& s) : sink(s) {}

    bool OnEvent(unsigned message, std::uintptr_t wParam, std::intptr_t lParam, std::intptr_t& result) override {
        result = 0;
        switch (message) {
        case WM_SOCKET_NOTIFY: OnSocketNotify(static_cast<SOCKET>(wParam), lParam); break;
        case WM_HOST_RESOLVED: OnHostResolved(reinterpret_cast<HANDLE>(wParam), lParam); break;
        case WM_TIMER: OnTimer(wParam); break;
        default: return false;
        }
        return true;
    }

    void OnSocketNotify(SOCKET from, std::intptr_t lParam) {
        // Notifications still queued for a socket already closed are dropped.
        if (socket == INVALID_SOCKET || from != socket) return;
        sink.OnSocketNotify(WSAGETSELECTEVENT(lParam), WSAGETSELECTERROR(lParam));
    }

    void OnHostResolved(HANDLE task, std::intptr_t lParam) {
        if (lookup == nullptr || task != lookupTask) return;
        int error = WSAGETASYNCERROR(lParam);
        std::uint32_t address = kAddressNone;
        if (error == 0) {
            const auto* host = reinterpret_cast<const hostent*>(lookup.get());
            if (host->h_addrtype == AF_INET && host->h_length == 4 && host->h_addr_list != nullptr &&
                host->h_addr_list[0] != nullptr) {
                std::memcpy(&address, host->h_addr_list[0], 4);
            } else {
                error = wsa::kNoData;
            }
        }
        // The answer is copied out, so the block can go before the sink runs.
        lookup.reset();
        lookupTask = nullptr;
        sink.OnHostResolved(error, error == 0 ? address : kAddressNone);
    }

    void OnTimer(std::uintptr_t id) {
        if (id == TIMER_RECEIVE) sink.OnReceiveTimer();
    }

    void AbandonLookup() {
        if (lookup == nullptr) return;
        WSACancelAsyncRequest(lookupTask);
        KeepAbandonedLookup(std::move(lookup));
        lookupTask = nullptr;
    }

    NetSink& sink;
    bool started = false;  // WSAStartup succeeded and wants its WSACleanup
    bool ready = false;
    HWND window = nullptr;
    SOCKET socket = INVALID_SOCKET;
    std::unique_ptr<char[]> lookup;
    HANDLE lookupTask = nullptr;
};

NetChannel::NetChannel(NetSink& sink, Target parent) : impl_(std::make_unique<Impl>(sink)) {
    WSADATA data{};
    impl_->started = WSAStartup(kWinsockVersion, &data) == 0;
    if (!impl_->started || data.wVersion != kWinsockVersion) return;
    impl_->window =
        static_cast<HWND>(CreateTarget("NETCLASS", "netclient", parent, impl_.get(), Unhandled::AnswerZero));
    impl_->ready = impl_->window != nullptr;
}

NetChannel::~NetChannel() {
    CloseSocket();
    impl_->AbandonLookup();
    DestroyTarget(impl_->window);
    UnregisterTargetClass("NETCLASS");
    if (impl_->started) WSACleanup();
}

bool NetChannel::Ready() const { return impl_->ready; }

Target NetChannel::target() const { return impl_->window; }

std::uint32_t NetChannel::ParseAddress(const char* host) {
    if (host == nullptr) return kAddressNone;
    return inet_addr(host);
}

bool NetChannel::StartLookup(const char* host) {
    if (!impl_->ready) {
        WSASetLastError(wsa::kNotInitialised);
        return false;
    }
    impl_->AbandonLookup();
    impl_->lookup = std::make_unique<char[]>(kLookupBufferSize);
    impl_->lookupTask =
        WSAAsyncGetHostByName(impl_->window, WM_HOST_RESOLVED, host, impl_->lookup.get(), kLookupBufferSize);
    if (impl_->lookupTask == nullptr) {
        impl_->lookup.reset();
        return false;
    }
    return true;
}

bool NetChannel::CreateSocket() {
    if (!impl_->ready) {
        WSASetLastError(wsa::kNotInitialised);
        return false;
    }
    CloseSocket();
    impl_->socket = ::socket(AF_INET, SOCK_STREAM, 0);
    return impl_->socket != INVALID_SOCKET;
}

bool NetChannel::Register() {
    if (impl_->socket == INVALID_SOCKET) {
        WSASetLastError(wsa::kNotSocket);
        return false;
    }
    return WSAAsyncSelect(impl_->socket, impl_->window, WM_SOCKET_NOTIFY, kNotifyEvents) == 0;
}

void NetChannel::Connect(std::uint32_t address, std::uint16_t port) {
    if (impl_->socket == INVALID_SOCKET) return;
    sockaddr_in server{};
    server.sin_family = AF_INET;
    server.sin_port = htons(port);
    server.sin_addr.s_addr = address;
    // Normally WSAEWOULDBLOCK: the outcome arrives as FD_CONNECT.
    ::connect(impl_->socket, reinterpret_cast<const sockaddr*>(&server), sizeof server);
}

bool NetChannel::HasSocket() const { return impl_->socket != INVALID_SOCKET; }

int NetChannel::Receive(char* buffer, int size) {
    if (impl_->socket == INVALID_SOCKET) {
        WSASetLastError(wsa::kNotSocket);
        return -1;
    }
    return ::recv(impl_->socket, buffer, size, 0);
}

int NetChannel::Send(const char* data, int length) {
    if (impl_->socket == INVALID_SOCKET) {
        WSASetLastError(wsa::kNotSocket);
        return -1;
    }
    return ::send(impl_->socket, data, length, 0);
}

void NetChannel::ShutdownSend() {
    if (impl_->socket != INVALID_SOCKET) ::shutdown(impl_->socket, 1);  // SD_SEND
}

void NetChannel::CloseSocket() {
    if (impl_->socket == INVALID_SOCKET) return;
    ::closesocket(impl_->socket);
    impl_->socket = INVALID_SOCKET;
}

int NetChannel::LastError() { return WSAGetLastError(); }

void NetChannel::StartReceiveTimer(unsigned milliseconds) {
    // A second start re-arms it.
    if (impl_->window == nullptr) return;
    StartTimer(impl_->window, TIMER_RECEIVE, milliseconds);
}

void NetChannel::StopReceiveTimer() {
    if (impl_->window != nullptr) StopTimer(impl_->window, TIMER_RECEIVE);
}

struct NetListener::Impl final : EventReceiver {
    explicit Impl(NetSink& s) : sink(s) {}

    bool OnEvent(unsigned message, std::uintptr_t wParam, std::intptr_t lParam, std::intptr_t& result) override {
        result = 0;
        if (message != WM_SOCKET_NOTIFY) return false;
        if (socket != INVALID_SOCKET && static_cast<SOCKET>(wParam) == socket &&
            WSAGETSELECTEVENT(lParam) == FD_ACCEPT) {
            sink.OnSocketNotify(kFdAccept, WSAGETSELECTERROR(lParam));
        }
        return true;
    }

    void Close() {
        if (socket == INVALID_SOCKET) return;
        ::closesocket(socket);
        socket = INVALID_SOCKET;
    }

    NetSink& sink;
    bool started = false;
    bool ready = false;
    HWND window = nullptr;
    SOCKET socket = INVALID_SOCKET;
};

NetListener::NetListener(NetSink& sink, Target parent) : impl_(std::make_unique<Impl>(sink)) {
    WSADATA data{};
    impl_->started = WSAStartup(kWinsockVersion, &data) == 0;
    if (!impl_->started || data.wVersion != kWinsockVersion) return;
    impl_->window =
        static_cast<HWND>(CreateTarget("NETCLASS", "netlistener", parent, impl_.get(), Unhandled::AnswerZero));
    impl_->ready = impl_->window != nullptr;
}

NetListener::~NetListener() {
    impl_->Close();
    DestroyTarget(impl_->window);
    UnregisterTargetClass("NETCLASS");
    if (impl_->started) WSACleanup();
}

bool NetListener::Ready() const { return impl_->ready; }

std::uint16_t NetListener::ListenOnLoopback() {
    Impl& l = *impl_;
    if (!l.ready) {
        WSASetLastError(wsa::kNotInitialised);
        return 0;
    }
    l.Close();
    l.socket = ::socket(AF_INET, SOCK_STREAM, 0);
    if (l.socket == INVALID_SOCKET) return 0;
    // No other program may bind the port too (SO_REUSEADDR would let it take
    // the sign-in's answer).
    BOOL exclusive = TRUE;
    if (setsockopt(l.socket, SOL_SOCKET, kExclusiveAddressUse, reinterpret_cast<const char*>(&exclusive),
                   sizeof exclusive) != 0) {
        const int error = WSAGetLastError();
        l.Close();
        WSASetLastError(error);
        return 0;
    }
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_port = 0;  // the system's choice
    local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int length = sizeof local;
    if (::bind(l.socket, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0 || ::listen(l.socket, 4) != 0 ||
        getsockname(l.socket, reinterpret_cast<sockaddr*>(&local), &length) != 0 ||
        WSAAsyncSelect(l.socket, l.window, WM_SOCKET_NOTIFY, FD_ACCEPT) != 0) {
        const int error = WSAGetLastError();
        l.Close();
        WSASetLastError(error);
        return 0;
    }
    return ntohs(local.sin_port);
}

bool NetListener::Accept(NetChannel& channel) {
    Impl& l = *impl_;
    if (l.socket == INVALID_SOCKET) {
        WSASetLastError(wsa::kNotSocket);
        return false;
    }
    if (!channel.Ready()) {
        WSASetLastError(wsa::kNotInitialised);
        return false;
    }
    // accept re-enables FD_ACCEPT for the next waiting connection.
    SOCKET s = ::accept(l.socket, nullptr, nullptr);
    if (s == INVALID_SOCKET) return false;
    channel.CloseSocket();
    channel.impl_->socket = s;
    // The accepted socket has the listener's selection: it gets the channel's.
    if (!channel.Register()) {
        const int error = WSAGetLastError();
        channel.CloseSocket();
        WSASetLastError(error);
        return false;
    }
    return true;
}

void NetListener::Close() { impl_->Close(); }

}  // namespace pelvar
