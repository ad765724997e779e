#include "mailitem/newmail/newmail_dialog_win32.h"

#include <commctrl.h>

#include <string>
#include <utility>

#include "mailitem/encoded_words.h"
#include "platform/win32/center_window_win32.h"
#include "platform/win32/wide_text_win32.h"
#include "resources/resource.h"

namespace pelvar {
namespace {

struct DialogState {
    // Null while no dialog is open. It is set only after creation returns, so it is still null
    // during WM_INITDIALOG.
    HWND dialog = nullptr;
    DialogAction readNow;
    DialogAction later;
    DialogAction acknowledge;
};

DialogState state;

void InsertColumns(HWND list) {
    static const char* const headers[] = {"From", "Subject"};
    for (int i = 0; i < 2; ++i) {
        LVCOLUMNA column{};
        column.mask = LVCF_FMT | LVCF_WIDTH | LVCF_TEXT | LVCF_SUBITEM;
        column.fmt = LVCFMT_LEFT;
        column.cx = 64;
        column.pszText = const_cast<char*>(headers[i]);
        column.iSubItem = i;
        SendMessageA(list, LVM_INSERTCOLUMNA, i, reinterpret_cast<LPARAM>(&column));
    }
}

int ColumnWidth(HWND list, int column) { return static_cast<int>(SendMessageA(list, LVM_GETCOLUMNWIDTH, column, 0)); }

void FitColumns(HWND list) {
    SendMessageA(list, LVM_SETCOLUMNWIDTH, 0, LVSCW_AUTOSIZE_USEHEADER);
    // For the last column the list view only fills the rest of its width, which
    // cuts a long subject: it gets the width of its longest text when that is more.
    SendMessageA(list, LVM_SETCOLUMNWIDTH, 1, LVSCW_AUTOSIZE);
    const int contents = ColumnWidth(list, 1);
    SendMessageA(list, LVM_SETCOLUMNWIDTH, 1, LVSCW_AUTOSIZE_USEHEADER);
    // With contents of 300 and a fill width of 200 the column becomes 300; with contents of 120 it
    // stays at 200.
    if (contents > ColumnWidth(list, 1)) SendMessageA(list, LVM_SETCOLUMNWIDTH, 1, contents);
}

// True when the foreground window is one of this process's.
bool PelvarInFront() {
    HWND front = GetForegroundWindow();
    DWORD process = 0;
    if (front) GetWindowThreadProcessId(front, &process);
    return front && process == GetCurrentProcessId();
}

BOOL OnInitDialog(HWND dialog) {
    InsertColumns(GetDlgItem(dialog, IDC_NEWMAIL_LIST));
    CenterWindow(dialog);
    // Setting the focus would activate the dialog; it is set on activation.
    return PelvarInFront() ? TRUE : FALSE;
}

// Taking the activation from a program the user is typing in would send the
// next keystrokes into the dialog: there it shows inactive and not topmost,
// and becomes active when clicked.
void ShowDialog(HWND dialog) {
    if (PelvarInFront()) {
        SetWindowPos(dialog, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_SHOWWINDOW);
        SetForegroundWindow(dialog);
    } else {
        ShowWindow(dialog, SW_SHOWNOACTIVATE);
    }
}

// The action is copied first: it may open the dialog again, which replaces the stored one.
BOOL RunAndClose(HWND dialog, const DialogAction& stored) {
    DialogAction action = stored;
    if (action) action();
    // WM_DESTROY is handled inside this call, so the acknowledge callback runs after the button's
    // action and before this returns.
    DestroyWindow(dialog);
    return TRUE;
}

void OnDestroy() {
    // Cleared before the callback runs, so that code called from it finds no open dialog.
    state.dialog = nullptr;
    DialogAction acknowledge = state.acknowledge;
    if (acknowledge) acknowledge();
}

}  // namespace

void OpenNewMailDialog(HINSTANCE instance, HWND owner, DialogAction readNow, DialogAction later) {
    state.readNow = std::move(readNow);
    state.later = std::move(later);
    if (state.dialog) return;
    // The list view's class comes from the common controls.
    INITCOMMONCONTROLSEX controls{sizeof controls, ICC_LISTVIEW_CLASSES};
    InitCommonControlsEx(&controls);
    HWND dialog = CreateDialogParamA(instance, MAKEINTRESOURCEA(IDD_NEWMAIL), owner, NewMailDialogProc, 0);
    if (!dialog) {
        MessageBoxA(owner, "Failed to create dialog", "newmail", MB_OK);
        return;
    }
    state.dialog = dialog;
    ShowDialog(dialog);
}

void AddNewMailRow(std::string& from, std::string& subject) {
    from = ShownHeaderText(from);
    subject = ShownHeaderText(subject);
    if (!state.dialog) return;
    HWND list = GetDlgItem(state.dialog, IDC_NEWMAIL_LIST);

    std::wstring wideFrom = WideFromUtf8(from);
    LVITEMW item{};
    item.mask = LVIF_TEXT | LVIF_STATE;
    item.iItem = 0;
    item.pszText = wideFrom.data();
    SendMessageW(list, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item));

    std::wstring wideSubject = WideFromUtf8(subject);
    LVITEMW cell{};
    cell.iSubItem = 1;
    cell.pszText = wideSubject.data();
    SendMessageW(list, LVM_SETITEMTEXTW, 0, reinterpret_cast<LPARAM>(&cell));

    FitColumns(list);
}

int IsNewMailDialogMessage(MSG* message) {
    // Zero tells the message loop to dispatch the message itself.
    if (!state.dialog) return 0;
    return IsDialogMessageA(state.dialog, message);
}

INT_PTR CALLBACK NewMailDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
    switch (message) {
    case WM_INITDIALOG: return OnInitDialog(dialog);
    case WM_COMMAND:
        switch (LOWORD(wParam)) {
        case IDC_READNOW: return RunAndClose(dialog, state.readNow);
        case IDC_LATER: return RunAndClose(dialog, state.later);
        default: return FALSE;
        }
    case WM_ACTIVATEAPP:
        // Another program took the focus: the dialog no longer stays above it.
        if (!wParam) SetWindowPos(dialog, HWND_NOTOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
        return FALSE;
    case WM_DESTROY: OnDestroy(); return FALSE;
    default: return FALSE;
    }
}

void SetNewMailAcknowledge(DialogAction acknowledge) { state.acknowledge = std::move(acknowledge); }

HWND GetNewMailDialog() { return state.dialog; }

NewMailDialogWin32::NewMailDialogWin32(HINSTANCE instance, DialogAction acknowledge) : instance_(instance) {
    SetNewMailAcknowledge(std::move(acknowledge));
}

void NewMailDialogWin32::OpenNewMailDialog(Target owner, DialogAction readNow, DialogAction later) {
    // The qualifier is needed: inside the class the plain name finds this member, which hides the
    // free function.
    pelvar::OpenNewMailDialog(instance_, static_cast<HWND>(owner), std::move(readNow), std::move(later));
}

void NewMailDialogWin32::AddNewMailRow(std::string& from, std::string& subject) {
    pelvar::AddNewMailRow(from, subject);
}

}  // namespace pelvar
