// The real hidden main window under Wine, set up as the entry sets it up, fed
// the messages Windows and the shell send it: the first command, the tray's
// mouse events, the timers, the tray menu's opening, "&Suspend" and a wake-up
// from sleep. Checks run against the project's POP3 test server.
#include "app/main_window_win32.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "app/app_core.h"
#include "resources/resource.h"
#include "settings/settings_store.h"
#include "tests/app_win32/ui_test_win32.h"
#include "tests/settings/machine_defaults.h"
#include "tests/support/test_files.h"
#include "tests/support/test_server.h"

namespace pelvar {
namespace {

// The program's tray, noting what the state was when its own handling of a
// click began.
class WatchedTray : public AppTrayIcon {
public:
    std::vector<std::string> seen;  // "down blink=0", "double blink=0"
    Application* app = nullptr;

protected:
    void OnLeftButtonDown() override {
        seen.push_back("down blink=" + std::to_string(app->GetBlinkOn()));
        AppTrayIcon::OnLeftButtonDown();
    }
    void OnLeftDoubleClick() override {
        seen.push_back("double blink=" + std::to_string(app->GetBlinkOn()));
        AppTrayIcon::OnLeftDoubleClick();
    }
};

BOOL WINAPI NoShell(DWORD, NOTIFYICONDATAA*) { return TRUE; }

// What reached the main window's procedure, with the blink phase of that moment.
struct Arrival {
    UINT message;
    WPARAM wParam;
    int blinkOn;
};
std::vector<Arrival> arrivals;
WNDPROC realProc = nullptr;

LRESULT CALLBACK WatchingProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_INITMENU || message == WM_NULL || message == WM_COMMAND) {
        // The application as the window reaches it: through its window data.
        const auto* parts = reinterpret_cast<MainWindowParts*>(GetWindowLongPtrA(window, GWLP_USERDATA));
        arrivals.push_back({message, wParam, parts->app->GetBlinkOn()});
    }
    return CallWindowProcA(realProc, window, message, wParam, lParam);
}

class MainWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        arrivals.clear();
        tray.app = &app;
        // The shell's real notification area is left to the tray's own tests.
        SetShellNotifyIcon(NoShell);
        store.OpenSettings(kSettingsSection, dir.File("user.ini").c_str(), machine.KeyPath());
        app.SetAppSettings(&store);
    }

    void TearDown() override {
        Stop();
        app.SetTrayView(nullptr);
        app.SetAppSettings(nullptr);
        app.SetMainWindow(nullptr);
        SetShellNotifyIcon(nullptr);
        store.CloseSettings();
    }

    void Account(const std::vector<std::string>& faults = {}) {
        test::ServerConfig config;
        config.mailbox = dir.Path();
        config.faults = faults;
        server = std::make_unique<test::TestServer>(config);
        ASSERT_TRUE(server->Started());
        store.SetServer("127.0.0.1");
        store.SetPort(server->Port());
        store.SetUsername("alice");
        store.SetPassword("secret");
        store.WriteNumber("CheckFreq", 600000);
    }

    // The start-up of the entry; the first command it posted is taken off the
    // queue and kept.
    void Start() {
        window = SetUpMainWindow(test::TestInstance(), &parts);
        ASSERT_TRUE(window);
        realProc = reinterpret_cast<WNDPROC>(
            SetWindowLongPtrA(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(WatchingProc)));
        MSG posted;
        while (PeekMessageA(&posted, window, WM_COMMAND, WM_COMMAND, PM_REMOVE))
            if (posted.message == WM_COMMAND) firstCommands.push_back(posted);
    }

    void Stop() {
        if (window && IsWindow(window)) DestroyWindow(window);
        window = nullptr;
        app.AbandonCheck();
        // WM_DESTROY asked the loop to end: no modal loop after this may see it.
        MSG quit;
        while (PeekMessageA(&quit, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE)) {}
        UnregisterClassA(kMainWindowClass, test::TestInstance());
        tray.FreeMenu();
    }

    LRESULT Send(UINT message, WPARAM wParam = 0, LPARAM lParam = 0) {
        return SendMessageA(window, message, wParam, lParam);
    }

    int Sessions() const {
        const auto t = server->Transcript();
        return static_cast<int>(std::count(t.begin(), t.end(), std::string("USER alice")));
    }

    bool WaitCheckEnd(DWORD ms = 20000) {
        return test::PumpUntil([this] { return app.GetChecking() == 0; }, ms);
    }

    test::TempDir dir;
    test::TestMachineDefaults machine{dir.Path(), "main-window"};
    SettingsStore store;
    // The application's one object, fresh for each case.
    Application app;
    WatchedTray tray;
    MainWindowParts parts{&app, &store, &tray};
    std::unique_ptr<test::TestServer> server;
    HWND window = nullptr;
    std::vector<MSG> firstCommands;
};

TEST_F(MainWindowTest, TheEntryPostsAboutOrSetupForTheLoopToRun) {
    struct Case {
        const char* name;
        bool complete;
        WORD command;
    };
    for (const Case& c : {Case{"account complete", true, IDM_ABOUT}, Case{"no account", false, IDM_SETUP}}) {
        SCOPED_TRACE(c.name);
        if (c.complete) {
            store.SetServer("mailhost");
            store.SetUsername("jsmith");
            store.SetPassword("secret");
        } else {
            store.WriteText("Server", "");
        }
        firstCommands.clear();
        Start();
        // Posted, not run: neither the About box nor the sheet is open yet.
        EXPECT_TRUE(arrivals.empty());
        EXPECT_EQ(test::FindThreadWindow("#32770"), nullptr);
        ASSERT_EQ(firstCommands.size(), 1u);
        EXPECT_EQ(LOWORD(firstCommands[0].wParam), c.command);
        EXPECT_EQ(firstCommands[0].lParam, 0);
        // Hidden, the suspended icon shown.
        EXPECT_FALSE(GetWindowLongA(window, GWL_STYLE) & WS_VISIBLE);
        EXPECT_EQ(test::IconPicture(tray.CurrentIcon()), test::TrayIconPicture(IDI_TRAY_SUSPENDED));
        Stop();
    }
}

TEST_F(MainWindowTest, SuspendTogglesAutomaticChecking) {
    Account();
    Start();
    Send(WM_COMMAND, IDM_SUSPEND);
    EXPECT_EQ(app.GetRunning(), 1);
    EXPECT_EQ(app.GetChecking(), 1) << "resuming checks at once";
    ASSERT_TRUE(WaitCheckEnd());
    EXPECT_EQ(Sessions(), 1);
    // The interval's timer runs: it is there to be killed, and put back.
    EXPECT_TRUE(KillTimer(window, TIMER_CHECK));
    SetTimer(window, TIMER_CHECK, 600000, nullptr);

    Send(WM_COMMAND, IDM_SUSPEND);
    EXPECT_EQ(app.GetRunning(), 0);
    EXPECT_EQ(app.GetChecking(), 0);
    EXPECT_EQ(test::IconPicture(tray.CurrentIcon()), test::TrayIconPicture(IDI_TRAY_SUSPENDED));
    EXPECT_FALSE(KillTimer(window, TIMER_CHECK)) << "suspended, the interval's timer still ran";
    EXPECT_EQ(Sessions(), 1);
}

// The new-mail signal stops before the tray acts on the click, so a menu or
// a client started by it never meets a blinking icon.
TEST_F(MainWindowTest, AClickAcknowledgesBeforeTheTraysOwnHandling) {
    Start();
    struct Case {
        UINT mouse;
        const char* seen;  // what the tray's own handling saw, or null
        bool acknowledged;
    };
    const Case cases[] = {
        {WM_LBUTTONDOWN, "down blink=0", true}, {WM_LBUTTONDBLCLK, "double blink=0", true},
        {WM_RBUTTONDOWN, nullptr, true},        {WM_MOUSEMOVE, nullptr, false},
        {WM_LBUTTONUP, nullptr, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mouse);
        app.StartBlink();
        app.SetBlinkOn(1);
        tray.seen.clear();
        arrivals.clear();
        std::unique_ptr<test::ModalScript> closer;
        if (c.mouse == WM_RBUTTONDOWN) {
            closer = std::make_unique<test::ModalScript>(std::vector<std::function<bool()>>{[] {
                                                             HWND menu = test::FindThreadWindow("#32768");
                                                             if (!menu || !IsWindowVisible(menu)) return false;
                                                             test::PostKey(menu, VK_ESCAPE);
                                                             return true;
                                                         }},
                                                         [] { EndMenu(); });
        }
        Send(WM_TRAY_CALLBACK, kTrayIconId, c.mouse);
        EXPECT_EQ(app.GetBlinkOn(), c.acknowledged ? 0 : 1);
        if (c.seen) {
            EXPECT_EQ(tray.seen, std::vector<std::string>{c.seen});
        }
        if (c.mouse == WM_LBUTTONDBLCLK) {
            ASSERT_FALSE(arrivals.empty());
            EXPECT_EQ(arrivals[0].message, static_cast<UINT>(WM_COMMAND));
            EXPECT_EQ(LOWORD(arrivals[0].wParam), IDM_READMAIL);
        }
        if (c.mouse == WM_RBUTTONDOWN) {
            EXPECT_FALSE(closer->Failed());
            // The menu opened on a quiet icon, and closed with the WM_NULL.
            ASSERT_GE(arrivals.size(), 2u);
            EXPECT_EQ(arrivals.front().message, static_cast<UINT>(WM_INITMENU));
            EXPECT_EQ(arrivals.front().blinkOn, 0);
            EXPECT_EQ(arrivals.back().message, static_cast<UINT>(WM_NULL));
        }
        // Acknowledged, the blinking has stopped for good.
        test::PumpFor(1200);
        EXPECT_EQ(app.GetBlinkOn(), c.acknowledged ? 0 : 1) << "blink timer";
        app.AcknowledgeNewMail();
    }
}

TEST_F(MainWindowTest, EachTimerReachesItsHandler) {
    Account();
    store.WriteText("NotifAlarmWave", dir.File("missing.wav").c_str());
    Start();
    // TIMER_BLINK inverts the phase.
    Send(WM_TIMER, TIMER_BLINK);
    EXPECT_EQ(app.GetBlinkOn(), 1);
    Send(WM_TIMER, TIMER_BLINK);
    EXPECT_EQ(app.GetBlinkOn(), 0);
    // TIMER_ALARM plays the alarm, synchronously; nothing else changes.
    EXPECT_EQ(Send(WM_TIMER, TIMER_ALARM), 0);
    EXPECT_EQ(app.GetChecking(), 0);
    // Neither a wake-up's tick with no wake-up nor a stranger starts a check.
    Send(WM_TIMER, TIMER_RESUME);
    Send(WM_TIMER, 99);
    EXPECT_EQ(app.GetChecking(), 0);
    // TIMER_CHECK checks.
    Send(WM_TIMER, TIMER_CHECK);
    EXPECT_EQ(app.GetChecking(), 1);
    ASSERT_TRUE(WaitCheckEnd());
    EXPECT_EQ(Sessions(), 1);
}

// After sleep the network needs a while: one check about 30 s after the
// wake-up, and the interval counted from it.
TEST_F(MainWindowTest, AWakeUpWhileRunningChecksOnceShortlyAfter) {
    Account();
    Start();
    // Suspended: a wake-up arms nothing.
    EXPECT_EQ(Send(WM_POWERBROADCAST, PBT_APMRESUMEAUTOMATIC), TRUE);
    EXPECT_FALSE(KillTimer(window, TIMER_RESUME));

    Send(WM_COMMAND, IDM_SUSPEND);
    ASSERT_TRUE(WaitCheckEnd());
    ASSERT_EQ(Sessions(), 1);
    EXPECT_EQ(Send(WM_POWERBROADCAST, PBT_APMSUSPEND), TRUE);
    const DWORD woke = GetTickCount();
    EXPECT_EQ(Send(WM_POWERBROADCAST, PBT_APMRESUMEAUTOMATIC), TRUE);
    test::PumpFor(3000);
    EXPECT_EQ(Sessions(), 1) << "checked before the network had a chance";
    ASSERT_TRUE(test::PumpUntil([this] { return Sessions() == 2; }, 40000)) << "no check after the wake-up";
    const DWORD after = GetTickCount() - woke;
    EXPECT_GE(after, kResumeCheckDelay - 1000);
    EXPECT_LE(after, kResumeCheckDelay + 5000);
    ASSERT_TRUE(WaitCheckEnd());
    test::PumpFor(500);
    EXPECT_EQ(Sessions(), 2);
    // The wake-up's timer is gone, the interval's is back.
    EXPECT_FALSE(KillTimer(window, TIMER_RESUME));
    EXPECT_TRUE(KillTimer(window, TIMER_CHECK));
}

// The items of the real "TRAYMENU" as WM_INITMENU leaves them.
TEST_F(MainWindowTest, TheRealMenuFollowsTheState) {
    struct Case {
        const char* name;
        bool complete;
        int checking, setupOpen, running, allowExit, allowSuspend;
        bool checkNowGrey, suspendGrey, suspendChecked, setupGrey, exitGrey;
    };
    const Case cases[] = {
        {"no account", false, 0, 0, 0, 1, 1, true, true, true, false, false},
        {"suspended", true, 0, 0, 0, 1, 1, false, false, true, false, false},
        {"running, checking", true, 1, 0, 1, 1, 1, true, false, false, false, false},
        {"Setup open", true, 0, 1, 1, 1, 1, false, false, false, true, false},
        {"Exit not allowed", true, 0, 0, 1, 0, 1, false, false, false, false, true},
        {"Suspend not allowed, running", true, 0, 0, 1, 1, 0, false, true, false, false, false},
        {"Suspend not allowed, suspended", true, 0, 0, 0, 1, 0, false, false, true, false, false},
    };
    Start();
    HMENU menu = LoadMenuA(test::TestInstance(), "TRAYMENU");
    ASSERT_TRUE(menu);
    HMENU popup = GetSubMenu(menu, 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        store.SetServer(c.complete ? "mailhost" : "");
        store.SetUsername("jsmith");
        store.SetPassword("secret");
        store.WriteNumber("AllowExitApplication", c.allowExit);
        store.WriteNumber("AllowSuspend", c.allowSuspend);
        app.SetChecking(c.checking);
        app.SetSetupOpen(c.setupOpen);
        app.SetRunning(c.running);
        EXPECT_EQ(Send(WM_INITMENU, reinterpret_cast<WPARAM>(popup)), 0);
        auto state = [popup](UINT command) { return GetMenuState(popup, command, MF_BYCOMMAND); };
        EXPECT_EQ((state(IDM_CHECKNOW) & MF_GRAYED) != 0, c.checkNowGrey);
        EXPECT_EQ((state(IDM_SUSPEND) & MF_GRAYED) != 0, c.suspendGrey);
        EXPECT_EQ((state(IDM_SUSPEND) & MF_CHECKED) != 0, c.suspendChecked);
        EXPECT_EQ((state(IDM_SETUP) & MF_GRAYED) != 0, c.setupGrey);
        EXPECT_EQ((state(IDM_EXIT) & MF_GRAYED) != 0, c.exitGrey);
        EXPECT_EQ(state(IDM_READMAIL) & (MF_GRAYED | MF_DISABLED), 0u);
        EXPECT_EQ(state(IDM_ABOUT) & (MF_GRAYED | MF_DISABLED), 0u);
    }
    app.SetChecking(0);
    app.SetSetupOpen(0);
    DestroyMenu(menu);
}

}  // namespace
}  // namespace pelvar
