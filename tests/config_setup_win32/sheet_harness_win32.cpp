// The shared Setup page cases through the real sheet: RunSetupSheet on a
// thread of its own, the page's controls read and set with their messages,
// the Alternative client dialog answered as a user would.
#include <windows.h>
#include <commctrl.h>

#include <gtest/gtest.h>

#include <memory>

#include "resources/setup_ids.h"
#include "tests/config_setup/setup_harness.h"
#include "tests/config_setup_win32/setup_sheet_session.h"

namespace pelvar::test {

namespace {

class SheetHarness : public SetupHarness {
public:
    explicit SheetHarness(SettingsStore& store) : store_(store) {}

    void Open() override {
        // Closes the old sheet before the new one opens. Assigning alone would build the new
        // session first, with two sheets of the same caption open at once.
        session_.reset();
        session_ = std::make_unique<SetupSheetSession>(store_);
        ASSERT_TRUE(session_->IsOpen());
    }

    std::string Text(int id) override { return ControlText(Page(), id); }
    bool Checked(int id) override { return IsDlgButtonChecked(Page(), id) == BST_CHECKED; }
    bool Enabled(int id) override { return IsWindowEnabled(GetDlgItem(Page(), id)) != FALSE; }
    int TrackPos() override { return static_cast<int>(SendDlgItemMessageA(Page(), IDC_CHECK_INTERVAL, TBM_GETPOS, 0, 0)); }
    std::vector<std::string> ListEntries() override {
        std::vector<std::string> entries;
        const LRESULT n = SendDlgItemMessageA(Page(), IDC_CLIENT, CB_GETCOUNT, 0, 0);
        for (LRESULT i = 0; i < n; ++i) {
            char text[512] = {};
            SendDlgItemMessageA(Page(), IDC_CLIENT, CB_GETLBTEXT, i, reinterpret_cast<LPARAM>(text));
            entries.push_back(text);
        }
        return entries;
    }

    void Type(int id, const std::string& text) override { SetDlgItemTextA(Page(), id, text.c_str()); }
    void Check(int id, bool checked) override { CheckDlgButton(Page(), id, checked ? BST_CHECKED : BST_UNCHECKED); }
    void PickClient(const std::string& name) override {
        const LRESULT at = SendDlgItemMessageA(Page(), IDC_CLIENT, CB_FINDSTRINGEXACT, static_cast<WPARAM>(-1),
                                               reinterpret_cast<LPARAM>(name.c_str()));
        ASSERT_NE(at, CB_ERR) << name;
        SendDlgItemMessageA(Page(), IDC_CLIENT, CB_SETCURSEL, at, 0);
    }
    void MoveTrack(int minutes) override {
        HWND track = GetDlgItem(Page(), IDC_CHECK_INTERVAL);
        SendMessageA(track, TBM_SETPOS, TRUE, minutes);
        SendMessageA(Page(), WM_HSCROLL, MAKEWPARAM(TB_THUMBPOSITION, minutes), reinterpret_cast<LPARAM>(track));
    }

    std::string EditAlternative(const std::string& typed, bool ok) override {
        PostCommand(Page(), IDC_ALTCLIENT_EDIT);
        HWND dialog = session_->Thread().WaitForWindow("#32770", "Alternative e-mail client");
        EXPECT_NE(dialog, nullptr);
        if (!dialog) return "(no dialog)";
        // The command line the dialog opened with, read before the typed text replaces it; this is
        // what the caller gets back, whether the dialog ends with OK or Cancel.
        const std::string shown = ControlText(dialog, IDC_COMMAND_LINE);
        SetDlgItemTextA(dialog, IDC_COMMAND_LINE, typed.c_str());
        PostCommand(dialog, ok ? IDOK : IDCANCEL);
        EXPECT_TRUE(WaitUntil([&] { return !IsWindow(dialog); }));
        SendMessageA(Page(), WM_NULL, 0, 0);  // the page has handled the dialog's result
        return shown;
    }

    bool PressOk() override { return session_->PressOk(); }
    void PressCancel() override { session_->PressCancel(); }

private:
    HWND Page() const { return session_ ? session_->Page() : nullptr; }

    // Must outlive the harness, as the sheet's thread works on it too.
    SettingsStore& store_;
    std::unique_ptr<SetupSheetSession> session_;
};

}  // namespace

// Hands the shared cases this harness behind the general interface; the caller owns it and keeps
// the store alive meanwhile.
std::unique_ptr<SetupHarness> MakeSetupHarness(SettingsStore& store) { return std::make_unique<SheetHarness>(store); }

}  // namespace pelvar::test
