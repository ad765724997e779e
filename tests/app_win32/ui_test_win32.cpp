/*
 * Gives the UI tests a window that records what it receives, ways to keep messages moving, and
 * pictures of windows and icons to compare or save. OwnerWindow::Proc logs the messages of
 * interest and then offers them to the test's handler. Code that blocks in a modal loop is driven
 * by ModalScript, whose timer ticks inside that loop and runs the steps in turn, so the script
 * must be created before the blocking call. One script can run at a time, because the timer
 * callback reaches it through a global pointer. Screenshots are saved only when the environment
 * names a folder.
 */
#include "tests/app_win32/ui_test_win32.h"

#include <cstdio>
#include <cstdlib>

namespace pelvar::test {
namespace {

constexpr char kOwnerClass[] = "PELVARTESTOWNER";
constexpr UINT kTickMs = 50;
constexpr int kMaxWaitTicks = 100;  // 5 seconds for one step

// A timer callback gets no pointer of the caller's, so OnTick finds the script here.
ModalScript* runningScript = nullptr;

// Carries the criteria in and the matches out through the callback's single parameter. A null
// title matches any title.
struct Search {
    const char* className;
    const char* title;
    std::vector<HWND> found;
};

BOOL CALLBACK CollectWindow(HWND window, LPARAM param) {
    auto* search = reinterpret_cast<Search*>(param);
    char cls[64] = {};
    GetClassNameA(window, cls, sizeof cls);
    if (lstrcmpiA(cls, search->className) != 0) return TRUE;
    // WindowText gives at most 511 characters, so a longer title cannot be matched in full.
    if (search->title && WindowText(window) != search->title) return TRUE;
    search->found.push_back(window);
    return TRUE;
}

// The screenshot folder as a Windows path: the variable holds the build's Unix path.
std::string ScreenshotFolder() {
    const char* dir = std::getenv("PELVAR_SCREENSHOTS");
    // Unset and empty are treated alike: the empty result makes SaveScreenArea save nothing.
    if (!dir || !*dir) return {};
    std::string path = dir;
    using ToDos = WCHAR*(CDECL*)(const char*);
    // Wine's kernel32 exports this function and that of Windows does not. There the lookup gives
    // null and the path is used as it stands.
    auto toDos = reinterpret_cast<ToDos>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("kernel32.dll"), "wine_get_dos_file_name")));
    if (path[0] == '/' && toDos) {
        if (WCHAR* dos = toDos(path.c_str())) {
            char buffer[MAX_PATH * 2] = {};
            WideCharToMultiByte(CP_ACP, 0, dos, -1, buffer, sizeof buffer, nullptr, nullptr);
            // Wine allocates the converted name on the process heap, so it must be freed there.
            HeapFree(GetProcessHeap(), 0, dos);
            path = buffer;
        }
    }
    // Creates the last folder of the path only. When it already exists the call fails, and that
    // result does not matter.
    CreateDirectoryA(path.c_str(), nullptr);
    return path;
}

// The rows must run from the bottom up, as a positive biHeight says, each padded to a multiple of
// four bytes.
bool WriteBitmap(const std::string& file, int width, int height, const std::vector<unsigned char>& rows) {
    BITMAPFILEHEADER fh{};
    BITMAPINFOHEADER ih{};
    ih.biSize = sizeof ih;
    ih.biWidth = width;
    ih.biHeight = height;
    ih.biPlanes = 1;
    ih.biBitCount = 24;
    ih.biSizeImage = static_cast<DWORD>(rows.size());
    // The letters "BM" that open a bitmap file, stored low byte first.
    fh.bfType = 0x4D42;
    // The pixels follow both headers directly: 14 + 40 = 54 bytes.
    fh.bfOffBits = sizeof fh + sizeof ih;
    fh.bfSize = fh.bfOffBits + ih.biSizeImage;
    FILE* f = std::fopen(file.c_str(), "wb");
    if (!f) return false;
    std::fwrite(&fh, sizeof fh, 1, f);
    std::fwrite(&ih, sizeof ih, 1, f);
    std::fwrite(rows.data(), 1, rows.size(), f);
    // Closing writes out what is still buffered, so a failure here is a failure to write.
    return std::fclose(f) == 0;
}

}  // namespace

HINSTANCE TestInstance() { return GetModuleHandleA(nullptr); }

OwnerWindow::OwnerWindow() {
    WNDCLASSA wc{};
    wc.lpfnWndProc = Proc;
    wc.hInstance = TestInstance();
    wc.lpszClassName = kOwnerClass;
    RegisterClassA(&wc);  // fails harmlessly when already registered
    // Passes this object along for Proc to pick up in WM_NCCREATE. The window has no WS_VISIBLE
    // and so stays hidden.
    hwnd_ = CreateWindowExA(0, kOwnerClass, "Pelvar test owner", WS_OVERLAPPEDWINDOW, CW_USEDEFAULT, 0, CW_USEDEFAULT,
                            0, nullptr, nullptr, TestInstance(), this);
}

OwnerWindow::~OwnerWindow() {
    // Null when the window was destroyed earlier, because Proc clears it in WM_NCDESTROY.
    if (hwnd_) DestroyWindow(hwnd_);
}

LRESULT CALLBACK OwnerWindow::Proc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    // Ties the window to its object. Windows can send a message before this one; it finds no
    // object and gets the default handling below.
    if (message == WM_NCCREATE) {
        auto* cs = reinterpret_cast<CREATESTRUCTA*>(lParam);
        SetWindowLongPtrA(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(cs->lpCreateParams));
    }
    auto* self = reinterpret_cast<OwnerWindow*>(GetWindowLongPtrA(hwnd, GWLP_USERDATA));
    if (!self) return DefWindowProcA(hwnd, message, wParam, lParam);
    switch (message) {
    case WM_COMMAND:
        self->commands.push_back(LOWORD(wParam));
        self->order.push_back(message);
        break;
    case WM_INITMENU:
        self->initMenus.push_back(reinterpret_cast<HMENU>(wParam));
        self->order.push_back(message);
        break;
    case WM_NULL:
        ++self->nullMessages;
        self->order.push_back(message);
        break;
    case WM_NCDESTROY:
        // The last message of a window. Clearing both links keeps a late message from reaching the
        // object and the destructor from destroying the window twice.
        SetWindowLongPtrA(hwnd, GWLP_USERDATA, 0);
        self->hwnd_ = nullptr;
        break;
    default: break;
    }
    // Comes after the logging, so a message is recorded whatever the handler answers.
    if (self->handler && self->handler(message, wParam, lParam)) return 0;
    return DefWindowProcA(hwnd, message, wParam, lParam);
}

bool PumpUntil(const std::function<bool()>& done, DWORD timeoutMs, const std::function<bool(MSG&)>& filter) {
    const DWORD start = GetTickCount();
    for (;;) {
        MSG msg;
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
            // A filter that returns true swallows the message: it is neither translated nor
            // dispatched.
            if (filter && filter(msg)) continue;
            TranslateMessage(&msg);
            DispatchMessageA(&msg);
        }
        if (done && done()) return true;
        // The unsigned difference stays right when the tick count wraps: from 0xFFFFFFF0 to 0x10
        // is 0x20, or 32 ms. The condition gets a last look at the timeout; without one, running
        // out of time is the success.
        if (GetTickCount() - start >= timeoutMs) return done ? done() : true;
        // Sleeps until input arrives, but at most 10 ms, so a condition that changes without a
        // message is noticed too.
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
    }
}

void PumpFor(DWORD ms, const std::function<bool(MSG&)>& filter) { PumpUntil({}, ms, filter); }

ModalScript::ModalScript(std::vector<std::function<bool()>> steps, std::function<void()> rescue)
    : steps_(std::move(steps)), rescue_(std::move(rescue)) {
    runningScript = this;
    // With no window the timer belongs to the thread, so any message loop on it, a menu's or a
    // dialog's included, dispatches the tick to OnTick.
    timer_ = SetTimer(nullptr, 0, kTickMs, OnTick);
}

ModalScript::~ModalScript() {
    if (timer_) KillTimer(nullptr, timer_);
    // KillTimer leaves a tick already in the queue. OnTick then finds null and does nothing.
    runningScript = nullptr;
}

void CALLBACK ModalScript::OnTick(HWND, UINT, UINT_PTR, DWORD) {
    if (runningScript) runningScript->Tick();
}

void ModalScript::Tick() {
    // A step may run a modal loop of its own, which ticks again.
    if (busy_ || Finished() || failed_) return;
    busy_ = true;
    // False means try again at the next tick, so a step should act only once it is ready to return
    // true. The 101st false in a row fails the script; the rescue then has to end the modal loop,
    // or the blocked call would never return.
    if (steps_[next_]()) {
        ++next_;
        waited_ = 0;
    } else if (++waited_ > kMaxWaitTicks) {
        failed_ = true;
        if (rescue_) rescue_();
    }
    busy_ = false;
}

HWND FindThreadWindow(const char* className, const char* title) {
    std::vector<HWND> all = FindThreadWindows(className, title);
    return all.empty() ? nullptr : all.front();
}

std::vector<HWND> FindThreadWindows(const char* className, const char* title) {
    Search search{className, title, {}};
    EnumThreadWindows(GetCurrentThreadId(), CollectWindow, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

std::string WindowText(HWND window) {
    char text[512] = {};
    GetWindowTextA(window, text, sizeof text);
    return text;
}

void PostKey(HWND window, UINT virtualKey) {
    // The scan code belongs in lParam from bit 16 up, above the repeat count of 1.
    const UINT scan = MapVirtualKeyA(virtualKey, 0);
    PostMessageA(window, WM_KEYDOWN, virtualKey, 1 | (scan << 16));
    // Bits 30 and 31 say that the key was down before and is now being released.
    PostMessageA(window, WM_KEYUP, virtualKey, 1 | (scan << 16) | (3u << 30));
}

void PostClick(HWND control) {
    char cls[32] = {};
    GetClassNameA(control, cls, sizeof cls);
    if (lstrcmpiA(cls, "Button") == 0) {
        // Down and up at once: between two posted messages another test's
        // window on the shared desktop could take the mouse capture away.
        PostMessageA(control, BM_CLICK, 0, 0);
        return;
    }
    RECT r{};
    GetClientRect(control, &r);
    // The middle of the control, in its own client coordinates, as mouse messages expect.
    const LPARAM at = MAKELPARAM((r.right - r.left) / 2, (r.bottom - r.top) / 2);
    PostMessageA(control, WM_LBUTTONDOWN, MK_LBUTTON, at);
    PostMessageA(control, WM_LBUTTONUP, 0, at);
}

void SaveScreenshot(HWND window, const char* name) {
    if (!IsWindow(window)) return;
    RECT r{};
    GetWindowRect(window, &r);
    SaveScreenArea(r, window, name);
}

void SaveScreenArea(RECT area, HWND window, const char* name) {
    const std::string folder = ScreenshotFolder();
    if (folder.empty()) return;
    const int width = area.right - area.left, height = area.bottom - area.top;
    if (width <= 0 || height <= 0) return;
    if (window) {
        // On top and fully drawn before the screen is read.
        SetWindowPos(window, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
        RedrawWindow(window, nullptr, nullptr,
                     RDW_INVALIDATE | RDW_ERASE | RDW_FRAME | RDW_ALLCHILDREN | RDW_UPDATENOW);
    }
    // Gives other windows on this thread time to paint as well, since the picture is read from the
    // screen and not from the window.
    PumpFor(300);
    GdiFlush();

    BITMAPINFO bi{};
    bi.bmiHeader.biSize = sizeof bi.bmiHeader;
    bi.bmiHeader.biWidth = width;
    bi.bmiHeader.biHeight = height;
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 24;
    void* bits = nullptr;
    HDC screen = GetDC(nullptr);
    HDC memory = CreateCompatibleDC(screen);
    HBITMAP bitmap = CreateDIBSection(screen, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
    HGDIOBJ old = SelectObject(memory, bitmap);
    // CAPTUREBLT brings in layered windows, which a plain copy can leave out.
    BitBlt(memory, 0, 0, width, height, screen, area.left, area.top, SRCCOPY | CAPTUREBLT);
    // GDI may hold drawing calls back, so they are forced out before the pixels are read straight
    // from memory.
    GdiFlush();
    // Rounds a row up to a multiple of four bytes: a width of 5 needs 15 bytes and takes 16.
    const size_t stride = (static_cast<size_t>(width) * 3 + 3) & ~size_t{3};
    const auto* start = static_cast<const unsigned char*>(bits);
    // Copied out because the pixel memory belongs to the bitmap and goes when that is deleted.
    std::vector<unsigned char> rows(start, start + stride * height);
    SelectObject(memory, old);
    DeleteObject(bitmap);
    DeleteDC(memory);
    ReleaseDC(nullptr, screen);
    WriteBitmap(folder + "\\" + name + ".bmp", width, height, rows);
}

// Turns an icon into a string of sizes and pixels, so that two icons can be compared with ==. A
// null or unreadable icon gives "(no icon)", so equal pictures alone do not prove that there is an
// icon.
std::string IconPicture(HICON icon) {
    ICONINFO info{};
    if (!icon || !GetIconInfo(icon, &info)) return "(no icon)";
    std::string picture;
    HDC dc = GetDC(nullptr);
    for (HBITMAP bitmap : {info.hbmColor, info.hbmMask}) {
        if (!bitmap) continue;
        BITMAP bm{};
        GetObjectA(bitmap, sizeof bm, &bm);
        // The size is part of the picture: 16x32 and 32x16 bitmaps have equally many bytes and
        // could otherwise compare equal.
        picture += std::to_string(bm.bmWidth) + "x" + std::to_string(bm.bmHeight) + ":";
        BITMAPINFO bi{};
        bi.bmiHeader.biSize = sizeof bi.bmiHeader;
        bi.bmiHeader.biWidth = bm.bmWidth;
        bi.bmiHeader.biHeight = bm.bmHeight;
        bi.bmiHeader.biPlanes = 1;
        // At four bytes a pixel the rows need no padding, so the buffer is exactly width x height
        // x 4: 1024 bytes for 16x16.
        bi.bmiHeader.biBitCount = 32;
        bi.bmiHeader.biCompression = BI_RGB;
        std::string pixels(static_cast<std::size_t>(bm.bmWidth) * bm.bmHeight * 4, '\0');
        GetDIBits(dc, bitmap, 0, bm.bmHeight, pixels.data(), &bi, DIB_RGB_COLORS);
        picture += pixels;
    }
    ReleaseDC(nullptr, dc);
    if (info.hbmColor) DeleteObject(info.hbmColor);
    DeleteObject(info.hbmMask);
    return picture;
}

std::string TrayIconPicture(int id) {
    // Loaded at the small icon size, the one the tray's icons are expected to have, and not as a
    // shared icon, so it is destroyed below.
    HICON icon =
        static_cast<HICON>(LoadImageA(TestInstance(), MAKEINTRESOURCEA(id), IMAGE_ICON, GetSystemMetrics(SM_CXSMICON),
                                      GetSystemMetrics(SM_CYSMICON), LR_DEFAULTCOLOR));
    std::string picture = IconPicture(icon);
    if (icon) DestroyIcon(icon);
    return picture;
}

}  // namespace pelvar::test
