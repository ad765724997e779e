// NetChannel against a loopback peer of the test, the same cases natively and
// under Wine: the notifications SocketClient builds on, their values, and that
// nothing is reported once the socket or the channel is gone.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/events.h"
#include "platform/network.h"
#include "tests/platform_network/loopback_peer.h"

namespace pelvar {
namespace {

using Log = std::vector<std::string>;

// Test double for the channel's callbacks: each one appends a line of text such as "connect 0" or
// "resolved 11001", so a test can compare both the order and the error numbers of everything
// reported. The line is added before the optional hook runs, so what a hook sets off is logged
// after its cause.
struct Sink : NetSink {
    void OnNotice(NetNotice event, NetError error) override {
        const char* name = event == NetNotice::DataWaiting    ? "read"
                           : event == NetNotice::Writable     ? "write"
                           : event == NetNotice::ConnectEnded ? "connect"
                           : event == NetNotice::Closed       ? "close"
                                                              : "other";
        log.push_back(std::string(name) + " " + std::to_string(NetErrorNumber(error)));
        if (onNotify) onNotify(event, error);
    }
    void OnHostResolved(NetError error, const std::vector<SocketAddress>& found) override {
        log.push_back("resolved " + std::to_string(NetErrorNumber(error)));
        addresses = found;
    }
    void OnReceiveTimer() override {
        log.push_back("timer");
        if (onTimer) onTimer();
    }

    // Counts exact matches only: "read 0" does not match a read that came with an error.
    int Count(const std::string& entry) const {
        int n = 0;
        for (const auto& e : log) n += e == entry;
        return n;
    }

    Log log;
    // Holds the last lookup's answer only, since each result overwrites the one before.
    std::vector<SocketAddress> addresses;
    // Both hooks may stay unset, as a call through an empty std::function would throw; hence the
    // tests before the calls above.
    std::function<void(NetNotice, NetError)> onNotify;
    std::function<void()> onTimer;
};

std::uint32_t Loopback() { return NetChannel::ParseAddress("127.0.0.1"); }
// As a condition that is never met, it makes RunEventsUntil keep handling events for the whole
// time given.
bool Never() { return false; }
// Long enough for anything already on its way to show up.
void Settle() { RunEventsUntil(Never, 150); }
bool WaitFor(const std::function<bool()>& done) { return RunEventsUntil(done, 5000); }

// Registers before connecting, so that the outcome of the connect has somewhere to be reported. An
// ASSERT that fails in here leaves this helper only, not the test that called it.
void StartConnect(NetChannel& channel, std::uint16_t port) {
    ASSERT_TRUE(channel.Ready());
    ASSERT_TRUE(channel.CreateSocket());
    ASSERT_TRUE(channel.Register());
    channel.Connect(Loopback(), port);
}

TEST(NetChannel, AConversationThenThePeersClose) {
    test::LoopbackListener listener;
    ASSERT_NE(listener.Port(), 0);
    Sink sink;
    NetChannel channel(sink, nullptr);
    // Read as SocketClient does: one receive of at most 1024 bytes per FD_READ,
    // the rest of the data arriving with further notifications.
    std::string received;
    // Also reads on Closed, to pick up bytes that arrived together with the peer's close. A result
    // of 0 (end of stream) or -1 (error) adds nothing.
    sink.onNotify = [&](NetNotice event, NetError) {
        if (event != NetNotice::DataWaiting && event != NetNotice::Closed) return;
        char buffer[1024];
        int n = channel.Receive(buffer, sizeof buffer);
        if (n > 0) received.append(buffer, static_cast<std::size_t>(n));
    };
    StartConnect(channel, listener.Port());
    // Even a loopback connect that completes at once must be reported from the event loop, never
    // from within the caller's own call.
    EXPECT_TRUE(sink.log.empty()) << "reported from inside Connect";
    ASSERT_TRUE(WaitFor([&] { return sink.log.size() >= 2; }));
    EXPECT_EQ(sink.log, (Log{"connect 0", "write 0"}));
    test::LoopbackPeer peer = listener.Accept();
    ASSERT_TRUE(peer.Open());

    // 11 + 3000 + 2 = 3013 bytes, more than two buffers of 1024, so the hook has to be notified a
    // third time to get the rest.
    const std::string greeting = "+OK ready\r\n" + std::string(3000, 'g') + "\r\n";
    ASSERT_TRUE(peer.Send(greeting));
    ASSERT_TRUE(WaitFor([&] { return received.size() == greeting.size(); }));
    EXPECT_EQ(received, greeting);
    EXPECT_EQ(sink.Count("read 0"), 3);  // 1024 + 1024 + 965 bytes

    ASSERT_EQ(channel.Send("QUIT\r\n", 6), 6);
    EXPECT_EQ(peer.Receive(6), "QUIT\r\n");

    // Emptied so that the comparison below covers the goodbye alone. The peer closes right after
    // sending it, and the data must still come through in full.
    received.clear();
    ASSERT_TRUE(peer.Send("+OK bye\r\n"));
    peer.Close();
    ASSERT_TRUE(WaitFor([&] { return sink.Count("close 0") == 1; }));
    EXPECT_EQ(received, "+OK bye\r\n");
    char byte;
    // After the peer's graceful close a receive gives 0, the end of the stream, and not the -1 of
    // an error.
    EXPECT_EQ(channel.Receive(&byte, 1), 0);
    Settle();
    EXPECT_EQ(sink.log.back(), "close 0");
    // Writable comes once after the connect. As with Winsock's FD_WRITE, it would come again only
    // after a send had found the socket's buffer full, which six bytes do not do.
    EXPECT_EQ(sink.Count("write 0"), 1);
}

TEST(NetChannel, HalfCloseReachesThePeerAndSendingAfterItFails) {
    test::LoopbackListener listener;
    Sink sink;
    NetChannel channel(sink, nullptr);
    StartConnect(channel, listener.Port());
    ASSERT_TRUE(WaitFor([&] { return sink.log.size() >= 2; }));
    test::LoopbackPeer peer = listener.Accept();
    ASSERT_TRUE(peer.Open());

    // Ends only the sending direction: the peer sees the end of the stream while the channel still
    // has its socket.
    channel.ShutdownSend();
    EXPECT_TRUE(peer.ReceivesEnd());
    EXPECT_EQ(channel.Send("x", 1), -1);
    // Read straight after the failing call, before another call can replace the error.
    EXPECT_EQ(NetChannel::LastError(), NetError::Shutdown);
}

TEST(NetChannel, ARefusedConnectGivesWsaeconnrefused) {
    Sink sink;
    NetChannel channel(sink, nullptr);
    StartConnect(channel, test::ClosedPort());
    EXPECT_TRUE(sink.log.empty());
    ASSERT_TRUE(WaitFor([&] { return !sink.log.empty(); }));
    // The wait above stops at the first entry; settling afterwards would bring out a second one,
    // such as a Writable after the failed connect.
    Settle();
    EXPECT_EQ(sink.log, (Log{"connect 10061"}));
}

TEST(NetChannel, LookupsAnswerLaterWithWinsocksNumbers) {
    struct Case {
        std::string host;
        std::string expected;
        std::vector<std::string> addresses;
    };
    // A label over 63 characters fails inside the resolver, before any query.
    const Case cases[] = {
        {std::string(70, 'x') + ".invalid", "resolved 11001", {}},
        {"127.0.0.1", "resolved 0", {"127.0.0.1"}},
        {"::1", "resolved 0", {"::1"}},
    };
    // Each case has its own sink and channel, so its log starts empty and a late answer can't be
    // counted for the next case.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.host);
        Sink sink;
        NetChannel channel(sink, nullptr);
        ASSERT_TRUE(channel.StartLookup(c.host.c_str()));
        // Holds for the address literals too: although they need no query, their answer comes
        // through the event loop as well.
        EXPECT_TRUE(sink.log.empty());
        ASSERT_TRUE(WaitFor([&] { return !sink.log.empty(); }));
        Settle();
        EXPECT_EQ(sink.log, (Log{c.expected}));
        std::vector<std::string> found;
        for (const SocketAddress& a : sink.addresses) found.push_back(a.Text());
        EXPECT_EQ(found, c.addresses);
    }
}

TEST(NetChannel, NothingIsReportedAfterCloseOrDestruction) {
    test::LoopbackListener listener;
    {
        SCOPED_TRACE("closed before the loop ran");
        Sink sink;
        NetChannel channel(sink, nullptr);
        StartConnect(channel, listener.Port());
        // The connect is already under way and its notices would be due on the next run of the
        // loop; closing has to drop them.
        channel.CloseSocket();
        EXPECT_FALSE(channel.HasSocket());
        // Closing a second time must do no harm and report nothing.
        channel.CloseSocket();
        Settle();
        EXPECT_TRUE(sink.log.empty());
    }
    {
        SCOPED_TRACE("closed from inside FD_CONNECT");
        Sink sink;
        NetChannel channel(sink, nullptr);
        // Closes the socket from within the channel's own callback. The "write 0" that otherwise
        // follows "connect 0" must then not come.
        sink.onNotify = [&](NetNotice event, NetError) {
            if (event == NetNotice::ConnectEnded) channel.CloseSocket();
        };
        // Nobody accepts here, yet the connect succeeds: the system completes it in the listener's
        // backlog.
        StartConnect(channel, listener.Port());
        ASSERT_TRUE(WaitFor([&] { return !sink.log.empty(); }));
        Settle();
        EXPECT_EQ(sink.log, (Log{"connect 0"}));
    }
    {
        SCOPED_TRACE("destroyed while connecting and while looking up");
        for (int i = 0; i < 10; ++i) {
            auto sink = std::make_unique<Sink>();
            auto channel = std::make_unique<NetChannel>(*sink, nullptr);
            StartConnect(*channel, test::ClosedPort());
            ASSERT_TRUE(channel->StartLookup((std::string(70, 'x') + ".invalid").c_str()));
            // Odd rounds let the loop run for a moment, so the channel may go with work partly
            // done; even rounds destroy it before the loop has run at all.
            if (i % 2 == 1) RunEventsUntil(Never, 1);
            // The channel goes first because it refers to the sink. With both gone, a callback
            // still queued would reach freed memory, here or in the settling after the loop.
            channel.reset();
            sink.reset();
        }
        Settle();
    }
}

TEST(NetChannel, ReceiveTimerFiresUntilStoppedAndRestartRearmsIt) {
    Sink sink;
    NetChannel channel(sink, nullptr);
    ASSERT_TRUE(channel.Ready());
    // Stops the timer from inside its own callback. At 20 ms, the 150 ms of settling would have
    // room for about seven more firings if the stop had no effect.
    sink.onTimer = [&] { channel.StopReceiveTimer(); };
    channel.StartReceiveTimer(20);
    ASSERT_TRUE(WaitFor([&] { return sink.Count("timer") == 1; }));
    Settle();
    EXPECT_EQ(sink.Count("timer"), 1);

    channel.StartReceiveTimer(20);
    // The second start must replace the first. Were the 20 ms timer still armed, it would fire
    // while settling and the count would become 2.
    channel.StartReceiveTimer(600000);
    Settle();
    EXPECT_EQ(sink.Count("timer"), 1);
}

TEST(NetChannel, ParseAddressIsInetAddr) {
    struct Case {
        const char* text;
        // Left zeroed and not compared in the rows where none is set.
        unsigned char bytes[4];  // in memory, network order
        bool none;
    };
    const Case cases[] = {
        {"127.0.0.1", {127, 0, 0, 1}, false},
        {"192.168.10.1", {192, 168, 10, 1}, false},
        {"10.1", {10, 0, 0, 1}, false},
        {"pop.example.com", {}, true},
        {"", {}, true},
        {"1.2.3.4.5", {}, true},
        {"256.1.1.1", {}, true},
    };
    for (const Case& c : cases) {
        std::uint32_t parsed = NetChannel::ParseAddress(c.text);
        if (c.none) {
            EXPECT_EQ(parsed, kAddressNone) << c.text;
        } else {
            // Compares the bytes as they lie in memory, so the check is the same whatever the
            // machine's byte order. They are widened to int so that a failure prints numbers.
            const auto* b = reinterpret_cast<const unsigned char*>(&parsed);
            EXPECT_EQ(std::vector<int>(b, b + 4), std::vector<int>(c.bytes, c.bytes + 4)) << c.text;
        }
    }
    EXPECT_EQ(NetChannel::ParseAddress(nullptr), kAddressNone);
}

// The seam's faults as both sides give them: the notice that comes (or the
// failed call's error) and its number, the same natively and under Wine.
TEST(NetChannel, FaultsGiveTheSameNoticesAndErrorsOnBothSides) {
    struct Case {
        const char* what;
        // A call that fails at once writes its result to the log itself; the other cases leave
        // that to the sink's notices. Both end up in the same log, so one comparison serves for
        // all.
        std::function<void(NetChannel&, Log&)> fault;
        Log expected;
    };
    const auto closed = test::ClosedPort();
    const Case cases[] = {
        {"receive without a socket",
         [](NetChannel& c, Log& log) {
             char byte;
             const int got = c.Receive(&byte, 1);
             log.push_back(std::to_string(got) + " " + NetErrorText(NetChannel::LastError()));
         },
         {"-1 no socket"}},
        {"send without a socket",
         [](NetChannel& c, Log& log) {
             const int sent = c.Send("x", 1);
             log.push_back(std::to_string(sent) + " " + NetErrorText(NetChannel::LastError()));
         },
         {"-1 no socket"}},
        {"register without a socket",
         [](NetChannel& c, Log& log) {
             const bool registered = c.Register();
             log.push_back(std::string(registered ? "registered" : "refused") + " " +
                           std::to_string(NetErrorNumber(NetChannel::LastError())));
         },
         {"refused 10038"}},
        {"IPv4 connect refused",
         [closed](NetChannel& c, Log&) {
             ASSERT_TRUE(c.CreateSocket(AddressFamily::IPv4));
             ASSERT_TRUE(c.Register());
             c.Connect(*NetChannel::ParseLiteral("127.0.0.1"), closed);
         },
         {"connect 10061"}},
        {"IPv6 connect refused",
         [closed](NetChannel& c, Log&) {
             ASSERT_TRUE(c.CreateSocket(AddressFamily::IPv6));
             ASSERT_TRUE(c.Register());
             c.Connect(*NetChannel::ParseLiteral("::1"), closed);
         },
         {"connect 10061"}},
        {"a name nobody knows",
         [](NetChannel& c, Log&) { ASSERT_TRUE(c.StartLookup((std::string(70, 'x') + ".invalid").c_str())); },
         {"resolved 11001"}},
        {"IPv6 only for an IPv4 address: none of that family",
         [](NetChannel& c, Log&) { ASSERT_TRUE(c.StartLookup("127.0.0.1", FamilyChoice::IPv6Only)); },
         {"resolved 11004"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Sink sink;
        NetChannel channel(sink, nullptr);
        ASSERT_TRUE(channel.Ready());
        c.fault(channel, sink.log);
        // The result is not checked: if a notice fails to come, the comparison below shows what is
        // missing.
        RunEventsUntil([&] { return sink.log.size() >= c.expected.size(); }, 5000);
        Settle();
        EXPECT_EQ(sink.log, c.expected);
    }
    EXPECT_STREQ(NetErrorText(NetError::ConnectionRefused), "connection refused");
    EXPECT_STREQ(NetErrorText(NetError::NoData), "no address for the name");
    // A number without a text of its own gets the general one.
    EXPECT_STREQ(NetErrorText(static_cast<NetError>(10013)), "network error");
}

TEST(NetChannel, LiteralsOfEitherFamilyAndTheirText) {
    struct Case {
        const char* text;
        const char* shown;  // nullptr: not a literal
        AddressFamily family;
        bool loopback;
    };
    // Brackets count only as a pair around an IPv6 address. The text comes back in lower case with
    // one run of zeros shortened, the first when two are equally long: 2001:db8:0:0:1:0:0:1 gives
    // 2001:db8::1:0:0:1. A trailing :995 is read as part of the address, not as a port, and an
    // IPv4-mapped 127.x address counts as loopback.
    const Case cases[] = {
        {"127.0.0.1", "127.0.0.1", AddressFamily::IPv4, true},
        {"10.1", "10.0.0.1", AddressFamily::IPv4, false},
        {"::1", "::1", AddressFamily::IPv6, true},
        {"[::1]", "::1", AddressFamily::IPv6, true},
        {"2001:db8::25", "2001:db8::25", AddressFamily::IPv6, false},
        {"[2001:DB8:0:0:0:0:0:25]", "2001:db8::25", AddressFamily::IPv6, false},
        {"2001:db8:0:0:1:0:0:1", "2001:db8::1:0:0:1", AddressFamily::IPv6, false},
        {"::ffff:127.0.0.2", "::ffff:127.0.0.2", AddressFamily::IPv6, true},
        {"::", "::", AddressFamily::IPv6, false},
        {"fe80::1%1", "fe80::1%1", AddressFamily::IPv6, false},
        {"pop.example.com", nullptr, AddressFamily::IPv4, false},
        {"", nullptr, AddressFamily::IPv4, false},
        {"[::1", nullptr, AddressFamily::IPv4, false},
        {"[]", nullptr, AddressFamily::IPv4, false},
        {"[127.0.0.1]", nullptr, AddressFamily::IPv4, false},
        {"::1]", nullptr, AddressFamily::IPv4, false},
        {"2001:db8::25:995", "2001:db8::25:995", AddressFamily::IPv6, false},
        {"1:2:3:4:5:6:7:8:9", nullptr, AddressFamily::IPv4, false},
        {"256.1.1.1", nullptr, AddressFamily::IPv4, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        std::optional<SocketAddress> parsed = NetChannel::ParseLiteral(c.text);
        if (c.shown == nullptr) {
            // The text after << is evaluated only when the check fails, that is, when there is a
            // parsed value to show.
            EXPECT_FALSE(parsed.has_value()) << parsed->Text();
            continue;
        }
        // Must stop the test here, since the lines below dereference the optional.
        ASSERT_TRUE(parsed.has_value());
        EXPECT_EQ(parsed->Text(), c.shown);
        EXPECT_EQ(parsed->family, c.family);
        EXPECT_EQ(parsed->IsLoopback(), c.loopback);
    }
    EXPECT_FALSE(NetChannel::ParseLiteral(nullptr).has_value());
}

}  // namespace
}  // namespace pelvar
