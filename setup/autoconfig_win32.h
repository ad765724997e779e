// "A&utoconfig" on Windows: the readers of setup/autoconfig.h, the failure
// message box and the confirmation dialog.
#pragma once

#include <windows.h>

namespace pelvar {

// Fills the owner's server, user name and password boxes from the settings of
// the named client once the user has confirmed them and typed the password in
// the dialog dialogTemplate (whose client, server, user name and password
// boxes are the last four ids). Tells the user when nothing was found. Gives
// 1 when a server and a user name were found, 0 when not.
int Autoconfigure(HINSTANCE instance, int dialogTemplate, HWND owner, int serverBox, int usernameBox, int passwordBox,
                  const char* clientName, const char* caption, int dialogClientBox, int dialogServerBox,
                  int dialogUsernameBox, int dialogPasswordBox);

}  // namespace pelvar
