/*
 * Half of the room the primary screen leaves beside the window goes before it; a larger window
 * gets a negative corner.
 */
#include "platform/win32/center_window_win32.h"

namespace pelvar {

void CenterWindow(HWND window) {
    RECT r{};
    GetWindowRect(window, &r);
    const int width = r.right - r.left;
    const int height = r.bottom - r.top;
    const int x = (GetSystemMetrics(SM_CXSCREEN) - width) / 2;
    const int y = (GetSystemMetrics(SM_CYSCREEN) - height) / 2;
    MoveWindow(window, x, y, width, height, TRUE);
}

}  // namespace pelvar
