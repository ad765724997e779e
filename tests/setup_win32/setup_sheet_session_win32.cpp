#include "tests/setup_win32/setup_sheet_session.h"

#include <windows.h>
#include <commctrl.h>
#include <prsht.h>

#include "resources/setup_ids.h"
#include "setup/setup_sheet_win32.h"

namespace pelvar::test {

SetupSheetSession::SetupSheetSession(SettingsStore& store)
    : thread_([&store] { return RunSetupSheet(GetModuleHandleA(nullptr), nullptr, store); }) {
    sheet_ = thread_.WaitForWindow("#32770", "Pelvar LL");
    if (!sheet_) return;
    page_ = reinterpret_cast<HWND>(SendMessageA(sheet_, PSM_GETCURRENTPAGEHWND, 0, 0));
    // Loaded: the interval text is written last.
    if (!WaitUntil([this] { return !ControlText(page_, IDC_INTERVAL_TEXT).empty(); })) page_ = nullptr;
}

SetupSheetSession::~SetupSheetSession() {
    if (!thread_.Finished()) PressCancel();
}

// The sheet's loop looks whether it has ended after each message it takes,
// so a posted message follows the sent press. A second posted message marks
// the track bar's page size: the loop reaches it only when the sheet stayed
// open, so either the thread ends or the mark shows.
bool SetupSheetSession::PressOk() {
    constexpr LRESULT kMark = 7;
    HWND track = GetDlgItem(page_, IDC_CHECK_INTERVAL);
    SendMessageA(sheet_, PSM_PRESSBUTTON, PSBTN_OK, 0);
    PostMessageA(sheet_, WM_NULL, 0, 0);
    PostMessageA(track, TBM_SETPAGESIZE, 0, kMark);
    bool marked = false;
    WaitUntil(
        [&] {
            if (thread_.Finished()) return true;
            marked = SendMessageA(track, TBM_GETPAGESIZE, 0, 0) == kMark;
            return marked;
        },
        10000);
    if (marked) SendMessageA(track, TBM_SETPAGESIZE, 0, 1);
    return thread_.Finished();
}

void SetupSheetSession::PressCancel() {
    SendMessageA(sheet_, PSM_PRESSBUTTON, PSBTN_CANCEL, 0);
    PostMessageA(sheet_, WM_NULL, 0, 0);
    thread_.WaitFinished();
}

}  // namespace pelvar::test
