// The controller's own window as other programs see it: a hidden child of the
// notify window, of class "CHECKCLASS" with an ordinary window class's look,
// titled "CheckClassWnd"; gone, class and all, with the controller.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "mailcheck/check_controller.h"

namespace pelvar::test {
namespace {

struct Quiet : EventReceiver {
    bool OnEvent(unsigned, std::uintptr_t, std::intptr_t, std::intptr_t&) override { return false; }
};

TEST(CheckControllerWindow, HiddenChildWithTheClassLook) {
    Quiet quiet;
    Target parent = CreateTarget("CHECKWNDTESTCLASS", "parent", nullptr, &quiet);
    ASSERT_NE(parent, nullptr);
    HWND window = nullptr;
    {
        CheckController controller(parent, kCheckNotifyTable);
        window = static_cast<HWND>(controller.target());
        ASSERT_NE(window, nullptr);
        char text[64] = {};
        GetClassNameA(window, text, sizeof text);
        EXPECT_EQ(std::string(text), "CHECKCLASS");
        GetWindowTextA(window, text, sizeof text);
        EXPECT_EQ(std::string(text), "CheckClassWnd");
        EXPECT_EQ(GetParent(window), static_cast<HWND>(parent));
        EXPECT_TRUE(GetWindowLongA(window, GWL_STYLE) & WS_CHILD);
        // Its own style: a child of a hidden parent is never "visible" anyway.
        EXPECT_FALSE(GetWindowLongA(window, GWL_STYLE) & WS_VISIBLE);

        WNDCLASSA wc{};
        ASSERT_TRUE(GetClassInfoA(GetModuleHandleA(nullptr), "CHECKCLASS", &wc));
        EXPECT_EQ(wc.style, static_cast<UINT>(CS_HREDRAW | CS_VREDRAW));
        EXPECT_EQ(wc.hIcon, LoadIconA(nullptr, IDI_APPLICATION));
        EXPECT_EQ(wc.hCursor, LoadCursorA(nullptr, IDC_ARROW));
        EXPECT_EQ(wc.hbrBackground, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
        EXPECT_EQ(wc.cbClsExtra, 0);
        EXPECT_EQ(wc.cbWndExtra, 0);
        EXPECT_EQ(wc.lpszMenuName, nullptr);
    }
    EXPECT_FALSE(IsWindow(window));
    WNDCLASSA gone{};
    EXPECT_FALSE(GetClassInfoA(GetModuleHandleA(nullptr), "CHECKCLASS", &gone));
    DestroyTarget(parent);
    UnregisterTargetClass("CHECKWNDTESTCLASS");
}

}  // namespace
}  // namespace pelvar::test
