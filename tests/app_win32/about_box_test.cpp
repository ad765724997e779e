// The About box, opened by the "&About" command of a stand-in main window and
// driven with posted keys and clicks while its modal loop runs.
#include "app/about_box_win32.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "resources/about_links.h"
#include "pelvar_version.h"
#include "resources/resource.h"
#include "tests/app_win32/ui_test_win32.h"

namespace pelvar {
namespace {

// Drives the real About box from inside its own modal loop and checks what it shows, what closes
// it and what its links open. The command that opens the box does not return until it closes, so
// each test hands WithBox a list of steps to run meanwhile: the first waits for the box, and the
// last posts the key or click that should close it. RecordOpen takes the place of the link opener
// and stores each call in the global list, which is emptied before each test.
struct Opened {
    HWND window;
    std::string verb;  // "(null)" for the default verb
    std::string file;
    bool parameters;
    bool directory;
    INT show;
};

// Global because RecordOpen is passed as a plain function pointer, with no room for a context.
std::vector<Opened> opened;

// Has the signature of ShellExecuteA. A null verb or file is stored as "(null)", since a
// std::string cannot be built from a null pointer.
HINSTANCE WINAPI RecordOpen(HWND window, const char* verb, const char* file, const char* parameters,
                            const char* directory, INT show) {
    opened.push_back(
        {window, verb ? verb : "(null)", file ? file : "(null)", parameters != nullptr, directory != nullptr, show});
    // ShellExecute reports success with a value above 32, so 42 reads as a link that opened.
    return reinterpret_cast<HINSTANCE>(static_cast<INT_PTR>(42));
}

// "#32770" is the system's window class for dialogs.
HWND FindBox() { return test::FindThreadWindow("#32770", "About"); }

// Gives the first direct child whose text matches exactly, or null. The class is not looked at, so
// any kind of control can match.
HWND FindStatic(HWND box, const char* text) {
    for (HWND child = GetWindow(box, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT))
        if (test::WindowText(child) == text) return child;
    return nullptr;
}

class AboutBoxTest : public ::testing::Test {
protected:
    void SetUp() override {
        opened.clear();
        SetLinkOpener(RecordOpen);
        // The box opens inside this handler, so the handler is still on the stack while the box is
        // up, and a second command posted then enters it again.
        owner.handler = [this](UINT message, WPARAM wParam, LPARAM) {
            if (message != WM_COMMAND || LOWORD(wParam) != IDM_ABOUT) return false;
            OpenAboutBox(test::TestInstance(), owner.hwnd());
            return true;
        };
    }
    void TearDown() override { SetLinkOpener(nullptr); }

    // Posts "&About" and runs the steps while the box is open; gives true
    // when the steps ran and the box has closed again.
    bool WithBox(std::vector<std::function<bool()>> steps) {
        // Posted, so that the box opens only once PumpUntil runs and the script is in place. Sent,
        // the command would block here before any step existed.
        PostMessageA(owner.hwnd(), WM_COMMAND, IDM_ABOUT, 0);
        // The second function closes a box that is still open, so that a script that fails does
        // not leave its modal loop running.
        test::ModalScript script(std::move(steps), [] {
            if (HWND box = FindBox()) EndDialog(box, 0);
        });
        // Both conditions are needed: the last step only posts the closing key or click, so the
        // script can finish while the box is still open.
        const bool closed = test::PumpUntil([&] { return script.Finished() && !IsAboutBoxOpen(); }, 15000);
        return closed && !script.Failed();
    }

    test::OwnerWindow owner;
};

// A step that waits for the box to show.
std::function<bool()> WaitForBox(HWND& box) {
    // Writes to the caller's variable, so later steps can use the handle; that variable must
    // outlive the script. A step that gives false is tried again.
    return [&box] {
        box = FindBox();
        return box && IsWindowVisible(box);
    };
}

TEST_F(AboutBoxTest, TwoAboutCommandsOpenOneBoxAndEnterIsOk) {
    HWND box = nullptr;
    size_t boxes = 0;
    ASSERT_TRUE(WithBox({
        WaitForBox(box),
        [&] {
            EXPECT_TRUE(IsAboutBoxOpen());
            PostMessageA(owner.hwnd(), WM_COMMAND, IDM_ABOUT, 0);
            return true;
        },
        [&] {
            // Counting boxes any sooner would find one merely because the second command had not
            // arrived yet.
            if (owner.commands.size() < 2) return false;  // the second one has been handled
            boxes = test::FindThreadWindows("#32770", "About").size();
            test::SaveScreenshot(box, "about_box");
            test::PostKey(GetDlgItem(box, IDOK), VK_RETURN);
            return true;
        },
    }));
    EXPECT_EQ(boxes, 1u);
    EXPECT_EQ(owner.commands, (std::vector<WORD>{IDM_ABOUT, IDM_ABOUT}));
    EXPECT_FALSE(IsWindow(box));
    EXPECT_TRUE(opened.empty());
}

TEST_F(AboutBoxTest, EscDoesNothing) {
    HWND box = nullptr;
    bool openAfterEsc = false;
    ASSERT_TRUE(WithBox({
        WaitForBox(box),
        [&] {
            EXPECT_EQ(GetWindowLongA(box, GWL_STYLE) & WS_SYSMENU, 0) << "the box has a close box";
            // The dialog manager turns Esc into an IDCANCEL command, which the box has to ignore.
            test::PostKey(GetDlgItem(box, IDOK), VK_ESCAPE);
            return true;
        },
        [&] {
            // Looked at in a step of its own, so that the modal loop can handle the Esc first.
            // Enter then closes the box.
            openAfterEsc = IsWindow(box) && IsWindowVisible(box) && IsAboutBoxOpen();
            test::PostKey(GetDlgItem(box, IDOK), VK_RETURN);
            return true;
        },
    }));
    EXPECT_TRUE(openAfterEsc);
}

// Carries the handles out of the steps, so that they can be examined again after the box has
// closed.
struct LinkLook {
    HFONT font = nullptr;
    HBRUSH brush = nullptr;
};

TEST_F(AboutBoxTest, LinksAreBlueAndUnderlinedWithAFreshFontAndBrushEachTime) {
    const int links[] = {IDC_LINK_SUPPORT, IDC_LINK_PRODUCT, IDC_LINK_HOME};
    const char* const texts[] = {PELVAR_SUPPORT_ADDRESS, PELVAR_PRODUCT_PAGE, PELVAR_HOME_PAGE};
    for (int opening = 0; opening < 2; ++opening) {
        SCOPED_TRACE(opening == 0 ? "first opening" : "second opening");
        HWND box = nullptr;
        LinkLook look;
        ASSERT_TRUE(WithBox({
            WaitForBox(box),
            [&] {
                EXPECT_TRUE(FindStatic(box, "Pelvar Lite for LANs"));
                EXPECT_TRUE(FindStatic(box, PELVAR_ABOUT_VERSION));
                HDC dc = GetDC(box);
                for (int i = 0; i < 3; ++i) {
                    HWND link = GetDlgItem(box, links[i]);
                    EXPECT_EQ(test::WindowText(link), texts[i]);
                    EXPECT_TRUE(GetWindowLongA(link, GWL_STYLE) & SS_NOTIFY);
                    auto font = reinterpret_cast<HFONT>(SendMessageA(link, WM_GETFONT, 0, 0));
                    if (i == 0) look.font = font;
                    EXPECT_EQ(font, look.font) << "link " << links[i];
                    SetTextColor(dc, RGB(0, 0, 0));
                    SetBkMode(dc, OPAQUE);
                    auto brush = reinterpret_cast<HBRUSH>(SendMessageA(
                        box, WM_CTLCOLORSTATIC, reinterpret_cast<WPARAM>(dc), reinterpret_cast<LPARAM>(link)));
                    if (i == 0) look.brush = brush;
                    EXPECT_EQ(brush, look.brush) << "link " << links[i];
                    EXPECT_EQ(GetTextColor(dc), RGB(0, 0, 255)) << "link " << links[i];
                    EXPECT_EQ(GetBkMode(dc), TRANSPARENT) << "link " << links[i];
                }
                // The other texts keep the dialog's default colours.
                HWND plain = FindStatic(box, PELVAR_ABOUT_VERSION);
                EXPECT_NE(
                    SendMessageA(box, WM_CTLCOLORSTATIC, reinterpret_cast<WPARAM>(dc), reinterpret_cast<LPARAM>(plain)),
                    reinterpret_cast<LRESULT>(look.brush));
                EXPECT_NE(GetTextColor(dc), RGB(0, 0, 255));
                EXPECT_NE(SendMessageA(plain, WM_GETFONT, 0, 0), reinterpret_cast<LRESULT>(look.font));
                ReleaseDC(box, dc);

                EXPECT_EQ(GetObjectType(look.font), static_cast<DWORD>(OBJ_FONT));
                LOGFONTA lf{};
                EXPECT_EQ(GetObjectA(look.font, sizeof lf, &lf), static_cast<int>(sizeof lf));
                // 12 pixels at 96 DPI, scaled with the dialog's own font.
                HDC screen = GetDC(box);
                const int dpi = GetDeviceCaps(screen, LOGPIXELSY);
                ReleaseDC(box, screen);
                EXPECT_EQ(lf.lfHeight, MulDiv(12, dpi, 96)) << dpi << " DPI";
                LOGFONTA dialogFont{};
                GetObjectA(reinterpret_cast<HFONT>(SendMessageA(box, WM_GETFONT, 0, 0)), sizeof dialogFont,
                           &dialogFont);
                EXPECT_GE(lf.lfHeight, std::abs(dialogFont.lfHeight)) << "links smaller than the other texts";
                EXPECT_TRUE(lf.lfUnderline);
                EXPECT_FALSE(lf.lfItalic);
                EXPECT_EQ(lf.lfPitchAndFamily, FF_SWISS);
                EXPECT_STREQ(lf.lfFaceName, "MS Sans Serif");
                EXPECT_EQ(GetObjectType(look.brush), static_cast<DWORD>(OBJ_BRUSH));
                LOGBRUSH lb{};
                GetObjectA(look.brush, sizeof lb, &lb);
                EXPECT_EQ(lb.lbStyle, static_cast<UINT>(BS_SOLID));
                EXPECT_EQ(lb.lbColor, GetSysColor(COLOR_MENU));
                test::PostKey(GetDlgItem(box, IDOK), VK_RETURN);
                return true;
            },
        }));
        ASSERT_TRUE(look.font && look.brush);
        EXPECT_EQ(GetObjectType(look.font), 0u) << "the link font was not deleted";
        EXPECT_EQ(GetObjectType(look.brush), 0u) << "the link brush was not deleted";
    }
}

TEST_F(AboutBoxTest, ALinkOpensItsTargetAndClosesTheBox) {
    struct Case {
        int id;
        const char* target;
    };
    const Case cases[] = {
        {IDC_LINK_SUPPORT, "mailto:" PELVAR_SUPPORT_ADDRESS},
        {IDC_LINK_PRODUCT, PELVAR_PRODUCT_PAGE},
        {IDC_LINK_HOME, PELVAR_HOME_PAGE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.target);
        opened.clear();
        HWND box = nullptr;
        ASSERT_TRUE(WithBox({
            WaitForBox(box),
            [&] {
                // No Enter follows: the click alone has to close the box, or WithBox gives false.
                test::PostClick(GetDlgItem(box, c.id));
                return true;
            },
        }));
        EXPECT_FALSE(IsWindow(box));
        // An ASSERT, since the lines below index opened[0].
        ASSERT_EQ(opened.size(), 1u);
        EXPECT_EQ(opened[0].window, nullptr);
        EXPECT_EQ(opened[0].verb, "(null)") << "not the default verb";
        EXPECT_EQ(opened[0].file, c.target);
        EXPECT_FALSE(opened[0].parameters);
        EXPECT_FALSE(opened[0].directory);
        EXPECT_EQ(opened[0].show, SW_SHOWNORMAL);
    }
}

}  // namespace
}  // namespace pelvar
