#include "setup/prop_sheet_controls_win32.h"

#include <commctrl.h>

#include <string>

#include "base/text_bound.h"
#include "platform/win32/wide_text_win32.h"

namespace pelvar {

std::string WindowControls::GetText(int id) {
    char buffer[kMaxTextLength + 1] = {};
    const UINT n = GetDlgItemTextA(dialog_, id, buffer, sizeof buffer);
    return std::string(buffer, n < sizeof buffer ? n : sizeof buffer - 1);
}

void WindowControls::SetText(int id, const std::string& text) { SetDlgItemTextA(dialog_, id, text.c_str()); }

void WindowControls::SetUnicodeText(int id, const std::string& utf8) {
    SetDlgItemTextW(dialog_, id, WideFromUtf8(utf8).c_str());
}

bool WindowControls::IsChecked(int id) { return IsDlgButtonChecked(dialog_, id) == BST_CHECKED; }

void WindowControls::SetChecked(int id, bool checked) {
    CheckDlgButton(dialog_, id, checked ? BST_CHECKED : BST_UNCHECKED);
}

void WindowControls::Enable(int id, bool enabled) { EnableWindow(GetDlgItem(dialog_, id), enabled ? TRUE : FALSE); }

void WindowControls::ResetList(int id) { Send(id, CB_RESETCONTENT, 0, 0); }

void WindowControls::AddListEntry(int id, const std::string& text) {
    Send(id, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.c_str()));
}

bool WindowControls::SelectListEntry(int id, const std::string& prefix) {
    return Send(id, CB_SELECTSTRING, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(prefix.c_str())) != CB_ERR;
}

void WindowControls::SetTrackRange(int id, int low, int high) { Send(id, TBM_SETRANGE, TRUE, MAKELPARAM(low, high)); }

void WindowControls::SetTrackPageSize(int id, int size) { Send(id, TBM_SETPAGESIZE, 0, size); }

void WindowControls::SetTrackSelection(int id, int from, int to) { Send(id, TBM_SETSEL, FALSE, MAKELPARAM(from, to)); }

void WindowControls::SetTrackPos(int id, int position) { Send(id, TBM_SETPOS, TRUE, position); }

int WindowControls::GetTrackPos(int id) { return static_cast<int>(Send(id, TBM_GETPOS, 0, 0)); }

}  // namespace pelvar
