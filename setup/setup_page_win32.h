// The Setup page: the property page whose notifications drive the page logic
// of setup/setup_page.h over the real controls of template 106.
#pragma once

#include <windows.h>

#include "settings/settings_store.h"
#include "setup/prop_sheet_win32.h"
#include "setup/setup_page.h"

namespace pelvar {

constexpr char kSetupCaption[] = "Pelvar LL";

class SetupPage : public PropPage, private SetupPageActions {
public:
    SetupPage(HINSTANCE instance, int templateId, const char* title, bool withHelp, SettingsStore& store,
              SetupSheetState& sheet);

    void LoadControls() override;
    void UpdateControls() override;
    int Apply() override;
    int Validate() override;
    void OnCommand(WPARAM first, LPARAM second) override;
    void OnHScroll(WPARAM first, LPARAM second) override;

private:
    int EditAlternativeClient(std::string& commandLine) override;
    void Autoconfigure(const std::string& clientName) override;

    SetupPageLogic logic_;
};

}  // namespace pelvar
