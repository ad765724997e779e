// The Alternative client dialog and its file chooser, answered as a user would.
#include "setup/alt_client_win32.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "resources/setup_ids.h"
#include "tests/app_win32/ui_test_win32.h"
#include "tests/setup_win32/ui_thread.h"
#include "tests/support/test_files.h"

namespace pelvar::test {

namespace {

class AltClientDialog : public ::testing::Test {
protected:
    // Opens the dialog over text on a thread of its own.
    void Open(const std::string& text) {
        commandLine = text;
        thread = std::make_unique<UiThread>([this] { return EditAlternativeClient(commandLine, nullptr); });
        dialog = thread->WaitForWindow("#32770", "Alternative e-mail client");
        ASSERT_NE(dialog, nullptr);
    }
    // The dialog's result once it has ended.
    INT_PTR Press(int id) {
        PostCommand(dialog, id);
        EXPECT_TRUE(thread->WaitFinished());
        return thread->Result();
    }
    std::string Box() { return ControlText(dialog, IDC_COMMAND_LINE); }
    void Type(const std::string& text) { SetDlgItemTextA(dialog, IDC_COMMAND_LINE, text.c_str()); }

    // Clicks "&Browse" and gives the file chooser.
    HWND Browse() {
        PostCommand(dialog, IDC_BROWSE);
        HWND chooser = thread->WaitForWindow("#32770", "Browse", dialog);
        EXPECT_NE(chooser, nullptr);
        return chooser;
    }
    // Ends the file chooser with its OK (after a file name) or Cancel.
    void EndChooser(HWND chooser, int button) {
        PostMessageA(chooser, WM_COMMAND, MAKEWPARAM(button, BN_CLICKED),
                     reinterpret_cast<LPARAM>(FindChild(chooser, button, "Button")));
        EXPECT_TRUE(WaitUntil([&] { return !IsWindow(chooser); }));
        SendMessageA(dialog, WM_NULL, 0, 0);
    }

    void TearDown() override { thread.reset(); }

    std::string commandLine;
    std::unique_ptr<UiThread> thread;
    HWND dialog = nullptr;
};

TEST_F(AltClientDialog, ShowsTheTextAndCancelChangesNothing) {
    Open("C:\\Mail\\old.exe");
    EXPECT_EQ(Box(), "C:\\Mail\\old.exe");
    Type("C:\\Mail\\typed.exe");
    EXPECT_EQ(Press(IDCANCEL), 0);
    EXPECT_EQ(commandLine, "C:\\Mail\\old.exe");
}

TEST_F(AltClientDialog, OkGivesTheBoxExactlyAsTyped) {
    for (const char* typed : {"", "C:\\Mail\\client.exe /inbox", "\"C:\\Mail Tools\\client.exe\" -x \"a b\""}) {
        SCOPED_TRACE(typed);
        Open("C:\\Mail\\old.exe");
        Type(typed);
        EXPECT_EQ(Press(IDOK), IDOK);
        EXPECT_EQ(commandLine, typed);
    }
}

TEST_F(AltClientDialog, DialogAsItsTemplateGivesIt) {
    Open("C:\\Mail\\old.exe");
    ExpectClientSize(dialog, 179, 63);
    const DWORD style = static_cast<DWORD>(GetWindowLongA(dialog, GWL_STYLE));
    EXPECT_EQ(style & (WS_CAPTION | WS_SYSMENU), static_cast<DWORD>(WS_CAPTION | WS_SYSMENU));
    ExpectTemplate(dialog, {
                               {-1, "Static", "Command line:", 7, 7, 131, 8},
                               {IDC_COMMAND_LINE, "Edit", "C:\\Mail\\old.exe", 7, 19, 165, 14, ES_AUTOHSCROLL},
                               {IDC_BROWSE, "Button", "&Browse", 7, 40, 50, 14},
                               {IDCANCEL, "Button", "&Cancel", 64, 40, 50, 14},
                               {IDOK, "Button", "&OK", 121, 40, 50, 14, BS_DEFPUSHBUTTON},
                           });
    // Centred on the screen.
    RECT r{};
    GetWindowRect(dialog, &r);
    EXPECT_EQ(r.left, (GetSystemMetrics(SM_CXSCREEN) - (r.right - r.left)) / 2);
    EXPECT_EQ(r.top, (GetSystemMetrics(SM_CYSCREEN) - (r.bottom - r.top)) / 2);
    SaveScreenshot(dialog, "alternative_client");
    Press(IDCANCEL);
}

TEST_F(AltClientDialog, BrowseThenPickGivesThePathAsItIs) {
    TempDir dir;
    const std::string folder = dir.File("Mail Tools");
    ASSERT_TRUE(CreateDirectoryA(folder.c_str(), nullptr));
    const std::string program = folder + "\\client.exe";
    ASSERT_TRUE(WriteFile(program, "MZ"));
    char before[MAX_PATH] = {};
    GetCurrentDirectoryA(sizeof before, before);

    Open("C:\\Mail\\old.exe");
    HWND chooser = Browse();
    ASSERT_NE(chooser, nullptr);
    // The file name box: the edit of combo box cmb13, or edit box edt1.
    HWND name = FindChild(chooser, 0x47c, "Edit");
    if (!name) name = FindChild(chooser, 0x480, "Edit");
    ASSERT_NE(name, nullptr);
    SetWindowTextA(name, program.c_str());
    EndChooser(chooser, IDOK);
    EXPECT_EQ(Box(), program);
    EXPECT_EQ(Press(IDOK), IDOK);
    EXPECT_EQ(commandLine, program);

    char after[MAX_PATH] = {};
    GetCurrentDirectoryA(sizeof after, after);
    EXPECT_STREQ(after, before);
}

TEST_F(AltClientDialog, CancelledBrowseShowsTheTextFromBeforeTheTyping) {
    Open("C:\\Mail\\old.exe");
    Type("C:\\Mail\\typed.exe");
    HWND chooser = Browse();
    ASSERT_NE(chooser, nullptr);
    EndChooser(chooser, IDCANCEL);
    EXPECT_EQ(Box(), "C:\\Mail\\old.exe");
    EXPECT_EQ(Press(IDOK), IDOK);
    EXPECT_EQ(commandLine, "C:\\Mail\\old.exe");
}

}  // namespace

}  // namespace pelvar::test
