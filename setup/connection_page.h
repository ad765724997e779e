// What the Connection page of Setup loads, enables and stores: the security
// of the connection (Security), the trusted certificate's fingerprint
// (TrustedCertificate) and the OAuth 2.0 login (AuthMethod 2, its provider's
// endpoints, the client, the scope, and "Sign in…"), over its controls
// (setup/prop_sheet_controls.h). The port stays in the Setup page's server
// box; the two pages share it and the login choice through the sheet's state
// (setup/setup_sheet_state.h).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "oauth/oauth_sign_in.h"
#include "settings/settings_store.h"
#include "setup/prop_sheet_controls.h"
#include "setup/setup_sheet_state.h"

namespace pelvar {

constexpr char kNoFingerprintText[] = "(none)";

// What the page says of the sign-in (UTF-8).
constexpr char kSignedInText[] = "Signed in";
constexpr char kNotSignedInText[] = "Not signed in";
constexpr char kWaitingForBrowserText[] = "Waiting for the browser\u2026";
// "Not signed in: <why>".
std::string SignInFailedText(const std::string& reason);

// The notification codes in a command's high word that the page looks at.
constexpr unsigned kButtonClicked = 0;     // BN_CLICKED
constexpr unsigned kListSelChanged = 1;    // CBN_SELCHANGE
constexpr unsigned kEditChanged = 0x0300;  // EN_CHANGE

// How long the browser has to bring the sign-in's answer back.
constexpr unsigned kPageSignInTimeoutMilliseconds = 5 * 60 * 1000;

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
    // A sign-in has ended (from the event loop, outside the page's own
    // notifications): the page calls ShowSignInEnd with its controls.
    virtual void SignInEnded() = 0;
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
    // "&Forget": the fingerprint is cleared (stored on OK). The OAuth box, the
    // provider list (fills in its endpoints and scope), the endpoints' edits
    // (the provider shown follows them), "Sign in…". The first parameter's
    // high word is the notification code.
    void OnCommand(DialogControls& controls, std::uintptr_t first);
    // After SignInEnded: the status; a sign-in that succeeded stores, with
    // its refresh token, the endpoints and client it was made with (those
    // the user may change), as the token belongs to them.
    void ShowSignInEnd(DialogControls& controls);
    // The sign-in's time-out, and (tests) the one CA its token endpoint is
    // trusted by.
    void SetSignInOptions(unsigned timeoutMilliseconds, std::string caFile) {
        signInTimeout_ = timeoutMilliseconds;
        caFile_ = std::move(caFile);
    }
    bool SignInWaiting() const { return signIn_ && signIn_->Waiting(); }

private:
    static constexpr int kOAuthFieldCount = 5;
    struct Open {
        bool security, forget, oauth, provider;
        bool fields[kOAuthFieldCount];
    };
    Open OpenControls();
    void ShowChoice(DialogControls& controls, std::int32_t security);
    std::int32_t PortShown();
    bool OAuthShown() const { return sheet_.oauth.value_or(false); }
    void EnableOAuth(DialogControls& controls, const Open& open);
    void ShowProvider(DialogControls& controls);
    void StartSignIn(DialogControls& controls);
    // The shown OAuth texts that may be written and differ from the store.
    void StoreOAuthFields(DialogControls& controls, const Open& open);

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
    std::unique_ptr<OAuthSignIn> signIn_;
    unsigned signInTimeout_ = kPageSignInTimeoutMilliseconds;
    std::string caFile_;
    // The sign-in's end, until ShowSignInEnd shows it.
    std::optional<bool> signInEnd_;
    std::string signInReason_;
};

}  // namespace pelvar
