#include "tests/config_setup_win32/setup_sheet_session.h"

#include <windows.h>
#include <commctrl.h>
#include <prsht.h>

#include "config/setup_sheet_win32.h"
#include "resources/setup_ids.h"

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
// so a posted one follows the sent press. A sheet that stays open keeps
// running; one that ends does so at once.
bool SetupSheetSession::PressOk() {
    SendMessageA(sheet_, PSM_PRESSBUTTON, PSBTN_OK, 0);
    PostMessageA(sheet_, WM_NULL, 0, 0);
    return thread_.WaitFinished(1500);
}

void SetupSheetSession::PressCancel() {
    SendMessageA(sheet_, PSM_PRESSBUTTON, PSBTN_CANCEL, 0);
    PostMessageA(sheet_, WM_NULL, 0, 0);
    thread_.WaitFinished();
}

}  // namespace pelvar::test
