// NetChannel on non-blocking BSD sockets and the poll loop.
//
// Readiness is turned into the notifications WSAAsyncSelect would post, and
// they are queued on the channel's target like window messages, so none is
// ever raised from inside the call that caused it:
//   FD_CONNECT (0 or the error) when a connect ends; on success one FD_WRITE;
//   FD_READ when data wait, at most one until the next Receive;
//   FD_CLOSE once the peer has closed (after all data were read) or reset;
//   FD_WRITE again only after a Send would have blocked.
// A queued notification carries its socket's serial and is dropped when that
// socket has been closed meanwhile.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <string>
#include <system_error>
#include <optional>
#include <thread>
#include <vector>

#include "base/message_numbers.h"
#include "platform/events.h"
#include "platform/network.h"
#include "platform/posix/event_loop_posix.h"

#ifndef MSG_NOSIGNAL
#define MSG_NOSIGNAL 0
#endif

namespace pelvar {
namespace {

// The notices as WSAAsyncSelect's FD_ events, which the loop carries in
// lParam like window messages (SelectReply).
constexpr int kFdRead = 1;
constexpr int kFdWrite = 2;
constexpr int kFdAccept = 8;
constexpr int kFdConnect = 16;
constexpr int kFdClose = 32;

// Reads the low half of what SelectReply packed; a number not listed counts as Closed.
NetNotice NoticeOf(int fdEvent) {
    switch (fdEvent) {
    case kFdRead: return NetNotice::DataWaiting;
    case kFdWrite: return NetNotice::Writable;
    case kFdAccept: return NetNotice::ConnectionWaiting;
    case kFdConnect: return NetNotice::ConnectEnded;
    default: return NetNotice::Closed;
    }
}

// One per thread, like errno, and set only by a failure: a success leaves the old value, so it
// tells something only right after a call that failed.
thread_local NetError lastError = NetError::None;

// Receive and Send return the -1 as it is; the others drop it with the comma operator and give
// their own false or 0.
int Fail(NetError error) {
    lastError = error;
    return -1;
}

// errno onto the program's errors: here, and only here.
NetError WinsockError(int e) {
    switch (e) {
    case 0: return NetError::None;
    case EINTR: return NetError::Interrupted;
    case EBADF: return NetError::BadHandle;
    case EACCES:
    case EPERM: return NetError::AccessDenied;
    case EFAULT: return NetError::Fault;
    case EINVAL: return NetError::InvalidArgument;
    case EMFILE:
    case ENFILE: return NetError::TooManySockets;
    case EAGAIN:
#if EWOULDBLOCK != EAGAIN
    // Only where the two numbers differ, as equal case labels would not compile.
    case EWOULDBLOCK:
#endif
        return NetError::WouldBlock;
    case EINPROGRESS: return NetError::InProgress;
    case EALREADY: return NetError::Already;
    case ENOTSOCK: return NetError::NotSocket;
    case EMSGSIZE: return NetError::MessageSize;
    case EPROTOTYPE: return NetError::ProtocolType;
    case ENOPROTOOPT: return NetError::NoProtocolOption;
    case EPROTONOSUPPORT: return NetError::ProtocolNotSupported;
    case EOPNOTSUPP: return NetError::NotSupported;
    case EAFNOSUPPORT: return NetError::FamilyNotSupported;
    case EADDRINUSE: return NetError::AddressInUse;
    case EADDRNOTAVAIL: return NetError::AddressNotAvailable;
    case ENETDOWN: return NetError::NetworkDown;
    case ENETUNREACH: return NetError::NetworkUnreachable;
    case ENETRESET: return NetError::NetworkReset;
    case ECONNABORTED: return NetError::ConnectionAborted;
    case ECONNRESET: return NetError::ConnectionReset;
    case ENOBUFS:
    case ENOMEM: return NetError::NoBuffers;
    case EISCONN: return NetError::IsConnected;
    case ENOTCONN: return NetError::NotConnected;
    case EPIPE:
    case ESHUTDOWN: return NetError::Shutdown;
    case ETIMEDOUT: return NetError::TimedOut;
    case ECONNREFUSED: return NetError::ConnectionRefused;
    case ELOOP: return NetError::Loop;
    case ENAMETOOLONG: return NetError::NameTooLong;
    case EHOSTDOWN: return NetError::HostDown;
    case EHOSTUNREACH: return NetError::HostUnreachable;
    // An errno not listed still has to be an error, or a failure would pass for success.
    default: return NetError::NetworkDown;
    }
}

NetError WinsockLookupError(int eai, int savedErrno) {
    switch (eai) {
    case 0: return NetError::None;
    case EAI_NONAME: return NetError::HostNotFound;
#ifdef EAI_NODATA
    case EAI_NODATA: return NetError::NoData;
#endif
#ifdef EAI_ADDRFAMILY
    case EAI_ADDRFAMILY: return NetError::NoData;
#endif
    case EAI_AGAIN: return NetError::TryAgain;
    case EAI_FAIL: return NetError::NoRecovery;
    case EAI_MEMORY: return NetError::NoBuffers;
    // The reason is then in errno. If that is 0, WinsockError would give None, and a failed lookup
    // would look like a good one.
    case EAI_SYSTEM: return savedErrno != 0 ? WinsockError(savedErrno) : NetError::NoRecovery;
    default: return NetError::NoRecovery;
    }
}

std::intptr_t SelectReply(int event, NetError netError) {
    // The event goes into the low 16 bits and the error's number into the high 16: kFdConnect (16)
    // with an error numbered 5 gives 5 * 65536 + 16 = 327696. OnEvent casts the high half straight
    // back to NetError, so the numbers must be the enum's own values and fit in 16 bits.
    const int error = NetErrorNumber(netError);
    return static_cast<std::intptr_t>((static_cast<std::uint32_t>(error & 0xFFFF) << 16) |
                                      static_cast<std::uint32_t>(event & 0xFFFF));
}

// What a lookup thread hands back. Shared, so that the channel may go while
// the thread still runs.
struct LookupAnswer {
    NetError error = NetError::None;
    std::vector<SocketAddress> addresses;
};

// Takes the address without its port; nullopt for null, another family or a length too short for
// the family. The copy into a local struct avoids reading sa through a pointer of another type.
std::optional<SocketAddress> FromSockaddr(const sockaddr* sa, socklen_t length) {
    if (sa == nullptr) return std::nullopt;
    SocketAddress a;
    if (sa->sa_family == AF_INET && length >= static_cast<socklen_t>(sizeof(sockaddr_in))) {
        sockaddr_in sin;
        std::memcpy(&sin, sa, sizeof sin);
        a.family = AddressFamily::IPv4;
        // The bytes stay in network order, as Connect copies them back unchanged.
        std::memcpy(a.bytes.data(), &sin.sin_addr, 4);
        return a;
    }
    if (sa->sa_family == AF_INET6 && length >= static_cast<socklen_t>(sizeof(sockaddr_in6))) {
        sockaddr_in6 sin6;
        std::memcpy(&sin6, sa, sizeof sin6);
        a.family = AddressFamily::IPv6;
        std::memcpy(a.bytes.data(), &sin6.sin6_addr, 16);
        // A link-local address means something only together with its interface, so Connect needs
        // this again.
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

// getaddrinfo gives one entry per socket type unless told one; the same
// address twice would only be tried twice.
void RunLookup(const std::string& host, FamilyChoice families, LookupAnswer& answer) {
    addrinfo hints{};
    hints.ai_family = FamilyOf(families);
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    addrinfo* found = nullptr;
    // Cleared so that an EAI_SYSTEM without a reason shows as 0, not as some older errno.
    errno = 0;
    int rc = getaddrinfo(host.c_str(), nullptr, &hints, &found);
    if (rc != 0) {
        answer.error = WinsockLookupError(rc, errno);
        return;
    }
    for (addrinfo* a = found; a != nullptr; a = a->ai_next) {
        std::optional<SocketAddress> address = FromSockaddr(a->ai_addr, a->ai_addrlen);
        if (!address) continue;
        bool seen = false;
        // The first of equal addresses stays, so the resolver's order of preference is kept.
        for (const SocketAddress& s : answer.addresses) seen = seen || s == *address;
        if (!seen) answer.addresses.push_back(*address);
    }
    freeaddrinfo(found);
    // A lookup that succeeded without a usable address still counts as failed, so None comes with
    // at least one address.
    answer.error = answer.addresses.empty() ? NetError::NoData : NetError::None;
}

}  // namespace

// Holds one socket at a time. The state and the four flags decide together what poll watches, so
// whoever changes them calls UpdateWatch afterwards. The loop and the target know this object by
// plain pointer: the watch and the target must both be gone before it is.
struct NetChannel::Impl final : EventReceiver {
    // Failed keeps the descriptor open but watches nothing, and Connect refuses it with Already;
    // only a new socket leads out of it.
    enum class State { NoSocket, Unconnected, Connecting, Connected, Failed };

    explicit Impl(NetSink& s) : sink(&s) {}

    bool OnEvent(unsigned message, std::uintptr_t wParam, std::intptr_t lParam, std::intptr_t& result) override {
        result = 0;
        // Each call into the sink comes last: the sink may close the socket.
        if (message == WM_SOCKET_NOTIFY) {
            if (fd >= 0 && wParam == socketSerial) {
                auto reply = static_cast<std::uint32_t>(lParam);
                sink->OnNotice(NoticeOf(static_cast<int>(reply & 0xFFFF)), static_cast<NetError>(reply >> 16));
            }
        } else if (message == WM_HOST_RESOLVED) {
            // Only the latest lookup counts: after a second StartLookup the first one's serial no
            // longer matches, and its answer is dropped.
            if (lookup && wParam == lookupSerial) {
                // Taken out before the sink is called, so the sink can start another lookup from
                // inside OnHostResolved.
                LookupAnswer answer = std::move(*lookup);
                lookup.reset();
                if (answer.error != NetError::None) answer.addresses.clear();
                sink->OnHostResolved(answer.error, answer.addresses);
            }
        } else if (message == kTimerMessage && wParam == TIMER_RECEIVE) {
            sink->OnReceiveTimer();
        }
        return true;
    }

    void Notify(int event, NetError error) {
        // What happens before Register is dropped, not kept for later. Register before Connect, or
        // a connect that ends at once goes unreported.
        if (registered) PostEvent(target, WM_SOCKET_NOTIFY, socketSerial, SelectReply(event, error));
    }

    // Works out the poll events afresh. A connected socket whose data were reported but not yet
    // received, with no blocked send, watches nothing; otherwise poll would return at once, again
    // and again, for the same unread bytes.
    void UpdateWatch() {
        if (watch == 0) return;
        short events = 0;
        if (registered) {
            if (state == State::Connecting) events = POLLOUT;
            if (state == State::Connected) {
                if (readArmed && !closeReported) events |= POLLIN;
                if (writeWanted) events |= POLLOUT;
            }
        }
        posix::SetFdEvents(watch, events);
    }

    // Shared by a connect that ends at once, one that ends later and an accepted socket.
    // FD_CONNECT is posted first, so the sink hears of the connection before it is told to write.
    // The callers run UpdateWatch afterwards.
    void Connected() {
        state = State::Connected;
        readArmed = true;
        Notify(kFdConnect, NetError::None);
        Notify(kFdWrite, NetError::None);
    }

    void OnReady(short revents) {
        if (state == State::Connecting) {
            int error = 0;
            socklen_t length = sizeof error;
            // A connect that has ended makes the socket writable whether it succeeded or not;
            // SO_ERROR tells which. EINPROGRESS or EALREADY leaves the state as it is, and the
            // wait goes on.
            if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0) error = errno;
            if (error == 0) {
                Connected();
            } else if (error != EINPROGRESS && error != EALREADY) {
                state = State::Failed;
                Notify(kFdConnect, WinsockError(error));
            }
        } else if (state == State::Connected) {
            // poll reports these two unasked. CheckReadable then finds out what happened, and a
            // sender that was waiting gets its FD_WRITE and learns the error from its next Send.
            constexpr short kTrouble = POLLERR | POLLHUP;
            if (readArmed && !closeReported && (revents & (POLLIN | kTrouble))) CheckReadable();
            if (writeWanted && (revents & (POLLOUT | kTrouble))) {
                writeWanted = false;
                Notify(kFdWrite, NetError::None);
            }
        }
        UpdateWatch();
    }

    // Data waiting give FD_READ; the end of the stream or a reset, FD_CLOSE.
    void CheckReadable() {
        char byte;
        // Looks at one byte without taking it, so Receive still gets the whole stream. The look is
        // needed because poll reports waiting data and the end of the stream alike as POLLIN.
        ssize_t n = recv(fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
        if (n > 0) {
            readArmed = false;
            Notify(kFdRead, NetError::None);
        } else if (n == 0) {
            // From here on reading is no longer watched, whatever readArmed says: a closed stream
            // stays readable, and FD_CLOSE would be posted over and over.
            closeReported = true;
            Notify(kFdClose, NetError::None);
        } else if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
            closeReported = true;
            Notify(kFdClose, WinsockError(errno));
        }
    }

    // The watch goes before the descriptor, whose number the system may give to the next file
    // opened. A running lookup and the receive timer are left alone; they belong to the channel,
    // not to the socket.
    void Close() {
        if (fd < 0) return;
        posix::UnwatchFd(watch);
        watch = 0;
        ::close(fd);
        fd = -1;
        socketSerial = 0;
        state = State::NoSocket;
        registered = readArmed = writeWanted = closeReported = false;
    }

    NetSink* sink;
    Target target = nullptr;

    int fd = -1;
    std::uint64_t watch = 0;
    std::uintptr_t socketSerial = 0;  // 0 while there is no socket
    // Only counts up and outlives each socket, so a new socket does not get the serial of one
    // whose notices may still be queued.
    std::uintptr_t lastSocketSerial = 0;
    State state = State::NoSocket;
    bool registered = false;
    bool readArmed = false;
    bool writeWanted = false;
    bool closeReported = false;

    std::uintptr_t lookupSerial = 0;
    // Null when no answer is awaited; while the lookup runs, its thread holds the other share.
    std::shared_ptr<LookupAnswer> lookup;
};

// Impl is also the target's receiver. If no target could be made, Ready gives false, and
// StartLookup and CreateSocket refuse with NotInitialised.
NetChannel::NetChannel(NetSink& sink, Target parent) : impl_(std::make_unique<Impl>(sink)) {
    impl_->target = CreateTarget("NETCLASS", "netclient", parent, impl_.get(), Unhandled::AnswerZero);
}

NetChannel::~NetChannel() {
    impl_->Close();
    if (impl_->target != nullptr) {
        DestroyTarget(impl_->target);
        UnregisterTargetClass("NETCLASS");
    }
    // A lookup still running keeps its own share of the answer and finds no target.
}

bool NetChannel::Ready() const { return impl_->target != nullptr; }

void NetChannel::SetSink(NetSink& sink) { impl_->sink = &sink; }

Target NetChannel::target() const { return impl_->target; }

std::uint32_t NetChannel::ParseAddress(const char* host) {
    if (host == nullptr) return kAddressNone;
    // Takes numeric text only and looks up no name; the result stays in network byte order.
    return static_cast<std::uint32_t>(inet_addr(host));
}

std::optional<SocketAddress> NetChannel::ParseIpv6(const std::string& text) {
    addrinfo hints{};
    hints.ai_family = AF_INET6;
    hints.ai_socktype = SOCK_STREAM;
    // Keeps getaddrinfo from asking a name server, so the call does not wait on the network; a
    // name gives nullopt.
    hints.ai_flags = AI_NUMERICHOST;
    addrinfo* found = nullptr;
    if (getaddrinfo(text.c_str(), nullptr, &hints, &found) != 0) return std::nullopt;
    std::optional<SocketAddress> address =
        found != nullptr ? FromSockaddr(found->ai_addr, found->ai_addrlen) : std::nullopt;
    freeaddrinfo(found);
    return address;
}

// getaddrinfo blocks, so it runs on a thread of its own that uses only its captured copies and the
// shared answer, not impl_. It comes back through RunOnLoop, which posts WM_HOST_RESOLVED; OnEvent
// then hands the answer to the sink. True means only that the lookup has started.
bool NetChannel::StartLookup(const char* host, FamilyChoice families) {
    if (!Ready()) return Fail(NetError::NotInitialised), false;
    if (host == nullptr) return Fail(NetError::Fault), false;
    auto answer = std::make_shared<LookupAnswer>();
    // From here on an earlier lookup's answer no longer matches, even if its event is already
    // queued.
    std::uintptr_t serial = ++impl_->lookupSerial;
    Target target = impl_->target;
    // Without the hold, virtual time could jump to a timeout while the lookup is still running in
    // real time.
    std::uint64_t hold = posix::HoldVirtualTime();
    try {
        std::thread([name = std::string(host), families, answer, target, serial, hold] {
            RunLookup(name, families, *answer);
            posix::RunOnLoop([target, serial, hold] {
                // Release and post run as one piece of work on the loop's thread, so the clock
                // cannot jump between them.
                posix::ReleaseVirtualTime(hold);
                PostEvent(target, WM_HOST_RESOLVED, serial, 0);
            });
        }).detach();
    } catch (const std::system_error&) {
        posix::ReleaseVirtualTime(hold);
        return Fail(NetError::NoBuffers), false;
    }
    // Not too late, though the thread already runs: its answer is delivered by the loop, on this
    // same thread, after this call has returned.
    impl_->lookup = std::move(answer);
    return true;
}

bool NetChannel::CreateSocket(AddressFamily family) {
    if (!Ready()) return Fail(NetError::NotInitialised), false;
    // The former socket goes first, even if no new one can then be made.
    impl_->Close();
    int fd = socket(family == AddressFamily::IPv6 ? AF_INET6 : AF_INET, SOCK_STREAM, 0);
    if (fd < 0) return Fail(WinsockError(errno)), false;
    if (fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK) != 0 || fcntl(fd, F_SETFD, FD_CLOEXEC) != 0) {
        // Kept, because close may change errno.
        int error = errno;
        ::close(fd);
        return Fail(WinsockError(error)), false;
    }
#ifdef SO_NOSIGPIPE
    int on = 1;
    setsockopt(fd, SOL_SOCKET, SO_NOSIGPIPE, &on, sizeof on);
#endif
    Impl* impl = impl_.get();
    impl->fd = fd;
    impl->socketSerial = ++impl->lastSocketSerial;
    impl->state = Impl::State::Unconnected;
    // Watched for nothing until Register. The plain pointer holds because Close, which the
    // destructor runs as well, takes the watch away.
    impl->watch = posix::WatchFd(fd, 0, [impl](short revents) { impl->OnReady(revents); });
    return true;
}

bool NetChannel::Register() {
    if (impl_->fd < 0) return Fail(NetError::NotSocket), false;
    impl_->registered = true;
    // A connect already under way is picked up here: the watch now waits for POLLOUT.
    impl_->UpdateWatch();
    return true;
}

// The outcome comes as FD_CONNECT, not as a result. While the connect is under way LastError gives
// WouldBlock. A call without a socket, or on one already used, only sets LastError and posts
// nothing.
void NetChannel::Connect(const SocketAddress& address, std::uint16_t port) {
    Impl& c = *impl_;
    if (c.fd < 0) {
        Fail(NetError::NotSocket);
        return;
    }
    if (c.state != Impl::State::Unconnected) {
        Fail(c.state == Impl::State::Connected ? NetError::IsConnected : NetError::Already);
        return;
    }
    sockaddr_storage storage{};
    socklen_t length = 0;
    if (address.family == AddressFamily::IPv6) {
        sockaddr_in6 sin6{};
        sin6.sin6_family = AF_INET6;
        // The port is a plain number and is turned into network order; the address bytes are
        // copied as they stand.
        sin6.sin6_port = htons(port);
        std::memcpy(&sin6.sin6_addr, address.bytes.data(), 16);
        sin6.sin6_scope_id = address.scope;
        std::memcpy(&storage, &sin6, sizeof sin6);
        length = sizeof sin6;
    } else {
        sockaddr_in sin{};
        sin.sin_family = AF_INET;
        sin.sin_port = htons(port);
        std::memcpy(&sin.sin_addr, address.bytes.data(), 4);
        std::memcpy(&storage, &sin, sizeof sin);
        length = sizeof sin;
    }
    if (connect(c.fd, reinterpret_cast<const sockaddr*>(&storage), length) == 0) {
        c.Connected();
    } else if (errno == EINPROGRESS || errno == EINTR) {
        // An interrupted connect goes on in the background as well, so EINTR is waited for like
        // EINPROGRESS.
        Fail(NetError::WouldBlock);
        c.state = Impl::State::Connecting;
    } else {
        // Winsock would report most of these through FD_CONNECT too; a caller
        // that waits for it must not wait forever.
        const NetError error = WinsockError(errno);
        Fail(error);
        c.state = Impl::State::Failed;
        c.Notify(kFdConnect, error);
    }
    c.UpdateWatch();
}

bool NetChannel::HasSocket() const { return impl_->fd >= 0; }

// Gives the number of bytes, 0 at the end of the stream, or -1 with the reason in LastError, which
// is WouldBlock when nothing is waiting.
int NetChannel::Receive(char* buffer, int size) {
    Impl& c = *impl_;
    if (c.fd < 0) return Fail(NetError::NotSocket);
    if (buffer == nullptr || size < 0) return Fail(NetError::Fault);
    ssize_t n = recv(c.fd, buffer, static_cast<std::size_t>(size), 0);
    // Saved at once, as UpdateWatch may change errno before it is looked at.
    int error = errno;
    // As with Winsock, each receive lets the next FD_READ through.
    if (c.state == Impl::State::Connected) {
        // Data left over are reported again, since poll looks at what is there now: with 100 bytes
        // waiting and a buffer of 60, the other 40 give another FD_READ.
        c.readArmed = true;
        c.UpdateWatch();
    }
    if (n < 0) return Fail(WinsockError(error));
    return static_cast<int>(n);
}

// May take fewer bytes than given; the caller keeps the rest. A short send does not ask for
// FD_WRITE, only a blocked one does, so a caller that waits for it must first send until
// WouldBlock.
int NetChannel::Send(const char* data, int length) {
    Impl& c = *impl_;
    if (c.fd < 0) return Fail(NetError::NotSocket);
    if (length < 0 || (data == nullptr && length > 0)) return Fail(NetError::Fault);
    if (c.state != Impl::State::Connected) return Fail(NetError::NotConnected);
    // With the flag, a send to a closed peer fails with EPIPE, given as Shutdown, instead of
    // raising SIGPIPE, which by default ends the process.
    ssize_t n = send(c.fd, data, static_cast<std::size_t>(length), MSG_NOSIGNAL);
    if (n < 0) {
        int error = errno;
        if (error == EAGAIN || error == EWOULDBLOCK) {
            c.writeWanted = true;
            c.UpdateWatch();
        }
        return Fail(WinsockError(error));
    }
    return static_cast<int>(n);
}

void NetChannel::ShutdownSend() {
    if (impl_->fd < 0) {
        Fail(NetError::NotSocket);
        return;
    }
    // Ends only our sending side. The state stays Connected, so the peer's remaining data and its
    // FD_CLOSE still arrive.
    if (shutdown(impl_->fd, SHUT_WR) != 0) Fail(WinsockError(errno));
}

void NetChannel::CloseSocket() { impl_->Close(); }

NetError NetChannel::LastError() { return lastError; }

void NetChannel::StartReceiveTimer(unsigned milliseconds) {
    // A second start re-arms it.
    if (impl_->target == nullptr) return;
    StartTimer(impl_->target, TIMER_RECEIVE, milliseconds);
}

// CloseSocket does not stop the timer, so a caller that is done with the socket stops it here.
void NetChannel::StopReceiveTimer() {
    if (impl_->target != nullptr) StopTimer(impl_->target, TIMER_RECEIVE);
}

// Reports waiting connections one at a time: armed is cleared when one is reported and set again
// by Accept, so a sink that does not call Accept hears of no further one.
struct NetListener::Impl final : EventReceiver {
    explicit Impl(NetSink& s) : sink(s) {}

    bool OnEvent(unsigned message, std::uintptr_t wParam, std::intptr_t, std::intptr_t& result) override {
        result = 0;
        // Close leaves the serial as it is, so the fd test drops notices queued before a Close,
        // and the raised serial drops them after a new ListenOnLoopback.
        if (message == WM_SOCKET_NOTIFY && fd >= 0 && wParam == serial)
            sink.OnNotice(NetNotice::ConnectionWaiting, NetError::None);
        return true;
    }

    void OnReady(short revents) {
        if (armed && (revents & POLLIN)) {
            armed = false;
            // The listener stays readable until the connection is accepted, so poll would
            // otherwise return at once each time round.
            posix::SetFdEvents(watch, 0);
            PostEvent(target, WM_SOCKET_NOTIFY, serial, SelectReply(kFdAccept, NetError::None));
        }
    }

    void Close() {
        if (fd < 0) return;
        posix::UnwatchFd(watch);
        watch = 0;
        ::close(fd);
        fd = -1;
        armed = false;
    }

    NetSink& sink;
    Target target = nullptr;
    int fd = -1;
    std::uint64_t watch = 0;
    std::uintptr_t serial = 0;
    bool armed = false;
};

NetListener::NetListener(NetSink& sink, Target parent) : impl_(std::make_unique<Impl>(sink)) {
    impl_->target = CreateTarget("NETCLASS", "netlistener", parent, impl_.get(), Unhandled::AnswerZero);
}

NetListener::~NetListener() {
    impl_->Close();
    if (impl_->target != nullptr) {
        DestroyTarget(impl_->target);
        UnregisterTargetClass("NETCLASS");
    }
}

bool NetListener::Ready() const { return impl_->target != nullptr; }

// Gives the port in host order, or 0 on failure. An earlier listening socket is closed first.
std::uint16_t NetListener::ListenOnLoopback() {
    Impl& l = *impl_;
    if (!Ready()) return Fail(NetError::NotInitialised), 0;
    l.Close();
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) return Fail(WinsockError(errno)), 0;
    sockaddr_in sin{};
    sin.sin_family = AF_INET;
    sin.sin_port = 0;  // the system's choice
    // Bound to the loopback address, so only programs on this machine can connect.
    sin.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof sin;
    // The chain stops at the first call that fails, so errno is that call's. getsockname comes
    // last and overwrites sin with the port that bind was given.
    if (fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK) != 0 || fcntl(fd, F_SETFD, FD_CLOEXEC) != 0 ||
        bind(fd, reinterpret_cast<const sockaddr*>(&sin), sizeof sin) != 0 || listen(fd, 4) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&sin), &length) != 0) {
        int error = errno;
        ::close(fd);
        return Fail(WinsockError(error)), 0;
    }
    Impl* impl = impl_.get();
    l.fd = fd;
    ++l.serial;
    l.armed = true;
    l.watch = posix::WatchFd(fd, POLLIN, [impl](short revents) { impl->OnReady(revents); });
    return ntohs(sin.sin_port);
}

// Hands the channel a connected, registered socket, whose FD_CONNECT and FD_WRITE go to the
// channel's own sink. A socket the channel had is closed only once the new one is ready; a failure
// before that leaves the channel untouched.
bool NetListener::Accept(NetChannel& channel) {
    Impl& l = *impl_;
    if (l.fd < 0) return Fail(NetError::NotSocket), false;
    if (!channel.Ready()) return Fail(NetError::NotInitialised), false;
    // Whatever happens, the next waiting connection is reported again.
    l.armed = true;
    posix::SetFdEvents(l.watch, POLLIN);
    // The listener does not block, so if the waiting connection has gone meanwhile this fails with
    // WouldBlock instead of waiting for another.
    int fd = accept(l.fd, nullptr, nullptr);
    if (fd < 0) return Fail(WinsockError(errno)), false;
    // Set here because an accepted socket does not take these flags over from the listener on
    // every system; Linux is one where it does not.
    if (fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK) != 0 || fcntl(fd, F_SETFD, FD_CLOEXEC) != 0) {
        int error = errno;
        ::close(fd);
        return Fail(WinsockError(error)), false;
    }
    NetChannel::Impl* c = channel.impl_.get();
    c->Close();
    c->fd = fd;
    c->socketSerial = ++c->lastSocketSerial;
    c->watch = posix::WatchFd(fd, 0, [c](short revents) { c->OnReady(revents); });
    // Must come before Connected, or Notify would drop both notices.
    c->registered = true;
    // As Winsock posts FD_WRITE for a connected socket that is registered.
    c->Connected();
    c->UpdateWatch();
    return true;
}

void NetListener::Close() { impl_->Close(); }

}  // namespace pelvar
