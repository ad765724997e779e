/*
 * Runs a window-making body on a thread of its own while the test thread inspects and drives its
 * windows from outside. The body's thread stores its id first, then its result and a finished
 * flag; the id is what lets the test side enumerate that thread's windows and ask for its focus.
 * Both searches pass a struct on the caller's stack through LPARAM, and the callback returns FALSE
 * at the first match to end the walk. The remaining helpers drive a live dialog and compare it
 * with its template.
 */
#include "tests/setup_win32/ui_thread.h"

#include <gtest/gtest.h>

#include <cstring>

namespace pelvar::test {

namespace {

struct Search {
    const char* className;
    const char* title;
    HWND except;
    HWND found;
};

BOOL CALLBACK OnThreadWindow(HWND window, LPARAM data) {
    auto* search = reinterpret_cast<Search*>(data);
    char name[64] = {};
    GetClassNameA(window, name, sizeof name);
    // Invisible windows are passed over, so a dialog is found only once it is shown. The class
    // name must match exactly here, while OnChild ignores case.
    if (window == search->except || !IsWindowVisible(window) || std::strcmp(name, search->className) != 0) return TRUE;
    if (search->title && WindowText(window) != search->title) return TRUE;
    search->found = window;
    return FALSE;
}

BOOL CALLBACK CancelWindow(HWND window, LPARAM) {
    // Posted rather than sent, so the enumeration does not wait for the window's handler.
    PostMessageA(window, WM_COMMAND, IDCANCEL, 0);
    return TRUE;
}

struct ChildSearch {
    int id;
    const char* className;
    const char* text;
    HWND found;
};

BOOL CALLBACK OnChild(HWND child, LPARAM data) {
    auto* search = reinterpret_cast<ChildSearch*>(data);
    char name[64] = {};
    GetClassNameA(child, name, sizeof name);
    if (_stricmp(name, search->className) != 0) return TRUE;
    if (search->id != -1 && GetDlgCtrlID(child) != search->id) return TRUE;
    if (search->text && WindowText(child) != search->text) return TRUE;
    search->found = child;
    return FALSE;
}

}  // namespace

UiThread::UiThread(std::function<INT_PTR()> body) {
    thread_ = std::thread([this, body] {
        id_ = GetCurrentThreadId();
        result_ = body();
        // Set after result_, so whoever sees finished_ true can read the result.
        finished_ = true;
    });
    // The constructor returns with the id known, because window searches and the destructor's
    // cancelling go by it.
    WaitUntil([this] { return id_ != 0; });
}

UiThread::~UiThread() {
    // A test that failed half-way leaves windows open: cancel them until the
    // body returns.
    for (int i = 0; i < 100 && !finished_; ++i) {
        // Repeated every 50 ms for up to 100 rounds, about 5 s, since the body may open another
        // window after one is cancelled.
        EnumThreadWindows(id_, CancelWindow, 0);
        Sleep(50);
    }
    if (finished_)
        thread_.join();
    else
        thread_.detach();
}

bool UiThread::WaitFinished(DWORD milliseconds) const {
    return WaitUntil([this] { return finished_.load(); }, milliseconds);
}

HWND UiThread::FindWindow(const char* className, const char* title, HWND except) const {
    Search search{className, title, except, nullptr};
    EnumThreadWindows(id_, OnThreadWindow, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

HWND UiThread::WaitForWindow(const char* className, const char* title, HWND except, DWORD milliseconds) const {
    HWND found = nullptr;
    WaitUntil([&] { return (found = FindWindow(className, title, except)) != nullptr; }, milliseconds);
    // Handled once the thread's loop runs again, so after WM_INITDIALOG.
    if (found) SendMessageA(found, WM_NULL, 0, 0);
    return found;
}

HWND UiThread::Focus() const {
    GUITHREADINFO info{};
    info.cbSize = sizeof info;
    // GetFocus would see only the calling thread's own focus, so the other thread is asked by id.
    return GetGUIThreadInfo(id_, &info) ? info.hwndFocus : nullptr;
}

bool WaitUntil(const std::function<bool()>& done, DWORD milliseconds) {
    const DWORD start = GetTickCount();
    while (!done()) {
        // Unsigned subtraction stays right when the tick count wraps: from 0xFFFFFFF0 to 0x10 it
        // gives 0x20, 32 ms. The condition is tested before the clock, so one that already holds
        // succeeds even with a limit of 0.
        if (GetTickCount() - start > milliseconds) return false;
        Sleep(10);
    }
    return true;
}

std::string ControlText(HWND dialog, int id) {
    char buffer[1024] = {};
    GetDlgItemTextA(dialog, id, buffer, sizeof buffer);
    return buffer;
}

void PostCommand(HWND dialog, int id, WORD code) {
    // Posting returns before the handler runs, so a command that opens a modal dialog does not
    // block the test.
    PostMessageA(dialog, WM_COMMAND, MAKEWPARAM(id, code), reinterpret_cast<LPARAM>(GetDlgItem(dialog, id)));
}

HWND FindChild(HWND parent, int id, const char* className) {
    ChildSearch search{id, className, nullptr, nullptr};
    EnumChildWindows(parent, OnChild, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

void ExpectTemplate(HWND dialog, const std::vector<TemplateControl>& controls) {
    for (const TemplateControl& c : controls) {
        SCOPED_TRACE(std::string(c.text) + " (" + std::to_string(c.id) + ")");
        // Controls with id -1 cannot be told apart by id, so their text picks them. For the others
        // the text stays out of the search, and a wrong one shows up as a text mismatch instead of
        // a missing control.
        ChildSearch search{c.id, c.className, c.id == -1 ? c.text : nullptr, nullptr};
        EnumChildWindows(dialog, OnChild, reinterpret_cast<LPARAM>(&search));
        ASSERT_NE(search.found, nullptr);
        HWND child = search.found;
        if (c.id != -1) {
            EXPECT_EQ(WindowText(child), c.text);
        }
        const DWORD style = static_cast<DWORD>(GetWindowLongA(child, GWL_STYLE));
        EXPECT_EQ(style & c.style, c.style) << std::hex << style;
        EXPECT_EQ(style & c.absent, 0u) << std::hex << style;
        // The dialog manager maps a position and a size each on its own.
        RECT at{c.x, c.y, 0, 0}, size{0, 0, c.width, c.height};
        MapDialogRect(dialog, &at);
        MapDialogRect(dialog, &size);
        RECT actual{};
        GetWindowRect(child, &actual);
        // The window rectangle is in screen coordinates, the template's in the dialog's client
        // area. The RECT is converted as two points, left/top and right/bottom.
        MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&actual), 2);
        EXPECT_EQ(actual.left, at.left);
        EXPECT_EQ(actual.top, at.top);
        EXPECT_EQ(actual.right - actual.left, size.right);
        // A closed drop-down list is lower than its template, which gives the
        // height of the open list.
        if (std::strcmp(c.className, "ComboBox") != 0) {
            EXPECT_EQ(actual.bottom - actual.top, size.bottom);
        }
    }
}

void ExpectClientSize(HWND dialog, int width, int height) {
    // In dialog units, 4 to the base width and 8 to the base height: with a 6 by 16 base, 200 by
    // 100 becomes 300 by 200 pixels.
    RECT expected{0, 0, width, height};
    MapDialogRect(dialog, &expected);
    RECT client{};
    GetClientRect(dialog, &client);
    EXPECT_EQ(client.right, expected.right);
    EXPECT_EQ(client.bottom, expected.bottom);
}

}  // namespace pelvar::test
