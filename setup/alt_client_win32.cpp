#include "setup/alt_client_win32.h"

#include <commdlg.h>

#include "base/text_bound.h"
#include "platform/win32/center_window_win32.h"
#include "resources/setup_ids.h"
#include "setup/prop_sheet_controls_win32.h"

namespace pelvar {

namespace {

// The 76-byte form.
constexpr DWORD kOpenFileNameSize = 76;

// While the dialog is open: the text it edits, its owner and itself.
struct AltClientDialog {
    std::string* text = nullptr;
    HWND owner = nullptr;
    HWND window = nullptr;
};

AltClientDialog& Current() {
    static AltClientDialog dialog;
    return dialog;
}

INT_PTR OnInitDialog(HWND window) {
    Current().window = window;
    SendDlgItemMessageA(window, IDC_COMMAND_LINE, EM_LIMITTEXT, kMaxTextLength, 0);
    SetDlgItemTextA(window, IDC_COMMAND_LINE, Current().text->c_str());
    CenterWindow(window);
    ShowWindow(window, SW_SHOW);
    return TRUE;
}

INT_PTR OnCommand(HWND window, WORD id) {
    std::string& text = *Current().text;
    switch (id) {
    case IDOK:
        text = WindowControls(window).GetText(IDC_COMMAND_LINE);
        EndDialog(window, IDOK);
        return TRUE;
    case IDCANCEL: EndDialog(window, 0); return TRUE;
    case IDC_BROWSE:
        // What was typed is not taken first: a cancelled chooser shows the
        // text as it was before the typing.
        BrowseForProgram(text);
        SetDlgItemTextA(window, IDC_COMMAND_LINE, text.c_str());
        return TRUE;
    default: return FALSE;
    }
}

INT_PTR CALLBACK AltClientProc(HWND window, UINT message, WPARAM first, LPARAM) {
    switch (message) {
    case WM_INITDIALOG: return OnInitDialog(window);
    case WM_COMMAND: return OnCommand(window, LOWORD(first));
    default: return FALSE;
    }
}

}  // namespace

INT_PTR EditAlternativeClient(std::string& commandLine, HWND owner) {
    CutToTextLimit(commandLine);
    const AltClientDialog saved = Current();
    Current() = AltClientDialog{&commandLine, owner, nullptr};
    const INT_PTR result =
        DialogBoxParamA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(IDD_ALTCLIENT), owner, AltClientProc, 0);
    Current() = saved;
    return result == IDOK ? IDOK : 0;
}

void BrowseForProgram(std::string& commandLine) {
    char file[kMaxTextLength + 1] = {};
    OPENFILENAMEA ofn{};
    ofn.lStructSize = kOpenFileNameSize;
    ofn.hwndOwner = Current().window;
    ofn.hInstance = GetModuleHandleA(nullptr);
    ofn.lpstrFilter = "All Files\0*.*\0";
    ofn.nFilterIndex = 1;
    ofn.lpstrFile = file;
    ofn.nMaxFile = sizeof file;
    ofn.lpstrTitle = "Browse";
    ofn.Flags = OFN_HIDEREADONLY | OFN_NOCHANGEDIR;
    if (!GetOpenFileNameA(&ofn)) return;
    file[sizeof file - 1] = '\0';
    commandLine = file;
}

}  // namespace pelvar
