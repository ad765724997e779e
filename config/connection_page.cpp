#include "config/connection_page.h"

#include "config/setup_page.h"
#include "base/fingerprint.h"
#include "resources/setup_ids.h"

namespace pelvar {
namespace {

void ShowSecurity(DialogControls& c, std::int32_t security) {
    c.SetChecked(IDC_SECURITY_NONE, security != 1 && security != 2);
    c.SetChecked(IDC_SECURITY_STLS, security == 1);
    c.SetChecked(IDC_SECURITY_TLS, security == 2);
}

std::string FingerprintText(const std::string& stored) {
    if (stored.empty()) return kNoTrustedCertificate;
    const std::string digits = NormaliseFingerprint(stored);
    // Shown as stored when it is no fingerprint: a check then refuses every certificate.
    return digits.empty() ? stored : ShowFingerprint(digits);
}

}  // namespace

int ConnectionPageLogic::ChosenSecurity(DialogControls& c) {
    if (c.IsChecked(IDC_SECURITY_TLS)) return 2;
    if (c.IsChecked(IDC_SECURITY_STLS)) return 1;
    return 0;
}

bool ConnectionPageLogic::Open() {
    // The account's lock: the security and the trusted certificate are part of it.
    return store_.GetAllowModifyAccountDetails() != 0 && !store_.IsForced(SettingId::Security) &&
           !store_.IsForced(SettingId::TrustedCertificate);
}

void ConnectionPageLogic::LoadControls(DialogControls& c) {
    // The page is activated more than once in a sheet: what the user changed
    // stays until OK or Cancel.
    if (loaded_) return;
    loaded_ = true;
    ShowSecurity(c, store_.GetSecurity());
    fingerprint_ = store_.GetTrustedCertificate();
    c.SetText(IDC_FINGERPRINT, FingerprintText(fingerprint_));
}

void ConnectionPageLogic::UpdateControls(DialogControls& c) {
    open_ = Open();
    for (int id : {IDC_SECURITY_NONE, IDC_SECURITY_STLS, IDC_SECURITY_TLS}) c.Enable(id, open_);
    c.Enable(IDC_FORGET, open_ && !fingerprint_.empty());
}

int ConnectionPageLogic::Apply(DialogControls& c) {
    if (!loaded_ || !Open()) return 1;
    store_.SetSecurity(ChosenSecurity(c));
    store_.SetTrustedCertificate(fingerprint_);
    return 1;
}

void ConnectionPageLogic::OnCommand(DialogControls& c, std::uintptr_t first) {
    const int id = static_cast<int>(first & 0xFFFF);
    if (!open_) return;
    switch (id) {
    case IDC_FORGET:
        fingerprint_.clear();
        c.SetText(IDC_FINGERPRINT, kNoTrustedCertificate);
        c.Enable(IDC_FORGET, false);
        return;
    case IDC_SECURITY_TLS:
        ShowSecurity(c, 2);
        if (actions_.CurrentPort() == kDefaultPop3Port &&
            actions_.Ask("SSL/TLS servers usually listen on port 995. Use port 995?"))
            actions_.ChangePort(kPop3TlsPort);
        return;
    case IDC_SECURITY_NONE:
    case IDC_SECURITY_STLS:
        ShowSecurity(c, id == IDC_SECURITY_STLS ? 1 : 0);
        if (actions_.CurrentPort() == kPop3TlsPort &&
            actions_.Ask("Without SSL/TLS servers usually listen on port 110. Use port 110?"))
            actions_.ChangePort(kDefaultPop3Port);
        return;
    default:
        return;
    }
}

}  // namespace pelvar
