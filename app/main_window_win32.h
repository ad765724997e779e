// The hidden main window "APPCLASS": it receives every command of the tray
// menu, the timers, the shell's tray callbacks and the check notifications,
// and passes each to the part of the program that deals with it.
#pragma once

#include <windows.h>

#include "app/app_core.h"
#include "app/tray_icon_win32.h"
#include "settings/settings_store.h"

namespace pelvar {

constexpr char kMainWindowClass[] = "APPCLASS";
constexpr char kMainWindowTitle[] = "Pelvar LL";

// What the window works with, in its window data; all outlive it.
struct MainWindowParts {
    Application* app = nullptr;
    SettingsStore* settings = nullptr;
    AppTrayIcon* tray = nullptr;
};

// Start-up once the settings file is named: the instance kept, the class
// registered, the window created and held hidden, the first command posted
// (About, or Setup while the account is incomplete: it runs once the message
// loop has started), the tray icon added and shown. Null when the window
// can't be set up.
HWND SetUpMainWindow(HINSTANCE instance, MainWindowParts* parts);

bool RegisterMainWindowClass(HINSTANCE instance);
// Created hidden; null when it can't be.
HWND CreateMainWindow(HINSTANCE instance, MainWindowParts* parts);
LRESULT CALLBACK MainWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// Greys and checks the tray menu's items for the current state.
void UpdateTrayMenu(HMENU menu, Application& app, SettingsStore& settings);

}  // namespace pelvar
