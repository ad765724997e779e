// The About box: the program's name and version and three links (support
// mail, product page, maker's home page). One box at a time for the process.
#pragma once

#include <windows.h>

namespace pelvar {

// Runs the box modally, owned by owner, and returns when it has closed.
// While a box is open a further call does nothing.
void OpenAboutBox(HINSTANCE instance, HWND owner);
bool IsAboutBoxOpen();

INT_PTR CALLBACK AboutBoxProc(HWND box, UINT message, WPARAM wParam, LPARAM lParam);

// What each link opens with ShellExecuteA.
const char* AboutLinkTarget(int controlId);

// ShellExecuteA, or a stand-in with which tests see what a link opens
// without starting the system's browser or mail program.
using ShellExecuteFn = HINSTANCE(WINAPI*)(HWND, const char*, const char*, const char*, const char*, INT);
// Null puts ShellExecuteA back.
void SetLinkOpener(ShellExecuteFn fn);

}  // namespace pelvar
