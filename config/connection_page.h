// What the Connection page of Setup loads, enables and stores: the security
// of the connection (Security) and the trusted certificate's fingerprint
// (TrustedCertificate), over its controls (config/prop_sheet_controls.h).
// The port stays in the Setup page's server box; the two pages share it
// through the sheet's state (config/setup_sheet_state.h).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "config/prop_sheet_controls.h"
#include "config/settings_store.h"
#include "config/setup_sheet_state.h"

namespace pelvar {

constexpr char kNoFingerprintText[] = "(none)";

// A stored fingerprint as the page shows it: 64 hex digits (colons or blanks
// between them, any case) as two lines of 16 bytes, "AB:CD:..."; any other
// text as it is; "(none)" for the empty text.
std::string FingerprintDisplayText(const std::string& stored);

// "Change the port from 110 to 995?" and back, with why.
std::string PortChangeQuestion(std::int32_t from, std::int32_t to);

class ConnectionPageActions {
public:
    virtual ~ConnectionPageActions() = default;
    // Asks the question (Yes and No); true for Yes.
    virtual bool OfferPortChange(const std::string& question) = 0;
};

class ConnectionPageLogic {
public:
    ConnectionPageLogic(SettingsStore& store, SetupSheetState& sheet, ConnectionPageActions& actions)
        : store_(store), sheet_(sheet), actions_(actions) {}

    // Each activation: the fingerprint is loaded once; the security choice is
    // reloaded until the user makes one, so a choice that follows the port
    // (none stored) follows the port the sheet now shows.
    void LoadControls(DialogControls& controls);
    void UpdateControls(DialogControls& controls);
    int Validate(DialogControls&) { return 1; }
    // Writes what the user may change and did: the security choice unless it
    // is what the store gives by itself for the port just stored, and the
    // fingerprint when "&Forget" was pressed. Gives 1. Runs after the Setup
    // page's Apply (the sheet's page order).
    int Apply(DialogControls& controls);
    // A security button: the choice, and the offer to move the port with it.
    // "&Forget": the fingerprint is cleared (stored on OK).
    void OnCommand(DialogControls& controls, std::uintptr_t first);

private:
    struct Open {
        bool security, forget;
    };
    Open OpenControls();
    void ShowChoice(DialogControls& controls, std::int32_t security);
    std::int32_t PortShown();

    SettingsStore& store_;
    SetupSheetState& sheet_;
    ConnectionPageActions& actions_;
    std::optional<Open> open_;
    bool loaded_ = false;
    // The choice shown; set by the user once touched_.
    std::int32_t choice_ = kSecurityNone;
    bool touched_ = false;
    std::string fingerprint_;
    bool forgotten_ = false;
};

}  // namespace pelvar
