// The property sheet framework: notifications routed to the page's
// operations with their results, the page window table, and real sheets.
#include "setup/prop_sheet_win32.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <utility>
#include <string>
#include <vector>

#include "resources/setup_ids.h"
#include "tests/setup_win32/ui_thread.h"

namespace pelvar::test {

namespace {

// Records which operations ran, in order.
class ProbePage : public PropPage {
public:
    explicit ProbePage(const char* title = "Probe") : PropPage(GetModuleHandleA(nullptr), IDD_SETUP, title, false) {}

    void LoadControls() override { calls.push_back("Load"); }
    void UpdateControls() override { calls.push_back("Update"); }
    int Apply() override {
        calls.push_back("Apply");
        return applyResult;
    }
    int Validate() override {
        calls.push_back("Validate");
        return validateResult;
    }
    void OnWizardFinish() override { calls.push_back("WizardFinish"); }
    void OnCommand(WPARAM first, LPARAM) override { calls.push_back("Command " + std::to_string(LOWORD(first))); }
    void OnHScroll(WPARAM, LPARAM) override { calls.push_back("HScroll"); }
    void OnHelp() override { calls.push_back("Help"); }
    void OnDeltaPos(NMUPDOWN* record) override { calls.push_back("DeltaPos " + std::to_string(record->iDelta)); }

    std::vector<std::string> Take() { return std::exchange(calls, {}); }
    // Without the commands that focus changes bring.
    std::vector<std::string> TakeNotifications() {
        std::vector<std::string> taken = Take();
        taken.erase(
            std::remove_if(taken.begin(), taken.end(), [](const std::string& c) { return c.rfind("Command", 0) == 0; }),
            taken.end());
        return taken;
    }

    std::vector<std::string> calls;
    int applyResult = 1;
    int validateResult = 1;
};

// A page dialog of template 106 made directly over PageDialogProc, inside a
// hidden parent: what the sheet does, without the sheet.
class PageWindow {
public:
    explicit PageWindow(ProbePage& page) {
        parent_ = CreateWindowExA(0, "STATIC", "", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
        window_ = CreateDialogParamA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(IDD_SETUP), parent_, PageDialogProc,
                                     reinterpret_cast<LPARAM>(&page.Description()));
    }
    ~PageWindow() {
        if (window_) DestroyWindow(window_);
        DestroyWindow(parent_);
    }
    HWND hwnd() const { return window_; }

    // Through the dialog manager: its answer is the DWL_MSGRESULT set.
    LRESULT Notify(UINT code) {
        NMHDR header{window_, 0, code};
        return SendMessageA(window_, WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&header));
    }
    // The dialog procedure's own answer.
    INT_PTR Dispatch(UINT code) {
        NMHDR header{window_, 0, code};
        return PageDialogProc(window_, WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&header));
    }

private:
    HWND parent_ = nullptr;
    HWND window_ = nullptr;
};

using Calls = std::vector<std::string>;

TEST(PropSheetFramework, MessagesBeforeInitDialogFindNoPageAndGiveZero) {
    ProbePage page;
    HWND window = CreateWindowExA(0, "STATIC", "", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(PageDialogProc(window, WM_SETFONT, 0, 0), 0);
    EXPECT_EQ(PageDialogProc(window, WM_COMMAND, 1007, 0), 0);
    EXPECT_EQ(FindPageWindow(window), nullptr);
    EXPECT_TRUE(page.Take().empty());

    PROPSHEETPAGEA description{};
    description.lParam = reinterpret_cast<LPARAM>(&page);
    EXPECT_EQ(PageDialogProc(window, WM_INITDIALOG, 0, reinterpret_cast<LPARAM>(&description)), TRUE);
    EXPECT_EQ(FindPageWindow(window), &page);
    EXPECT_EQ(page.Window(), window);
    EXPECT_NE(PageDialogProc(window, WM_COMMAND, 1007, 0), 0);
    EXPECT_EQ(page.Take(), Calls{"Command 1007"});
    UnregisterPageWindow(window);
    EXPECT_EQ(FindPageWindow(window), nullptr);
    DestroyWindow(window);
}

TEST(PropSheetFramework, NotificationsReachTheirOperationsWithTheirResults) {
    ProbePage page;
    PageWindow window(page);
    ASSERT_NE(window.hwnd(), nullptr);
    page.Take();

    constexpr LONG_PTR kUnset = -7;
    struct Row {
        UINT code;
        int validate, apply;
        INT_PTR returned;  // what the dialog procedure gives
        LONG_PTR result;   // DWL_MSGRESULT afterwards
        Calls calls;
    };
    const Row rows[] = {
        {PSN_SETACTIVE, 1, 1, TRUE, 0, {"Load", "Update"}},
        {PSN_KILLACTIVE, 1, 1, TRUE, FALSE, {"Validate"}},
        {PSN_KILLACTIVE, 0, 1, TRUE, TRUE, {"Validate"}},
        {PSN_APPLY, 1, 1, TRUE, PSNRET_NOERROR, {"Apply"}},
        {PSN_APPLY, 1, 0, TRUE, PSNRET_INVALID_NOCHANGEPAGE, {"Apply"}},
        {PSN_RESET, 1, 1, TRUE, kUnset, {}},
        {PSN_HELP, 1, 1, TRUE, kUnset, {"Help"}},
        {PSN_WIZFINISH, 1, 1, TRUE, kUnset, {"WizardFinish"}},
        {PSN_QUERYCANCEL, 1, 1, FALSE, kUnset, {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(static_cast<int>(row.code));
        page.validateResult = row.validate;
        page.applyResult = row.apply;
        SetWindowLongPtrA(window.hwnd(), DWLP_MSGRESULT, kUnset);
        EXPECT_EQ(window.Dispatch(row.code), row.returned);
        EXPECT_EQ(GetWindowLongPtrA(window.hwnd(), DWLP_MSGRESULT), row.result);
        EXPECT_EQ(page.Take(), row.calls);
    }

    NMUPDOWN updown{{window.hwnd(), 0, UDN_DELTAPOS}, 5, -3};
    EXPECT_EQ(PageDialogProc(window.hwnd(), WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&updown)), TRUE);
    EXPECT_EQ(page.Take(), Calls{"DeltaPos -3"});

    EXPECT_EQ(PageDialogProc(window.hwnd(), WM_HSCROLL, 0, 0), FALSE);
    EXPECT_EQ(page.Take(), Calls{"HScroll"});
    EXPECT_NE(PageDialogProc(window.hwnd(), WM_COMMAND, MAKEWPARAM(1014, BN_CLICKED), 0), 0);
    EXPECT_EQ(page.Take(), Calls{"Command 1014"});
    EXPECT_EQ(PageDialogProc(window.hwnd(), WM_TIMER, 1, 0), FALSE);
}

TEST(PropSheetFramework, WizBackLeavesOnceWithoutValidating) {
    ProbePage page;
    PageWindow window(page);
    page.validateResult = 0;
    page.Take();
    EXPECT_FALSE(page.BackPending());
    EXPECT_EQ(window.Dispatch(PSN_WIZBACK), FALSE);
    EXPECT_TRUE(page.BackPending());
    EXPECT_EQ(window.Notify(PSN_KILLACTIVE), FALSE);  // left without validating
    EXPECT_TRUE(page.Take().empty());
    EXPECT_FALSE(page.BackPending());
    EXPECT_EQ(window.Notify(PSN_KILLACTIVE), TRUE);  // validates again
    EXPECT_EQ(page.Take(), Calls{"Validate"});
}

TEST(PropSheetFramework, DestroyedPageFreesItsEntryForANewPage) {
    std::vector<std::unique_ptr<ProbePage>> pages;
    std::vector<std::unique_ptr<PageWindow>> windows;
    for (int i = 0; i < kPageWindowSlots; ++i) {
        pages.push_back(std::make_unique<ProbePage>());
        windows.push_back(std::make_unique<PageWindow>(*pages.back()));
        ASSERT_EQ(FindPageWindow(windows.back()->hwnd()), pages.back().get());
    }
    // The table is full: one more page finds no entry.
    ProbePage extra;
    {
        PageWindow window(extra);
        EXPECT_EQ(FindPageWindow(window.hwnd()), nullptr);
    }
    // A page keeps its entry after its window has gone, until it is destroyed.
    const HWND gone = windows[3]->hwnd();
    windows[3].reset();
    EXPECT_EQ(FindPageWindow(gone), pages[3].get());
    pages[3].reset();
    EXPECT_EQ(FindPageWindow(gone), nullptr);

    ProbePage next;
    PageWindow window(next);
    EXPECT_EQ(FindPageWindow(window.hwnd()), &next);
    windows.clear();
    pages.clear();
}

// A sheet of the probe pages on a thread of its own, as a user meets it.
class ProbeSheet {
public:
    explicit ProbeSheet(std::vector<ProbePage*> pages)
        : thread_([pages] {
              PropSheet sheet(GetModuleHandleA(nullptr), nullptr, "Probe sheet");
              for (ProbePage* page : pages) sheet.AddPage(page);
              return sheet.Run(false);
          }) {
        sheet_ = thread_.WaitForWindow("#32770", "Probe sheet");
    }
    HWND hwnd() const { return sheet_; }
    UiThread& Thread() { return thread_; }
    // The sheet's loop looks whether it has ended after each message it
    // takes, so a posted one follows the sent press.
    void Press(int button) {
        SendMessageA(sheet_, PSM_PRESSBUTTON, button, 0);
        PostMessageA(sheet_, WM_NULL, 0, 0);
    }

private:
    UiThread thread_;
    HWND sheet_ = nullptr;
};

TEST(PropSheetFramework, ValidateZeroKeepsTheSheetOpenAndCancelStillCloses) {
    ProbePage page;
    page.validateResult = 0;
    {
        ProbeSheet sheet({&page});
        ASSERT_NE(sheet.hwnd(), nullptr);
        // No Apply button.
        HWND apply = GetDlgItem(sheet.hwnd(), 0x3021);
        EXPECT_TRUE(apply == nullptr || !IsWindowVisible(apply));
        sheet.Press(PSBTN_OK);
        EXPECT_FALSE(sheet.Thread().WaitFinished(1000));
        EXPECT_TRUE(IsWindow(sheet.hwnd()));
        sheet.Press(PSBTN_CANCEL);
        EXPECT_TRUE(sheet.Thread().WaitFinished());
    }
    EXPECT_EQ(page.TakeNotifications(), (Calls{"Load", "Update", "Validate"}));

    page.validateResult = 1;
    {
        ProbeSheet sheet({&page});
        sheet.Press(PSBTN_OK);
        EXPECT_TRUE(sheet.Thread().WaitFinished());
    }
    EXPECT_EQ(page.TakeNotifications(), (Calls{"Load", "Update", "Validate", "Apply"}));
}

// Shown in two sheets, a page has had two windows: destroying it frees both
// entries, so none is left pointing at it.
TEST(PropSheetFramework, PageShownTwiceLeavesNoEntryWhenDestroyed) {
    std::vector<HWND> windows;
    {
        ProbePage page;
        for (int i = 0; i < 2; ++i) {
            ProbeSheet sheet({&page});
            ASSERT_NE(sheet.hwnd(), nullptr);
            windows.push_back(page.Window());
            sheet.Press(PSBTN_CANCEL);
            EXPECT_TRUE(sheet.Thread().WaitFinished());
        }
        EXPECT_EQ(FindPageWindow(windows[0]), &page);
        EXPECT_EQ(FindPageWindow(windows[1]), &page);
    }
    EXPECT_EQ(FindPageWindow(windows[0]), nullptr);
    EXPECT_EQ(FindPageWindow(windows[1]), nullptr);
}

TEST(PropSheetFramework, SeventeenthPageWindowGetsNoMessages) {
    std::vector<std::unique_ptr<ProbePage>> pages;
    std::vector<ProbePage*> added;
    for (int i = 0; i <= kPageWindowSlots; ++i) {
        pages.push_back(std::make_unique<ProbePage>(("Page " + std::to_string(i + 1)).c_str()));
        added.push_back(pages.back().get());
    }
    {
        ProbeSheet sheet(added);
        ASSERT_NE(sheet.hwnd(), nullptr);
        std::vector<HWND> windows;
        for (int i = 0; i <= kPageWindowSlots; ++i) {
            SendMessageA(sheet.hwnd(), PSM_SETCURSEL, i, 0);
            windows.push_back(reinterpret_cast<HWND>(SendMessageA(sheet.hwnd(), PSM_GETCURRENTPAGEHWND, 0, 0)));
            ASSERT_NE(windows.back(), nullptr);
        }
        for (int i = 0; i <= kPageWindowSlots; ++i) SendMessageA(windows[i], WM_COMMAND, 42, 0);
        sheet.Press(PSBTN_CANCEL);
        EXPECT_TRUE(sheet.Thread().WaitFinished());
        EXPECT_EQ(pages.back()->Window(), nullptr);
        EXPECT_EQ(FindPageWindow(windows.back()), nullptr);
    }
    for (int i = 0; i < kPageWindowSlots; ++i) {
        SCOPED_TRACE(i);
        const Calls calls = pages[i]->Take();
        EXPECT_EQ(std::count(calls.begin(), calls.end(), "Command 42"), 1);
        ASSERT_FALSE(calls.empty());
        EXPECT_EQ(calls.front(), "Load");
    }
    EXPECT_TRUE(pages.back()->Take().empty());
}

}  // namespace

}  // namespace pelvar::test
