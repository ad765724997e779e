#include "app/tray_icon_win32.h"

#include "resources/resource.h"

namespace pelvar {
namespace {

// The first version of the structure, as the oldest shells know it: a tip of
// at most 63 characters.
static_assert(NOTIFYICONDATAA_V1_SIZE == 88);
constexpr int kShownTipSize = 64;
constexpr int kStoredTipSize = 128;

ShellNotifyIconFn shellNotifyIcon = Shell_NotifyIconA;

}  // namespace

void SetShellNotifyIcon(ShellNotifyIconFn fn) { shellNotifyIcon = fn ? fn : Shell_NotifyIconA; }

TrayIcon::~TrayIcon() { FreeMenu(); }

void TrayIcon::Init(HINSTANCE instance, HWND owner) {
    instance_ = instance;
    owner_ = owner;
    currentIcon_ = LoadIcons();
    menu_ = LoadMenuA(instance, "TRAYMENU");
    tip_.clear();
}

void TrayIcon::Notify(HWND window, DWORD operation) {
    NOTIFYICONDATAA data{};
    data.cbSize = NOTIFYICONDATAA_V1_SIZE;
    data.hWnd = window;
    data.uID = kTrayIconId;
    switch (operation) {
    case NIM_ADD: data.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP; break;
    case NIM_MODIFY: data.uFlags = NIF_ICON | NIF_TIP; break;
    default: data.uFlags = NIF_ICON; break;
    }
    data.uCallbackMessage = WM_TRAY_CALLBACK;
    data.hIcon = currentIcon_;
    const std::string tip = GetTip();
    lstrcpynA(data.szTip, tip.c_str(), kShownTipSize);
    shellNotifyIcon(operation, &data);
}

void TrayIcon::SetIcon(HICON icon) {
    currentIcon_ = icon;
    Notify(owner_, NIM_MODIFY);
}

void TrayIcon::SetTip(const char* text) {
    tip_.assign(text ? text : "");
    if (tip_.size() > kStoredTipSize - 1) tip_.resize(kStoredTipSize - 1);
}

void TrayIcon::OnTrayMessage(UINT, UINT mouseMessage) {
    switch (mouseMessage) {
    case WM_LBUTTONDOWN: OnLeftButtonDown(); break;
    case WM_LBUTTONDBLCLK: OnLeftDoubleClick(); break;
    case WM_RBUTTONDOWN: ShowPopupMenu(); break;
    default: break;
    }
}

void TrayIcon::FreeMenu() {
    if (menu_) {
        DestroyMenu(menu_);
        menu_ = nullptr;
    }
}

void TrayIcon::ShowPopupMenu() {
    POINT at{};
    GetCursorPos(&at);
    SetForegroundWindow(owner_);
    if (menu_) {
        HMENU popup = GetSubMenu(menu_, 0);
        const int item = DefaultMenuItem();
        if (item != -1) SetMenuDefaultItem(popup, static_cast<UINT>(item), TRUE);
        // Returns when the menu has closed; a chosen item reaches the owner as WM_COMMAND.
        TrackPopupMenu(popup, 0, at.x, at.y, 0, owner_, nullptr);
    }
    // Lets the menu close properly when the user clicks elsewhere next.
    SendMessageA(owner_, WM_NULL, 0, 0);
}

HICON AppTrayIcon::LoadIcons() {
    static constexpr int ids[5] = {IDI_TRAY_IDLE, IDI_TRAY_CHECKING, IDI_TRAY_BLINK, IDI_TRAY_FAILED,
                                   IDI_TRAY_SUSPENDED};
    const int width = GetSystemMetrics(SM_CXSMICON);
    const int height = GetSystemMetrics(SM_CYSMICON);
    for (int i = 0; i < 5; ++i)
        icons_[i].Reset(static_cast<HICON>(
            LoadImageA(instance_, MAKEINTRESOURCEA(ids[i]), IMAGE_ICON, width, height, LR_DEFAULTCOLOR)));
    return icons_[TraySuspended].Get();
}

std::string AppTrayIcon::GetTip() const { return "Pelvar LL " + TrayIcon::GetTip(); }

// "Pelvar LL - last check failed: <reason>", held to the tip's bounds by
// SetTip and Notify like any other tip.
void AppTrayIcon::ShowFailureReason(const std::string& reason) {
    SetTip(reason.empty() ? "" : ("- last check failed: " + reason).c_str());
}

void AppTrayIcon::ShowOffline() { SetTip("- offline, waiting for the network"); }

void AppTrayIcon::OnLeftDoubleClick() { SendMessageA(owner_, WM_COMMAND, IDM_READMAIL, 0); }

void AppTrayIcon::ShowState(TrayState state) {
    if (state < TrayIdle || state > TraySuspended) return;
    SetIcon(icons_[state].Get());
}

}  // namespace pelvar
