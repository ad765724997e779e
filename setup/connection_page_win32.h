// The Connection page of Setup: the property page whose notifications drive
// the page logic of setup/connection_page.h over the real controls of its
// template.
#pragma once

#include <windows.h>

#include "settings/settings_store.h"
#include "setup/connection_page.h"
#include "setup/prop_sheet_win32.h"
#include "setup/setup_sheet_state.h"

namespace pelvar {

class ConnectionPage : public PropPage, private ConnectionPageActions {
public:
    ConnectionPage(HINSTANCE instance, int templateId, const char* title, SettingsStore& store, SetupSheetState& sheet);

    void LoadControls() override;
    void UpdateControls() override;
    int Apply() override;
    int Validate() override;
    void OnCommand(WPARAM first, LPARAM second) override;

private:
    bool OfferPortChange(const std::string& question) override;
    void SignInEnded() override;

    ConnectionPageLogic logic_;
};

}  // namespace pelvar
