// The channel's hidden window as other programs and Winsock see it.
#include <winsock2.h>
#include <windows.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/events.h"
#include "platform/network.h"
#include "platform/programs.h"
#include "tests/platform_network/loopback_peer.h"

namespace pelvar {
namespace {

struct Counting : NetSink {
    void OnNotice(NetNotice, NetError) override { ++notifies; }
    void OnHostResolved(NetError, const std::vector<SocketAddress>&) override { ++lookups; }
    void OnReceiveTimer() override { ++timers; }
    int notifies = 0, lookups = 0, timers = 0;
};

struct Quiet : EventReceiver {
    bool OnEvent(unsigned, std::uintptr_t, std::intptr_t, std::intptr_t&) override { return false; }
};

bool ClassRegistered(const char* name) {
    WNDCLASSA wc;
    return GetClassInfoA(GetModuleHandleA(nullptr), name, &wc) != 0;
}

// What lies below the caller's frame, as the next calls find it unwritten.
__attribute__((noinline)) void FillStackWith(HANDLE value) {
    volatile HANDLE block[4096];
    for (auto& slot : block) slot = value;
}

class NetWindow : public ::testing::Test {
protected:
    void SetUp() override {
        parent = static_cast<HWND>(CreateTarget("NETTESTPARENT", "parent", nullptr, &quiet));
        ASSERT_NE(parent, nullptr);
    }
    void TearDown() override {
        DestroyTarget(parent);
        UnregisterTargetClass("NETTESTPARENT");
    }
    Quiet quiet;
    HWND parent = nullptr;
};

TEST_F(NetWindow, IsAHiddenNetclientChildThatGoesWithTheChannel) {
    HWND window;
    {
        Counting sink;
        NetChannel channel(sink, parent);
        ASSERT_TRUE(channel.Ready());
        window = static_cast<HWND>(channel.target());
        EXPECT_EQ(FindWindowExA(parent, nullptr, "NETCLASS", "netclient"), window);
        EXPECT_EQ(GetParent(window), parent);
        EXPECT_TRUE(GetWindowLongA(window, GWL_STYLE) & WS_CHILD);
        // Its own style: a child of a hidden parent is never "visible" anyway.
        EXPECT_FALSE(GetWindowLongA(window, GWL_STYLE) & WS_VISIBLE);
        EXPECT_NE(GetWindowLongPtrA(window, GWLP_USERDATA), 0);
    }
    EXPECT_FALSE(IsWindow(window));
    EXPECT_FALSE(ClassRegistered("NETCLASS"));
}

TEST_F(NetWindow, TheClassStaysWhileAnotherChannelUsesIt) {
    Counting first, second;
    auto a = std::make_unique<NetChannel>(first, parent);
    NetChannel b(second, parent);
    a.reset();
    EXPECT_TRUE(ClassRegistered("NETCLASS"));
    ASSERT_TRUE(b.StartLookup("127.0.0.1"));
    EXPECT_TRUE(RunEventsUntil([&] { return second.lookups == 1; }, 5000));
}

TEST_F(NetWindow, AnswersEveryMessageWithZeroAndPassesOnlyItsOwn) {
    Counting sink;
    NetChannel channel(sink, parent);
    HWND window = static_cast<HWND>(channel.target());
    // No default processing: even the title's length is answered with 0.
    EXPECT_EQ(SendMessageA(window, WM_GETTEXTLENGTH, 0, 0), 0);
    EXPECT_EQ(SendMessageA(window, WM_USER + 7, 1, 2), 0);

    EXPECT_EQ(SendMessageA(window, WM_TIMER, 5, 0), 0);
    EXPECT_EQ(sink.timers, 0);
    EXPECT_EQ(SendMessageA(window, WM_TIMER, 0, 0), 0);
    EXPECT_EQ(sink.timers, 1);

    // Notifications for a socket that is not the channel's, while the channel
    // has one of its own, and a lookup answer it never asked for.
    test::LoopbackListener listener;
    ASSERT_NE(listener.Port(), 0);
    ASSERT_TRUE(channel.CreateSocket());
    ASSERT_TRUE(channel.Register());
    const SOCKET foreign = socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_NE(foreign, INVALID_SOCKET);
    SendMessageA(window, WM_USER, foreign, MAKELONG(FD_READ, 0));
    SendMessageA(window, WM_USER, 12345, MAKELONG(FD_READ, 0));
    SendMessageA(window, WM_USER + 1, 999, 0);
    closesocket(foreign);
    EXPECT_EQ(sink.notifies, 0);
    EXPECT_EQ(sink.lookups, 0);
    // Its own socket's notifications do pass.
    channel.Connect(NetChannel::ParseAddress("127.0.0.1"), listener.Port());
    EXPECT_TRUE(RunEventsUntil([&] { return sink.notifies > 0; }, 5000));
}

// The browser started for a sign-in while its listener waits: under Wine a
// host program (here /bin/true as the stand-in) leaves a thread handle that
// was never filled in, which must not be closed as if it were one. Every
// handle of the program, the listening socket among them, outlives the starts.
TEST_F(NetWindow, StartingTheBrowserLeavesEveryHandleOfTheProgramOpen) {
    Counting sink;
    NetListener listener(sink, parent);
    ASSERT_TRUE(listener.Ready());
    std::vector<HANDLE> events;
    for (int i = 0; i < 64; ++i) events.push_back(CreateEventA(nullptr, TRUE, FALSE, nullptr));
    std::uint16_t port = listener.ListenOnLoopback();
    ASSERT_NE(port, 0);
    SetEnvironmentVariableA("PELVAR_BROWSER", "Z:\\bin\\true");
    for (int i = 0; i < 20; ++i) {
        // Freed and taken again, so that the values in use move about.
        CloseHandle(events[static_cast<std::size_t>(i)]);
        events[static_cast<std::size_t>(i)] = CreateEventA(nullptr, TRUE, FALSE, nullptr);
        FillStackWith(events[static_cast<std::size_t>(i)]);
        unsigned error = 0;
        EXPECT_TRUE(OpenInBrowser("http://127.0.0.1:" + std::to_string(port) + "/", error)) << error;
    }
    SetEnvironmentVariableA("PELVAR_BROWSER", nullptr);
    int closed = 0;
    for (HANDLE e : events) closed += WaitForSingleObject(e, 0) == WAIT_FAILED ? 1 : 0;
    EXPECT_EQ(closed, 0) << "handles of the program were closed by starting the browser";
    SOCKET probe = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(connect(probe, reinterpret_cast<const sockaddr*>(&to), sizeof to), 0) << "the listener was closed";
    closesocket(probe);
    for (HANDLE e : events) CloseHandle(e);
}

}  // namespace
}  // namespace pelvar
