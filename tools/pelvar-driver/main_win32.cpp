// pelvar-driver: one step of driving a running pelvar.exe from a script.
//
//   pelvar-driver wait-main [MS]           waits for the program's hidden window
//   pelvar-driver tray 513|515|516         a left click, double-click or right click on the icon
//   pelvar-driver command ID               a menu command (40001 ... 40007)
//   pelvar-driver wait-window TITLE [MS]   waits for a visible window of the program
//   pelvar-driver click TITLE ID           clicks the button ID of that window
//   pelvar-driver tray-state [LOOK [MS]]   prints the icon's look; with LOOK waits for it
//   pelvar-driver menu [FILE.bmp]          opens the tray menu, prints its items, closes it;
//                                          with FILE saves a picture of menu and icon
//   pelvar-driver shot-window TITLE FILE.bmp
//   pelvar-driver shot-tray FILE.bmp       the right end of the taskbar
//   pelvar-driver rows                     the New mail dialog's rows, "from | subject"
//   pelvar-driver exit [MS]                "&Exit", then waits for the window to go
// Exit status 0 on success, 1 when the step failed, 2 for a bad command line.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "tools/pelvar-driver/driver_win32.h"

namespace {

using namespace pelvar::driver;

constexpr const char* kItemNames[6] = {"&Read Mail", "&Check Now", "&Suspend", "Se&tup", "&About", "&Exit"};

DWORD Ms(int argc, char** argv, int index, DWORD fallback) {
    return index < argc ? static_cast<DWORD>(std::strtoul(argv[index], nullptr, 10)) : fallback;
}

int Fail(const char* what) {
    std::fprintf(stderr, "pelvar-driver: %s\n", what);
    return 1;
}

HWND MainOrNull() { return FindMainWindow(); }

RECT TrayCorner() {
    RECT r{};
    HWND taskbar = FindWindowA("Shell_TrayWnd", nullptr);
    if (taskbar) GetWindowRect(taskbar, &r);
    r.left = r.right - 320;
    return r;
}

int MenuStep(HWND main, const char* shot) {
    TrayMenu menu(main);
    if (!menu.Open() || menu.Items().size() != 6) return Fail(menu.Problem().c_str());
    for (std::size_t i = 0; i < 6; ++i) {
        const MenuItemLook& look = menu.Items()[i];
        std::printf("%s%s%s\n", kItemNames[i], look.greyed ? " greyed" : "", look.checked ? " checked" : "");
    }
    if (shot) {
        RECT r{};
        GetWindowRect(menu.Window(), &r);
        RECT corner = TrayCorner();
        RECT both{std::min(r.left, corner.left) - 8, r.top - 8, corner.right, corner.bottom};
        if (!SaveScreenArea(both, shot)) return Fail("the picture was not saved");
    }
    menu.Close();
    return menu.WaitClosed(3000) ? 0 : Fail("the menu did not close");
}

int Run(int argc, char** argv) {
    if (argc < 2) return 2;
    const std::string step = argv[1];
    if (step == "wait-main") {
        return WaitUntil([] { return MainOrNull() != nullptr; }, Ms(argc, argv, 2, 10000)) ? 0 : Fail("no main window");
    }
    HWND main = MainOrNull();
    if (!main) return Fail("pelvar.exe is not running (no APPCLASS window)");
    const DWORD process = ProcessOf(main);

    if (step == "tray" && argc == 3) return PostTrayMouse(main, std::atoi(argv[2])) ? 0 : Fail("not posted");
    if (step == "command" && argc == 3) return PostCommand(main, std::atoi(argv[2])) ? 0 : Fail("not posted");
    if (step == "wait-window" && argc >= 3) {
        return WaitForProcessWindow(process, nullptr, argv[2], Ms(argc, argv, 3, 10000)) ? 0 : Fail("no such window");
    }
    if (step == "click" && argc == 4) {
        HWND window = FindProcessWindow(process, nullptr, argv[2]);
        HWND button = window ? GetDlgItem(window, std::atoi(argv[3])) : nullptr;
        if (!button) return Fail("no such button");
        return PostMessageA(button, BM_CLICK, 0, 0) ? 0 : Fail("not posted");
    }
    if (step == "tray-state") {
        TrayIconWatcher watcher(process);
        if (!watcher.Ready()) return Fail("the program's icons could not be loaded");
        if (argc >= 3) {
            for (TrayLook look : {TrayLook::None, TrayLook::Idle, TrayLook::Checking, TrayLook::Blink, TrayLook::Failed,
                                  TrayLook::Suspended}) {
                if (std::strcmp(argv[2], TrayLookName(look)) == 0) {
                    const bool seen = watcher.WaitFor(look, Ms(argc, argv, 3, 10000));
                    std::printf("%s\n", TrayLookName(watcher.Current()));
                    return seen ? 0 : 1;
                }
            }
            return 2;
        }
        std::printf("%s\n", TrayLookName(watcher.Current()));
        return 0;
    }
    if (step == "menu") return MenuStep(main, argc >= 3 ? argv[2] : nullptr);
    if (step == "shot-window" && argc == 4) {
        HWND window = FindProcessWindow(process, nullptr, argv[2]);
        if (!window) return Fail("no such window");
        RECT r{};
        GetWindowRect(window, &r);
        return SaveScreenArea(r, argv[3]) ? 0 : Fail("the picture was not saved");
    }
    if (step == "shot-tray" && argc == 3) {
        return SaveScreenArea(TrayCorner(), argv[2]) ? 0 : Fail("the picture was not saved");
    }
    if (step == "rows") {
        HWND dialog = FindProcessWindow(process, nullptr, "New Mail!");
        HWND list = dialog ? FindWindowExA(dialog, nullptr, "SysListView32", nullptr) : nullptr;
        if (!list) return Fail("no New mail dialog");
        for (const auto& row : ReadListView(list, 2)) std::printf("%s | %s\n", row[0].c_str(), row[1].c_str());
        return 0;
    }
    if (step == "exit") {
        PostCommand(main, 40001);
        return WaitUntil([main] { return !IsWindow(main); }, Ms(argc, argv, 2, 10000)) ? 0 : Fail("still running");
    }
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    const int status = Run(argc, argv);
    if (status == 2) std::fprintf(stderr, "pelvar-driver: bad command line (see the source's head)\n");
    return status;
}
