// The network under SocketClient: one TCP connection whose notifications arrive
// on the program's thread, as Winsock's WSAAsyncSelect delivers them.
//
// Windows: a hidden "NETCLASS" window titled "netclient" per channel, Winsock 1.1.
// POSIX: non-blocking BSD sockets on the poll loop, errors given as the Winsock
// numbers that the program shows ("(Sockets error = %d)").
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/events.h"

namespace pelvar {

// The FD_ events of WSAAsyncSelect.
constexpr int kFdRead = 1;
constexpr int kFdWrite = 2;
constexpr int kFdAccept = 8;
constexpr int kFdConnect = 16;
constexpr int kFdClose = 32;

// Winsock error numbers met by the program.
namespace wsa {
constexpr int kInterrupted = 10004;           // WSAEINTR
constexpr int kBadHandle = 10009;             // WSAEBADF
constexpr int kAccessDenied = 10013;          // WSAEACCES
constexpr int kFault = 10014;                 // WSAEFAULT
constexpr int kInvalidArgument = 10022;       // WSAEINVAL
constexpr int kTooManySockets = 10024;        // WSAEMFILE
constexpr int kWouldBlock = 10035;            // WSAEWOULDBLOCK
constexpr int kInProgress = 10036;            // WSAEINPROGRESS
constexpr int kAlready = 10037;               // WSAEALREADY
constexpr int kNotSocket = 10038;             // WSAENOTSOCK
constexpr int kMessageSize = 10040;           // WSAEMSGSIZE
constexpr int kProtocolNotSupported = 10043;  // WSAEPROTONOSUPPORT
constexpr int kFamilyNotSupported = 10047;    // WSAEAFNOSUPPORT
constexpr int kAddressInUse = 10048;          // WSAEADDRINUSE
constexpr int kAddressNotAvailable = 10049;   // WSAEADDRNOTAVAIL
constexpr int kNetworkDown = 10050;           // WSAENETDOWN
constexpr int kNetworkUnreachable = 10051;    // WSAENETUNREACH
constexpr int kNetworkReset = 10052;          // WSAENETRESET
constexpr int kConnectionAborted = 10053;     // WSAECONNABORTED
constexpr int kConnectionReset = 10054;       // WSAECONNRESET
constexpr int kNoBuffers = 10055;             // WSAENOBUFS
constexpr int kIsConnected = 10056;           // WSAEISCONN
constexpr int kNotConnected = 10057;          // WSAENOTCONN
constexpr int kShutdown = 10058;              // WSAESHUTDOWN
constexpr int kTimedOut = 10060;              // WSAETIMEDOUT
constexpr int kConnectionRefused = 10061;     // WSAECONNREFUSED
constexpr int kHostDown = 10064;              // WSAEHOSTDOWN
constexpr int kHostUnreachable = 10065;       // WSAEHOSTUNREACH
constexpr int kNotInitialised = 10093;        // WSANOTINITIALISED
constexpr int kHostNotFound = 11001;          // WSAHOST_NOT_FOUND
constexpr int kTryAgain = 11002;              // WSATRY_AGAIN
constexpr int kNoRecovery = 11003;            // WSANO_RECOVERY
constexpr int kNoData = 11004;                // WSANO_DATA
}  // namespace wsa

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
    virtual void OnSocketNotify(int fdEvent, int error) = 0;
    // Every address of the name in the system's order; none when error is not 0.
    virtual void OnHostResolved(int error, const std::vector<SocketAddress>& addresses) = 0;
    virtual void OnReceiveTimer() = 0;
};

class NetChannel {
public:
    // Starts the socket layer (Winsock 1.1) and creates the channel's target as a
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

    // Asynchronous lookup of every address of the name, off the program's
    // thread; the answer arrives as OnHostResolved. Gives false (with
    // LastError set) when the request can't be made.
    bool StartLookup(const char* host, FamilyChoice families = FamilyChoice::Any);

    bool CreateSocket(AddressFamily family = AddressFamily::IPv4);
    // Registers for FD_READ | FD_WRITE | FD_CONNECT | FD_CLOSE.
    bool Register();
    // Non-blocking connect; the outcome arrives as FD_CONNECT. The socket was
    // created for the address's family.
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

    // The Winsock error number of the last failed call on this thread.
    static int LastError();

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
// OnSocketNotify(kFdAccept, 0) on its sink, at most one until the next Accept.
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
