// The certificate trust dialog under Wine: what it shows of the server and
// its certificate, and that only "&Trust" trusts it (Cancel, Esc and Enter
// do not). Driven from a timer while its modal loop runs.
#include "app/trust_dialog_win32.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "base/fingerprint.h"
#include "resources/setup_ids.h"
#include "tests/app_win32/ui_test_win32.h"

namespace pelvar {
namespace {

// Sixty-four bare hex digits, the form a question carries; the dialog is expected to show them as
// ShowFingerprintLines lays them out.
constexpr char kDigits[] = "3fa1095c77e24bd08e11c65a92f40b6de8217ac3549fb01e6da738c2f50e914b";

// Only the reason differs from test to test. The facts are fixed, so the checks can compare the
// dialog's texts with literals.
CertificateQuestion Question(FailureCode why) {
    CertificateQuestion q;
    q.server = "pop.corvane.example";
    q.why = why;
    q.facts.subject = "O=Corvane Systems, CN=pop.corvane.example";
    q.facts.issuer = "O=Corvane Systems, CN=Corvane Mail CA";
    q.facts.notBefore = "2025-01-01 00:00:00 UTC";
    q.facts.notAfter = "2027-12-31 23:59:59 UTC";
    q.facts.fingerprint = kDigits;
    return q;
}

// "#32770" is the system's class for dialog boxes in general, so the title is what tells this one
// apart. Null means it is not open, which Ask relies on for its last check.
HWND FindDialog() { return test::FindThreadWindow("#32770", "Pelvar LL - certificate"); }

// Asks, running the steps while the dialog is open; gives true when they all
// ran and the dialog has closed. answer: what AskToTrust gave.
bool Ask(const CertificateQuestion& question, std::vector<std::function<bool()>> steps, bool& answer) {
    // The script has to exist before AskToTrust is called, because that call keeps the thread
    // until the dialog closes and the steps run from the script's timer meanwhile. The rescue
    // closes the dialog as Cancel does, so a stuck step ends in a failed test rather than a hang.
    test::ModalScript script(std::move(steps), [] {
        if (HWND dialog = FindDialog()) EndDialog(dialog, IDCANCEL);
    });
    TrustDialogWin32 dialog(test::TestInstance());
    answer = dialog.AskToTrust(question);
    // answer is written even when this gives false, so callers assert the result before they judge
    // the answer.
    return script.Finished() && !script.Failed() && FindDialog() == nullptr;
}

// The handle is kept by reference: the caller's variable must outlive the script, and the later
// steps read the dialog from it.
std::function<bool()> WaitForDialog(HWND& dialog) {
    return [&dialog] {
        dialog = FindDialog();
        // A dialog that exists but is not shown yet gives false, so the step is tried again on the
        // next tick.
        return dialog && IsWindowVisible(dialog);
    };
}

std::string Text(HWND dialog, int id) { return test::WindowText(GetDlgItem(dialog, id)); }

// The whole fingerprint is seen: each line of the control's text is narrower
// than the control, and all of them fit its height.
void ExpectEveryLineFits(HWND control) {
    const std::string text = test::WindowText(control);
    HDC dc = GetDC(control);
    // A DC from GetDC starts with the system font. Without the control's own font the sizes
    // measured would be those of other glyphs.
    HGDIOBJ old = SelectObject(dc, reinterpret_cast<HFONT>(SendMessageA(control, WM_GETFONT, 0, 0)));
    RECT client{};
    GetClientRect(control, &client);
    int lines = 0;
    SIZE size{};
    // Runs up to and including text.size(), so an empty last line counts too. For "AB\r\nCD" the
    // first line ends at 2 and the next starts at 4; that one ends at 6, at becomes 8 and the loop
    // stops with lines at 2.
    for (std::size_t at = 0; at <= text.size(); ++lines) {
        std::size_t end = text.find("\r\n", at);
        if (end == std::string::npos) end = text.size();
        GetTextExtentPoint32A(dc, text.data() + at, static_cast<int>(end - at), &size);
        EXPECT_LE(size.cx, client.right) << text.substr(at, end - at);
        at = end + 2;
    }
    // size still holds the last line measured; its height serves for all, as they share one font.
    EXPECT_LE(lines * size.cy, client.bottom) << lines << " lines";
    SelectObject(dc, old);
    ReleaseDC(control, dc);
}

TEST(TrustDialogTest, ShowsTheServerAndTheCertificateAndTrustTrustsIt) {
    HWND dialog = nullptr;
    // Starts as the opposite of what is expected, so the final check proves that the dialog's
    // answer came through.
    bool answer = false;
    ASSERT_TRUE(Ask(Question(FailureCode::CertUntrustedRoot),
                    {WaitForDialog(dialog),
                     [&] {
                         EXPECT_EQ(Text(dialog, IDC_TRUST_REASON), TrustQuestionText(FailureCode::CertUntrustedRoot));
                         // The comparison above would hold for whatever TrustQuestionText gives;
                         // this one pins the wording itself.
                         EXPECT_NE(Text(dialog, IDC_TRUST_REASON).find("not trusted"), std::string::npos);
                         EXPECT_EQ(Text(dialog, IDC_TRUST_SERVER), "pop.corvane.example");
                         EXPECT_EQ(Text(dialog, IDC_TRUST_SUBJECT), "O=Corvane Systems, CN=pop.corvane.example");
                         EXPECT_EQ(Text(dialog, IDC_TRUST_ISSUER), "O=Corvane Systems, CN=Corvane Mail CA");
                         const std::string validity = Text(dialog, IDC_TRUST_VALIDITY);
                         EXPECT_NE(validity.find("2025-01-01 00:00:00 UTC"), std::string::npos) << validity;
                         EXPECT_NE(validity.find("2027-12-31 23:59:59 UTC"), std::string::npos) << validity;
                         EXPECT_EQ(Text(dialog, IDC_TRUST_FINGERPRINT), ShowFingerprintLines(kDigits));
                         ExpectEveryLineFits(GetDlgItem(dialog, IDC_TRUST_FINGERPRINT));
                         EXPECT_EQ(Text(dialog, IDOK), "&Trust");
                         EXPECT_EQ(Text(dialog, IDCANCEL), "Cancel");
                         // Enter never trusts by accident.
                         const LONG cancelStyle = GetWindowLongA(GetDlgItem(dialog, IDCANCEL), GWL_STYLE);
                         // The low four bits of a button's style hold its type; the mask drops the
                         // window style bits above them.
                         EXPECT_EQ(cancelStyle & 0xF, BS_DEFPUSHBUTTON);
                         test::SaveScreenshot(dialog, "trust_dialog");
                         // Posted, not sent, so the step returns before the dialog acts on the
                         // click. It comes last because the controls are gone once the dialog
                         // closes.
                         test::PostClick(GetDlgItem(dialog, IDOK));
                         return true;
                     }},
                    answer));
    EXPECT_TRUE(answer);
}

TEST(TrustDialogTest, CancelEscAndEnterLeaveItUntrusted) {
    struct Row {
        const char* what;
        std::function<void(HWND)> act;
    };
    // The keys go to the Cancel button, as they would with the focus there, and the dialog's modal
    // loop turns them into commands. SC_CLOSE is the system command that the close box gives.
    const Row rows[] = {
        {"Cancel", [](HWND d) { test::PostClick(GetDlgItem(d, IDCANCEL)); }},
        {"Esc", [](HWND d) { test::PostKey(GetDlgItem(d, IDCANCEL), VK_ESCAPE); }},
        {"Enter", [](HWND d) { test::PostKey(GetDlgItem(d, IDCANCEL), VK_RETURN); }},
        {"the close box", [](HWND d) { PostMessageA(d, WM_SYSCOMMAND, SC_CLOSE, 0); }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        HWND dialog = nullptr;
        bool answer = true;
        ASSERT_TRUE(Ask(Question(FailureCode::CertPartialChain),
                        {WaitForDialog(dialog),
                         [&] {
                             row.act(dialog);
                             return true;
                         }},
                        answer));
        EXPECT_FALSE(answer);
    }
}

// A pinned certificate that changed says so: the user trusted another one.
TEST(TrustDialogTest, AChangedPinSaysTheServerShowsAnotherCertificate) {
    HWND dialog = nullptr;
    bool answer = true;
    // Copied out while the dialog is open, since its controls can't be read after Ask returns.
    std::string reason;
    ASSERT_TRUE(Ask(Question(FailureCode::CertPinChanged),
                    {WaitForDialog(dialog),
                     [&] {
                         reason = Text(dialog, IDC_TRUST_REASON);
                         EXPECT_EQ(Text(dialog, IDC_TRUST_FINGERPRINT), ShowFingerprintLines(kDigits));
                         test::SaveScreenshot(dialog, "trust_dialog_pin_changed");
                         test::PostClick(GetDlgItem(dialog, IDCANCEL));
                         return true;
                     }},
                    answer));
    EXPECT_FALSE(answer);
    EXPECT_EQ(reason, TrustQuestionText(FailureCode::CertPinChanged));
    // Guards against both failures sharing one text, which the check above would not notice.
    EXPECT_NE(reason, TrustQuestionText(FailureCode::CertUntrustedRoot));
}

}  // namespace
}  // namespace pelvar
