// What the Setup page loads, enables, validates and stores, over its controls
// (setup/prop_sheet_controls.h) and the settings store. The Win32 page
// (setup/setup_page_win32.h) routes the sheet's notifications here.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "settings/settings_store.h"
#include "setup/prop_sheet_controls.h"
#include "setup/setup_sheet_state.h"

namespace pelvar {

constexpr int kDefaultPop3Port = 110;
constexpr int kMinCheckMinutes = 1;
constexpr int kMaxCheckMinutes = 30;
constexpr std::int32_t kMillisecondsPerMinute = 60000;

// The server box's text: the host, and ":port" when the port is not 110 (an
// IPv6 address then in brackets: "[2001:db8::25]:995"). A host so long that
// the text would pass 259 characters is cut so that the port still fits whole.
std::string FormatServerText(const std::string& server, std::int32_t port);

// The server box's text back into host and port: "[address]" with or without
// ":port" after it, or a bare IPv6 address (port 110); otherwise the port
// follows the first colon (white space, a sign, digits up to the first other
// character; 0 when there are none); without a colon the port is 110.
void ParseServerText(const std::string& text, std::string& server, std::int32_t& port);

// The track bar's minutes for a CheckFreq: whole minutes of the unsigned value
// (the control then holds them within 1 to 30).
int CheckFreqMinutes(std::int32_t checkFreq);

// "Check for new mail every %d mins".
std::string IntervalText(int minutes);

// The two buttons that open other dialogs.
class SetupPageActions {
public:
    virtual ~SetupPageActions() = default;
    // Edits the command line in place; gives 1 (IDOK) when the user pressed OK.
    virtual int EditAlternativeClient(std::string& commandLine) = 0;
    // Fills the page's server, user name and password boxes from the client's
    // settings when the user confirms.
    virtual void Autoconfigure(const std::string& clientName) = 0;
};

class SetupPageLogic {
public:
    SetupPageLogic(SettingsStore& store, SetupPageActions& actions, SetupSheetState& sheet)
        : store_(store), actions_(actions), sheet_(sheet) {}

    // The first activation fills the controls from the store; a later one
    // (back from another page of the sheet) keeps what the user typed and
    // shows the sheet's port in the server box.
    void LoadControls(DialogControls& controls);
    void UpdateControls(DialogControls& controls);
    // 1 when server, user name and password are all filled in. The page is
    // being left (another page, or OK): the server box's port becomes the
    // sheet's.
    int Validate(DialogControls& controls);
    // Writes the settings whose controls UpdateControls left enabled (the ones
    // the user may change), the port as the sheet has it; gives 1.
    int Apply(DialogControls& controls);
    // The control id is the low 16 bits of the command's first parameter.
    void OnCommand(DialogControls& controls, std::uintptr_t first);
    void OnHScroll(DialogControls& controls);

private:
    // Which controls the user may change: not locked, not set by a policy.
    struct Open {
        bool client, alternative, server, port, username, password, apop, autoconfig, interval;
        bool alertDialog, alarm, announcement;
    };
    Open OpenControls();
    // The sheet shows the OAuth 2.0 login.
    bool OAuthShown() const { return sheet_.oauth.value_or(false); }
    // APOP and the password follow the sheet's login choice.
    void ShowLoginChoice(DialogControls& controls);

    SettingsStore& store_;
    // As set at the page's activation.
    std::optional<Open> open_;
    SetupPageActions& actions_;
    SetupSheetState& sheet_;
    bool loaded_ = false;
    // The AltClientFile value while the page is open.
    std::string alternativeCommandLine_;
    // APOP's mark while the OAuth 2.0 login takes its place.
    std::optional<bool> apopMark_;
};

}  // namespace pelvar
