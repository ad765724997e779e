#include "app/trust_dialog_win32.h"

#include "platform/win32/center_window_win32.h"
#include "base/fingerprint.h"
#include "resources/setup_ids.h"

namespace pelvar {
namespace {

INT_PTR CALLBACK TrustProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_INITDIALOG: {
        // The address stays valid while the dialog is up, because DialogBoxParamA returns to
        // AskToTrust only after the dialog has ended.
        const auto* q = reinterpret_cast<const CertificateQuestion*>(lParam);
        SetDlgItemTextA(dialog, IDC_TRUST_REASON, TrustQuestionText(q->why).c_str());
        SetDlgItemTextA(dialog, IDC_TRUST_SERVER, q->server.c_str());
        SetDlgItemTextA(dialog, IDC_TRUST_SUBJECT, q->facts.subject.c_str());
        SetDlgItemTextA(dialog, IDC_TRUST_ISSUER, q->facts.issuer.c_str());
        const std::string validity = q->facts.notBefore + " to " + q->facts.notAfter;
        SetDlgItemTextA(dialog, IDC_TRUST_VALIDITY, validity.c_str());
        SetDlgItemTextA(dialog, IDC_TRUST_FINGERPRINT, ShowFingerprintLines(q->facts.fingerprint).c_str());
        CenterWindow(dialog);
        return TRUE;
    }
    case WM_COMMAND:
        // Esc and the close box also arrive as IDCANCEL, so they count as a refusal.
        if (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL) {
            EndDialog(dialog, LOWORD(wParam));
            return TRUE;
        }
        return FALSE;
    default: return FALSE;
    }
}

}  // namespace

std::string TrustQuestionText(FailureCode why) {
    if (why == FailureCode::CertPinChanged)
        return "The server shows another certificate than the one you trusted. Trust this one instead?";
    return "The server's certificate is not trusted by this computer. Trust it only if you know it is your "
           "server's.";
}

bool TrustDialogWin32::AskToTrust(const CertificateQuestion& question) {
    const INT_PTR result = DialogBoxParamA(instance_, MAKEINTRESOURCEA(IDD_TRUST_CERTIFICATE), owner_, TrustProc,
                                           reinterpret_cast<LPARAM>(&question));
    return result == IDOK;
}

}  // namespace pelvar
