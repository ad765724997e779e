// The e-mail programs installed on the machine, and starting the user's one.
//
// Installed clients are the sub-keys of HKLM "SOFTWARE\Clients\Mail", each with
// its start command under "shell\open\command"; Netscape is recognised from its
// own keys. Nothing here keeps state between calls or writes anything.
#pragma once

#include <string>
#include <vector>

namespace pelvar {

// The entry Setup adds to the client list for a program the user picks by file.
constexpr char kAlternativeClientName[] = "(alternative client)";

// The machine's default mail client, or "" when it can't be read.
std::string GetDefaultMailClient();

// Empties list and adds the installed clients (at most 255), then "Netscape
// Messenger" or "Netscape Mail" when one applies. In the order found: the list
// that shows them sorts them.
void FillMailClientList(std::vector<std::string>& list);

// Netscape Navigator's registered version begins with 4.
bool IsNetscapeMessengerInstalled();
// Not Messenger, and the Netscape.exe program path is registered.
bool IsNetscapeMailInstalled();

// The command line that starts the named client, or "". The two Netscape names
// (exact letter case) give the program path followed by " -mail". A key path or
// a command line that would pass 259 characters gives "".
std::string GetClientCommandLine(const char* clientName);

// The reason shown when the file of a command line is not a program (it
// passes through ".EXE" and names another kind of file): Windows' number for
// ERROR_BAD_EXE_FORMAT.
constexpr unsigned kLaunchNotAProgram = 193;

// Starts the client of the command line (the ClientFile setting), or brings a
// running Outlook to the front when the command line mentions Outlook. Starts
// only a file named up to ".EXE", with the rest as its parameters, never
// through a command interpreter; a failure to start, or a file that is not a
// program, is shown in a message box. A command line without ".EXE" starts
// nothing and is shown as a file that is not a program (kLaunchNotAProgram).
void LaunchMailClient(const char* commandLine);

// Looks for a top-level window whose title holds "microsoft outlook" (any
// letter case); remembers the last one found for ActivateOutlookWindow.
bool FindOutlookWindow();
// Brings the remembered window to the front and restores it.
bool ActivateOutlookWindow();

}  // namespace pelvar
