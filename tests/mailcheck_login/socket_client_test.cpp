// SocketClient on the real socket layer against the test server: which events
// arrive in which order however the replies are cut up, how a connection
// starts or fails, and a send queue that never drains.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "mailcheck/socket_client.h"
#include "tests/support/test_server.h"
#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "platform/posix/event_loop_posix.h"
#endif

namespace pelvar::test {
namespace {

using Lines = std::vector<std::string>;

// A label over 63 characters: refused inside the resolver, no name server asked.
const std::string kUnknownHost = std::string(70, 'x') + ".invalid";

class RecordingClient : public SocketClient {
public:
    explicit RecordingClient(int port, const char* host = "127.0.0.1") : SocketClient(nullptr, host, port) {}

    Lines events;
    Lines attempts;               // "<address> <error>", in the order they ended
    std::vector<int> heldAtLine;  // bytes in the receive buffer when each NetLine came
    bool quitAfterGreeting = true;

    bool Closed() const { return !events.empty() && events.back() == "closed"; }

protected:
    void OnConnectAttempt(const SocketAddress& address, int error, bool) override {
        attempts.push_back(address.Text() + " " + std::to_string(error));
    }
    void OnNetEvent(int event, int value) override {
        switch (event) {
        case NetConnectResult: events.push_back("connect " + std::to_string(value)); break;
        case NetWritable: events.push_back("writable"); break;
        case NetTimeout: events.push_back("timeout"); break;
        case NetClosed: events.push_back("closed"); break;
        case NetLine: {
            heldAtLine.push_back(receiveBuffer().length());
            const std::string line = receiveBuffer().TakeLineAlloc().value_or("?");
            events.push_back("line " + line);
            if (quitAfterGreeting && events.size() == 2) SendWithRetry("QUIT\r\n", 6);
            break;
        }
        default: events.push_back("other " + std::to_string(event)); break;
        }
    }
};

// A socket exists once the connect step has run; SendWithRetry of nothing tells.
bool HasSocket(RecordingClient& client) { return client.SendWithRetry("", 0) == 1; }

class SocketClientTest : public ::testing::Test {
protected:
#ifndef _WIN32
    void SetUp() override { posix::ResetEventLoop(); }
    void TearDown() override { posix::ResetEventLoop(); }
#endif
};

TEST_F(SocketClientTest, LinesComeOutWholeAndInOrderThenTheClose) {
    TempDir dir;
    const std::string threeLines = "+OK a\r\n+OK b\r\n+OK c\r\n";
    ASSERT_TRUE(WriteFile(dir.File("three"), threeLines));
    const std::string longGreeting = "+OK " + std::string(4996, 'x');

    struct Case {
        const char* what;
        ServerConfig server;
        Lines expect;
        bool quit = true;   // QUIT after the first line
        int firstHeld = 0;  // bytes held at the first NetLine; 0: not looked at
    };
    const Lines hiThenBye = {"connect 0", "line +OK hi", "line +OK bye", "closed"};
    const Case cases[] = {
        {"whole replies", {.greeting = "+OK hi"}, hiThenBye},
        {"replies a byte at a time", {.greeting = "+OK hi", .faults = {"chunk=1"}}, hiThenBye},
        {"first two bytes, then the rest with CR LF",
         {.greeting = "+OK hi", .faults = {"chunk:greeting@2"}},
         hiThenBye},
        {"CR and LF in separate chunks", {.greeting = "+OK hi", .faults = {"chunk:greeting@7"}}, hiThenBye},
        {"three lines in one chunk",
         {.faults = {"raw:greeting=" + dir.File("three")}},
         {"connect 0", "line +OK a", "line +OK b", "line +OK c", "line +OK bye", "closed"},
         true,
         static_cast<int>(threeLines.size())},
        {"a 5000-byte line in chunks of 1024",
         {.greeting = longGreeting, .faults = {"chunk:greeting=1024"}},
         {"connect 0", "line " + longGreeting, "line +OK bye", "closed"}},
        {"last line and the close at once",
         {.greeting = "+OK hi", .faults = {"close:greeting#1"}},
         {"connect 0", "line +OK hi", "closed"},
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ServerConfig config = c.server;
        // Long enough that each piece is a receive of its own, under Wine too.
        config.extra_args = {"--chunk-pause", "100"};
        TestServer server(config);
        ASSERT_TRUE(server.Started());
        RecordingClient client(server.Port());
        client.quitAfterGreeting = c.quit;
        client.Connect();
        ASSERT_TRUE(RunEventsUntil([&] { return client.Closed(); }, 20000));
        EXPECT_EQ(client.events, c.expect);
        if (c.firstHeld != 0) {
            ASSERT_FALSE(client.heldAtLine.empty());
            EXPECT_EQ(client.heldAtLine.front(), c.firstHeld);
        }
    }
}

TEST_F(SocketClientTest, DottedAddressConnectsWithoutALookup) {
    TestServer server({.greeting = "+OK hi"});
    ASSERT_TRUE(server.Started());

    // The connect step runs inside Connect: the socket is there before any event
    // has been delivered. A name has to wait for its lookup's answer first.
    RecordingClient dotted(server.Port());
    dotted.Connect();
    EXPECT_TRUE(dotted.events.empty());
    EXPECT_TRUE(HasSocket(dotted));

    RecordingClient named(server.Port(), kUnknownHost.c_str());
    named.Connect();
    EXPECT_FALSE(HasSocket(named));
    EXPECT_EQ(named.LastSendError(), NetErrorNumber(NetError::NotSocket));

    ASSERT_TRUE(RunEventsUntil([&] { return dotted.Closed() && !named.events.empty(); }, 20000));
    EXPECT_EQ(dotted.events, (Lines{"connect 0", "line +OK hi", "line +OK bye", "closed"}));
    // The look-up's own answer, as Winsock numbers it: host not found.
    EXPECT_EQ(named.events, (Lines{"connect 11001"}));
}

TEST_F(SocketClientTest, ClosedPortIsRefused) {
    std::uint16_t port = 0;
    {
        TestServer server({});
        ASSERT_TRUE(server.Started());
        port = server.Port();
    }
    RecordingClient client(port);
    client.Connect();
    ASSERT_TRUE(RunEventsUntil([&] { return !client.events.empty(); }, 20000));
    EXPECT_EQ(client.events, (Lines{"connect " + std::to_string(NetErrorNumber(NetError::ConnectionRefused))}));
}

std::vector<SocketAddress> Addresses(const std::vector<const char*>& texts) {
    std::vector<SocketAddress> out;
    for (const char* t : texts) out.push_back(NetChannel::ParseLiteral(t).value());
    return out;
}

// The race of a name's addresses: a refused one gives way to the next at once,
// the winner carries the conversation, and when all fail the first one's
// error is the result. The server listens on 127.0.0.1 only, so ::1 and
// 127.0.0.2 at its port refuse.
TEST_F(SocketClientTest, EveryAddressIsTriedUntilOneConnects) {
    const std::string refused = " " + std::to_string(NetErrorNumber(NetError::ConnectionRefused));
    struct Case {
        const char* what;
        std::vector<const char*> addresses;
        bool serverUp;  // else its port is closed
        Lines attempts;
        Lines events;
    };
    const Lines greeted = {"connect 0", "line +OK hi", "line +OK bye", "closed"};
    const Case cases[] = {
        {"the IPv6 address refuses, the IPv4 one answers",
         {"::1", "127.0.0.1"},
         true,
         {"::1" + refused, "127.0.0.1 0"},
         greeted},
        {"the first address answers: nothing else is tried", {"127.0.0.1", "::1"}, true, {"127.0.0.1 0"}, greeted},
        {"families interleaved: 127.0.0.2, ::1, then 127.0.0.1",
         {"127.0.0.2", "127.0.0.1", "::1"},
         true,
         {"127.0.0.2" + refused, "::1" + refused, "127.0.0.1 0"},
         greeted},
        {"every address refuses",
         {"::1", "127.0.0.2"},
         false,
         {"::1" + refused, "127.0.0.2" + refused},
         {"connect" + refused}},
        {"one address: as it always was", {"::1"}, true, {"::1" + refused}, {"connect" + refused}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::uint16_t port = 0;
        std::unique_ptr<TestServer> server = std::make_unique<TestServer>(ServerConfig{.greeting = "+OK hi"});
        ASSERT_TRUE(server->Started());
        port = server->Port();
        if (!c.serverUp) server.reset();
        RecordingClient client(port);
        const std::uint64_t start = NowMilliseconds();
        client.ConnectToAddresses(Addresses(c.addresses));
        EXPECT_TRUE(client.events.empty()) << "raised from inside the call";
        ASSERT_TRUE(RunEventsUntil(
            [&] { return client.Closed() || (!client.events.empty() && client.events.front() != "connect 0"); },
            20000));
        EXPECT_LT(NowMilliseconds() - start, SocketClient::kAttemptDelayMs) << "a refusal waited for the delay";
        EXPECT_EQ(client.attempts, c.attempts);
        EXPECT_EQ(client.events, c.events);
    }
}

// A listener on ::1 whose queue is full drops the SYN, as a firewall would:
// after the delay the IPv4 address is tried and wins, well within the 1 s
// (natively in virtual time; under Wine in real time, bounded far below any
// connect time-out); the IPv6 attempt is closed.
TEST_F(SocketClientTest, AnAddressThatNeverAnswersGivesWayAfterTheDelay) {
    TestServer server({.greeting = "+OK hi"});
    ASSERT_TRUE(server.Started());
#ifdef _WIN32
    WSADATA data{};
    ASSERT_EQ(WSAStartup(MAKEWORD(2, 2), &data), 0);
    const SOCKET listener = ::socket(AF_INET6, SOCK_STREAM, 0);
    const SOCKET filler = ::socket(AF_INET6, SOCK_STREAM, 0);
    ASSERT_NE(listener, INVALID_SOCKET);
    const auto closeSocket = [](SOCKET s) { closesocket(s); };
    constexpr std::uint64_t kBound = 10000;
#else
    const int listener = ::socket(AF_INET6, SOCK_STREAM, 0);
    const int filler = ::socket(AF_INET6, SOCK_STREAM, 0);
    ASSERT_GE(listener, 0);
    const auto closeSocket = [](int s) { ::close(s); };
    constexpr std::uint64_t kBound = 1000;
#endif
    sockaddr_in6 local{};
    local.sin6_family = AF_INET6;
    local.sin6_port = htons(server.Port());
    local.sin6_addr = in6addr_loopback;
    ASSERT_EQ(::bind(listener, reinterpret_cast<const sockaddr*>(&local), sizeof local), 0);
    ASSERT_EQ(::listen(listener, 0), 0);
    ASSERT_EQ(::connect(filler, reinterpret_cast<const sockaddr*>(&local), sizeof local), 0);

#ifndef _WIN32
    posix::UseVirtualTime(true);
#endif
    RecordingClient client(server.Port());
    const std::uint64_t start = NowMilliseconds();
    client.ConnectToAddresses(Addresses({"::1", "127.0.0.1"}));
    ASSERT_TRUE(RunEventsUntil([&] { return client.Closed(); }, 60000));
    const std::uint64_t took = NowMilliseconds() - start;
    EXPECT_GE(took, SocketClient::kAttemptDelayMs);
    EXPECT_LT(took, kBound);
    EXPECT_EQ(client.attempts, (Lines{"127.0.0.1 0"}));
    EXPECT_EQ(client.events, (Lines{"connect 0", "line +OK hi", "line +OK bye", "closed"}));
    closeSocket(filler);
    closeSocket(listener);
#ifdef _WIN32
    WSACleanup();
#endif
}

#ifdef _WIN32
// The real timer once; the native build covers the time-out in virtual time.
TEST_F(SocketClientTest, SilentServerTimesOutAndTheSocketIsClosed) {
    TestServer server({.faults = {"stall:greeting"}});
    ASSERT_TRUE(server.Started());
    RecordingClient client(server.Port());
    client.Connect();
    ASSERT_TRUE(RunEventsUntil([&] { return !client.events.empty(); }, 20000));
    ASSERT_EQ(client.events, (Lines{"connect 0"}));

    const std::uint64_t start = NowMilliseconds();
    client.StartReceiveTimeout(60);
    ASSERT_TRUE(RunEventsUntil([&] { return client.events.size() > 1; }, 75000));
    EXPECT_EQ(client.events, (Lines{"connect 0", "timeout"}));
    EXPECT_GE(NowMilliseconds() - start, 55000u);
    EXPECT_FALSE(HasSocket(client));
}
#endif

#ifndef _WIN32
// The time-out runs from its last start, whatever the channel's timer was
// armed for before: a restart pushes it out, a shorter one brings it in, a
// stop ends it until the next start.
TEST_F(SocketClientTest, ReceiveTimeoutRunsFromItsLastStart) {
    posix::UseVirtualTime(true);
    struct Step {
        unsigned atMs;     // on the loop's clock, from the first start
        unsigned seconds;  // 0: stop
    };
    struct Case {
        const char* what;
        std::vector<Step> steps;
        unsigned firesAtMs;  // 0: never, within ten minutes
    };
    const Case cases[] = {
        {"started once", {{0, 60}}, 60000},
        {"restarted after 50 s", {{0, 60}, {50000, 60}}, 110000},
        {"restarted twice", {{0, 60}, {30000, 60}, {100000, 60}}, 160000},
        {"a shorter one after a longer", {{0, 60}, {1000, 5}}, 6000},
        {"a longer one after a shorter", {{0, 5}, {1000, 60}}, 61000},
        {"stopped", {{0, 60}, {30000, 0}}, 0},
        {"stopped, then started", {{0, 60}, {30000, 0}, {90000, 60}}, 150000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TestServer server({.faults = {"stall:greeting"}});
        ASSERT_TRUE(server.Started());
        RecordingClient client(server.Port());
        client.Connect();
        ASSERT_TRUE(RunEventsUntil([&] { return !client.events.empty(); }, 20000));
        ASSERT_EQ(client.events, (Lines{"connect 0"}));

        const std::uint64_t start = NowMilliseconds();
        for (const Step& step : c.steps) {
            const std::uint64_t at = start + step.atMs;
            if (NowMilliseconds() < at) SleepMilliseconds(static_cast<unsigned>(at - NowMilliseconds()));
            if (step.seconds != 0)
                client.StartReceiveTimeout(step.seconds);
            else
                client.StopReceiveTimeout();
        }
        RunEventsUntil([&] { return client.events.size() > 1; }, 600000);
        if (c.firesAtMs == 0) {
            EXPECT_EQ(client.events, (Lines{"connect 0"}));
            continue;
        }
        EXPECT_EQ(client.events, (Lines{"connect 0", "timeout"}));
        const std::uint64_t fired = NowMilliseconds() - start;
        EXPECT_GE(fired, c.firesAtMs);
        EXPECT_LE(fired, c.firesAtMs + 1000u);
    }
}

TEST_F(SocketClientTest, SendWithRetryGivesUpAfterAboutFiveSeconds) {
    posix::UseVirtualTime(true);
    TestServer server({.greeting = "+OK hi", .faults = {"deaf"}});
    ASSERT_TRUE(server.Started());
    RecordingClient client(server.Port());
    client.quitAfterGreeting = false;
    client.Connect();
    ASSERT_TRUE(RunEventsUntil([&] { return client.events.size() == 2; }, 20000));

    // Far more than the peer's and our socket buffers hold, never read.
    const std::string block(64 << 20, 'x');
    const std::uint64_t start = NowMilliseconds();
    const auto realStart = std::chrono::steady_clock::now();
    EXPECT_EQ(client.SendWithRetry(block.data(), static_cast<int>(block.size())), 0);
    EXPECT_EQ(client.LastSendError(), NetErrorNumber(NetError::WouldBlock));
    const std::uint64_t waited = NowMilliseconds() - start;
    EXPECT_GE(waited, 5000u);
    EXPECT_LE(waited, 5200u);
    EXPECT_LT(std::chrono::steady_clock::now() - realStart, std::chrono::seconds(20));
}
#endif

}  // namespace
}  // namespace pelvar::test
