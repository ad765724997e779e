#include "base/message_numbers.h"

#include <gtest/gtest.h>

#include <set>
#include <vector>

namespace pelvar {
namespace {

bool AllDifferent(const std::vector<long long>& numbers) {
    return std::set<long long>(numbers.begin(), numbers.end()).size() == numbers.size();
}

// Numbers that one window or one handler tells apart must differ; the
// others (the socket window's 1024 and the main window's) may meet.
TEST(MessageNumbers, DifferWhereOneReceiverTellsThemApart) {
    EXPECT_TRUE(AllDifferent({WM_CHECK_NOTIFY, WM_TRAY_CALLBACK}));
    EXPECT_TRUE(AllDifferent({WM_SOCKET_NOTIFY, WM_HOST_RESOLVED}));
    EXPECT_TRUE(AllDifferent({TIMER_CHECK, TIMER_BLINK, TIMER_ALARM, TIMER_RESUME}));
    EXPECT_TRUE(AllDifferent({CheckStarted, CheckNewItem, CheckScanFailed, CheckFailed, CheckScanDone, CheckFinished}));
    EXPECT_TRUE(AllDifferent({SessionConnected, SessionConnectError, SessionConnectFailed, SessionLoggedIn,
                              SessionLoginError, SessionLoginFailed, SessionScanDone, SessionItemRetrieved,
                              SessionScanFailed, SessionScanLinkLost, SessionQuitDone, SessionTlsUp, SessionFinished}));
    EXPECT_TRUE(AllDifferent({NetTimeout, NetLine, NetWritable, NetConnectResult, NetClosed, NetTlsUp, NetTlsFailed}));
    // The program's messages sit above WM_USER, clear of the system's.
    for (const unsigned m : {WM_CHECK_NOTIFY, WM_TRAY_CALLBACK, WM_SESSION_EVENT, WM_SOCKET_NOTIFY, WM_HOST_RESOLVED})
        EXPECT_GE(m, 0x0400u) << m;
}

}  // namespace
}  // namespace pelvar
