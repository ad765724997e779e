// The "New Mail!" dialog: a modeless list of sender and subject of each new
// message since the user last closed it, newest at the top, with "&Read Now"
// and "&Later". Closing it by either button acknowledges the new mail.
// One dialog for the process, on the program's one thread.
#pragma once

#include <windows.h>

#include <string>

#include "mailitem/newmail/newmail_view.h"

namespace pelvar {

// Stores both actions (replacing earlier ones) and, when the dialog is not
// open, creates it over owner: active and topmost while Pelvar LL has the
// foreground, else shown without the activation, below the topmost windows.
// A failure is shown in a message box.
void OpenNewMailDialog(HINSTANCE instance, HWND owner, DialogAction readNow, DialogAction later);
// Decodes both texts in place (ShownHeaderText, into printable UTF-8), then adds them
// as the top row, in Unicode. Nothing is added while the dialog is not open.
void AddNewMailRow(std::string& from, std::string& subject);
// For the message loop: non-zero when the open dialog took the message.
int IsNewMailDialogMessage(MSG* message);
INT_PTR CALLBACK NewMailDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

// Called whenever the dialog is destroyed (AcknowledgeNewMail).
void SetNewMailAcknowledge(DialogAction acknowledge);
// The open dialog, or null.
HWND GetNewMailDialog();

// The dialog as the application core sees it.
class NewMailDialogWin32 : public NewMailView {
public:
    NewMailDialogWin32(HINSTANCE instance, DialogAction acknowledge);
    void OpenNewMailDialog(Target owner, DialogAction readNow, DialogAction later) override;
    void AddNewMailRow(std::string& from, std::string& subject) override;

private:
    HINSTANCE instance_;
};

}  // namespace pelvar
