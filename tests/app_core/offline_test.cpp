// Offline: run by offline_netns.sh in a network namespace of its own with
// only loopback up, and a hosts file that names the test server. A scheduled
// check finds no network and is not attempted (the tray stays idle with the
// offline tip); Check Now still tries; an interface brought up makes one
// check follow within a few seconds.
#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>

#include "app/app_core.h"
#include "platform/network.h"
#include "tests/app_core/app_fixture.h"
#include "tests/support/test_server.h"

namespace pelvar::test {
namespace {

class OfflineTray : public RecordingTray {
public:
    void ShowOffline() override { ++offlineTips; }
    int offlineTips = 0;
};

bool PassToCore(Application& app, unsigned message, std::uintptr_t wParam, std::intptr_t lParam) {
    if (message == WM_CHECK_NOTIFY) {
        app.OnCheckNotify(wParam, lParam);
        return true;
    }
    if (message == WM_NETWORK_CHANGED) {
        app.OnNetworkChanged();
        return true;
    }
    if (message != kTimerMessage) return false;
    if (wParam == TIMER_CHECK) app.OnCheckTimer();
    if (wParam == TIMER_ONLINE) app.OnOnlineTimer();
    if (wParam == TIMER_RESUME) app.OnResumeTimer();
    return wParam == TIMER_CHECK || wParam == TIMER_ONLINE || wParam == TIMER_RESUME;
}

class OfflineTest : public AppFixture {
protected:
    void SetUp() override {
        AppFixture::SetUp();
        posix::SetVirtualTimeGrace(300);
        receiver_.hook = PassToCore;
        app_.SetTrayView(&offlineTray_);
        server_ = std::make_unique<TestServer>(ServerConfig{});
        ASSERT_TRUE(server_->Started());
    }
    void TearDown() override {
        StopWatchingNetwork();
        app_.AbandonCheck();
        std::system("ip link del pelvar-up0 2>/dev/null");
        AppFixture::TearDown();
    }

    void Account(const std::string& server) {
        Settings({"Server=" + server, "Port=" + std::to_string(server_->Port()), "Username=alice", "CheckFreq=60000"});
        settings_.SetPassword("secret");
    }
    int Sessions() const {
        auto t = server_->Transcript();
        return static_cast<int>(std::count(t.begin(), t.end(), std::string("USER alice")));
    }
    void FinishCheck() {
        ASSERT_TRUE(RunEventsUntil([this] { return app_.GetChecking() == 0; }, 120000)) << "the check did not end";
    }
    std::size_t Checks() const {
        return static_cast<std::size_t>(std::count_if(offlineTray_.shown.begin(), offlineTray_.shown.end(),
                                                      [](const Shown& s) { return s.state == TrayChecking; }));
    }

    OfflineTray offlineTray_;
    std::unique_ptr<TestServer> server_;
};

TEST_F(OfflineTest, ScheduledChecksWaitForTheNetworkAndOneFollowsItsReturn) {
    ASSERT_FALSE(NetworkUp()) << "run in a network namespace with only loopback (offline_netns.sh)";
    Account("pelvar-server.test");  // 127.0.0.1 by the hosts file: a name needs the network
    WatchNetwork(window_, WM_NETWORK_CHANGED);

    // Check Now while offline still tries (loopback answers here).
    app_.Resume();
    FinishCheck();
    EXPECT_EQ(Sessions(), 1);

    // The interval's ticks: nothing attempted, not failed, the offline tip.
    RunFor(130000);
    EXPECT_EQ(Sessions(), 1);
    EXPECT_EQ(Checks(), 1u);
    EXPECT_EQ(offlineTray_.Last(), TrayIdle);
    EXPECT_EQ(app_.GetLastCheckFailed(), 0);
    EXPECT_GT(offlineTray_.offlineTips, 0);

    // The network comes back: one check within a few seconds.
    // A bridge without ports: an interface up, and no traffic anywhere.
    ASSERT_EQ(std::system("ip link add pelvar-up0 type bridge && ip link set pelvar-up0 up"), 0);
    ASSERT_TRUE(NetworkUp());
    const std::uint64_t back = NowMilliseconds();
    ASSERT_TRUE(RunEventsUntil([&] { return Checks() == 2; }, 20000)) << "no check after the network came back";
    EXPECT_LE(NowMilliseconds() - back, kOnlineCheckDelay + 1000);
    FinishCheck();
    EXPECT_EQ(Sessions(), 2);
    const int tipsBefore = offlineTray_.offlineTips;
    RunFor(5000);
    EXPECT_EQ(Checks(), 2u) << "one check, not one per change";
    EXPECT_EQ(offlineTray_.offlineTips, tipsBefore);
}

TEST_F(OfflineTest, TheCheckAfterAWakeUpWaitsForTheNetworkToo) {
    ASSERT_FALSE(NetworkUp()) << "run in a network namespace with only loopback (offline_netns.sh)";
    Account("pelvar-server.test");
    app_.SetRunning(1);
    app_.OnSystemResumed();
    RunFor(kResumeCheckDelay + 1000);
    EXPECT_EQ(Sessions(), 0);
    EXPECT_EQ(Checks(), 0u);
    EXPECT_EQ(app_.GetOffline(), 1);
    EXPECT_EQ(offlineTray_.Last(), TrayIdle);
    EXPECT_GT(offlineTray_.offlineTips, 0);
}

TEST_F(OfflineTest, AServerOnALoopbackAddressIsAlwaysTried) {
    ASSERT_FALSE(NetworkUp()) << "run in a network namespace with only loopback (offline_netns.sh)";
    for (const char* server : {"127.0.0.1", "::1"}) {
        SCOPED_TRACE(server);
        Account(server);
        const int before = Sessions();
        app_.SetRunning(1);
        app_.OnCheckTimer();
        FinishCheck();
        EXPECT_EQ(offlineTray_.offlineTips, 0);
        // The test server listens on 127.0.0.1 only: ::1 is tried and refused.
        if (std::string(server) == "127.0.0.1") {
            EXPECT_EQ(Sessions(), before + 1);
        } else {
            EXPECT_EQ(app_.GetLastFailureReason(), "connection refused (10061)");
        }
    }
}

}  // namespace
}  // namespace pelvar::test
