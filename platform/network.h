// The network under SocketClient: one TCP connection of either family whose
// notices arrive on the program's thread, never from inside a call into it.
//
// Windows: a hidden "NETCLASS" window titled "netclient" per channel, Winsock 2
// (WSAAsyncSelect). POSIX: non-blocking BSD sockets on the poll loop. Each
// side maps its own events and errors onto NetNotice and NetError once.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/events.h"

namespace pelvar {

// What a channel tells its sink, named for what happened.
enum class NetNotice : int {
    DataWaiting,        // data to receive; the next comes after a Receive
    Writable,           // a send that would have blocked may go on (and once after connecting)
    ConnectEnded,       // a connect ended: NetError::None, or why it failed
    Closed,             // the peer closed (after all data were read) or reset
    ConnectionWaiting,  // a listener has a connection to Accept
};

// The network's errors in the program's own names. Their numbers are the
// ones the program shows and logs ("(Sockets error = 10061)"), which are
// Winsock's; each side maps its own errors onto them once. A number with no
// name here can still be carried (static_cast), and is shown as it is.
enum class NetError : std::int32_t {
    None = 0,
    Interrupted = 10004,
    BadHandle = 10009,
    AccessDenied = 10013,
    Fault = 10014,
    InvalidArgument = 10022,
    TooManySockets = 10024,
    WouldBlock = 10035,
    InProgress = 10036,
    Already = 10037,
    NotSocket = 10038,
    MessageSize = 10040,
    ProtocolType = 10041,
    NoProtocolOption = 10042,
    ProtocolNotSupported = 10043,
    NotSupported = 10045,
    FamilyNotSupported = 10047,
    AddressInUse = 10048,
    AddressNotAvailable = 10049,
    NetworkDown = 10050,
    NetworkUnreachable = 10051,
    NetworkReset = 10052,
    ConnectionAborted = 10053,
    ConnectionReset = 10054,
    NoBuffers = 10055,
    IsConnected = 10056,
    NotConnected = 10057,
    Shutdown = 10058,
    TimedOut = 10060,
    ConnectionRefused = 10061,
    Loop = 10062,
    NameTooLong = 10063,
    HostDown = 10064,
    HostUnreachable = 10065,
    NotInitialised = 10093,
    HostNotFound = 11001,
    TryAgain = 11002,
    NoRecovery = 11003,
    NoData = 11004,  // the name has no address (of the families asked for)
};

// The number shown for the error: "(Sockets error = N)", "(N)".
constexpr int NetErrorNumber(NetError error) { return static_cast<int>(error); }
// A few words for the error ("connection refused"); "network error" for one
// without a name.
const char* NetErrorText(NetError error);

constexpr std::uint32_t kAddressNone = 0xFFFFFFFFu;  // INADDR_NONE

enum class AddressFamily : std::uint8_t { IPv4, IPv6 };

// Which families a lookup gives.
enum class FamilyChoice : std::uint8_t { Any, IPv4Only, IPv6Only };

// One host address of either family, without a port.
struct SocketAddress {
    AddressFamily family = AddressFamily::IPv4;
    // Network byte order: IPv4 in the first 4 bytes.
    std::array<std::uint8_t, 16> bytes{};
    std::uint32_t scope = 0;  // an IPv6 zone (link-local), else 0

    static SocketAddress V4(std::uint32_t networkOrder);
    bool IsLoopback() const;
    // "127.0.0.1", "::1" (never bracketed).
    std::string Text() const;
    friend bool operator==(const SocketAddress&, const SocketAddress&) = default;
};

// Whether the computer has a network: an interface up other than loopback.
bool NetworkUp();
// From now on, message (wParam and lParam 0) is posted to target whenever the
// computer's interfaces or addresses may have changed, perhaps more than once
// for one change; one watch at a time, a second call moves it. Windows:
// NotifyAddrChange, and a look every few seconds where it tells nothing
// (Wine); POSIX: a netlink socket on the loop, or a look every few seconds.
void WatchNetwork(Target target, unsigned message);
void StopWatchingNetwork();

// What a channel reports, always from the loop (never from inside a call into it).
class NetSink {
public:
    virtual ~NetSink() = default;
    virtual void OnNotice(NetNotice notice, NetError error) = 0;
    // Every address of the name in the system's order; none unless error is None.
    virtual void OnHostResolved(NetError error, const std::vector<SocketAddress>& addresses) = 0;
    virtual void OnReceiveTimer() = 0;
};

class NetChannel {
public:
    // Starts the socket layer (Winsock 2 on Windows) and creates the channel's target as a
    // child of parent. When either fails, Ready() is false and nothing works.
    NetChannel(NetSink& sink, Target parent);
    ~NetChannel();
    NetChannel(const NetChannel&) = delete;
    NetChannel& operator=(const NetChannel&) = delete;

    bool Ready() const;
    Target target() const;
    // Who hears the channel from now on (a connection handed to its owner).
    void SetSink(NetSink& sink);

    // inet_addr: a dotted IPv4 address in network byte order, or kAddressNone.
    static std::uint32_t ParseAddress(const char* host);
    // An address literal of either family (IPv4 as inet_addr reads it, IPv6
    // bare or in brackets, with a zone after '%'), else nothing.
    static std::optional<SocketAddress> ParseLiteral(const char* host);
    // A bare IPv6 address (a zone after '%' too), by each side's own parser.
    static std::optional<SocketAddress> ParseIpv6(const std::string& text);

    // Asynchronous lookup of every address of the name, off the program's
    // thread; the answer arrives as OnHostResolved. Gives false (with
    // LastError set) when the request can't be made.
    bool StartLookup(const char* host, FamilyChoice families = FamilyChoice::Any);

    bool CreateSocket(AddressFamily family = AddressFamily::IPv4);
    // From now on the socket's notices reach the sink.
    bool Register();
    // Non-blocking connect; the outcome arrives as ConnectEnded. The socket
    // was created for the address's family.
    void Connect(const SocketAddress& address, std::uint16_t port);
    void Connect(std::uint32_t address, std::uint16_t port) { Connect(SocketAddress::V4(address), port); }
    bool HasSocket() const;

    // recv: bytes, 0 at the end of the stream, -1 on error.
    int Receive(char* buffer, int size);
    // send: bytes accepted, or -1 on error (LastError says why).
    int Send(const char* data, int length);
    void ShutdownSend();
    // Closing an invalid socket does nothing; nothing is reported after it.
    void CloseSocket();

    // The error of the last failed call on this thread.
    static NetError LastError();

    // The receive timer (timer id 0 of the channel's target).
    void StartReceiveTimer(unsigned milliseconds);
    void StopReceiveTimer();

    struct Impl;

private:
    friend class NetListener;
    std::unique_ptr<Impl> impl_;
};

// A listening socket on 127.0.0.1 and nothing else, on a port the system
// chooses (the sign-in's loopback redirect). A waiting connection arrives as
// ConnectionWaiting on its sink, at most one until the next Accept.
class NetListener {
public:
    NetListener(NetSink& sink, Target parent);
    ~NetListener();
    NetListener(const NetListener&) = delete;
    NetListener& operator=(const NetListener&) = delete;

    bool Ready() const;
    // The port listened on, or 0 with NetChannel::LastError set.
    std::uint16_t ListenOnLoopback();
    // Takes a waiting connection into channel (closing its socket first),
    // registered as a connected socket. False when none could be taken.
    bool Accept(NetChannel& channel);
    void Close();

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace pelvar
