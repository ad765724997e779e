// The shared Setup sheet cases through the real sheet: RunSetupSheet on a
// thread of its own, the pages' controls read and set with their messages,
// tabs changed, the Alternative client dialog and message boxes answered as a
// user would.
#include <windows.h>
#include <commctrl.h>
#include <prsht.h>

#include <gtest/gtest.h>

#include <memory>

#include "resources/setup_ids.h"
#include "setup/connection_page.h"
#include "tests/setup/setup_harness.h"
#include "tests/setup_win32/setup_sheet_session.h"

namespace pelvar::test {

namespace {

// Drives the sheet as a user would, from the test's thread. Open comes first, since the other
// methods work on the session it creates. Controls named by id are looked up on the page shown at
// that moment, while the client list, the track bar and the Alternative client dialog go to the
// Setup page, whichever tab is in front.
class SheetHarness : public SetupHarness {
public:
    explicit SheetHarness(SettingsStore& store) : store_(store) {}

    void Open() override {
        // Cancels a sheet that is still open before the next starts. The assignment alone would
        // build the new session first and have two sheets on the same store.
        session_.reset();
        session_ = std::make_unique<SetupSheetSession>(store_);
        ASSERT_TRUE(session_->IsOpen());
    }

    bool ShowPage(int page) override {
        // The change counts when the sheet accepts it and the page now shown is the one at that
        // index: 0 for Setup, 1 for Connection.
        return SendMessageA(session_->Sheet(), PSM_SETCURSEL, static_cast<WPARAM>(page), 0) != FALSE &&
               Shown() == reinterpret_cast<HWND>(
                              SendMessageA(session_->Sheet(), PSM_INDEXTOHWND, static_cast<WPARAM>(page), 0));
    }

    std::string Text(int id) override {
        // The status is the page's own Unicode text, read back as UTF-8.
        if (id == IDC_SIGN_IN_STATUS) return WideText(GetDlgItem(Shown(), id));
        return ControlText(Shown(), id);
    }
    bool Checked(int id) override { return IsDlgButtonChecked(Shown(), id) == BST_CHECKED; }
    bool Enabled(int id) override { return IsWindowEnabled(GetDlgItem(Shown(), id)) != FALSE; }
    int TrackPos() override {
        return static_cast<int>(SendDlgItemMessageA(Page(), IDC_CHECK_INTERVAL, TBM_GETPOS, 0, 0));
    }
    std::vector<std::string> ListEntries() override {
        std::vector<std::string> entries;
        const LRESULT n = SendDlgItemMessageA(Page(), IDC_CLIENT, CB_GETCOUNT, 0, 0);
        for (LRESULT i = 0; i < n; ++i) {
            char text[512] = {};
            // CB_GETLBTEXT is given no buffer size, so an entry has to fit in 512 bytes with its
            // terminator.
            SendDlgItemMessageA(Page(), IDC_CLIENT, CB_GETLBTEXT, i, reinterpret_cast<LPARAM>(text));
            entries.push_back(text);
        }
        return entries;
    }

    // Setting the text is not held to a box's limit, so a test can enter more than a user could
    // type.
    void Type(int id, const std::string& text) override { SetDlgItemTextA(Shown(), id, text.c_str()); }
    // Sets the mark without a BN_CLICKED, so the page's click handling does not run; Click is the
    // way to trigger that.
    void Check(int id, bool checked) override { CheckDlgButton(Shown(), id, checked ? BST_CHECKED : BST_UNCHECKED); }

    // Returns the text of the message box that the click opened, or an empty string when none came
    // up; yes chooses the answer.
    std::string Click(int id, bool yes) override {
        HWND page = Shown();
        HWND button = GetDlgItem(page, id);
        EXPECT_NE(button, nullptr) << id;
        if (!button) return "(no button)";
        // Posted, not sent: a message box opened by the click would keep SendMessageA from
        // returning, and nobody would be left to answer it.
        PostMessageA(button, BM_CLICK, 0, 0);
        // The click has been handled, or a message box it opened runs its
        // loop, once a message posted behind it has been taken.
        HWND mark = GetDlgItem(page, IDC_FINGERPRINT);
        // The Setup page has no fingerprint box, so its server box carries the mark there. Both
        // are edit controls, whose text limit can be set and read back.
        if (!mark) mark = GetDlgItem(page, IDC_SERVER);
        // Must differ from the limit the box already has, 259 for the server box, or the wait
        // below would end before the click was handled.
        constexpr LPARAM kMark = 77;
        const LRESULT before = SendMessageA(mark, EM_GETLIMITTEXT, 0, 0);
        PostMessageA(mark, EM_SETLIMITTEXT, kMark, 0);
        EXPECT_TRUE(WaitUntil([&] { return SendMessageA(mark, EM_GETLIMITTEXT, 0, 0) == kMark; }));
        SendMessageA(mark, EM_SETLIMITTEXT, static_cast<WPARAM>(before), 0);
        // The sheet has the same class and title as its message boxes, so it is excluded by
        // handle.
        HWND box = session_->Thread().FindWindow("#32770", "Pelvar LL", session_->Sheet());
        if (!box) return "";
        SendMessageA(box, WM_NULL, 0, 0);
        const std::string text = LongestStaticText(box);
        PostCommand(box, yes ? IDYES : IDNO);
        EXPECT_TRUE(WaitUntil([&] { return !IsWindow(box); }));
        SendMessageA(page, WM_NULL, 0, 0);  // the page has handled the answer
        return text;
    }
    void PickProvider(const std::string& name) override {
        HWND page = Shown();
        HWND list = GetDlgItem(page, IDC_OAUTH_PROVIDER);
        // A user can't pick from a closed list, so the call leaves it as it is.
        if (!IsWindowEnabled(list)) return;
        const LRESULT at =
            SendMessageA(list, CB_FINDSTRINGEXACT, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(name.c_str()));
        ASSERT_NE(at, CB_ERR) << name;
        SendMessageA(list, CB_SETCURSEL, at, 0);
        // As the list tells its page when the user picks an entry.
        SendMessageA(page, WM_COMMAND, MAKEWPARAM(IDC_OAUTH_PROVIDER, CBN_SELCHANGE), reinterpret_cast<LPARAM>(list));
    }
    bool WaitForSignIn(unsigned milliseconds) override {
        HWND status = GetDlgItem(Shown(), IDC_SIGN_IN_STATUS);
        // Whatever replaces the waiting text ends the wait, success or failure alike; false means
        // that the time ran out.
        return WaitUntil([&] { return WideText(status) != kWaitingForBrowserText; }, milliseconds);
    }
    void PickClient(const std::string& name) override {
        const LRESULT at = SendDlgItemMessageA(Page(), IDC_CLIENT, CB_FINDSTRINGEXACT, static_cast<WPARAM>(-1),
                                               reinterpret_cast<LPARAM>(name.c_str()));
        ASSERT_NE(at, CB_ERR) << name;
        SendDlgItemMessageA(Page(), IDC_CLIENT, CB_SETCURSEL, at, 0);
    }
    void MoveTrack(int minutes) override {
        HWND track = GetDlgItem(Page(), IDC_CHECK_INTERVAL);
        SendMessageA(track, TBM_SETPOS, TRUE, minutes);
        // TBM_SETPOS moves the thumb without telling the page, so the scroll message is sent by
        // hand with the position in its high word.
        SendMessageA(Page(), WM_HSCROLL, MAKEWPARAM(TB_THUMBPOSITION, minutes), reinterpret_cast<LPARAM>(track));
    }

    std::string EditAlternative(const std::string& typed, bool ok) override {
        // Posted because the dialog is modal: a sent command would not return until the dialog had
        // closed.
        PostCommand(Page(), IDC_ALTCLIENT_EDIT);
        HWND dialog = session_->Thread().WaitForWindow("#32770", "Alternative e-mail client");
        EXPECT_NE(dialog, nullptr);
        if (!dialog) return "(no dialog)";
        // Read before the typed text replaces it; WaitForWindow returns after WM_INITDIALOG, so
        // the box has its initial contents by now.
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
    // The Setup page, and the page shown.
    HWND Page() const { return session_ ? session_->Page() : nullptr; }
    HWND Shown() const {
        return session_ ? reinterpret_cast<HWND>(SendMessageA(session_->Sheet(), PSM_GETCURRENTPAGEHWND, 0, 0))
                        : nullptr;
    }

    static std::string WideText(HWND window) {
        wchar_t wide[512] = {};
        const int n = GetWindowTextW(window, wide, 512);
        char utf8[1600] = {};
        // A UTF-16 unit takes at most 3 bytes in UTF-8, so 511 units need 1533 and fit. The length
        // passed leaves out the terminator, so the result is cut by m; empty text gives 0 and an
        // empty string.
        const int m = WideCharToMultiByte(CP_UTF8, 0, wide, n, utf8, sizeof utf8 - 1, nullptr, nullptr);
        return std::string(utf8, m > 0 ? static_cast<std::size_t>(m) : 0);
    }

    static BOOL CALLBACK OnStatic(HWND child, LPARAM data) {
        char name[16] = {};
        GetClassNameA(child, name, sizeof name);
        auto* longest = reinterpret_cast<std::string*>(data);
        const std::string text = WindowText(child);
        // A message box's icon can be a static too; comparing lengths passes over it.
        if (_stricmp(name, "Static") == 0 && text.size() > longest->size()) *longest = text;
        return TRUE;
    }
    // A message box's text: its longest static.
    static std::string LongestStaticText(HWND box) {
        std::string longest;
        EnumChildWindows(box, OnStatic, reinterpret_cast<LPARAM>(&longest));
        return longest;
    }

    // Belongs to the caller and is used by the sheet's thread as well, so it has to outlive this
    // harness.
    SettingsStore& store_;
    std::unique_ptr<SetupSheetSession> session_;
};

}  // namespace

std::unique_ptr<SetupHarness> MakeSetupHarness(SettingsStore& store) { return std::make_unique<SheetHarness>(store); }

}  // namespace pelvar::test
