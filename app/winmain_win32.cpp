// The program's entry: names the settings file, creates the hidden main
// window, greets the user (About, or Setup while the account is incomplete),
// adds the tray icon and runs the message loop until "&Exit".
#include <windows.h>

#include <string>

#include "app/app_core.h"
#include "app/main_window_win32.h"
#include "app/tray_icon_win32.h"
#include "app/tray_menu.h"
#include "app/trust_dialog_win32.h"
#include "mailitem/newmail/newmail_dialog_win32.h"
#include "settings/settings_path.h"
#include "settings/settings_store.h"

namespace pelvar {
namespace {

// The process-wide objects, constructed before the entry runs in this order
// and destroyed after it has returned in the reverse one: the settings store
// is opened, the tray object made.
struct OpenedSettings {
    OpenedSettings() {
        store.OpenSettings(kSettingsSection, kProvisionalSettingsFile, kMachineDefaultsKey, kPolicyKey);
    }
    ~OpenedSettings() { store.CloseSettings(); }
    SettingsStore store;
};
OpenedSettings settings;

AppTrayIcon tray;

std::string SettingsFileFor(const char* commandLine) {
    std::string user;
    SettingsStore::GetLogonUserName(user);
    return SettingsFileFromCommandLine(commandLine ? commandLine : "", user);
}

int RunMessageLoop() {
    MSG message{};
    while (GetMessageA(&message, nullptr, 0, 0) > 0) {
        if (IsNewMailDialogMessage(&message)) continue;
        TranslateMessage(&message);
        DispatchMessageA(&message);
    }
    return static_cast<int>(message.wParam);
}

}  // namespace

int RunProgram(HINSTANCE instance, const char* commandLine) {
    SettingsStore& store = settings.store;
    store.SetSettingsFile(SettingsFileFor(commandLine));
    // The application's one object, reached by the main window through its
    // window data; every flag 0 at start-up.
    Application app;
    app.SetAppSettings(&store);

    NewMailDialogWin32 newMail(instance, [&app] { app.AcknowledgeNewMail(); });
    app.SetNewMailView(&newMail);
    TrustDialogWin32 trust(instance);
    app.SetTrustView(&trust);
    MainWindowParts parts{&app, &store, &tray};
    HWND window = SetUpMainWindow(instance, &parts);
    if (!window) {
        app.SetNewMailView(nullptr);
        return 0;
    }
    trust.SetOwner(window);

    const int exitCode = RunMessageLoop();

    tray.FreeMenu();
    // A check under way is dropped here, after its windows have gone with the
    // main window.
    app.AbandonCheck();
    app.SetTrayView(nullptr);
    app.SetNewMailView(nullptr);
    app.SetTrustView(nullptr);
    return exitCode;
}

}  // namespace pelvar

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR commandLine, int) {
    return pelvar::RunProgram(instance, commandLine);
}
