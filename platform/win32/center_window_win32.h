// Centres a window on the screen, keeping its size: the program's dialogs share it.
#pragma once

#include <windows.h>

namespace pelvar {

void CenterWindow(HWND window);

}  // namespace pelvar
