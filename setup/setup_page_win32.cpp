/*
 * Joins the property sheet's page operations to the page logic. Each operation wraps the current
 * page window in a short-lived WindowControls and passes it on, so what lasts between calls lives
 * in logic_ and not in the wrapper. In the other direction the logic calls back through
 * SetupPageActions, which this class implements by opening the two dialogs.
 */
#include "setup/setup_page_win32.h"

#include "base/text_bound.h"
#include "resources/setup_ids.h"
#include "setup/alt_client_win32.h"
#include "setup/autoconfig_win32.h"
#include "setup/prop_sheet_controls_win32.h"

namespace pelvar {

// logic_ keeps references to the store, the sheet state and this object, so the first two must
// outlive the page.
SetupPage::SetupPage(HINSTANCE instance, int templateId, const char* title, bool withHelp, SettingsStore& store,
                     SetupSheetState& sheet)
    : PropPage(instance, templateId, title, withHelp), logic_(store, *this, sheet) {}

void SetupPage::LoadControls() {
    // A box holds no more than is read back from it; a user name or password
    // no more than a login sends, as a longer one is refused at every check.
    SendDlgItemMessageA(Window(), IDC_SERVER, EM_LIMITTEXT, kMaxTextLength, 0);
    // EM_LIMITTEXT bounds what the user enters, not text set by the program.
    for (int id : {IDC_USERNAME, IDC_PASSWORD})
        SendDlgItemMessageA(Window(), id, EM_LIMITTEXT, kMaxCredentialLength, 0);
    WindowControls controls(Window());
    logic_.LoadControls(controls);
}

void SetupPage::UpdateControls() {
    WindowControls controls(Window());
    logic_.UpdateControls(controls);
}

int SetupPage::Apply() {
    WindowControls controls(Window());
    return logic_.Apply(controls);
}

int SetupPage::Validate() {
    WindowControls controls(Window());
    return logic_.Validate(controls);
}

void SetupPage::OnCommand(WPARAM first, LPARAM) {
    WindowControls controls(Window());
    logic_.OnCommand(controls, first);
}

void SetupPage::OnHScroll(WPARAM, LPARAM) {
    WindowControls controls(Window());
    logic_.OnHScroll(controls);
}

int SetupPage::EditAlternativeClient(std::string& commandLine) {
    // The qualified name reaches the free function; unqualified, the member would call itself. Any
    // result but IDOK becomes 0, which the logic takes as no change.
    return pelvar::EditAlternativeClient(commandLine, Window()) == IDOK ? 1 : 0;
}

void SetupPage::Autoconfigure(const std::string& clientName) {
    pelvar::Autoconfigure(Instance(), IDD_AUTOCONFIG, Window(), IDC_SERVER, IDC_USERNAME, IDC_PASSWORD,
                          clientName.c_str(), kSetupCaption, IDC_CLIENT, IDC_SERVER, IDC_USERNAME, IDC_PASSWORD);
}

}  // namespace pelvar
