#include "setup/autoconfig_win32.h"

#include "platform/message_box.h"
#include "platform/win32/center_window_win32.h"
#include "setup/autoconfig.h"
#include "setup/prop_sheet_controls_win32.h"

namespace pelvar {

namespace {

AutoconfigRecord& RecordOf(HWND window) {
    return *reinterpret_cast<AutoconfigRecord*>(GetWindowLongPtrA(window, GWLP_USERDATA));
}

INT_PTR OnInitDialog(HWND window, AutoconfigRecord& record) {
    SetWindowLongPtrA(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&record));
    CenterWindow(window);
    SendDlgItemMessageA(window, record.passwordBox, EM_LIMITTEXT, kAutoconfigPasswordBytes - 1, 0);
    WindowControls controls(window);
    ConfirmationInit(controls, record);
    SetFocus(GetDlgItem(window, record.passwordBox));
    return FALSE;  // the focus is set
}

INT_PTR OnCommand(HWND window, WORD id) {
    AutoconfigRecord& record = RecordOf(window);
    WindowControls controls(window);
    if (id == record.passwordBox) {
        ConfirmationPasswordChanged(controls, record);
        return TRUE;
    }
    switch (id) {
    case IDOK: EndDialog(window, ConfirmationOk(controls, record)); return TRUE;
    case IDCANCEL: EndDialog(window, 0); return TRUE;
    default: return FALSE;
    }
}

INT_PTR CALLBACK ConfirmationProc(HWND window, UINT message, WPARAM first, LPARAM second) {
    switch (message) {
    case WM_INITDIALOG: return OnInitDialog(window, *reinterpret_cast<AutoconfigRecord*>(second));
    case WM_COMMAND: return OnCommand(window, LOWORD(first));
    default: return FALSE;
    }
}

class Win32AutoconfigDialogs : public AutoconfigDialogs {
public:
    explicit Win32AutoconfigDialogs(HWND owner) : owner_(owner) {}

    void ShowFailure(const std::string& text, const std::string& caption) override {
        ShowMessageBox(owner_, text.c_str(), caption.c_str(), kMbOk);
    }

    int Confirm(AutoconfigRecord& record) override {
        const INT_PTR result =
            DialogBoxParamA(static_cast<HINSTANCE>(record.instance), MAKEINTRESOURCEA(record.dialogTemplate), owner_,
                            ConfirmationProc, reinterpret_cast<LPARAM>(&record));
        return result == 1 ? 1 : 0;
    }

private:
    HWND owner_;
};

}  // namespace

int Autoconfigure(HINSTANCE instance, int dialogTemplate, HWND owner, int serverBox, int usernameBox, int passwordBox,
                  const char* clientName, const char* caption, int dialogClientBox, int dialogServerBox,
                  int dialogUsernameBox, int dialogPasswordBox) {
    AutoconfigRecord& record = TheAutoconfigRecord();
    record.instance = instance;
    record.dialogTemplate = dialogTemplate;
    record.clientBox = dialogClientBox;
    record.serverBox = dialogServerBox;
    record.usernameBox = dialogUsernameBox;
    record.passwordBox = dialogPasswordBox;
    WindowControls ownerControls(owner);
    Win32AutoconfigDialogs dialogs(owner);
    return RunAutoconfigure(record, clientName ? clientName : "", caption ? caption : "", ownerControls, serverBox,
                            usernameBox, passwordBox, dialogs);
}

}  // namespace pelvar
