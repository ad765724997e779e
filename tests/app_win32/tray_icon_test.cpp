// The tray icon and its menu, on Wine's notification area, driven with the
// shell's own callback messages.
#include "app/tray_icon_win32.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "resources/resource.h"
#include "tests/app_win32/ui_test_win32.h"

namespace pelvar {
namespace {

using test::OwnerWindow;

// One recorded call. The fields are copied while the call runs, because the data the tray passes
// need not outlive it; tip takes szTip up to its terminating null.
struct ShellCall {
    DWORD operation;
    DWORD size;
    HWND window;
    UINT id;
    UINT flags;
    UINT callbackMessage;
    HICON icon;
    std::string tip;
    BOOL result;
};

// At namespace scope because the hook is a plain function with no parameter to carry a test
// object. Entries stay until someone clears them, so a test that counts calls clears the list
// first.
std::vector<ShellCall> shellCalls;

// Passes every call on to the real shell and keeps what it was given.
BOOL WINAPI RecordShellCall(DWORD operation, NOTIFYICONDATAA* data) {
    // The real call runs first, so that its answer can be stored with its input. Returning that
    // answer unchanged keeps the tray code on the path it would take without the recorder.
    const BOOL result = Shell_NotifyIconA(operation, data);
    shellCalls.push_back({operation, data->cbSize, data->hWnd, data->uID, data->uFlags, data->uCallbackMessage,
                          data->hIcon, data->szTip, result});
    return result;
}

// LoadIconA gives a shared icon, which must not be destroyed by whoever receives it.
HICON Icon(int id) { return LoadIconA(test::TestInstance(), MAKEINTRESOURCEA(id)); }

// Joins a tray to a recording owner window: Mouse sends the callback message to the window, the
// handler passes it to OnTrayMessage, and the effects are read back from the owner's logs and from
// shellCalls.
class TrayTest : public ::testing::Test {
protected:
    void SetUp() override {
        shellCalls.clear();
        // Set before Init, so that the tray makes no shell call that bypasses the recorder.
        SetShellNotifyIcon(RecordShellCall);
        ASSERT_TRUE(owner.hwnd());
        // OwnerWindow::Proc calls this after its own logging. False hands the message on to
        // DefWindowProcA; true ends it there with the result 0.
        owner.handler = [this](UINT message, WPARAM wParam, LPARAM lParam) {
            if (message != WM_TRAY_CALLBACK) return false;
            // The shell puts the icon's id in wParam and the mouse message in lParam.
            tray.OnTrayMessage(static_cast<UINT>(wParam), static_cast<UINT>(lParam));
            return true;
        };
        tray.Init(test::TestInstance(), owner.hwnd());
    }

    void TearDown() override {
        // The icon goes while the owner window still exists, since the members are destroyed only
        // after TearDown. The hook is taken out last, so this delete is still recorded.
        if (added) tray.Notify(owner.hwnd(), NIM_DELETE);
        tray.FreeMenu();
        SetShellNotifyIcon(nullptr);
    }

    void Add() {
        tray.Notify(owner.hwnd(), NIM_ADD);
        // Makes TearDown remove the icon. A test that deletes the icon itself has to set this back
        // to false.
        added = true;
    }

    // As the shell reports a mouse event on the icon.
    void Mouse(UINT mouseMessage) {
        // Returns once OnTrayMessage is done, which for an open menu means after it has closed.
        // The pump afterwards delivers whatever was only posted, such as a menu command.
        SendMessageA(owner.hwnd(), WM_TRAY_CALLBACK, kTrayIconId, mouseMessage);
        test::PumpFor(100);
    }

    // Declared before the tray, and so destroyed after it: the window outlives the object that was
    // initialised with its handle.
    OwnerWindow owner;
    AppTrayIcon tray;
    bool added = false;
};

// No ShowState comes before the add, so the picture checked here is the one the tray starts with.
TEST_F(TrayTest, AddedIconShowsSuspendedUntilAStateIsShown) {
    Add();
    ASSERT_EQ(shellCalls.size(), 1u);
    const ShellCall& add = shellCalls[0];
    EXPECT_EQ(add.operation, static_cast<DWORD>(NIM_ADD));
    // The 32-bit layout with the short tip: six 4-byte fields and 64 characters, 24 + 64 = 88.
    EXPECT_EQ(add.size, 88u);
    EXPECT_EQ(add.window, owner.hwnd());
    // Written as a number, like the callback message below, so that the test does not simply
    // follow a changed constant.
    EXPECT_EQ(add.id, 32517u);
    EXPECT_EQ(add.flags, static_cast<UINT>(NIF_MESSAGE | NIF_ICON | NIF_TIP));
    EXPECT_EQ(add.callbackMessage, 1124u);
    // The pixels are compared, not the handles: loading one resource twice can give two different
    // handles.
    EXPECT_EQ(test::IconPicture(add.icon), test::TrayIconPicture(IDI_TRAY_SUSPENDED));
    EXPECT_EQ(add.tip, "Pelvar LL ");
    EXPECT_TRUE(add.result) << "the notification area refused the icon";

    tray.Notify(owner.hwnd(), NIM_DELETE);
    // The icon is already gone, so TearDown must not ask the shell to delete it again.
    added = false;
    ASSERT_EQ(shellCalls.size(), 2u);
    EXPECT_EQ(shellCalls[1].operation, static_cast<DWORD>(NIM_DELETE));
    EXPECT_EQ(shellCalls[1].flags, static_cast<UINT>(NIF_ICON));
    EXPECT_TRUE(shellCalls[1].result);
}

TEST_F(TrayTest, EveryStateShowsItsIconAndAlwaysModifies) {
    struct Case {
        TrayState state;
        int icon;
    };
    const Case cases[] = {
        {TrayIdle, IDI_TRAY_IDLE},     {TrayChecking, IDI_TRAY_CHECKING},   {TrayBlink, IDI_TRAY_BLINK},
        {TrayFailed, IDI_TRAY_FAILED}, {TraySuspended, IDI_TRAY_SUSPENDED},
    };
    // NIM_MODIFY succeeds only for an icon that the shell already has.
    Add();
    for (const Case& c : cases) {
        // The second call shows the same icon and still reaches the shell.
        for (int repeat = 0; repeat < 2; ++repeat) {
            // Cleared for each repeat, so the size check proves exactly one shell call per
            // ShowState: ten in all for five states shown twice.
            shellCalls.clear();
            tray.ShowState(c.state);
            ASSERT_EQ(shellCalls.size(), 1u) << "state " << c.state;
            EXPECT_EQ(shellCalls[0].operation, static_cast<DWORD>(NIM_MODIFY)) << "state " << c.state;
            EXPECT_EQ(shellCalls[0].flags, static_cast<UINT>(NIF_ICON | NIF_TIP)) << "state " << c.state;
            EXPECT_EQ(test::IconPicture(shellCalls[0].icon), test::TrayIconPicture(c.icon)) << "state " << c.state;
            // Needed beside the picture check, because IconPicture gives the same text for each
            // null icon and two of them would compare equal.
            EXPECT_NE(shellCalls[0].icon, nullptr) << "state " << c.state;
            EXPECT_TRUE(shellCalls[0].result) << "state " << c.state;
            EXPECT_EQ(tray.CurrentIcon(), shellCalls[0].icon);
        }
    }
}

// The shell is given the pictures drawn for the notification area's size,
// not large ones to shrink.
TEST_F(TrayTest, IconsAreLoadedAtTheNotificationAreasSize) {
    Add();
    const std::string width = std::to_string(GetSystemMetrics(SM_CXSMICON));
    for (TrayState state : {TrayIdle, TrayChecking, TrayBlink, TrayFailed, TraySuspended}) {
        tray.ShowState(state);
        ICONINFO info{};
        ASSERT_TRUE(GetIconInfo(tray.CurrentIcon(), &info)) << "state " << state;
        BITMAP bm{};
        // A black and white icon has no colour bitmap. Its mask holds two halves one above the
        // other, which doubles the height but not the width, so the width can be read from either
        // bitmap.
        GetObjectA(info.hbmColor ? info.hbmColor : info.hbmMask, sizeof bm, &bm);
        EXPECT_EQ(std::to_string(bm.bmWidth), width) << "state " << state;
        // GetIconInfo creates both bitmaps for the caller, who must delete them. The icon itself
        // stays the tray's.
        if (info.hbmColor) DeleteObject(info.hbmColor);
        DeleteObject(info.hbmMask);
    }
}

// While the failed look shows, the tip says why; any other look has the
// plain tip again. A reason too long for the shell's 63 characters is cut there.
TEST_F(TrayTest, TheFailedLooksTipGivesTheReason) {
    Add();
    struct Case {
        TrayState state;
        std::string reason;
        std::string tip;
    };
    // The text before the reason has 31 characters, so 32 of these 80 letters fit into the 63. The
    // two real reasons above the long one give 57 and 59 characters and are not cut.
    const std::string longReason(80, 'r');
    // The order matters: the idle row comes after three failures and so shows that the reason
    // leaves the tip again.
    const Case cases[] = {
        {TrayFailed, "connection refused (10061)", "Pelvar LL - last check failed: connection refused (10061)"},
        {TrayFailed, "listing over 1,000,000 lines", "Pelvar LL - last check failed: listing over 1,000,000 lines"},
        {TrayFailed, longReason, ("Pelvar LL - last check failed: " + longReason).substr(0, 63)},
        {TrayIdle, "", "Pelvar LL "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tip);
        shellCalls.clear();
        // Set before the state, whose shell call carries the tip. The count of one below also
        // shows that setting the reason makes no shell call of its own.
        tray.ShowFailureReason(c.reason);
        tray.ShowState(c.state);
        ASSERT_EQ(shellCalls.size(), 1u);
        EXPECT_EQ(shellCalls[0].tip, c.tip);
        EXPECT_EQ(shellCalls[0].flags, static_cast<UINT>(NIF_ICON | NIF_TIP));
    }
}

// Offline, the idle look's tip says the check waits for the network; the next
// look without it has the plain tip again.
TEST_F(TrayTest, OfflineTheIdleTipSaysTheCheckWaitsForTheNetwork) {
    Add();
    shellCalls.clear();
    tray.ShowFailureReason("");
    tray.ShowOffline();
    tray.ShowState(TrayIdle);
    ASSERT_EQ(shellCalls.size(), 1u);
    EXPECT_EQ(shellCalls[0].tip, "Pelvar LL - offline, waiting for the network");
    shellCalls.clear();
    tray.ShowFailureReason("");
    tray.ShowState(TrayIdle);
    ASSERT_EQ(shellCalls.size(), 1u);
    EXPECT_EQ(shellCalls[0].tip, "Pelvar LL ");
}

// An EnumWindows callback, so it sees the top-level windows of other processes too, the shell's
// among them. Tooltip windows exist while hidden, hence the visibility check. FALSE stops the
// search at the first match.
BOOL CALLBACK FindShownTip(HWND window, LPARAM param) {
    char cls[64] = {};
    GetClassNameA(window, cls, sizeof cls);
    if (lstrcmpiA(cls, "tooltips_class32") == 0 && IsWindowVisible(window)) {
        *reinterpret_cast<HWND*>(param) = window;
        return FALSE;
    }
    return TRUE;
}

// The shell's own tip window, shown when the mouse rests on the icon.
HWND ShownTip() {
    // Stays null when no tooltip is visible, which is how the callers' wait loops tell that they
    // must go on.
    HWND tip = nullptr;
    EnumWindows(FindShownTip, reinterpret_cast<LPARAM>(&tip));
    return tip;
}

// The failed look's tip as the user meets it: the mouse rests on the icon in
// the notification area and the shell shows the tip there (also a picture
// among the screenshots).
TEST_F(TrayTest, TheFailedTipShowsWhereTheMouseRests) {
    Add();
    tray.ShowFailureReason("connection refused (10061)");
    tray.ShowState(TrayFailed);
    HWND taskbar = FindWindowA("Shell_TrayWnd", nullptr);
    ASSERT_TRUE(taskbar) << "no taskbar on this desktop";
    RECT bar{};
    GetWindowRect(taskbar, &bar);
    const int y = (bar.top + bar.bottom) / 2;
    HWND tip = nullptr;
    POINT at{};
    // The icons sit at the taskbar's right end; ours is the only one.
    for (int x = bar.right - 4; x > bar.right - 400 && !tip; x -= 6) {
        at = {x, y};
        SetCursorPos(at.x, at.y);
        // A tip appears only after the mouse has rested, so each spot gets up to 800 ms. With 66
        // spots six pixels apart, a search that finds nothing takes about 53 seconds.
        for (int wait = 0; wait < 8 && !tip; ++wait) {
            test::PumpFor(100);
            tip = ShownTip();
        }
    }
    ASSERT_TRUE(tip) << "no tip showed over the taskbar";
    RECT shown{};
    GetWindowRect(tip, &shown);
    // Covers the tip, 40 pixels on both sides of the mouse and the taskbar's full height. The next
    // two lines widen it by 8 pixels at the left and right and keep those sides on the screen.
    RECT area{std::min(shown.left, at.x - 40), std::min(shown.top, bar.top) - 8, std::max(shown.right, at.x + 40),
              std::max(shown.bottom, bar.bottom)};
    area.left = std::max(area.left - 8, 0L);
    area.right = std::min(area.right + 8, static_cast<LONG>(GetSystemMetrics(SM_CXSCREEN)));
    // No window is given, so nothing is raised or redrawn and the tip is captured as it stands.
    test::SaveScreenArea(area, nullptr, "tray_failed_tip");
    // The mouse away again, and the tip gone, before the next test.
    SetCursorPos(GetSystemMetrics(SM_CXSCREEN) / 2, GetSystemMetrics(SM_CYSCREEN) / 2);
    // Waits at most 3 seconds and stops as soon as the tip has gone.
    for (int wait = 0; wait < 30 && ShownTip(); ++wait) test::PumpFor(100);
}

// A plain TrayIcon: the stored tip is all of its tip.
class PlainTray : public TrayIcon {
public:
    // The qualified name calls the base class's GetTip directly, past any override.
    std::string StoredTip() const { return TrayIcon::GetTip(); }

protected:
    // A shared icon from LoadIconA, so there is nothing to free.
    HICON LoadIcons() override { return Icon(IDI_TRAY_IDLE); }
};

// Two limits apply one after the other: of 200 characters 127 are stored, and of those 63 reach
// the shell, whose 64-character field also needs the terminating null.
TEST(TrayTipTest, StoredTipKeeps127AndTheShellGets63) {
    shellCalls.clear();
    SetShellNotifyIcon(RecordShellCall);
    OwnerWindow owner;
    PlainTray tray;
    tray.Init(test::TestInstance(), owner.hwnd());
    EXPECT_EQ(tray.StoredTip(), "");
    tray.SetTip(std::string(200, 'x').c_str());
    EXPECT_EQ(tray.StoredTip(), std::string(127, 'x'));
    tray.Notify(owner.hwnd(), NIM_ADD);
    // Removed here because this test has no fixture whose TearDown would do it. The tip is then
    // read from the first call, the add.
    tray.Notify(owner.hwnd(), NIM_DELETE);
    ASSERT_EQ(shellCalls.size(), 2u);
    EXPECT_EQ(shellCalls[0].tip, std::string(63, 'x'));
    tray.SetTip(nullptr);
    EXPECT_EQ(tray.StoredTip(), "");
    // The hook is shared by the tests, so it must not stay set after this one.
    SetShellNotifyIcon(nullptr);
}

// The icon is never added: the menu is there after Init alone.
TEST_F(TrayTest, MenuHoldsTheCommandsInOrder) {
    struct Item {
        const char* text;  // null for a separator
        UINT command;
    };
    const Item items[] = {
        {"&Read Mail", IDM_READMAIL}, {nullptr, 0}, {"&Check Now", IDM_CHECKNOW},
        {"&Suspend", IDM_SUSPEND},    {nullptr, 0}, {"Se&tup", IDM_SETUP},
        {"&About", IDM_ABOUT},        {nullptr, 0}, {"&Exit", IDM_EXIT},
    };
    ASSERT_TRUE(tray.Menu());
    // The loaded menu is a bar, and its first entry holds the popup that is shown.
    HMENU popup = GetSubMenu(tray.Menu(), 0);
    ASSERT_TRUE(popup);
    ASSERT_EQ(GetMenuItemCount(popup), 9);
    for (int i = 0; i < 9; ++i) {
        // Looked up by position, because the separators have no command of their own to find them
        // by. Six commands and three separators make the nine entries.
        const UINT state = GetMenuState(popup, i, MF_BYPOSITION);
        if (!items[i].text) {
            EXPECT_TRUE(state & MF_SEPARATOR) << "position " << i;
            continue;
        }
        char text[64] = {};
        GetMenuStringA(popup, i, text, sizeof text, MF_BYPOSITION);
        EXPECT_STREQ(text, items[i].text) << "position " << i;
        EXPECT_EQ(GetMenuItemID(popup, i), items[i].command) << "position " << i;
    }
    // The numbers are checked too, since the table above takes its values from the resource header
    // and would follow any change there.
    EXPECT_EQ(IDM_EXIT, 40001);
    EXPECT_EQ(IDM_CHECKNOW, 40002);
    EXPECT_EQ(IDM_ABOUT, 40003);
    EXPECT_EQ(IDM_SETUP, 40004);
    EXPECT_EQ(IDM_SUSPEND, 40006);
    EXPECT_EQ(IDM_READMAIL, 40007);
}

// Both ways of leaving the menu in one test: each moves the shared cursor.
TEST_F(TrayTest, RightClickOpensTheMenuAtTheCursor) {
    struct Case {
        const char* name;
        std::vector<UINT> keys;  // posted to the open menu
        std::vector<WORD> commands;
        // WM_INITMENU before the menu shows, the WM_NULL once it has closed,
        // and the chosen command, which the menu posts, after both.
        std::vector<UINT> order;
    };
    const Case cases[] = {
        {"choose &About by its letter", {'A'}, {IDM_ABOUT}, {WM_INITMENU, WM_NULL, WM_COMMAND}},
        {"close with Esc", {VK_ESCAPE}, {}, {WM_INITMENU, WM_NULL}},
    };
    Add();
    HMENU popup = GetSubMenu(tray.Menu(), 0);
    // Near the notification area, so that the screenshot shows both.
    const POINT cursor{GetSystemMetrics(SM_CXSCREEN) - 240, GetSystemMetrics(SM_CYSCREEN) - 240};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both cases use the same owner window, so its logs start empty for each of them.
        owner.commands.clear();
        owner.initMenus.clear();
        owner.nullMessages = 0;
        owner.order.clear();
        SetCursorPos(cursor.x, cursor.y);

        HWND menuWindow = nullptr;
        RECT menuRect{};
        // Neither a position nor the -1 that GetMenuDefaultItem gives for no default, so a step
        // that never ran cannot look like a result.
        int defaultItem = -2;
        const bool first = &c == &cases[0];
        // Has to exist before the message below is sent: that call stays in the menu's modal loop,
        // and only the script's timer gets to run there.
        test::ModalScript script(
            {
                [&] {
                    menuWindow = test::FindThreadWindow("#32768");
                    // False means not yet: the script tries the step again at its next tick.
                    if (!menuWindow || !IsWindowVisible(menuWindow)) return false;
                    GetWindowRect(menuWindow, &menuRect);
                    // TRUE asks for the position instead of the command, so the expected 0 is the
                    // first entry.
                    defaultItem = static_cast<int>(GetMenuDefaultItem(popup, TRUE, 0));
                    if (first) {
                        test::SaveScreenshot(menuWindow, "tray_menu");
                        const RECT corner{menuRect.left - 24, menuRect.top - 24, GetSystemMetrics(SM_CXSCREEN),
                                          GetSystemMetrics(SM_CYSCREEN)};
                        test::SaveScreenArea(corner, nullptr, "tray_menu_and_icon");
                    }
                    for (UINT key : c.keys) {
                        if (key == VK_ESCAPE) {
                            test::PostKey(menuWindow, key);
                        } else {
                            // An open menu picks an entry by the character typed. The bit turns
                            // the capital into a small letter: 'A' is 0x41, and 0x41 | 0x20 is
                            // 0x61, 'a'.
                            PostMessageA(menuWindow, WM_CHAR, key | 0x20, 1);
                        }
                    }
                    return true;
                },
            },
            [] { EndMenu(); });
        // Returns when the menu has closed.
        SendMessageA(owner.hwnd(), WM_TRAY_CALLBACK, kTrayIconId, WM_RBUTTONDOWN);
        // Also fails when the script gave up and EndMenu closed the menu, since the step then
        // never returned true.
        ASSERT_TRUE(script.Finished()) << "the menu did not open";
        ASSERT_FALSE(script.Failed());
        // The chosen command is posted, so it arrives only when messages are pumped again.
        test::PumpFor(200);

        // Windows shifts a menu that would leave the screen, so this equality relies on the 240
        // pixels right of and below the cursor being enough room.
        EXPECT_EQ(menuRect.left, cursor.x);
        EXPECT_EQ(menuRect.top, cursor.y);
        EXPECT_EQ(defaultItem, 0) << "\"&Read Mail\" is not the default item";
        EXPECT_TRUE(GetMenuState(popup, 0, MF_BYPOSITION) & MFS_DEFAULT);
        ASSERT_EQ(owner.initMenus.size(), 1u);
        EXPECT_EQ(owner.initMenus[0], popup);
        EXPECT_EQ(owner.nullMessages, 1);
        EXPECT_EQ(owner.commands, c.commands);
        EXPECT_EQ(owner.order, c.order);
        EXPECT_FALSE(IsWindowVisible(menuWindow));
    }
}

TEST_F(TrayTest, DoubleClickSendsReadMailOnce) {
    Add();
    shellCalls.clear();
    // What the shell reports for a double-click.
    for (UINT m : {WM_LBUTTONDOWN, WM_LBUTTONUP, WM_LBUTTONDBLCLK, WM_LBUTTONUP}) Mouse(m);
    // Exactly one command for the four messages: the button messages around the double-click add
    // none.
    EXPECT_EQ(owner.commands, std::vector<WORD>{IDM_READMAIL});
    EXPECT_TRUE(owner.initMenus.empty());
    EXPECT_EQ(owner.nullMessages, 0);
    EXPECT_TRUE(shellCalls.empty());
}

TEST_F(TrayTest, OtherMouseMessagesDoNothing) {
    // Leaves out the two messages that act on the icon, WM_RBUTTONDOWN and WM_LBUTTONDBLCLK.
    const UINT messages[] = {WM_MOUSEMOVE,     WM_LBUTTONDOWN, WM_LBUTTONUP, WM_RBUTTONUP,
                             WM_RBUTTONDBLCLK, WM_MBUTTONDOWN, WM_MBUTTONUP, WM_MBUTTONDBLCLK};
    Add();
    shellCalls.clear();
    for (UINT m : messages) {
        Mouse(m);
        // The logs are not cleared between messages, so after a failure the first message named is
        // the one that caused it.
        EXPECT_TRUE(owner.commands.empty()) << "mouse message " << m;
        EXPECT_TRUE(owner.initMenus.empty()) << "mouse message " << m;
        EXPECT_EQ(owner.nullMessages, 0) << "mouse message " << m;
        EXPECT_FALSE(test::FindThreadWindow("#32768") && IsWindowVisible(test::FindThreadWindow("#32768")));
    }
    EXPECT_TRUE(shellCalls.empty());
}

TEST_F(TrayTest, WithoutTheMenuRightClickOnlySendsNull) {
    // Kept so that IsMenu can show that FreeMenu destroys the menu and does not merely forget its
    // handle.
    HMENU menu = tray.Menu();
    ASSERT_TRUE(IsMenu(menu));
    tray.FreeMenu();
    EXPECT_EQ(tray.Menu(), nullptr);
    EXPECT_FALSE(IsMenu(menu));
    // With no menu there is no modal loop, so this needs no script and returns by itself. The icon
    // need not be added either, as the test sends the callback message itself.
    Mouse(WM_RBUTTONDOWN);
    EXPECT_EQ(owner.nullMessages, 1);
    EXPECT_TRUE(owner.initMenus.empty());
    EXPECT_TRUE(owner.commands.empty());
    tray.FreeMenu();  // a second time does no harm
}

}  // namespace
}  // namespace pelvar
