#include "app/main_window_win32.h"

#include "app/about_box_win32.h"
#include "app/app_core.h"
#include "platform/network.h"
#include "app/app_state.h"
#include "app/tray_menu.h"
#include "base/message_numbers.h"
#include "config/setup_sheet_win32.h"
#include "mailcheck/check_controller.h"
#include "resources/resource.h"

namespace pelvar {

namespace {

// Sent to every top-level window when the taskbar (Explorer) has started
// again: the icons of the notification area are gone and must be re-added.
UINT TaskbarCreatedMessage() {
    static const UINT message = RegisterWindowMessageA("TaskbarCreated");
    return message;
}

MainWindowParts& Parts(HWND window) {
    static MainWindowParts none;
    auto* parts = reinterpret_cast<MainWindowParts*>(GetWindowLongPtrA(window, GWLP_USERDATA));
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

void OnSetup(HWND window) {
    SettingsStore* settings = Parts(window).settings;
    if (!settings) return;
    RunSetupCommand(*settings, [window, settings] {
        RunSetupSheet(static_cast<HINSTANCE>(GetInstanceHandle()), window, *settings, ForgetAccessToken);
    });
}

void OnCommand(HWND window, WORD command) {
    switch (command) {
    case IDM_EXIT: SendMessageA(window, WM_CLOSE, 0, 0); break;
    case IDM_CHECKNOW: CheckNow(); break;
    case IDM_ABOUT: OpenAboutBox(static_cast<HINSTANCE>(GetInstanceHandle()), window); break;
    case IDM_SETUP: OnSetup(window); break;
    case IDM_SUSPEND:
        if (GetRunning() == 1) {
            Suspend();
        } else {
            Resume();
        }
        break;
    case IDM_READMAIL: ReadMail(); break;
    default: break;
    }
}

void OnTimer(UINT_PTR id) {
    switch (id) {
    case TIMER_CHECK: OnCheckTimer(); break;
    case TIMER_ONLINE: OnOnlineTimer(); break;
    case TIMER_BLINK: OnBlinkTimer(); break;
    case TIMER_ALARM: OnAlarmTimer(); break;
    case TIMER_RESUME: OnResumeTimer(); break;
    default: break;
    }
}

void OnInitMenu(HWND window, HMENU menu) {
    if (SettingsStore* settings = Parts(window).settings) UpdateTrayMenu(menu, *settings);
}

void OnTrayCallback(HWND window, WPARAM id, LPARAM mouseMessage) {
    if (mouseMessage == WM_LBUTTONDOWN || mouseMessage == WM_LBUTTONDBLCLK || mouseMessage == WM_RBUTTONDOWN) {
        AcknowledgeNewMail();
    }
    if (AppTrayIcon* tray = Parts(window).tray) {
        tray->OnTrayMessage(static_cast<UINT>(id), static_cast<UINT>(mouseMessage));
    }
}

void OnTaskbarCreated(HWND window) {
    AppTrayIcon* tray = Parts(window).tray;
    if (!tray) return;
    tray->Notify(window, NIM_ADD);
    ShowTrayState();
}

}  // namespace

HWND SetUpMainWindow(HINSTANCE instance, MainWindowParts* parts) {
    SetInstanceHandle(instance);
    AppCheckNotifyTable() = kCheckNotifyTable;
    if (!RegisterMainWindowClass(instance)) return nullptr;
    HWND window = CreateMainWindow(instance, parts);
    if (!window) return nullptr;
    SetMainWindow(window);
    SetWindowPos(window, nullptr, 0, 0, 0, 0, SWP_HIDEWINDOW | SWP_NOZORDER | SWP_NOMOVE | SWP_NOSIZE);

    // Posted, so that it runs once the message loop has started.
    const std::int32_t complete = parts && parts->settings ? parts->settings->IsAccountComplete() : 0;
    PostMessageA(window, WM_COMMAND, FirstCommand(complete), 0);

    if (AppTrayIcon* tray = parts ? parts->tray : nullptr) {
        SetTrayView(tray);
        tray->Init(instance, window);
        tray->Notify(window, NIM_ADD);
    }
    ShowTrayState();
    return window;
}

bool RegisterMainWindowClass(HINSTANCE instance) {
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
    case WM_COMMAND: OnCommand(window, LOWORD(wParam)); return 0;
    case WM_TIMER: OnTimer(wParam); return 0;
    case WM_INITMENU: OnInitMenu(window, reinterpret_cast<HMENU>(wParam)); return 0;
    case WM_CHECK_NOTIFY: OnCheckNotify(wParam, lParam); return 0;
    case WM_NETWORK_CHANGED: OnNetworkChanged(); return 0;
    case WM_TRAY_CALLBACK: OnTrayCallback(window, wParam, lParam); return 0;
    case WM_POWERBROADCAST:
        if (wParam == PBT_APMRESUMEAUTOMATIC) OnSystemResumed();
        return TRUE;
    default: break;
    }
    if (message == TaskbarCreatedMessage() && message != 0) {
        OnTaskbarCreated(window);
        return 0;
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

void UpdateTrayMenu(HMENU menu, SettingsStore& settings) {
    const TrayMenuLook look = DecideTrayMenu(ReadTrayMenuInputs(settings));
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
