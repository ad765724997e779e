// Drives a running pelvar.exe from another process, as a user (or an
// administrator) would meet it: it finds the hidden "APPCLASS" window, sends it
// the shell's tray callbacks and the menu's commands, and reads only what is on
// the screen or in the program's windows and controls. The tray menu and the
// tray icon are read from the screen's pixels, since Wine (like any shell) keeps
// both inside other processes.
//
// Used by the end-to-end journeys and by pelvar-driver.exe (scripts/demo).
#pragma once

#include <windows.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/message_numbers.h"

namespace pelvar::driver {

// Calls done every pollMs until it gives true or timeoutMs have passed; gives
// its last answer.
bool WaitUntil(const std::function<bool()>& done, DWORD timeoutMs, DWORD pollMs = 50);

// The program's hidden main window (of any process, or of the one given), or null.
HWND FindMainWindow();
HWND FindMainWindowOf(DWORD processId);
// A visible top-level window of the process with that class (null: any) and
// title (null: any), or null.
HWND FindProcessWindow(DWORD processId, const char* className, const char* title);
HWND WaitForProcessWindow(DWORD processId, const char* className, const char* title, DWORD timeoutMs);
DWORD ProcessOf(HWND window);

std::string WindowText(HWND window);
std::string ClassOf(HWND window);

// As the shell reports a mouse event on the icon (513, 515, 516): posted, so
// that a menu or dialog it opens doesn't hold the caller.
bool PostTrayMouse(HWND mainWindow, UINT mouseMessage);
// A menu command, posted as the menu posts it.
bool PostCommand(HWND mainWindow, UINT command);

// The items of a popup menu as the screen shows them, top to bottom,
// separators left out.
struct MenuItemLook {
    bool greyed = false;
    bool checked = false;
};

// The tray menu of the program, opened by a right click on its icon.
class TrayMenu {
public:
    // Opens it with a right click on the icon (the cursor first moved well
    // inside the screen, where the menu then opens with nothing under the
    // cursor) and reads it once it is drawn. Open() false: it didn't open.
    explicit TrayMenu(HWND mainWindow);
    ~TrayMenu();  // closes it when still open
    TrayMenu(const TrayMenu&) = delete;
    TrayMenu& operator=(const TrayMenu&) = delete;

    bool Open() const { return window_ != nullptr; }
    HWND Window() const { return window_; }
    // The six items ("&Read Mail", "&Check Now", "&Suspend", "Se&tup",
    // "&About", "&Exit"); empty when the picture wasn't a tray menu.
    const std::vector<MenuItemLook>& Items() const { return items_; }
    const std::string& Problem() const { return problem_; }

    // Presses the item's mnemonic key, as a user choosing it with the
    // keyboard; a greyed item does nothing and the menu stays open.
    void Choose(char mnemonic);
    // Escape.
    void Close();
    bool WaitClosed(DWORD timeoutMs);

private:
    HWND window_ = nullptr;
    std::vector<MenuItemLook> items_;
    std::string problem_;
};

// The popup menu's items from a picture of its window (32-bit BGRA rows, top
// down): text bands and separator lines, greyed from the text's colour,
// checked from a mark left of the text. Gives nothing when the picture holds
// no such menu; problem says why.
std::optional<std::vector<MenuItemLook>> ReadMenuPicture(const std::vector<std::uint32_t>& pixels, int width,
                                                         int height, std::string& problem);

// The look of the program's icon in the notification area, found by its
// picture among the program's own five tray icons.
enum class TrayLook { None, Idle, Checking, Blink, Failed, Suspended };
const char* TrayLookName(TrayLook look);

class TrayIconWatcher {
public:
    // The icons are loaded from the program file of the process, or from the
    // program file named.
    explicit TrayIconWatcher(DWORD processId);
    explicit TrayIconWatcher(const std::string& programFile);
    TrayIconWatcher(const TrayIconWatcher&) = delete;
    TrayIconWatcher& operator=(const TrayIconWatcher&) = delete;

    bool Ready() const { return ready_; }
    // What the taskbar shows now; None when no icon of the program is there.
    TrayLook Current() const;
    // Waits until Current() is look.
    bool WaitFor(TrayLook look, DWORD timeoutMs) const;
    // The looks shown over a span, sampled every pollMs, each change once.
    std::vector<TrayLook> Watch(DWORD spanMs, DWORD pollMs = 60) const;
    // Where the icon is on the screen (for screenshots); empty when not shown.
    std::optional<RECT> Where() const;
    // Passes the mouse over every icon with one of the program's pictures, as
    // a user does to clear the icons of programs that ended without removing
    // them: the shell drops an icon whose window is gone when it tells it of
    // the mouse. Live icons get a harmless mouse move.
    void SweepDeadIcons() const;

private:
    struct Picture {
        TrayLook look;
        std::vector<std::uint32_t> pixels;  // 16 x 16
        std::vector<bool> opaque;
    };
    // Every icon with one of the pictures, from the right end of the taskbar.
    std::vector<std::pair<TrayLook, POINT>> FindAll(bool firstOnly) const;
    std::optional<std::pair<TrayLook, POINT>> Find() const;
    void LoadPictures(const std::string& programFile);

    std::vector<Picture> pictures_;
    bool ready_ = false;
};

// A screen area as 32-bit pixels, top down.
std::vector<std::uint32_t> CaptureScreen(const RECT& area);
// Saves a screen area as a 24-bit BMP file; false when it can't.
bool SaveScreenArea(const RECT& area, const std::string& path);

// The rows of a report list view of another process: each row's column texts, in UTF-8.
std::vector<std::vector<std::string>> ReadListView(HWND listView, int columns);

// The program's exit code once it has ended, with the process handle.
std::optional<DWORD> WaitForExit(HANDLE process, DWORD timeoutMs);

// Under Wine: the Windows path of a unix path (Z:\...) and back; empty (or
// the path unchanged) outside Wine.
std::string DosPath(const std::string& unixPath);
std::string UnixPath(const std::string& dosPath);

}  // namespace pelvar::driver
