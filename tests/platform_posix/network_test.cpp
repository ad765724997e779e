// NetChannel on the POSIX loop beyond the portable cases of
// tests/platform_network: the exact order of the WSAAsyncSelect-style
// notifications, resets, a full send buffer, virtual time, and a loop left
// clean by destroyed channels.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/events.h"
#include "platform/network.h"
#include "platform/posix/event_loop_posix.h"

namespace pelvar {
namespace {

// Writes every callback into one log as text, so a test can compare the order across different
// kinds of notification.
struct Sink : NetSink {
    void OnNotice(NetNotice event, NetError error) override {
        const char* name = event == NetNotice::DataWaiting    ? "read"
                           : event == NetNotice::Writable     ? "write"
                           : event == NetNotice::ConnectEnded ? "connect"
                           : event == NetNotice::Closed       ? "close"
                                                              : "other";
        // The number is the Winsock one on this platform too: a reset connection reads "close
        // 10054", a success ends in 0.
        log.push_back(std::string(name) + " " + std::to_string(NetErrorNumber(error)));
    }
    void OnHostResolved(NetError error, const std::vector<SocketAddress>&) override {
        log.push_back("resolved " + std::to_string(NetErrorNumber(error)));
    }
    void OnReceiveTimer() override { log.push_back("timer"); }

    int Count(const std::string& entry) const {
        int n = 0;
        for (const auto& e : log) n += e == entry;
        return n;
    }

    std::vector<std::string> log;
};

using Log = std::vector<std::string>;

// Owns one descriptor and closes it at the end of the scope. Copying is deleted, since two owners
// would close the same number twice. A negative value owns nothing, so a failed Accept can be
// wrapped before it is checked.
struct Fd {
    explicit Fd(int f = -1) : fd(f) {}
    ~Fd() {
        if (fd >= 0) close(fd);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int fd;
};

std::uint32_t Loopback() { return NetChannel::ParseAddress("127.0.0.1"); }

// A listening socket on 127.0.0.1 with a port of the system's choosing.
class Listener {
public:
    explicit Listener(int receiveBuffer = 0) : sock_(socket(AF_INET, SOCK_STREAM, 0)) {
        if (receiveBuffer > 0) {
            // Set before listen, so that accepted connections inherit the small buffer.
            setsockopt(sock_.fd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
        }
        sockaddr_in sin{};
        sin.sin_family = AF_INET;
        sin.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof sin;
        // The zeroed sin_port asks the system for a free port, and getsockname reads back which
        // one it gave. If a step fails, port_ stays 0.
        if (bind(sock_.fd, reinterpret_cast<sockaddr*>(&sin), sizeof sin) == 0 && listen(sock_.fd, 4) == 0 &&
            getsockname(sock_.fd, reinterpret_cast<sockaddr*>(&sin), &length) == 0) {
            port_ = ntohs(sin.sin_port);
        }
    }
    std::uint16_t Port() const { return port_; }
    // The kernel completes the handshake on its own; this only takes it.
    int Accept() {
        pollfd p{sock_.fd, POLLIN, 0};
        // Bounded at five seconds, so a connection that never comes gives -1 instead of hanging
        // the test in accept.
        if (poll(&p, 1, 5000) != 1) return -1;
        return accept(sock_.fd, nullptr, nullptr);
    }

private:
    Fd sock_;
    std::uint16_t port_ = 0;
};

// A port that nobody listens on (taken and given back at once).
std::uint16_t ClosedPort() {
    Listener l;
    return l.Port();
}

bool Never() { return false; }

class Channel : public ::testing::Test {
protected:
    void SetUp() override { posix::ResetEventLoop(); }
    void TearDown() override { posix::ResetEventLoop(); }

    // A connect whose first two notifications have been seen.
    void ConnectTo(NetChannel& channel, Sink& sink, std::uint16_t port) {
        ASSERT_TRUE(channel.Ready());
        ASSERT_TRUE(channel.CreateSocket());
        // Registered before connecting, so that the outcome of the connect is itself notified.
        ASSERT_TRUE(channel.Register());
        channel.Connect(Loopback(), port);
        EXPECT_TRUE(sink.log.empty()) << "raised from inside Connect";
        ASSERT_TRUE(WaitFor(sink, 2));
        ASSERT_EQ(sink.log, (Log{"connect 0", "write 0"}));
    }

    // Counts the entries of the whole log, not just new ones: after "connect 0" and "write 0",
    // waiting for one more means passing 3.
    static bool WaitFor(Sink& sink, std::size_t entries) {
        return RunEventsUntil([&] { return sink.log.size() >= entries; }, 5000);
    }
    // Long enough for anything already on its way to show up.
    static void Settle() { RunEventsUntil(Never, 100); }
};

TEST_F(Channel, ReadAndCloseNotificationsFollowWinsock) {
    Listener listener;
    Sink sink;
    NetChannel channel(sink, nullptr);
    ConnectTo(channel, sink, listener.Port());
    Fd peer(listener.Accept());
    ASSERT_GE(peer.fd, 0);
    // Connected but silent: nothing may be reported before the peer sends.
    Settle();
    EXPECT_EQ(sink.log.size(), 2u);

    ASSERT_EQ(send(peer.fd, "abc", 3, 0), 3);
    ASSERT_TRUE(WaitFor(sink, 3));
    EXPECT_EQ(sink.log[2], "read 0");

    // No second FD_READ until the program has received.
    ASSERT_EQ(send(peer.fd, "def", 3, 0), 3);
    Settle();
    EXPECT_EQ(sink.log.size(), 3u);

    char buffer[1024];
    // Takes "ab" of the six waiting bytes. Receiving allows the next notification, and the four
    // bytes left over cause it at once.
    ASSERT_EQ(channel.Receive(buffer, 2), 2);
    EXPECT_EQ(sink.log.size(), 3u) << "raised from inside Receive";
    ASSERT_TRUE(WaitFor(sink, 4));
    EXPECT_EQ(sink.log[3], "read 0");  // data remained
    ASSERT_EQ(channel.Receive(buffer, sizeof buffer), 4);
    EXPECT_EQ(std::string(buffer, 4), "cdef");
    // That receive emptied the socket, so allowing notifications again must not produce a further
    // "read 0".
    Settle();
    EXPECT_EQ(sink.log.size(), 4u);

    // The peer's last data come first, FD_CLOSE only once they were read.
    ASSERT_EQ(send(peer.fd, "gh", 2, 0), 2);
    // Ends only the peer's sending side. The end of the stream is then queued behind the unread
    // "gh".
    shutdown(peer.fd, SHUT_WR);
    ASSERT_TRUE(WaitFor(sink, 5));
    EXPECT_EQ(sink.log[4], "read 0");
    // The end of the stream may already have arrived, yet the close is held back while "gh" is
    // unread.
    Settle();
    EXPECT_EQ(sink.log.size(), 5u);
    ASSERT_EQ(channel.Receive(buffer, sizeof buffer), 2);
    ASSERT_TRUE(WaitFor(sink, 6));
    EXPECT_EQ(sink.log[5], "close 0");
    // At the end of the stream Receive gives 0, and asking again must not raise a second "close
    // 0".
    EXPECT_EQ(channel.Receive(buffer, sizeof buffer), 0);
    Settle();
    EXPECT_EQ(sink.log.size(), 6u);
}

TEST_F(Channel, AResetClosesWithItsErrorAndSendingStaysSafe) {
    Listener listener;
    Sink sink;
    NetChannel channel(sink, nullptr);
    ConnectTo(channel, sink, listener.Port());
    {
        Fd peer(listener.Accept());
        ASSERT_GE(peer.fd, 0);
        // Lingering switched on with a time of zero makes close send a reset instead of an orderly
        // end. The close happens where this block ends and peer is destroyed.
        linger abort{1, 0};
        setsockopt(peer.fd, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
    }
    ASSERT_TRUE(WaitFor(sink, 3));
    EXPECT_EQ(sink.log[2], "close 10054");

    // Without MSG_NOSIGNAL this would end the process with SIGPIPE.
    for (int i = 0; i < 3; ++i) {
        // Whether a given send fails is left open. If it does, the error must be one of these two.
        if (channel.Send("QUIT\r\n", 6) < 0) {
            EXPECT_TRUE(NetChannel::LastError() == NetError::ConnectionReset ||
                        NetChannel::LastError() == NetError::Shutdown)
                << NetErrorNumber(NetChannel::LastError());
        }
    }
}

TEST_F(Channel, FdWriteReturnsOnlyAfterASendWouldHaveBlocked) {
    // A small receive buffer and a peer that doesn't read yet make the channel's sends back up
    // sooner.
    Listener listener(4096);
    Sink sink;
    NetChannel channel(sink, nullptr);
    ConnectTo(channel, sink, listener.Port());
    Fd peer(listener.Accept());
    ASSERT_GE(peer.fd, 0);
    // The drain callback below reads until nothing is left. On a blocking socket its last recv
    // would stall the loop that also serves the channel.
    ASSERT_EQ(fcntl(peer.fd, F_SETFL, fcntl(peer.fd, F_GETFL) | O_NONBLOCK), 0);

    const std::string chunk(65536, 'm');
    int sent = 0;
    // A send may take only part of the chunk. Any positive count goes on, and the loop ends at the
    // first send that takes nothing.
    while (channel.Send(chunk.data(), static_cast<int>(chunk.size())) > 0) {
        ASSERT_LT(++sent, 100000) << "the send buffer never filled";
    }
    EXPECT_EQ(NetChannel::LastError(), NetError::WouldBlock);
    Settle();
    // This one is from the connect: while the buffer is full, no further "write 0" may come.
    EXPECT_EQ(sink.Count("write 0"), 1);

    // Reading at the peer's end makes room for the channel to send again, which brings the second
    // "write 0". Both ends are served by the same loop and thread.
    std::uint64_t drain = posix::WatchFd(peer.fd, POLLIN, [&](short) {
        char buffer[65536];
        while (recv(peer.fd, buffer, sizeof buffer, 0) > 0) {}
    });
    EXPECT_TRUE(RunEventsUntil([&] { return sink.Count("write 0") == 2; }, 5000));
    // Removed before peer closes its descriptor at the end of the test, so the loop never polls a
    // closed number.
    posix::UnwatchFd(drain);
    Settle();
    EXPECT_EQ(sink.log, (Log{"connect 0", "write 0", "write 0"}));
}

// What the portable tests can't see: a channel destroyed while a lookup or a
// connect is under way leaves no target and no queued event behind.
TEST_F(Channel, DestructionLeavesNothingOnTheLoop) {
    // Some answers land before the destruction, some after it.
    for (int i = 0; i < 20; ++i) {
        // Both live on the heap so that the order of destruction is explicit: the channel holds a
        // reference to the sink and has to go first.
        auto sink = std::make_unique<Sink>();
        auto channel = std::make_unique<NetChannel>(*sink, nullptr);
        // A label of 70 characters exceeds the DNS limit of 63 and "invalid" is a reserved
        // top-level name, so the lookup can't find a host.
        ASSERT_TRUE(channel->StartLookup((std::string(70, 'x') + ".invalid").c_str()));
        // Odd rounds add a connect to a closed port and run the loop for 1 ms, so the channel is
        // destroyed at varying stages.
        if (i % 2 == 1) {
            ASSERT_TRUE(channel->CreateSocket());
            ASSERT_TRUE(channel->Register());
            channel->Connect(Loopback(), ClosedPort());
            RunEventsUntil(Never, 1);
        }
        channel.reset();
        sink.reset();
    }
    // Gives late answers time to arrive for channels that are gone, before the loop is checked for
    // leftovers.
    RunEventsUntil(Never, 300);
    EXPECT_EQ(posix::TargetCount(), 0u);
    EXPECT_EQ(posix::QueuedEventCount(), 0u);
}

TEST_F(Channel, ReceiveTimeoutAgainstASilentServerRunsInVirtualTime) {
    posix::UseVirtualTime(true);
    Listener listener;
    Sink sink;
    NetChannel channel(sink, nullptr);
    ConnectTo(channel, sink, listener.Port());
    Fd peer(listener.Accept());
    ASSERT_GE(peer.fd, 0);

    // Read after the connect, so that only the silence is measured.
    const std::uint64_t start = NowMilliseconds();
    const auto realStart = std::chrono::steady_clock::now();
    channel.StartReceiveTimer(60000);
    ASSERT_TRUE(RunEventsUntil([&] { return sink.Count("timer") == 1; }, 120000));
    // Stopped once it has fired, so that no second "timer" can enter the log.
    channel.StopReceiveTimer();
    EXPECT_GE(NowMilliseconds() - start, 60000u);
    EXPECT_LT(std::chrono::steady_clock::now() - realStart, std::chrono::seconds(30));
    EXPECT_EQ(sink.log, (Log{"connect 0", "write 0", "timer"}));
}

}  // namespace
}  // namespace pelvar
