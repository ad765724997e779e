// SocketClient on the real socket layer against the test server: which events
// arrive in which order, and a send queue that never drains.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "mailcheck/socket_client.h"
#include "tests/support/test_server.h"
#ifndef _WIN32
#include "platform/posix/event_loop.h"
#endif

namespace pelvar::test {
namespace {

using Lines = std::vector<std::string>;

class RecordingClient : public SocketClient {
public:
    explicit RecordingClient(int port) : SocketClient(nullptr, "127.0.0.1", port) {}

    Lines events;
    bool quitAfterGreeting = true;

protected:
    void OnNetEvent(int event, int value) override {
        switch (event) {
        case NetConnectResult: events.push_back("connect " + std::to_string(value)); break;
        case NetWritable: events.push_back("writable"); break;
        case NetTimeout: events.push_back("timeout"); break;
        case NetClosed: events.push_back("closed"); break;
        case NetLine: {
            const std::string line = receiveBuffer().TakeLineAlloc().value_or("?");
            events.push_back("line " + line);
            if (quitAfterGreeting && events.size() == 2) SendWithRetry("QUIT\r\n", 6);
            break;
        }
        default: events.push_back("other " + std::to_string(event)); break;
        }
    }
};

class SocketClientTest : public ::testing::Test {
protected:
#ifndef _WIN32
    void SetUp() override { posix::ResetEventLoop(); }
    void TearDown() override { posix::ResetEventLoop(); }
#endif
};

TEST_F(SocketClientTest, LinesThenTheCloseAndNoFirstWritable) {
    struct Case {
        const char* what;
        ServerConfig server;
    };
    const Case cases[] = {
        {"whole replies", {.greeting = "+OK hi"}},
        {"replies a byte at a time", {.greeting = "+OK hi", .faults = {"chunk=1"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TestServer server(c.server);
        ASSERT_TRUE(server.Started());
        RecordingClient client(server.Port());
        client.Connect();
        ASSERT_TRUE(RunEventsUntil([&] { return !client.events.empty() && client.events.back() == "closed"; },
                                   20000));
        // The server answers QUIT and closes at once: the line comes before the close.
        EXPECT_EQ(client.events, (Lines{"connect 0", "line +OK hi", "line +OK bye", "closed"}));
    }
}

#ifndef _WIN32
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
    EXPECT_EQ(client.LastSendError(), wsa::kWouldBlock);
    const std::uint64_t waited = NowMilliseconds() - start;
    EXPECT_GE(waited, 5000u);
    EXPECT_LE(waited, 5200u);
    EXPECT_LT(std::chrono::steady_clock::now() - realStart, std::chrono::seconds(20));
}
#endif

}  // namespace
}  // namespace pelvar::test
