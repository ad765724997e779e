// The notification-area icon with its popup menu.
//
// TrayIcon is one shell icon that owns the "TRAYMENU" menu; AppTrayIcon is the
// program's: five icons, one per tray state, the tip "Pelvar LL" (and why the
// last check failed, while that shows), "&Read Mail" as default item and on
// double-click.
#pragma once

#include <windows.h>
#include <shellapi.h>

#include <string>

#include "app/app_views.h"
#include "base/message_numbers.h"

namespace pelvar {

// The shell reports mouse events on the icon to the owner with
// WM_TRAY_CALLBACK; the icon is kTrayIconId (base/message_numbers.h).

// Shell_NotifyIconA, or a stand-in that tests install to watch the calls.
using ShellNotifyIconFn = BOOL(WINAPI*)(DWORD, NOTIFYICONDATAA*);
// Null puts Shell_NotifyIconA back.
void SetShellNotifyIcon(ShellNotifyIconFn fn);

class TrayIcon {
public:
    TrayIcon() = default;
    TrayIcon(const TrayIcon&) = delete;
    TrayIcon& operator=(const TrayIcon&) = delete;
    // The icon itself stays in the notification area; only the menu is freed.
    virtual ~TrayIcon();

    void Init(HINSTANCE instance, HWND owner);
    // NIM_ADD, NIM_MODIFY or NIM_DELETE for the icon owned by window.
    void Notify(HWND window, DWORD operation);
    void SetIcon(HICON icon);
    void SetTip(const char* text);
    void OnTrayMessage(UINT id, UINT mouseMessage);
    void FreeMenu();

    HMENU Menu() const { return menu_; }
    HICON CurrentIcon() const { return currentIcon_; }

protected:
    virtual HICON LoadIcons() = 0;
    virtual std::string GetTip() const { return tip_; }
    // Position of the item shown bold, or -1.
    virtual int DefaultMenuItem() const { return -1; }
    virtual void OnLeftButtonDown() {}
    virtual void OnLeftDoubleClick() {}

    HWND owner_ = nullptr;
    HINSTANCE instance_ = nullptr;

private:
    void ShowPopupMenu();

    HICON currentIcon_ = nullptr;
    HMENU menu_ = nullptr;
    std::string tip_;
};

// An icon this object loaded and destroys.
class OwnedIcon {
public:
    OwnedIcon() = default;
    ~OwnedIcon() { Reset(); }
    OwnedIcon(const OwnedIcon&) = delete;
    OwnedIcon& operator=(const OwnedIcon&) = delete;
    void Reset(HICON icon = nullptr) {
        if (icon_) DestroyIcon(icon_);
        icon_ = icon;
    }
    HICON Get() const { return icon_; }

private:
    HICON icon_ = nullptr;
};

class AppTrayIcon : public TrayIcon, public TrayView {
public:
    void ShowState(TrayState state) override;
    void ShowFailureReason(const std::string& reason) override;
    void ShowOffline() override;

protected:
    HICON LoadIcons() override;
    std::string GetTip() const override;
    int DefaultMenuItem() const override { return 0; }
    void OnLeftDoubleClick() override;

private:
    // At the notification area's size (SM_CXSMICON), so the shell shows the
    // picture drawn for it rather than a shrunken large one.
    OwnedIcon icons_[5];
};

}  // namespace pelvar
