// The hidden main window "APPCLASS": it receives every command of the tray
// menu, the timers, the shell's tray callbacks and the check notifications,
// and passes each to the part of the program that deals with it.
#pragma once

#include <windows.h>

#include "app/tray_icon_win32.h"
#include "config/settings_store.h"

namespace pelvar {

constexpr char kMainWindowClass[] = "APPCLASS";
constexpr char kMainWindowTitle[] = "Pelvar LL";

// What the window works with; both outlive it.
struct MainWindowParts {
    SettingsStore* settings = nullptr;
    AppTrayIcon* tray = nullptr;
};

bool RegisterMainWindowClass(HINSTANCE instance);
// Created hidden; null when it can't be.
HWND CreateMainWindow(HINSTANCE instance, MainWindowParts* parts);
LRESULT CALLBACK MainWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// Greys and checks the tray menu's items for the current state.
void UpdateTrayMenu(HMENU menu, SettingsStore& settings);

}  // namespace pelvar
