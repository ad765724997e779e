// Another program the user is typing in: a window with an edit box that
// takes the foreground at start and keeps what is typed. Closed by WM_CLOSE.
#include <windows.h>

namespace {

LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_DESTROY) {
        PostQuitMessage(0);
        return 0;
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

}  // namespace

int main() {
    WNDCLASSA c{};
    c.lpfnWndProc = WindowProc;
    c.hInstance = GetModuleHandleA(nullptr);
    c.lpszClassName = "PelvarTypingWindow";
    c.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
    if (!RegisterClassA(&c)) return 1;
    HWND window = CreateWindowA("PelvarTypingWindow", "Typing", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 40, 40, 400, 200,
                                nullptr, nullptr, c.hInstance, nullptr);
    HWND edit = CreateWindowA("EDIT", "", WS_CHILD | WS_VISIBLE | WS_BORDER | ES_AUTOHSCROLL, 10, 10, 360, 24, window,
                              nullptr, c.hInstance, nullptr);
    if (!window || !edit) return 1;
    SetForegroundWindow(window);
    SetFocus(edit);
    MSG msg;
    while (GetMessageA(&msg, nullptr, 0, 0) > 0) {
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
    return 0;
}
