// The Connection page: the property page of template 120 whose notifications
// drive config/connection_page.h; it reads and changes the port in the Setup
// page's server box.
#pragma once

#include <windows.h>

#include "config/connection_page.h"
#include "config/prop_sheet_win32.h"
#include "config/settings_store.h"

namespace pelvar {

class ConnectionPage : public PropPage, private ConnectionPageActions {
public:
    // setupPage: the sheet's Setup page, whose server box holds the port.
    ConnectionPage(HINSTANCE instance, int templateId, const char* title, SettingsStore& store, PropPage& setupPage);

    void LoadControls() override;
    void UpdateControls() override;
    int Apply() override;
    int Validate() override { return 1; }
    void OnCommand(WPARAM first, LPARAM second) override;

private:
    std::int32_t CurrentPort() override;
    void ChangePort(std::int32_t port) override;
    bool Ask(const std::string& question) override;

    ConnectionPageLogic logic_;
    PropPage& setupPage_;
};

}  // namespace pelvar
