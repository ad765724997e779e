// Centres a window on the screen, keeping its size. Used by the program's dialogs.
#pragma once

#include <windows.h>

namespace pelvar {

void CenterWindow(HWND window);

}  // namespace pelvar
