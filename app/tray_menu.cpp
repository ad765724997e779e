#include "app/tray_menu.h"

#include "app/app_core.h"
#include "oauth/oauth_token_store.h"
#include "resources/resource.h"
#include "settings/settings_store.h"

namespace pelvar {

TrayMenuInputs ReadTrayMenuInputs(Application& app, SettingsStore& settings) {
    TrayMenuInputs in;
    in.accountComplete = IsAccountComplete(settings) == 1;
    in.checking = app.GetChecking() == 1;
    in.setupOpen = app.GetSetupOpen() == 1;
    in.running = app.GetRunning() == 1;
    in.allowExit = settings.GetAllowExitApplication() != 0;
    in.allowSuspend = settings.GetAllowSuspend() != 0;
    return in;
}

TrayMenuLook DecideTrayMenu(const TrayMenuInputs& in) {
    TrayMenuLook look;
    if (in.accountComplete) {
        look.checkNowGreyed = in.checking;
        look.suspendGreyed = false;
    } else {
        look.checkNowGreyed = true;
        look.suspendGreyed = true;
    }
    look.setupGreyed = in.setupOpen;
    look.suspendChecked = !in.running;
    look.exitGreyed = !in.allowExit;
    // A locked user can't suspend, but can still resume a suspended program.
    if (!in.allowSuspend && in.running) look.suspendGreyed = true;
    return look;
}

unsigned FirstCommand(std::int32_t accountComplete) { return accountComplete == 1 ? IDM_ABOUT : IDM_SETUP; }

void RunSetupCommand(Application& app, SettingsStore& settings, const std::function<void()>& runSheet) {
    if (app.GetSetupOpen() == 1) return;
    app.SetSetupOpen(1);
    const std::int32_t before = settings.GetCheckFreq();
    if (runSheet) runSheet();
    if (settings.GetCheckFreq() != before) app.CheckIntervalChanged();
    app.SetSetupOpen(0);
}

}  // namespace pelvar
