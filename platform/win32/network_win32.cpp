// Winsock 2: the socket reports to the channel's hidden "NETCLASS" window,
// whose messages become NetSink calls; a lookup runs GetAddrInfoW on a thread
// of its own, which posts the answer to that window.
#include <winsock2.h>
#include <ws2tcpip.h>
// winsock2.h first: windows.h would bring Winsock 1's header.
#include <windows.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "base/message_numbers.h"
#include "platform/network.h"
#include "platform/win32/wide_text_win32.h"

namespace pelvar {
namespace {

constexpr WORD kWinsockVersion = 0x0202;
constexpr long kNotifyEvents = FD_READ | FD_WRITE | FD_CONNECT | FD_CLOSE;
static_assert(kNotifyEvents == 0x33);
// Winsock's errors are the program's numbers: the mapping is the cast, checked
// here for the ones the program names.
static_assert(
    NetErrorNumber(NetError::WouldBlock) == WSAEWOULDBLOCK && NetErrorNumber(NetError::NotSocket) == WSAENOTSOCK &&
    NetErrorNumber(NetError::Shutdown) == WSAESHUTDOWN && NetErrorNumber(NetError::NetworkDown) == WSAENETDOWN &&
    NetErrorNumber(NetError::NetworkUnreachable) == WSAENETUNREACH &&
    NetErrorNumber(NetError::HostUnreachable) == WSAEHOSTUNREACH &&
    NetErrorNumber(NetError::ConnectionReset) == WSAECONNRESET && NetErrorNumber(NetError::TimedOut) == WSAETIMEDOUT &&
    NetErrorNumber(NetError::ConnectionRefused) == WSAECONNREFUSED &&
    NetErrorNumber(NetError::NotInitialised) == WSANOTINITIALISED &&
    NetErrorNumber(NetError::HostNotFound) == WSAHOST_NOT_FOUND && NetErrorNumber(NetError::TryAgain) == WSATRY_AGAIN &&
    NetErrorNumber(NetError::NoRecovery) == WSANO_RECOVERY && NetErrorNumber(NetError::NoData) == WSANO_DATA);

NetError FromWinsock(int error) { return static_cast<NetError>(error); }

// GetAddrInfoW gives Winsock numbers; Wine passes some of its host's codes
// through as they are (EAI_ADDRFAMILY as -9, EAI_NODATA as -5): the name has
// no address of the family asked for.
NetError LookupError(int rc) {
    if (rc == -9 || rc == -5) return NetError::NoData;
    if (rc < 10000) return NetError::NoRecovery;
    return FromWinsock(rc);
}

// WSAAsyncSelect's events onto the notices: here, and only here.
NetNotice NoticeOf(int fdEvent) {
    switch (fdEvent) {
    case FD_READ: return NetNotice::DataWaiting;
    case FD_WRITE: return NetNotice::Writable;
    case FD_ACCEPT: return NetNotice::ConnectionWaiting;
    case FD_CONNECT: return NetNotice::ConnectEnded;
    default: return NetNotice::Closed;
    }
}

// What a lookup thread hands back. Shared, so that the channel may go while
// the thread still runs.
struct LookupAnswer {
    NetError error = NetError::None;
    std::vector<SocketAddress> addresses;
};

std::optional<SocketAddress> FromSockaddr(const sockaddr* sa, std::size_t length) {
    if (sa == nullptr) return std::nullopt;
    SocketAddress a;
    if (sa->sa_family == AF_INET && length >= sizeof(sockaddr_in)) {
        sockaddr_in sin;
        std::memcpy(&sin, sa, sizeof sin);
        a.family = AddressFamily::IPv4;
        std::memcpy(a.bytes.data(), &sin.sin_addr, 4);
        return a;
    }
    if (sa->sa_family == AF_INET6 && length >= sizeof(sockaddr_in6)) {
        sockaddr_in6 sin6;
        std::memcpy(&sin6, sa, sizeof sin6);
        a.family = AddressFamily::IPv6;
        std::memcpy(a.bytes.data(), &sin6.sin6_addr, 16);
        a.scope = sin6.sin6_scope_id;
        return a;
    }
    return std::nullopt;
}

int FamilyOf(FamilyChoice families) {
    switch (families) {
    case FamilyChoice::IPv4Only: return AF_INET;
    case FamilyChoice::IPv6Only: return AF_INET6;
    default: return AF_UNSPEC;
    }
}

void RunLookup(const std::wstring& host, FamilyChoice families, LookupAnswer& answer) {
    ADDRINFOW hints{};
    hints.ai_family = FamilyOf(families);
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    ADDRINFOW* found = nullptr;
    const int rc = GetAddrInfoW(host.c_str(), nullptr, &hints, &found);
    if (rc != 0) {
        answer.error = LookupError(rc);
        return;
    }
    for (ADDRINFOW* a = found; a != nullptr; a = a->ai_next) {
        std::optional<SocketAddress> address = FromSockaddr(a->ai_addr, a->ai_addrlen);
        if (!address) continue;
        bool seen = false;
        for (const SocketAddress& s : answer.addresses) seen = seen || s == *address;
        if (!seen) answer.addresses.push_back(*address);
    }
    FreeAddrInfoW(found);
    answer.error = answer.addresses.empty() ? NetError::NoData : NetError::None;
}

}  // namespace

struct NetChannel::Impl final : EventReceiver {
    explicit Impl(NetSink& s) : sink(&s) {}

    bool OnEvent(unsigned message, std::uintptr_t wParam, std::intptr_t lParam, std::intptr_t& result) override {
        result = 0;
        switch (message) {
        case WM_SOCKET_NOTIFY: OnSocketNotify(static_cast<SOCKET>(wParam), lParam); break;
        case WM_HOST_RESOLVED: OnHostResolved(wParam); break;
        case WM_TIMER: OnTimer(wParam); break;
        default: return false;
        }
        return true;
    }

    void OnSocketNotify(SOCKET from, std::intptr_t lParam) {
        // Notifications still queued for a socket already closed are dropped.
        if (socket == INVALID_SOCKET || from != socket) return;
        sink->OnNotice(NoticeOf(WSAGETSELECTEVENT(lParam)), FromWinsock(WSAGETSELECTERROR(lParam)));
    }

    void OnHostResolved(std::uintptr_t serial) {
        if (!lookup || serial != lookupSerial) return;
        LookupAnswer answer;
        {
            std::lock_guard<std::mutex> guard(lookup->lock);
            answer = std::move(lookup->answer);
        }
        lookup.reset();
        if (answer.error != NetError::None) answer.addresses.clear();
        sink->OnHostResolved(answer.error, answer.addresses);
    }

    void OnTimer(std::uintptr_t id) {
        if (id == TIMER_RECEIVE) sink->OnReceiveTimer();
    }

    // The thread keeps its own share and posts to a window that may be gone.
    void AbandonLookup() { lookup.reset(); }

    struct Lookup {
        std::mutex lock;
        LookupAnswer answer;
    };

    NetSink* sink;
    bool started = false;  // WSAStartup succeeded and wants its WSACleanup
    bool ready = false;
    HWND window = nullptr;
    SOCKET socket = INVALID_SOCKET;
    std::shared_ptr<Lookup> lookup;
    std::uintptr_t lookupSerial = 0;
};

// Does not report failure itself: the channel is left not ready, which Ready shows. A successful
// WSAStartup that gives another version still sets started, since it has to be matched by
// WSACleanup.
NetChannel::NetChannel(NetSink& sink, Target parent) : impl_(std::make_unique<Impl>(sink)) {
    WSADATA data{};
    impl_->started = WSAStartup(kWinsockVersion, &data) == 0;
    if (!impl_->started || data.wVersion != kWinsockVersion) return;
    impl_->window =
        static_cast<HWND>(CreateTarget("NETCLASS", "netclient", parent, impl_.get(), Unhandled::AnswerZero));
    impl_->ready = impl_->window != nullptr;
}

// The socket and the lookup are given up while Winsock and the window still exist, and WSACleanup
// comes last. Unregistering the class fails while another channel or listener still has a window
// of it, so the last one to go removes it.
NetChannel::~NetChannel() {
    CloseSocket();
    impl_->AbandonLookup();
    DestroyTarget(impl_->window);
    UnregisterTargetClass("NETCLASS");
    if (impl_->started) WSACleanup();
}

bool NetChannel::Ready() const { return impl_->ready; }

void NetChannel::SetSink(NetSink& sink) { impl_->sink = &sink; }

Target NetChannel::target() const { return impl_->window; }

std::uint32_t NetChannel::ParseAddress(const char* host) {
    if (host == nullptr) return kAddressNone;
    return inet_addr(host);
}

std::optional<SocketAddress> NetChannel::ParseIpv6(const std::string& text) {
    ADDRINFOW hints{};
    hints.ai_family = AF_INET6;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICHOST;
    ADDRINFOW* found = nullptr;
    if (GetAddrInfoW(WideFromUtf8(text).c_str(), nullptr, &hints, &found) != 0) return std::nullopt;
    std::optional<SocketAddress> address =
        found != nullptr ? FromSockaddr(found->ai_addr, found->ai_addrlen) : std::nullopt;
    FreeAddrInfoW(found);
    return address;
}

bool NetChannel::StartLookup(const char* host, FamilyChoice families) {
    if (!impl_->ready) {
        WSASetLastError(NetErrorNumber(NetError::NotInitialised));
        return false;
    }
    if (host == nullptr) {
        WSASetLastError(NetErrorNumber(NetError::Fault));
        return false;
    }
    impl_->AbandonLookup();
    auto lookup = std::make_shared<Impl::Lookup>();
    // Serials are never reused in the process, so an answer for a channel gone
    // meanwhile can't be taken by a new window at the same handle.
    static std::atomic<std::uintptr_t> lastSerial{0};
    const std::uintptr_t serial = ++lastSerial;
    impl_->lookupSerial = serial;
    HWND window = impl_->window;
    try {
        std::thread([name = WideFromUtf8(host), families, lookup, window, serial] {
            // The thread's own hold on Winsock: the channel may end it first.
            WSADATA data{};
            const bool started = WSAStartup(kWinsockVersion, &data) == 0;
            LookupAnswer answer;
            RunLookup(name, families, answer);
            if (started) WSACleanup();
            {
                std::lock_guard<std::mutex> guard(lookup->lock);
                lookup->answer = std::move(answer);
            }
            // A window destroyed meanwhile takes nothing.
            PostMessageA(window, WM_HOST_RESOLVED, serial, 0);
        }).detach();
    } catch (const std::system_error&) {
        WSASetLastError(NetErrorNumber(NetError::NoBuffers));
        return false;
    }
    impl_->lookup = std::move(lookup);
    return true;
}

bool NetChannel::CreateSocket(AddressFamily family) {
    if (!impl_->ready) {
        WSASetLastError(NetErrorNumber(NetError::NotInitialised));
        return false;
    }
    CloseSocket();
    impl_->socket = ::socket(family == AddressFamily::IPv6 ? AF_INET6 : AF_INET, SOCK_STREAM, 0);
    return impl_->socket != INVALID_SOCKET;
}

bool NetChannel::Register() {
    if (impl_->socket == INVALID_SOCKET) {
        WSASetLastError(NetErrorNumber(NetError::NotSocket));
        return false;
    }
    return WSAAsyncSelect(impl_->socket, impl_->window, WM_SOCKET_NOTIFY, kNotifyEvents) == 0;
}

void NetChannel::Connect(const SocketAddress& address, std::uint16_t port) {
    if (impl_->socket == INVALID_SOCKET) return;
    sockaddr_storage storage{};
    int length = 0;
    if (address.family == AddressFamily::IPv6) {
        sockaddr_in6 server{};
        server.sin6_family = AF_INET6;
        server.sin6_port = htons(port);
        std::memcpy(&server.sin6_addr, address.bytes.data(), 16);
        server.sin6_scope_id = address.scope;
        std::memcpy(&storage, &server, sizeof server);
        length = sizeof server;
    } else {
        sockaddr_in server{};
        server.sin_family = AF_INET;
        server.sin_port = htons(port);
        std::memcpy(&server.sin_addr, address.bytes.data(), 4);
        std::memcpy(&storage, &server, sizeof server);
        length = sizeof server;
    }
    // Normally WSAEWOULDBLOCK: the outcome arrives as FD_CONNECT.
    ::connect(impl_->socket, reinterpret_cast<const sockaddr*>(&storage), length);
}

bool NetChannel::HasSocket() const { return impl_->socket != INVALID_SOCKET; }

int NetChannel::Receive(char* buffer, int size) {
    if (impl_->socket == INVALID_SOCKET) {
        WSASetLastError(NetErrorNumber(NetError::NotSocket));
        return -1;
    }
    return ::recv(impl_->socket, buffer, size, 0);
}

int NetChannel::Send(const char* data, int length) {
    if (impl_->socket == INVALID_SOCKET) {
        WSASetLastError(NetErrorNumber(NetError::NotSocket));
        return -1;
    }
    return ::send(impl_->socket, data, length, 0);
}

// The other side sees the end of the data, while this one can still receive.
void NetChannel::ShutdownSend() {
    if (impl_->socket != INVALID_SOCKET) ::shutdown(impl_->socket, 1);  // SD_SEND
}

void NetChannel::CloseSocket() {
    if (impl_->socket == INVALID_SOCKET) return;
    ::closesocket(impl_->socket);
    impl_->socket = INVALID_SOCKET;
}

NetError NetChannel::LastError() { return FromWinsock(WSAGetLastError()); }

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
            sink.OnNotice(NetNotice::ConnectionWaiting, FromWinsock(WSAGETSELECTERROR(lParam)));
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

// Shares the window class with NetChannel and does its own WSAStartup, which Winsock counts, so
// either can be destroyed first.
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
        WSASetLastError(NetErrorNumber(NetError::NotInitialised));
        return 0;
    }
    l.Close();
    l.socket = ::socket(AF_INET, SOCK_STREAM, 0);
    if (l.socket == INVALID_SOCKET) return 0;
    // No other program may bind the port too (SO_REUSEADDR would let it take
    // the sign-in's answer).
    BOOL exclusive = TRUE;
    if (setsockopt(l.socket, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&exclusive),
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
        WSASetLastError(NetErrorNumber(NetError::NotSocket));
        return false;
    }
    if (!channel.Ready()) {
        WSASetLastError(NetErrorNumber(NetError::NotInitialised));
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

// Ends the listening only; sockets already handed to channels stay open.
void NetListener::Close() { impl_->Close(); }

}  // namespace pelvar
