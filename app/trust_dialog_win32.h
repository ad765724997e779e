// The certificate trust dialog: the server, the certificate's subject,
// issuer, validity and SHA-256 fingerprint, "&Trust" and "Cancel".
#pragma once

#include <windows.h>

#include "app/app_views.h"

namespace pelvar {

class TrustDialogWin32 : public TrustView {
public:
    explicit TrustDialogWin32(HINSTANCE instance) : instance_(instance) {}
    // The main window, which the dialog belongs to once there is one.
    void SetOwner(HWND owner) { owner_ = owner; }
    bool AskToTrust(const CertificateQuestion& question) override;

private:
    HINSTANCE instance_;
    HWND owner_ = nullptr;
};

// What the dialog says about why it asks.
std::string TrustQuestionText(FailureCode why);

}  // namespace pelvar
