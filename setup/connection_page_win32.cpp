#include "setup/connection_page_win32.h"

#include "base/text_bound.h"
#include "resources/setup_ids.h"
#include "setup/prop_sheet_controls_win32.h"
#include "setup/setup_page_win32.h"

namespace pelvar {

ConnectionPage::ConnectionPage(HINSTANCE instance, int templateId, const char* title, SettingsStore& store,
                               SetupSheetState& sheet)
    : PropPage(instance, templateId, title, false), logic_(store, sheet, *this) {}

void ConnectionPage::LoadControls() {
    for (int id :
         {IDC_OAUTH_AUTHORIZE_URL, IDC_OAUTH_TOKEN_URL, IDC_OAUTH_CLIENT_ID, IDC_OAUTH_CLIENT_SECRET, IDC_OAUTH_SCOPE})
        SendDlgItemMessageA(Window(), id, EM_LIMITTEXT, kMaxTextLength, 0);
    WindowControls controls(Window());
    logic_.LoadControls(controls);
}

void ConnectionPage::UpdateControls() {
    WindowControls controls(Window());
    logic_.UpdateControls(controls);
}

int ConnectionPage::Apply() {
    WindowControls controls(Window());
    return logic_.Apply(controls);
}

int ConnectionPage::Validate() {
    WindowControls controls(Window());
    return logic_.Validate(controls);
}

void ConnectionPage::OnCommand(WPARAM first, LPARAM) {
    // The logic looks at clicks, the provider list's choice and the
    // endpoints' edits; a button that takes the focus tells nothing.
    WindowControls controls(Window());
    logic_.OnCommand(controls, first);
}

void ConnectionPage::SignInEnded() {
    if (!Window()) return;
    WindowControls controls(Window());
    logic_.ShowSignInEnd(controls);
}

bool ConnectionPage::OfferPortChange(const std::string& question) {
    return MessageBoxA(Window(), question.c_str(), kSetupCaption, MB_YESNO | MB_ICONQUESTION) == IDYES;
}

}  // namespace pelvar
