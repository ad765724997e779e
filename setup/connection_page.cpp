#include "setup/connection_page.h"

#include "base/fingerprint.h"
#include "base/secure_wipe.h"
#include "base/text_bound.h"
#include "oauth/oauth_providers.h"
#include "oauth/oauth_token_store.h"
#include "resources/setup_ids.h"
#include "setup/setup_page.h"

namespace pelvar {

namespace {

constexpr int kSecurityButtons[] = {IDC_SECURITY_NONE, IDC_SECURITY_STLS, IDC_SECURITY_TLS};

// The OAuth 2.0 edits and their settings, in the order of OAuthClient.
struct OAuthField {
    int control;
    SettingId setting;
};
constexpr OAuthField kOAuthFields[] = {
    {IDC_OAUTH_AUTHORIZE_URL, SettingId::OAuthAuthorizeUrl},
    {IDC_OAUTH_TOKEN_URL, SettingId::OAuthTokenUrl},
    {IDC_OAUTH_CLIENT_ID, SettingId::OAuthClientId},
    {IDC_OAUTH_CLIENT_SECRET, SettingId::OAuthClientSecret},
    {IDC_OAUTH_SCOPE, SettingId::OAuthScope},
};

int ButtonOf(std::int32_t security) {
    switch (security) {
    case kSecurityNone: return IDC_SECURITY_NONE;
    case kSecurityStls: return IDC_SECURITY_STLS;
    case kSecurityTls: return IDC_SECURITY_TLS;
    default: return 0;
    }
}

}  // namespace

std::string FingerprintDisplayText(const std::string& stored) {
    if (stored.empty()) return kNoFingerprintText;
    const std::string digits = NormaliseFingerprint(stored);
    // Shown as stored when it is no fingerprint: a check then refuses every
    // certificate, and the user can forget it.
    if (digits.empty()) return BoundedText(stored);
    return ShowFingerprintLines(digits);
}

std::string PortChangeQuestion(std::int32_t from, std::int32_t to) {
    const std::string change = "Change the port from " + std::to_string(from) + " to " + std::to_string(to) + "?";
    if (to == kTlsPort) return "POP3 over SSL/TLS is usually on port 995. " + change;
    return "Port 995 is for POP3 over SSL/TLS; plain POP3 and STLS are usually on port 110. " + change;
}

std::string SignInFailedText(const std::string& reason) { return std::string(kNotSignedInText) + ": " + reason; }

std::int32_t ConnectionPageLogic::PortShown() { return sheet_.port ? *sheet_.port : store_.GetPort(); }

void ConnectionPageLogic::ShowChoice(DialogControls& c, std::int32_t security) {
    choice_ = security;
    const int on = ButtonOf(security);
    for (int id : kSecurityButtons) c.SetChecked(id, id == on);
}

void ConnectionPageLogic::LoadControls(DialogControls& c) {
    if (!touched_) {
        const SettingValue security = store_.Read(SettingId::Security);
        // None stored: the choice follows the port, the one the sheet shows.
        ShowChoice(c, security.source != SettingSource::BuiltIn ? security.number
                      : PortShown() == kTlsPort                 ? kSecurityTls
                                                                : kSecurityNone);
    }
    if (loaded_) return;
    loaded_ = true;
    fingerprint_ = store_.GetTrustedCertificate();
    c.SetText(IDC_FINGERPRINT, FingerprintDisplayText(fingerprint_));

    if (!sheet_.oauth) sheet_.oauth = store_.EffectiveAuthMethod() == LoginMethod::OAuth;
    c.SetChecked(IDC_OAUTH, OAuthShown());
    // The list first: each endpoint's text makes the provider shown follow.
    c.ResetList(IDC_OAUTH_PROVIDER);
    for (const OAuthProvider& p : OAuthProviders()) c.AddListEntry(IDC_OAUTH_PROVIDER, p.name);
    c.AddListEntry(IDC_OAUTH_PROVIDER, kOtherProviderName);
    for (const OAuthField& f : kOAuthFields) {
        std::string text = store_.Text(f.setting);
        c.SetText(f.control, text);
        WipeText(text);
    }
    ShowProvider(c);
    std::string token;
    const bool signedIn = LoadRefreshToken(store_.SettingsFile(), token);
    WipeText(token);
    c.SetUnicodeText(IDC_SIGN_IN_STATUS, signedIn ? kSignedInText : kNotSignedInText);
}

void ConnectionPageLogic::ShowProvider(DialogControls& c) {
    const OAuthProvider* p = ProviderOfEndpoints(c.GetText(IDC_OAUTH_AUTHORIZE_URL), c.GetText(IDC_OAUTH_TOKEN_URL));
    c.SelectListEntry(IDC_OAUTH_PROVIDER, p ? p->name : kOtherProviderName);
}

ConnectionPageLogic::Open ConnectionPageLogic::OpenControls() {
    // Each setting's own lock (the account details') and its policy.
    auto mayChange = [this](SettingId id) {
        const SettingRow* lock = LockRow(Row(id).lock);
        return (lock == nullptr || store_.Number(lock->id) != 0) && !store_.IsForced(id);
    };
    Open open;
    open.security = mayChange(SettingId::Security);
    open.forget = mayChange(SettingId::TrustedCertificate);
    open.oauth = mayChange(SettingId::AuthMethod);
    for (int i = 0; i < kOAuthFieldCount; ++i) open.fields[i] = mayChange(kOAuthFields[i].setting);
    // The list fills in both endpoints and the scope.
    open.provider = open.fields[0] && open.fields[1] && open.fields[4];
    return open;
}

// The OAuth controls are open while the box is checked, each as its setting
// allows. "Sign in…" stays open under the locks: a preset account is still
// the user's to sign in.
void ConnectionPageLogic::EnableOAuth(DialogControls& c, const Open& open) {
    const bool on = OAuthShown();
    c.Enable(IDC_OAUTH, open.oauth);
    c.Enable(IDC_OAUTH_PROVIDER, on && open.provider);
    for (int i = 0; i < kOAuthFieldCount; ++i) c.Enable(kOAuthFields[i].control, on && open.fields[i]);
    c.Enable(IDC_SIGN_IN, on);
}

void ConnectionPageLogic::UpdateControls(DialogControls& c) {
    open_ = OpenControls();
    for (int id : kSecurityButtons) c.Enable(id, open_->security);
    c.Enable(IDC_FORGET, open_->forget && !fingerprint_.empty());
    EnableOAuth(c, *open_);
}

void ConnectionPageLogic::OnCommand(DialogControls& c, std::uintptr_t first) {
    const Open open = open_ ? *open_ : OpenControls();
    const int id = static_cast<int>(first & 0xFFFF);
    const unsigned code = static_cast<unsigned>((first >> 16) & 0xFFFF);
    if (id == IDC_OAUTH_AUTHORIZE_URL || id == IDC_OAUTH_TOKEN_URL) {
        if (code == kEditChanged) ShowProvider(c);
        return;
    }
    if (id == IDC_OAUTH_PROVIDER) {
        if (code != kListSelChanged || !open.provider || !OAuthShown()) return;
        // "Other" leaves the endpoints to the user.
        if (const OAuthProvider* p = FindOAuthProvider(c.GetText(IDC_OAUTH_PROVIDER))) {
            c.SetText(IDC_OAUTH_AUTHORIZE_URL, p->authorizeUrl);
            c.SetText(IDC_OAUTH_TOKEN_URL, p->tokenUrl);
            c.SetText(IDC_OAUTH_SCOPE, p->scope);
            c.SelectListEntry(IDC_OAUTH_PROVIDER, p->name);
        }
        return;
    }
    if (code != kButtonClicked) return;
    if (id == IDC_OAUTH) {
        // The box is the page's to check, so both sides agree with the sheet.
        if (!open.oauth) return;
        sheet_.oauth = !OAuthShown();
        c.SetChecked(IDC_OAUTH, OAuthShown());
        EnableOAuth(c, open);
        return;
    }
    if (id == IDC_SIGN_IN) {
        if (OAuthShown()) StartSignIn(c);
        return;
    }
    if (id == IDC_FORGET) {
        if (!open.forget) return;
        fingerprint_.clear();
        forgotten_ = true;
        c.SetText(IDC_FINGERPRINT, FingerprintDisplayText(fingerprint_));
        c.Enable(IDC_FORGET, false);
        return;
    }
    std::int32_t chosen = -1;
    for (std::int32_t security : {kSecurityNone, kSecurityStls, kSecurityTls})
        if (id == ButtonOf(security)) chosen = security;
    if (chosen < 0 || !open.security) return;
    const bool changed = !touched_ || chosen != choice_;
    touched_ = true;
    ShowChoice(c, chosen);
    if (!changed || !sheet_.portOpen) return;

    // The port that goes with the choice, as users expect; never a port the
    // user set otherwise (1110 stays).
    const std::int32_t port = PortShown();
    std::int32_t proposed = port;
    if (chosen == kSecurityTls && port == kDefaultPop3Port) proposed = kTlsPort;
    if (chosen != kSecurityTls && port == kTlsPort) proposed = kDefaultPop3Port;
    if (proposed != port && actions_.OfferPortChange(PortChangeQuestion(port, proposed))) sheet_.port = proposed;
}

void ConnectionPageLogic::StartSignIn(DialogControls& c) {
    // One listener at a time: pressed again, the browser comes back with the
    // same address.
    if (SignInWaiting()) {
        signIn_->OpenBrowserAgain();
        return;
    }
    OAuthClient client;
    client.authorizeUrl = c.GetText(IDC_OAUTH_AUTHORIZE_URL);
    client.tokenUrl = c.GetText(IDC_OAUTH_TOKEN_URL);
    client.clientId = c.GetText(IDC_OAUTH_CLIENT_ID);
    client.clientSecret = c.GetText(IDC_OAUTH_CLIENT_SECRET);
    client.scope = c.GetText(IDC_OAUTH_SCOPE);
    client.caFile = caFile_;
    if (!signIn_) signIn_ = std::make_unique<OAuthSignIn>();
    std::string reason;
    bool started = signIn_->Start(
        client, store_.SettingsFile(), signInTimeout_,
        [this](bool signedIn, const std::string& why) {
            signInEnd_ = signedIn;
            signInReason_ = why;
            actions_.SignInEnded();
        },
        reason);
    WipeText(client.clientSecret);
    if (started && !signIn_->BrowserOpened()) {
        signIn_->Cancel();
        started = false;
        reason = "the browser could not be started";
    }
    c.SetUnicodeText(IDC_SIGN_IN_STATUS, started ? std::string(kWaitingForBrowserText) : SignInFailedText(reason));
}

void ConnectionPageLogic::ShowSignInEnd(DialogControls& c) {
    if (!signInEnd_) return;
    const bool signedIn = *signInEnd_;
    signInEnd_.reset();
    c.SetUnicodeText(IDC_SIGN_IN_STATUS, signedIn ? std::string(kSignedInText) : SignInFailedText(signInReason_));
    if (!signedIn) return;
    StoreOAuthFields(c, open_ ? *open_ : OpenControls());
    if (sheet_.signedIn) sheet_.signedIn();
}

void ConnectionPageLogic::StoreOAuthFields(DialogControls& c, const Open& open) {
    for (int i = 0; i < kOAuthFieldCount; ++i) {
        if (!open.fields[i]) continue;
        const SettingId setting = kOAuthFields[i].setting;
        std::string shown = c.GetText(kOAuthFields[i].control);
        std::string stored = store_.Text(setting);
        if (shown != stored) store_.SetText(setting, shown);
        WipeText(shown);
        WipeText(stored);
    }
}

int ConnectionPageLogic::Apply(DialogControls& c) {
    const Open open = open_ ? *open_ : OpenControls();
    if (open.oauth) {
        // Unchecked, the login goes back to what the Setup page stored.
        const std::int32_t method = store_.GetAuthMethod();
        const std::int32_t oauth = AuthMethodNumber(LoginMethod::OAuth);
        if (OAuthShown() && method != oauth) store_.SetAuthMethod(oauth);
        if (!OAuthShown() && method == oauth)
            store_.SetAuthMethod(
                AuthMethodNumber(store_.GetUseAPOP() == 1 ? LoginMethod::Apop : LoginMethod::Password));
    }
    // Closed with the box: nothing of them is written.
    if (OAuthShown()) StoreOAuthFields(c, open);
    if (open.security && ButtonOf(choice_) != 0) {
        // Nothing written while the choice is what the store gives for the
        // port by itself: it then keeps following the port.
        const SettingValue now = store_.Read(SettingId::Security);
        if (now.source != SettingSource::BuiltIn || now.number != choice_) store_.SetSecurity(choice_);
    }
    if (open.forget && forgotten_) {
        store_.SetTrustedCertificate("");
        // The server it was trusted for goes with it.
        if (!store_.GetTrustedCertificateServer().empty()) store_.SetTrustedCertificateServer("");
    }
    return 1;
}

}  // namespace pelvar
