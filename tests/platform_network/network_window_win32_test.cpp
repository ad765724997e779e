// The channel's hidden window as other programs and Winsock see it.
#include <winsock2.h>
#include <windows.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/events.h"
#include "platform/network.h"
#include "tests/platform_network/loopback_peer.h"

namespace pelvar {
namespace {

struct Counting : NetSink {
    void OnSocketNotify(int, int) override { ++notifies; }
    void OnHostResolved(int, std::uint32_t) override { ++lookups; }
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
    SendMessageA(window, WM_USER, foreign, MAKELONG(kFdRead, 0));
    SendMessageA(window, WM_USER, 12345, MAKELONG(kFdRead, 0));
    SendMessageA(window, WM_USER + 1, 999, 0);
    closesocket(foreign);
    EXPECT_EQ(sink.notifies, 0);
    EXPECT_EQ(sink.lookups, 0);
    // Its own socket's notifications do pass.
    channel.Connect(NetChannel::ParseAddress("127.0.0.1"), listener.Port());
    EXPECT_TRUE(RunEventsUntil([&] { return sink.notifies > 0; }, 5000));
}

}  // namespace
}  // namespace pelvar
