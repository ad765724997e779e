// Helpers for driving the program's windows in-process under Wine: a hidden
// owner window that records what reaches it, a message pump, steps run from a
// timer while a modal loop (menu, dialog) has the thread, and screenshots.
#pragma once

#include <windows.h>

#include <functional>
#include <string>
#include <vector>

namespace pelvar::test {

// The module of the test program: it carries the program's resources.
HINSTANCE TestInstance();

// A hidden top-level window standing in for the main window.
class OwnerWindow {
public:
    OwnerWindow();
    ~OwnerWindow();
    OwnerWindow(const OwnerWindow&) = delete;
    OwnerWindow& operator=(const OwnerWindow&) = delete;

    HWND hwnd() const { return hwnd_; }

    std::vector<WORD> commands;    // WM_COMMAND ids, in order
    std::vector<HMENU> initMenus;  // WM_INITMENU menus
    int nullMessages = 0;          // WM_NULL
    std::vector<UINT> order;       // WM_COMMAND, WM_INITMENU and WM_NULL as they came

    // What the window does with a message before recording it; gives true
    // when it answered it.
    std::function<bool(UINT, WPARAM, LPARAM)> handler;

private:
    static LRESULT CALLBACK Proc(HWND, UINT, WPARAM, LPARAM);
    HWND hwnd_ = nullptr;
};

// Dispatches the thread's messages until done() gives true or timeoutMs have
// passed; gives done()'s last answer. Each message goes to filter first and is
// dispatched only when filter gives false.
bool PumpUntil(const std::function<bool()>& done, DWORD timeoutMs, const std::function<bool(MSG&)>& filter = {});
void PumpFor(DWORD ms, const std::function<bool(MSG&)>& filter = {});

// Steps run one by one from a thread timer, so they also run inside modal
// loops. A step gives true when done, false to be tried again on the next tick.
// When a step has waited too long, rescue() runs once to end the modal loop
// and the script stops; Failed() tells.
class ModalScript {
public:
    ModalScript(std::vector<std::function<bool()>> steps, std::function<void()> rescue);
    ~ModalScript();
    ModalScript(const ModalScript&) = delete;
    ModalScript& operator=(const ModalScript&) = delete;

    bool Finished() const { return next_ == steps_.size(); }
    bool Failed() const { return failed_; }

private:
    static void CALLBACK OnTick(HWND, UINT, UINT_PTR, DWORD);
    void Tick();

    std::vector<std::function<bool()>> steps_;
    std::function<void()> rescue_;
    size_t next_ = 0;
    int waited_ = 0;
    bool failed_ = false;
    bool busy_ = false;
    UINT_PTR timer_ = 0;
};

// A window of this thread by class and, when given, title; null when none.
HWND FindThreadWindow(const char* className, const char* title = nullptr);
std::vector<HWND> FindThreadWindows(const char* className, const char* title = nullptr);

std::string WindowText(HWND window);

// What an icon shows: its size and its pixels, so that icons are told apart by
// their pictures rather than their handles.
std::string IconPicture(HICON icon);
// The picture of the test program's icon resource id at the notification
// area's size (SM_CXSMICON), as the tray loads it.
std::string TrayIconPicture(int id);

// Posts a key press (WM_KEYDOWN, WM_KEYUP) to a window of this thread.
void PostKey(HWND window, UINT virtualKey);
// Posts a left click at the middle of a control (BM_CLICK for a button).
void PostClick(HWND control);

// Saves what the screen shows of the window into NAME.bmp in the folder named
// by the environment variable PELVAR_SCREENSHOTS; nothing when it is not set.
// The screen is read, so the shots are taken by scripts/screenshots, which runs
// the tests one at a time: in a parallel run other tests' windows could cover it.
void SaveScreenshot(HWND window, const char* name);
// The same for an area of the screen; window, when given, is raised first.
void SaveScreenArea(RECT area, HWND window, const char* name);

}  // namespace pelvar::test
