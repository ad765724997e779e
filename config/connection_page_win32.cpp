/*
 * Connects the page logic to a real property page: each notification wraps the page's window in a
 * short-lived WindowControls and passes it on, and the logic calls back here when it needs a
 * question answered.
 */
#include "config/connection_page_win32.h"

#include "config/prop_sheet_controls_win32.h"
#include "config/setup_page_win32.h"

namespace pelvar {

// The logic only keeps the reference to this page as its actions; that base is already constructed
// when logic_ is initialised.
ConnectionPage::ConnectionPage(HINSTANCE instance, int templateId, const char* title, SettingsStore& store,
                               SetupSheetState& sheet)
    : PropPage(instance, templateId, title, false), logic_(store, sheet, *this) {}

void ConnectionPage::LoadControls() {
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
    // Only clicks: a button that takes the focus tells nothing else.
    if (HIWORD(first) != BN_CLICKED) return;
    WindowControls controls(Window());
    logic_.OnCommand(controls, first);
}

bool ConnectionPage::OfferPortChange(const std::string& question) {
    // Blocks until answered. Any result but IDYES counts as No, including the 0 MessageBoxA gives
    // when it fails.
    return MessageBoxA(Window(), question.c_str(), kSetupCaption, MB_YESNO | MB_ICONQUESTION) == IDYES;
}

}  // namespace pelvar
