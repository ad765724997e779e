// Targets are hidden windows; events are window messages of this thread.
#include <windows.h>

#include "platform/events.h"

namespace pelvar {
namespace {

HWND ToWindow(Target target) { return static_cast<HWND>(target); }

EventReceiver* ReceiverOf(HWND window) {
    return reinterpret_cast<EventReceiver*>(GetWindowLongPtrA(window, GWLP_USERDATA));
}

// Without a receiver (during creation, and once destruction began) a window
// always gets the default processing: answering 0 to WM_NCCREATE would fail
// the creation.
LRESULT Forward(HWND window, UINT message, WPARAM wParam, LPARAM lParam, Unhandled unhandled) {
    EventReceiver* receiver = ReceiverOf(window);
    if (receiver == nullptr) return DefWindowProcA(window, message, wParam, lParam);
    std::intptr_t result = 0;
    if (receiver->OnEvent(message, wParam, lParam, result)) return result;
    if (unhandled == Unhandled::AnswerZero) return 0;
    return DefWindowProcA(window, message, wParam, lParam);
}

// How a class answers what its receiver leaves alone is fixed with the class,
// so each way has a window procedure of its own.
LRESULT CALLBACK DefaultingProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    return Forward(window, message, wParam, lParam, Unhandled::DefaultProcessing);
}

LRESULT CALLBACK ZeroAnsweringProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    return Forward(window, message, wParam, lParam, Unhandled::AnswerZero);
}

bool EnsureClass(HINSTANCE instance, const char* className, Unhandled unhandled, bool windowLook = false) {
    WNDCLASSA existing{};
    if (GetClassInfoA(instance, className, &existing)) return true;
    WNDCLASSA wc{};
    wc.style = 0;
    wc.lpfnWndProc = unhandled == Unhandled::AnswerZero ? ZeroAnsweringProc : DefaultingProc;
    wc.hInstance = instance;
    wc.lpszClassName = className;
    if (windowLook) {
        wc.style = CS_HREDRAW | CS_VREDRAW;
        wc.hIcon = LoadIconA(nullptr, IDI_APPLICATION);
        wc.hCursor = LoadCursorA(nullptr, IDC_ARROW);
        wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
    }
    return RegisterClassA(&wc) != 0;
}

}  // namespace

Target CreateTarget(const char* className, const char* title, Target parent, EventReceiver* receiver,
                    Unhandled unhandled) {
    HINSTANCE instance = GetModuleHandleA(nullptr);
    if (!EnsureClass(instance, className, unhandled)) return nullptr;
    // A hidden top-level window when there is no parent, so that other
    // programs can still find it by class.
    DWORD style = parent != nullptr ? WS_CHILD : WS_POPUP;
    HWND window = CreateWindowExA(0, className, title, style, 0, 0, 0, 0, ToWindow(parent), nullptr, instance, nullptr);
    if (window == nullptr) return nullptr;
    SetWindowLongPtrA(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(receiver));
    return window;
}

void RegisterTargetClass(const char* className, Unhandled unhandled) {
    EnsureClass(GetModuleHandleA(nullptr), className, unhandled, true);
}

void DestroyTarget(Target target) {
    if (target == nullptr) return;
    HWND window = ToWindow(target);
    SetWindowLongPtrA(window, GWLP_USERDATA, 0);
    DestroyWindow(window);
}

void UnregisterTargetClass(const char* className) { UnregisterClassA(className, GetModuleHandleA(nullptr)); }

std::intptr_t SendEvent(Target target, unsigned message, std::uintptr_t wParam, std::intptr_t lParam) {
    return SendMessageA(ToWindow(target), message, wParam, lParam);
}

bool PostEvent(Target target, unsigned message, std::uintptr_t wParam, std::intptr_t lParam) {
    return PostMessageA(ToWindow(target), message, wParam, lParam) != 0;
}

// PostMessage is safe from any thread; the clock is the real one.
std::uint64_t BeginOutsideWork() { return 0; }

void PostFromOutside(std::uint64_t /*work*/, Target target, unsigned message, std::uintptr_t wParam,
                     std::intptr_t lParam) {
    PostMessageA(ToWindow(target), message, wParam, lParam);
}

void StartTimer(Target target, unsigned id, unsigned milliseconds) {
    SetTimer(ToWindow(target), id, milliseconds, nullptr);
}

void StopTimer(Target target, unsigned id) { KillTimer(ToWindow(target), id); }

void SleepMilliseconds(unsigned milliseconds) { Sleep(milliseconds); }

std::uint64_t NowMilliseconds() { return GetTickCount64(); }

bool RunEventsUntil(const std::function<bool()>& done, std::uint64_t maxMilliseconds) {
    const std::uint64_t start = NowMilliseconds();
    for (;;) {
        if (done()) return true;
        const std::uint64_t elapsed = NowMilliseconds() - start;
        if (elapsed >= maxMilliseconds) return false;
        MSG msg;
        if (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
            if (msg.message == WM_QUIT) {
                // Leave the quit request to whoever runs the real loop.
                PostQuitMessage(static_cast<int>(msg.wParam));
                return done();
            }
            TranslateMessage(&msg);
            DispatchMessageA(&msg);
            continue;
        }
        const std::uint64_t left = maxMilliseconds - elapsed;
        MsgWaitForMultipleObjects(0, nullptr, FALSE, left < INFINITE ? static_cast<DWORD>(left) : INFINITE - 1,
                                  QS_ALLINPUT);
    }
}

}  // namespace pelvar
