#include "app/main_window_win32.h"

#include "app/about_box_win32.h"
#include "platform/network.h"
#include "app/tray_menu.h"
#include "base/message_numbers.h"
#include "mailcheck/check_controller.h"
#include "oauth/oauth_token_store.h"
#include "resources/resource.h"
#include "setup/setup_sheet_win32.h"

namespace pelvar {

namespace {

// Sent to every top-level window when the taskbar (Explorer) has started
// again: the icons of the notification area are gone and must be re-added.
UINT TaskbarCreatedMessage() {
    // Windows gives the same number for this text to every program in the session, so asking once
    // is enough. The number is 0 if the registration fails.
    static const UINT message = RegisterWindowMessageA("TaskbarCreated");
    return message;
}

MainWindowParts& Parts(HWND window) {
    static MainWindowParts none;
    auto* parts = reinterpret_cast<MainWindowParts*>(GetWindowLongPtrA(window, GWLP_USERDATA));
    // The user data is null until WM_CREATE has stored the pointer, and stays null if no parts
    // were given. The handlers therefore test the member they need and not the parts themselves.
    return parts ? *parts : none;
}

void OnCreate(HWND window, const CREATESTRUCTA* create) {
    SetWindowLongPtrA(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    WatchNetwork(window, WM_NETWORK_CHANGED);
}

void OnDestroy(HWND window) {
    StopWatchingNetwork();
    if (AppTrayIcon* tray = Parts(window).tray) tray->Notify(window, NIM_DELETE);
    PostQuitMessage(0);
}

void OnSetup(HWND window, Application& app) {
    SettingsStore* settings = Parts(window).settings;
    if (!settings) return;
    RunSetupCommand(app, *settings, [window, settings, &app] {
        RunSetupSheet(static_cast<HINSTANCE>(app.GetInstanceHandle()), window, *settings,
                      [&app] { app.ForgetAccessToken(); });
    });
}

void OnCommand(HWND window, Application& app, WORD command) {
    switch (command) {
    case IDM_EXIT: SendMessageA(window, WM_CLOSE, 0, 0); break;
    case IDM_CHECKNOW: app.CheckNow(); break;
    case IDM_ABOUT: OpenAboutBox(static_cast<HINSTANCE>(app.GetInstanceHandle()), window); break;
    case IDM_SETUP: OnSetup(window, app); break;
    case IDM_SUSPEND:
        if (app.GetRunning() == 1) {
            app.Suspend();
        } else {
            app.Resume();
        }
        break;
    case IDM_READMAIL: app.ReadMail(); break;
    default: break;
    }
}

void OnTimer(Application& app, UINT_PTR id) {
    switch (id) {
    case TIMER_CHECK: app.OnCheckTimer(); break;
    case TIMER_ONLINE: app.OnOnlineTimer(); break;
    case TIMER_BLINK: app.OnBlinkTimer(); break;
    case TIMER_ALARM: app.OnAlarmTimer(); break;
    case TIMER_RESUME: app.OnResumeTimer(); break;
    default: break;
    }
}

void OnInitMenu(HWND window, Application& app, HMENU menu) {
    if (SettingsStore* settings = Parts(window).settings) UpdateTrayMenu(menu, app, *settings);
}

void OnTrayCallback(HWND window, Application& app, WPARAM id, LPARAM mouseMessage) {
    if (mouseMessage == WM_LBUTTONDOWN || mouseMessage == WM_LBUTTONDBLCLK || mouseMessage == WM_RBUTTONDOWN) {
        app.AcknowledgeNewMail();
    }
    if (AppTrayIcon* tray = Parts(window).tray) {
        tray->OnTrayMessage(static_cast<UINT>(id), static_cast<UINT>(mouseMessage));
    }
}

void OnTaskbarCreated(HWND window, Application& app) {
    AppTrayIcon* tray = Parts(window).tray;
    if (!tray) return;
    tray->Notify(window, NIM_ADD);
    app.ShowTrayState();
}

}  // namespace

HWND SetUpMainWindow(HINSTANCE instance, MainWindowParts* parts) {
    if (!parts || !parts->app) return nullptr;
    Application& app = *parts->app;
    app.SetInstanceHandle(instance);
    app.AppCheckNotifyTable() = kCheckNotifyTable;
    if (!RegisterMainWindowClass(instance)) return nullptr;
    HWND window = CreateMainWindow(instance, parts);
    if (!window) return nullptr;
    app.SetMainWindow(window);
    SetWindowPos(window, nullptr, 0, 0, 0, 0, SWP_HIDEWINDOW | SWP_NOZORDER | SWP_NOMOVE | SWP_NOSIZE);

    // Posted, so that it runs once the message loop has started.
    const std::int32_t complete = parts->settings ? IsAccountComplete(*parts->settings) : 0;
    PostMessageA(window, WM_COMMAND, FirstCommand(complete), 0);

    if (AppTrayIcon* tray = parts->tray) {
        app.SetTrayView(tray);
        tray->Init(instance, window);
        tray->Notify(window, NIM_ADD);
    }
    app.ShowTrayState();
    return window;
}

bool RegisterMainWindowClass(HINSTANCE instance) {
    // Registers the message before the window exists, so its number is ready for the first
    // message.
    TaskbarCreatedMessage();
    WNDCLASSA windowClass{};
    windowClass.style = 0;
    windowClass.lpfnWndProc = MainWindowProc;
    windowClass.hInstance = instance;
    windowClass.hIcon = LoadIconA(instance, MAKEINTRESOURCEA(IDI_PELVAR));
    windowClass.hCursor = LoadCursorA(nullptr, IDC_ARROW);
    windowClass.hbrBackground = nullptr;
    windowClass.lpszMenuName = nullptr;
    windowClass.lpszClassName = kMainWindowClass;
    return RegisterClassA(&windowClass) != 0;
}

HWND CreateMainWindow(HINSTANCE instance, MainWindowParts* parts) {
    // An ordinary top-level window, though hidden: a message-only window would get no broadcasts,
    // and so neither TaskbarCreated nor WM_POWERBROADCAST.
    HWND window =
        CreateWindowExA(WS_EX_WINDOWEDGE, kMainWindowClass, kMainWindowTitle, WS_OVERLAPPEDWINDOW | WS_CLIPSIBLINGS,
                        CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, nullptr, nullptr, instance, parts);
    if (window) ShowWindow(window, SW_HIDE);
    return window;
}

LRESULT CALLBACK MainWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_CREATE: OnCreate(window, reinterpret_cast<const CREATESTRUCTA*>(lParam)); return 0;
    case WM_CLOSE: DestroyWindow(window); return 0;
    case WM_DESTROY: OnDestroy(window); return 0;
    default: break;
    }
    Application* app = Parts(window).app;
    if (!app) return DefWindowProcA(window, message, wParam, lParam);
    switch (message) {
    case WM_COMMAND: OnCommand(window, *app, LOWORD(wParam)); return 0;
    case WM_TIMER: OnTimer(*app, wParam); return 0;
    case WM_INITMENU: OnInitMenu(window, *app, reinterpret_cast<HMENU>(wParam)); return 0;
    case WM_CHECK_NOTIFY: app->OnCheckNotify(wParam, lParam); return 0;
    case WM_NETWORK_CHANGED: app->OnNetworkChanged(); return 0;
    case WM_TRAY_CALLBACK: OnTrayCallback(window, *app, wParam, lParam); return 0;
    case WM_POWERBROADCAST:
        if (wParam == PBT_APMRESUMEAUTOMATIC) app->OnSystemResumed();
        return TRUE;
    default: break;
    }
    if (message == TaskbarCreatedMessage() && message != 0) {
        OnTaskbarCreated(window, *app);
        return 0;
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

void UpdateTrayMenu(HMENU menu, Application& app, SettingsStore& settings) {
    const TrayMenuLook look = DecideTrayMenu(ReadTrayMenuInputs(app, settings));
    auto enable = [menu](UINT command, bool greyed) {
        EnableMenuItem(menu, command, MF_BYCOMMAND | (greyed ? MF_GRAYED : MF_ENABLED));
    };
    enable(IDM_CHECKNOW, look.checkNowGreyed);
    enable(IDM_SUSPEND, look.suspendGreyed);
    enable(IDM_SETUP, look.setupGreyed);
    CheckMenuItem(menu, IDM_SUSPEND, MF_BYCOMMAND | (look.suspendChecked ? MF_CHECKED : MF_UNCHECKED));
    enable(IDM_EXIT, look.exitGreyed);
}

}  // namespace pelvar
