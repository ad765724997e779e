#include "config/connection_page_win32.h"

#include "config/prop_sheet_controls_win32.h"
#include "config/setup_page.h"
#include "config/setup_page_win32.h"
#include "resources/setup_ids.h"

namespace pelvar {

ConnectionPage::ConnectionPage(HINSTANCE instance, int templateId, const char* title, SettingsStore& store,
                               PropPage& setupPage)
    : PropPage(instance, templateId, title, false), logic_(store, *this), setupPage_(setupPage) {}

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

void ConnectionPage::OnCommand(WPARAM first, LPARAM) {
    // Only a click: a button also reports its focus.
    if (HIWORD(first) != BN_CLICKED) return;
    WindowControls controls(Window());
    logic_.OnCommand(controls, first);
}

std::int32_t ConnectionPage::CurrentPort() {
    if (setupPage_.Window() == nullptr) return kDefaultPop3Port;
    WindowControls setup(setupPage_.Window());
    std::string server;
    std::int32_t port = kDefaultPop3Port;
    ParseServerText(setup.GetText(IDC_SERVER), server, port);
    return port;
}

void ConnectionPage::ChangePort(std::int32_t port) {
    if (setupPage_.Window() == nullptr) return;
    WindowControls setup(setupPage_.Window());
    std::string server;
    std::int32_t old = kDefaultPop3Port;
    ParseServerText(setup.GetText(IDC_SERVER), server, old);
    setup.SetText(IDC_SERVER, FormatServerText(server, port));
}

bool ConnectionPage::Ask(const std::string& question) {
    return MessageBoxA(Window(), question.c_str(), kSetupCaption, MB_YESNO | MB_ICONQUESTION) == IDYES;
}

}  // namespace pelvar
