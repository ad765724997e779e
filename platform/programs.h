// Other programs: starting the user's e-mail client, and finding a running
// one's top-level window to bring it to the front.
#pragma once

#include <functional>
#include <string>

#include "platform/events.h"

namespace pelvar {

// Starts file with the parameter text and does not wait for it. The file is
// started itself, never through a command interpreter. Gives true when it was
// started; else error is the system's code (GetLastError on Windows; on POSIX
// ENOENT and EACCES become ERROR_FILE_NOT_FOUND 2 and ERROR_ACCESS_DENIED 5).
bool StartProgram(const char* file, const char* parameters, unsigned& error);

// Opens an http:// or https:// address in the user's browser (anything else
// is refused unstarted): ShellExecuteEx of the address on Windows, xdg-open
// on POSIX. The program named by the variable PELVAR_BROWSER, when set, is
// started with the address instead (tests name a stand-in browser). Does not
// wait; false, with error as for StartProgram, when nothing could be started.
bool OpenInBrowser(const std::string& url, unsigned& error);

// Visits every top-level window, visible or not, in the system's order, with
// its title (at most 255 characters; empty when it has none).
using WindowVisitor = std::function<void(Target window, const std::string& title)>;
void ForEachTopLevelWindow(const WindowVisitor& visit);

// SetForegroundWindow, then ShowWindow with SW_RESTORE. False when the window
// could not be brought to the front (and then it is not restored).
bool BringWindowToFront(Target window);

}  // namespace pelvar
