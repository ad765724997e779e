// The Connection page of Setup: the property page whose notifications drive
// the page logic of config/connection_page.h over the real controls of its
// template.
#pragma once

#include <windows.h>

#include "config/connection_page.h"
#include "config/prop_sheet_win32.h"
#include "config/settings_store.h"
#include "config/setup_sheet_state.h"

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
