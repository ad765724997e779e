// A modal window (sheet, dialog) run on a thread of its own, so that the test
// thread can act as the user: find the thread's windows, send and post them
// messages, and read the controls back.
#pragma once

#include <windows.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

// WindowText, SaveScreenshot
#include "tests/app_win32/ui_test_win32.h"

namespace pelvar::test {

class UiThread {
public:
    explicit UiThread(std::function<INT_PTR()> body);
    // When the body still runs, its windows are cancelled first.
    ~UiThread();
    UiThread(const UiThread&) = delete;
    UiThread& operator=(const UiThread&) = delete;

    bool Finished() const { return finished_; }
    bool WaitFinished(DWORD milliseconds = 5000) const;
    INT_PTR Result() const { return result_; }
    DWORD Id() const { return id_; }

    // A visible top-level window of the thread with the class and title, other
    // than except; null when none appears in time. Its dialog procedure has
    // run WM_INITDIALOG when this returns.
    HWND WaitForWindow(const char* className, const char* title, HWND except = nullptr,
                       DWORD milliseconds = 10000) const;
    HWND FindWindow(const char* className, const char* title, HWND except = nullptr) const;

    // The thread's keyboard focus.
    HWND Focus() const;

private:
    std::atomic<bool> finished_{false};
    std::atomic<DWORD> id_{0};
    INT_PTR result_ = 0;
    std::thread thread_;
};

bool WaitUntil(const std::function<bool()>& done, DWORD milliseconds = 5000);

std::string ControlText(HWND dialog, int id);

// Posts a control's notification to its dialog, as a click or a change does.
void PostCommand(HWND dialog, int id, WORD code = BN_CLICKED);

// A child window by id and window class.
HWND FindChild(HWND parent, int id, const char* className);

// One control of a dialog template, as the window shows it.
struct TemplateControl {
    int id;  // -1 for a static control, found by its text
    const char* className;
    const char* text;
    int x, y, width, height;  // dialog units
    DWORD style = 0;          // bits that must be set
    DWORD absent = 0;         // bits that must be clear
};

// Checks every control of the table: class, text, styles, position and size.
void ExpectTemplate(HWND dialog, const std::vector<TemplateControl>& controls);
// The dialog's client area is width x height dialog units.
void ExpectClientSize(HWND dialog, int width, int height);

}  // namespace pelvar::test
