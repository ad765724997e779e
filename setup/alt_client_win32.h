// The Alternative client dialog: a command line typed by hand or a program
// picked with the file chooser.
#pragma once

#include <windows.h>

#include <string>

namespace pelvar {

// Runs dialog 103 modally over the command line (at most 259 characters),
// which it changes only on OK. Gives IDOK when the user pressed OK, else 0.
INT_PTR EditAlternativeClient(std::string& commandLine, HWND owner);

// The file chooser: a picked file's full path replaces the command line, as
// it is (no quotes, no parameters); otherwise the text stays.
void BrowseForProgram(std::string& commandLine);

}  // namespace pelvar
