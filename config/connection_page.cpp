/*
 * Keeps the state behind the security buttons, the trusted fingerprint and the offer to move the
 * port. LoadControls comes before UpdateControls, because the Forget button is enabled only for a
 * fingerprint already loaded. A click changes only the page's members, its controls and the port
 * held in the sheet; the store is written in Apply alone. Apply compares the choice with the
 * default for the stored port, so the port has to be stored first.
 */
#include "config/connection_page.h"

#include "base/fingerprint.h"
#include "base/text_bound.h"
#include "config/setup_page.h"
#include "resources/setup_ids.h"

namespace pelvar {

namespace {

constexpr int kSecurityButtons[] = {IDC_SECURITY_NONE, IDC_SECURITY_STLS, IDC_SECURITY_TLS};

// 0 stands for no button: a stored value outside the three leaves all of them unchecked, and Apply
// then writes no security.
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

// The reason given depends on the target port alone; the old port appears only in the question
// itself.
std::string PortChangeQuestion(std::int32_t from, std::int32_t to) {
    const std::string change = "Change the port from " + std::to_string(from) + " to " + std::to_string(to) + "?";
    if (to == kTlsPort) return "POP3 over SSL/TLS is usually on port 995. " + change;
    return "Port 995 is for POP3 over SSL/TLS; plain POP3 and STLS are usually on port 110. " + change;
}

// A port held in the sheet wins over the stored one, so it counts here before it is applied.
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
    // Loading again on a later activation would bring back a fingerprint the user has just
    // forgotten but not yet applied.
    if (loaded_) return;
    loaded_ = true;
    fingerprint_ = store_.GetTrustedCertificate();
    c.SetText(IDC_FINGERPRINT, FingerprintDisplayText(fingerprint_));
}

ConnectionPageLogic::Open ConnectionPageLogic::OpenControls() {
    // Each setting's own lock (the account details') and its policy.
    auto mayChange = [this](SettingId id) {
        const SettingRow* lock = LockRow(Row(id).lock);
        // A setting without a lock row is open; with one, the lock's number must be non-zero. A
        // forced setting stays shut either way.
        return (lock == nullptr || store_.Number(lock->id) != 0) && !store_.IsForced(id);
    };
    Open open;
    open.security = mayChange(SettingId::Security);
    open.forget = mayChange(SettingId::TrustedCertificate);
    return open;
}

void ConnectionPageLogic::UpdateControls(DialogControls& c) {
    // Kept so that OnCommand and Apply go by the same answer the buttons were enabled with.
    open_ = OpenControls();
    for (int id : kSecurityButtons) c.Enable(id, open_->security);
    c.Enable(IDC_FORGET, open_->forget && !fingerprint_.empty());
}

void ConnectionPageLogic::OnCommand(DialogControls& c, std::uintptr_t first) {
    const Open open = open_ ? *open_ : OpenControls();
    // The low 16 bits hold the control's id; the high ones carry the notification code.
    const int id = static_cast<int>(first & 0xFFFF);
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
    // The first click counts as a change even on the button already shown; after that, repeating a
    // choice doesn't ask about the port again.
    const bool changed = !touched_ || chosen != choice_;
    touched_ = true;
    ShowChoice(c, chosen);
    if (!changed || !sheet_.portOpen) return;

    // The port that goes with the choice, as users expect; never a port the
    // user set otherwise (1110 stays).
    const std::int32_t port = PortShown();
    // At 110, TLS proposes 995; at 995, no security or STLS proposes 110. Otherwise proposed stays
    // equal to port and no question is asked.
    std::int32_t proposed = port;
    if (chosen == kSecurityTls && port == kDefaultPop3Port) proposed = kTlsPort;
    if (chosen != kSecurityTls && port == kTlsPort) proposed = kDefaultPop3Port;
    if (proposed != port && actions_.OfferPortChange(PortChangeQuestion(port, proposed))) sheet_.port = proposed;
}

int ConnectionPageLogic::Apply(DialogControls&) {
    const Open open = open_ ? *open_ : OpenControls();
    if (open.security && ButtonOf(choice_) != 0) {
        // Nothing written while the choice is what the store gives for the
        // port by itself: it then keeps following the port.
        const SettingValue now = store_.Read(SettingId::Security);
        // With port 995 and nothing stored, a TLS choice equal to the default isn't written, while
        // choosing no security is.
        if (now.source != SettingSource::BuiltIn || now.number != choice_) store_.SetSecurity(choice_);
    }
    if (open.forget && forgotten_) store_.SetTrustedCertificate("");
    return 1;
}

}  // namespace pelvar
