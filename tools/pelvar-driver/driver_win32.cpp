/*
 * Finds a running program's windows from another process, posts tray, menu and key messages to
 * them, and judges the effect from screen pixels. CaptureScreen feeds both pixel readers: TrayMenu
 * waits for two equal captures and hands them to ReadMenuPicture, while TrayIconWatcher searches
 * the taskbar for pictures it drew once from the program file. Posting only queues a message, so
 * WaitUntil polls for the visible effect. ReadListView goes another way and borrows memory inside
 * the other process for the control to write in.
 */
#include "tools/pelvar-driver/driver_win32.h"

#include <commctrl.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "platform/win32/handles_win32.h"

namespace pelvar::driver {

namespace {

// Parallel to kLooksInStateOrder: LoadPictures pairs the two by index, so 116 at index 1 stands
// for Checking. Reorder both or neither.
constexpr int kTrayIdsInStateOrder[5] = {109, 116, 110, 111, 112};  // idle, checking, blink, failed, suspended
constexpr TrayLook kLooksInStateOrder[5] = {TrayLook::Idle, TrayLook::Checking, TrayLook::Blink, TrayLook::Failed,
                                            TrayLook::Suspended};
constexpr int kIconSize = 16;

// Ties GetDC to ReleaseDC for the whole screen's DC, so early returns give it back too.
struct ScreenDc {
    ScreenDc() : dc(GetDC(nullptr)) {}
    ~ScreenDc() { ReleaseDC(nullptr, dc); }
    ScreenDc(const ScreenDc&) = delete;
    ScreenDc& operator=(const ScreenDc&) = delete;
    HDC dc;
};

// A 32-bit top-down DIB section selected into a memory DC.
class Canvas {
public:
    Canvas(int width, int height) : width_(width), height_(height) {
        ScreenDc screen;
        BITMAPINFO info{};
        info.bmiHeader.biSize = sizeof info.bmiHeader;
        info.bmiHeader.biWidth = width;
        // A negative height puts the top row first in memory, which is what lets callers index a
        // pixel as y * width + x.
        info.bmiHeader.biHeight = -height;
        info.bmiHeader.biPlanes = 1;
        info.bmiHeader.biBitCount = 32;
        info.bmiHeader.biCompression = BI_RGB;
        dc_.reset(CreateCompatibleDC(screen.dc));
        bitmap_.reset(CreateDIBSection(screen.dc, &info, DIB_RGB_COLORS, &bits_, nullptr, 0));
        // old_ is set only when both the DC and the bitmap exist, so it also serves as Valid()'s
        // sign of success.
        if (dc_ && bitmap_) old_ = SelectObject(dc_.get(), bitmap_.get());
    }
    // The bitmap must leave the DC before the members go: bitmap_ is destroyed before dc_, and GDI
    // doesn't delete a bitmap that is still selected.
    ~Canvas() {
        if (old_) SelectObject(dc_.get(), old_);
    }
    Canvas(const Canvas&) = delete;
    Canvas& operator=(const Canvas&) = delete;

    bool Valid() const { return bits_ && old_; }
    HDC Dc() const { return dc_.get(); }
    std::vector<std::uint32_t> Pixels() const {
        // GDI may batch drawing calls; without the flush the bits could be read before the last
        // drawing has reached them.
        GdiFlush();
        if (!bits_) return {};
        const auto* p = static_cast<const std::uint32_t*>(bits_);
        std::vector<std::uint32_t> out(p, p + static_cast<std::size_t>(width_) * height_);
        // The top byte carries no colour and drawing may leave anything there. Cleared, equal
        // colours compare equal and have the same form as PixelOf's result.
        for (auto& px : out) px &= 0xFFFFFF;
        return out;
    }

private:
    int width_, height_;
    UniqueDc dc_;
    UniqueGdiObject bitmap_;
    void* bits_ = nullptr;
    HGDIOBJ old_ = nullptr;
};

// COLORREF (0x00BBGGRR) as a DIB pixel (0x00RRGGBB).
std::uint32_t PixelOf(COLORREF c) {
    // Red and blue change places: RGB(255, 0, 0) is 0x0000FF as a COLORREF and becomes 0xFF0000
    // here.
    return (static_cast<std::uint32_t>(GetRValue(c)) << 16) | (static_cast<std::uint32_t>(GetGValue(c)) << 8) |
           GetBValue(c);
}

// Sum of the three channel differences, from 0 to 765. The limits used below, 60 for ink and 24
// for an icon match, are on this scale.
int Distance(std::uint32_t a, std::uint32_t b) {
    auto channel = [](std::uint32_t v, int shift) { return static_cast<int>((v >> shift) & 0xFF); };
    return std::abs(channel(a, 16) - channel(b, 16)) + std::abs(channel(a, 8) - channel(b, 8)) +
           std::abs(channel(a, 0) - channel(b, 0));
}

// What MatchWindow looks for and where it leaves the result. A zero processId or a null class or
// title matches anything.
struct FindWindowQuery {
    DWORD processId;
    const char* className;
    const char* title;
    HWND found;
};

// TRUE goes on to the next window, FALSE ends the enumeration at the first match. The result
// travels in found, since EnumWindows' own return value can't tell a match from an error.
BOOL CALLBACK MatchWindow(HWND window, LPARAM param) {
    auto* q = reinterpret_cast<FindWindowQuery*>(param);
    if (!IsWindowVisible(window)) return TRUE;
    if (q->processId && ProcessOf(window) != q->processId) return TRUE;
    // ClassOf gives a std::string, so this compares characters, not pointers; the same holds for
    // the title.
    if (q->className && ClassOf(window) != q->className) return TRUE;
    if (q->title && WindowText(window) != q->title) return TRUE;
    q->found = window;
    return FALSE;
}

// Gives an empty string when the process can't be opened or asked; LoadPictures takes that as
// nothing to load, and the watcher stays not ready.
std::string ProcessImage(DWORD processId) {
    UniqueHandle process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, processId));
    if (!process) return {};
    char path[MAX_PATH * 2];
    // Goes in as the buffer's capacity and comes back as the path's length without the terminator.
    DWORD size = sizeof path;
    if (!QueryFullProcessImageNameA(process.get(), 0, path, &size)) return {};
    return std::string(path, size);
}

// A zero-terminated UTF-16 text in UTF-8.
std::string Utf8Of(const wchar_t* text) {
    // With -1 the count includes the terminator: "A" gives 2, an empty text 1 and a failed
    // conversion 0, so the test below covers both of the last two.
    const int n = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    if (n <= 1) return std::string();
    std::string out(static_cast<std::size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), n, nullptr, nullptr);
    // The second call wrote the terminator into the string as well; it isn't part of the text.
    out.pop_back();
    return out;
}

}  // namespace

// done runs at least once, even with a zero timeout. The wait can overrun by up to one poll plus
// the time done itself takes.
bool WaitUntil(const std::function<bool()>& done, DWORD timeoutMs, DWORD pollMs) {
    const ULONGLONG end = GetTickCount64() + timeoutMs;
    for (;;) {
        if (done()) return true;
        // One last look, so that a condition met during the final sleep still counts.
        if (GetTickCount64() >= end) return done();
        Sleep(pollMs);
    }
}

HWND FindMainWindow() { return FindWindowA("APPCLASS", "Pelvar LL"); }

HWND FindMainWindowOf(DWORD processId) {
    // Each search starts behind the window found last, so several running copies are told apart by
    // process. Hidden windows are found too, which FindProcessWindow would skip.
    for (HWND w = FindWindowExA(nullptr, nullptr, "APPCLASS", "Pelvar LL"); w;
         w = FindWindowExA(nullptr, w, "APPCLASS", "Pelvar LL")) {
        if (ProcessOf(w) == processId) return w;
    }
    return nullptr;
}

HWND FindProcessWindow(DWORD processId, const char* className, const char* title) {
    FindWindowQuery query{processId, className, title, nullptr};
    EnumWindows(MatchWindow, reinterpret_cast<LPARAM>(&query));
    return query.found;
}

HWND WaitForProcessWindow(DWORD processId, const char* className, const char* title, DWORD timeoutMs) {
    HWND found = nullptr;
    // The assignment inside the test keeps the handle of the try that succeeded; after a timeout
    // the last try has left null.
    WaitUntil([&] { return (found = FindProcessWindow(processId, className, title)) != nullptr; }, timeoutMs);
    return found;
}

DWORD ProcessOf(HWND window) {
    // Stays 0 when the window is null or gone, which TrayMenu takes as no program to ask.
    DWORD process = 0;
    GetWindowThreadProcessId(window, &process);
    return process;
}

std::string WindowText(HWND window) {
    // Holds 511 characters and the terminator; a longer title is cut, and a failed call leaves the
    // empty text.
    char text[512] = "";
    GetWindowTextA(window, text, sizeof text);
    return text;
}

std::string ClassOf(HWND window) {
    char name[256] = "";
    GetClassNameA(window, name, sizeof name);
    return name;
}

bool PostTrayMouse(HWND mainWindow, UINT mouseMessage) {
    // Laid out as a Shell_NotifyIcon callback: the icon's id in wParam, the mouse message in
    // lParam. True means queued, not handled.
    return PostMessageA(mainWindow, WM_TRAY_CALLBACK, kTrayIconId, mouseMessage) != 0;
}

bool PostCommand(HWND mainWindow, UINT command) { return PostMessageA(mainWindow, WM_COMMAND, command, 0) != 0; }

// ---------------------------------------------------------------------------
// The tray menu

std::optional<std::vector<MenuItemLook>> ReadMenuPicture(const std::vector<std::uint32_t>& pixels, int width,
                                                         int height, std::string& problem) {
    // The outer three pixels on each side are taken as the menu's frame and left out, since they
    // would otherwise count as ink in every row.
    constexpr int kBorder = 3;
    if (width < 4 * kBorder || height < 4 * kBorder ||
        pixels.size() != static_cast<std::size_t>(width) * static_cast<std::size_t>(height)) {
        problem = "no picture";
        return std::nullopt;
    }
    auto at = [&](int x, int y) { return pixels[static_cast<std::size_t>(y) * width + x]; };
    // right and bottom are exclusive: a width of 200 gives columns 3 to 196 and an inner width of
    // 194.
    const int left = kBorder, right = width - kBorder, top = kBorder, bottom = height - kBorder;
    const int inner = right - left;

    // The background is the colour of most of the inside.
    std::vector<std::pair<std::uint32_t, int>> counts;
    for (int y = top; y < bottom; ++y) {
        for (int x = left; x < right; ++x) {
            const std::uint32_t p = at(x, y);
            auto it = std::find_if(counts.begin(), counts.end(), [p](const auto& c) { return c.first == p; });
            if (it == counts.end()) {
                // Once 64 colours are listed, new ones are dropped while listed ones go on
                // counting. This bounds the linear search, and the background has to be among the
                // first 64 met.
                if (counts.size() < 64) counts.push_back({p, 1});
            } else {
                ++it->second;
            }
        }
    }
    if (counts.empty()) {
        problem = "empty picture";
        return std::nullopt;
    }
    const std::uint32_t background = std::max_element(counts.begin(), counts.end(), [](const auto& a, const auto& b) {
                                         return a.second < b.second;
                                     })->first;
    // Slight shading stays background: against 0xF0F0F0, 0xE0E0E0 differs by 48 and is no ink,
    // while 0xD0D0D0 differs by 96 and is.
    auto ink = [&](int x, int y) { return Distance(at(x, y), background) > 60; };

    // Rows: empty, a separator line (ink across most of the width), or content.
    enum class Row { Empty, Line, Content };
    std::vector<Row> rows;
    for (int y = top; y < bottom; ++y) {
        int n = 0;
        for (int x = left; x < right; ++x) n += ink(x, y) ? 1 : 0;
        // A line needs ink in at least 70% of the inner width, reckoned in whole numbers: with an
        // inner width of 194, 136 pixels make a line and 135 are content.
        rows.push_back(n == 0 ? Row::Empty : (n * 10 >= inner * 7 ? Row::Line : Row::Content));
    }

    // Bands of content (a gap of up to two rows, under an underlined letter,
    // stays inside one band) and the lines between them.
    struct Band {
        bool line;
        int first, last;  // rows, relative to top
    };
    std::vector<Band> bands;
    for (int i = 0; i < static_cast<int>(rows.size()); ++i) {
        if (rows[i] == Row::Empty) continue;
        const bool line = rows[i] == Row::Line;
        // Content rows 10 and 13 join, with two empty rows between them; 10 and 14 split. Line
        // rows join only when adjacent, and a change of kind starts a new band.
        if (!bands.empty() && bands.back().line == line && i - bands.back().last <= (line ? 1 : 3)) {
            bands.back().last = i;
        } else {
            bands.push_back({line, i, i});
        }
    }

    // The tray menu: item, line, item, item, line, item, item, line, item.
    const std::string shape = "IlIIlIIlI";
    std::string seen;
    for (const Band& b : bands) seen += b.line ? 'l' : 'I';
    // An exact match is required, so everything below can rely on six items and a non-empty
    // firstInk.
    if (seen != shape) {
        problem = "the menu shows bands " + seen + ", not " + shape;
        return std::nullopt;
    }

    // The text begins at the same column in every item; a check mark sits
    // left of it. "&Read Mail" is never checked, so the rightmost first ink
    // column of the items is where the text begins.
    std::vector<int> firstInk;
    for (const Band& b : bands) {
        if (b.line) continue;
        int first = right;
        // Each row is searched only left of the best column so far, so first can only move left.
        // An item keeps right if no ink is found.
        for (int y = top + b.first; y <= top + b.last; ++y)
            for (int x = left; x < first; ++x)
                if (ink(x, y)) first = x;
        firstInk.push_back(first);
    }
    const int textStart = *std::max_element(firstInk.begin(), firstInk.end());

    // These are the colours as this process sees them; the menu's text is sorted by which of the
    // two it is nearer to.
    const std::uint32_t text = PixelOf(GetSysColor(COLOR_MENUTEXT));
    const std::uint32_t grey = PixelOf(GetSysColor(COLOR_GRAYTEXT));
    std::vector<MenuItemLook> items;
    std::size_t item = 0;
    for (const Band& b : bands) {
        if (b.line) continue;
        MenuItemLook look;
        // Letters don't all begin at exactly the same column, hence the slack of four: with
        // textStart at 30, ink at 25 means a check mark and ink at 26 doesn't.
        look.checked = firstInk[item++] < textStart - 4;
        int nearText = 0, nearGrey = 0;
        for (int y = top + b.first; y <= top + b.last; ++y) {
            // Starts at the text, so that a check mark further left has no vote on the item's
            // colour.
            for (int x = textStart - 1; x < right; ++x) {
                if (!ink(x, y)) continue;
                // Blended pixels at the letters' edges can fall on either side, so the majority
                // decides. A tie, for one pixel or for the whole item, counts as not greyed.
                if (Distance(at(x, y), grey) < Distance(at(x, y), text)) {
                    ++nearGrey;
                } else {
                    ++nearText;
                }
            }
        }
        look.greyed = nearGrey > nearText;
        items.push_back(look);
    }
    return items;
}

TrayMenu::TrayMenu(HWND mainWindow) {
    const DWORD process = ProcessOf(mainWindow);
    // The menu opens at the cursor: well inside the screen, and nothing is
    // under the cursor once it shows (it is at the menu's corner).
    SetCursorPos(GetSystemMetrics(SM_CXSCREEN) - 400, GetSystemMetrics(SM_CYSCREEN) - 320);
    if (!process || !PostTrayMouse(mainWindow, WM_RBUTTONDOWN)) {
        problem_ = "no program to ask";
        return;
    }
    // "#32768" is the system's window class for popup menus. The process narrows the search, so
    // another program's open menu isn't taken.
    window_ = WaitForProcessWindow(process, "#32768", nullptr, 5000);
    if (!window_) {
        problem_ = "the menu did not open";
        return;
    }
    // Read once it is drawn: the same picture twice in a row.
    std::vector<std::uint32_t> last;
    // About three seconds at most. The first round can't succeed, as last is still empty then.
    for (int attempt = 0; attempt < 30; ++attempt) {
        Sleep(100);
        RECT r{};
        GetWindowRect(window_, &r);
        std::vector<std::uint32_t> now = CaptureScreen(r);
        if (!now.empty() && now == last) {
            // A settled picture that isn't the tray menu leaves its reason in problem_ and the
            // loop goes on; a later good reading clears it.
            if (auto items = ReadMenuPicture(now, r.right - r.left, r.bottom - r.top, problem_)) {
                items_ = *items;
                if (items_.size() == 6) {
                    problem_.clear();
                    return;
                }
            }
        }
        last = std::move(now);
    }
    // Keeps the more exact reason from ReadMenuPicture if there is one. window_ stays set here, so
    // Open() can be true while Items() is empty.
    if (problem_.empty()) problem_ = "the menu's picture did not settle";
}

// Waits for the menu to go, up to two seconds, because a next TrayMenu on the same process could
// otherwise find this one still showing.
TrayMenu::~TrayMenu() {
    if (window_ && IsWindow(window_) && IsWindowVisible(window_)) {
        Close();
        WaitClosed(2000);
    }
}

void TrayMenu::Choose(char mnemonic) {
    if (!window_) return;
    // Setting bit 0x20 makes an ASCII letter lower case: 'R' (0x52) becomes 'r' (0x72). The 1 is
    // the repeat count.
    PostMessageA(window_, WM_CHAR, static_cast<WPARAM>(mnemonic | 0x20), 1);
}

void TrayMenu::Close() {
    if (!window_) return;
    PostMessageA(window_, WM_KEYDOWN, VK_ESCAPE, 1);
    // The lParam of a key release: repeat count 1, with the two top bits saying that the key was
    // down and is now let go.
    PostMessageA(window_, WM_KEYUP, VK_ESCAPE, 0xC0000001);
}

bool TrayMenu::WaitClosed(DWORD timeoutMs) {
    if (!window_) return true;
    // A menu that was hidden and one that was destroyed both count as closed.
    return WaitUntil([this] { return !IsWindow(window_) || !IsWindowVisible(window_); }, timeoutMs);
}

// ---------------------------------------------------------------------------
// The tray icon

const char* TrayLookName(TrayLook look) {
    switch (look) {
    case TrayLook::None: return "none";
    case TrayLook::Idle: return "idle";
    case TrayLook::Checking: return "checking";
    case TrayLook::Blink: return "blink";
    case TrayLook::Failed: return "failed";
    case TrayLook::Suspended: return "suspended";
    }
    return "?";
}

TrayIconWatcher::TrayIconWatcher(DWORD processId) { LoadPictures(ProcessImage(processId)); }

TrayIconWatcher::TrayIconWatcher(const std::string& programFile) { LoadPictures(programFile); }

// Draws each icon once, for FindAll to compare with the screen. On an early return ready_ stays
// false.
void TrayIconWatcher::LoadPictures(const std::string& programFile) {
    if (programFile.empty()) return;
    // Mapped as data: the resources can be read, but none of the program's code runs here.
    UniqueModule module(LoadLibraryExA(programFile.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE));
    if (!module) return;
    for (int i = 0; i < 5; ++i) {
        // Both the icon the program loads (the large one, drawn small by the
        // shell) and the small picture itself, whichever the shell shows.
        UniqueIcon icons[2] = {
            UniqueIcon(static_cast<HICON>(
                CopyImage(LoadIconA(module.get(), MAKEINTRESOURCEA(kTrayIdsInStateOrder[i])), IMAGE_ICON, 0, 0, 0))),
            UniqueIcon(static_cast<HICON>(LoadImageA(module.get(), MAKEINTRESOURCEA(kTrayIdsInStateOrder[i]),
                                                     IMAGE_ICON, kIconSize, kIconSize, 0)))};
        for (const UniqueIcon& icon : icons) {
            if (!icon) continue;
            // Drawn on black and on white: what differs is (partly) see-through.
            Picture picture{kLooksInStateOrder[i], {}, {}};
            std::vector<std::uint32_t> on[2];
            const COLORREF backgrounds[2] = {RGB(0, 0, 0), RGB(255, 255, 255)};
            for (int b = 0; b < 2; ++b) {
                Canvas canvas(kIconSize, kIconSize);
                if (!canvas.Valid()) return;
                UniqueGdiObject brush(CreateSolidBrush(backgrounds[b]));
                RECT all{0, 0, kIconSize, kIconSize};
                FillRect(canvas.Dc(), &all, static_cast<HBRUSH>(brush.get()));
                DrawIconEx(canvas.Dc(), 0, 0, icon.get(), kIconSize, kIconSize, 0, nullptr, DI_NORMAL);
                on[b] = canvas.Pixels();
            }
            picture.pixels = on[0];
            picture.opaque.resize(on[0].size());
            int opaque = 0;
            for (std::size_t p = 0; p < on[0].size(); ++p) {
                // A solid red pixel is 0xFF0000 in both drawings and is kept; a see-through one is
                // 0x000000 and then 0xFFFFFF and is left out. The colours in pixels mean something
                // only where opaque is set.
                picture.opaque[p] = on[0][p] == on[1][p];
                opaque += picture.opaque[p] ? 1 : 0;
            }
            // At least 32 of the 256 pixels must be solid; with fewer, a picture could match
            // almost any patch of the taskbar.
            if (opaque >= 32) pictures_.push_back(std::move(picture));
        }
    }
    ready_ = !pictures_.empty();
}

std::vector<std::pair<TrayLook, POINT>> TrayIconWatcher::FindAll(bool firstOnly) const {
    std::vector<std::pair<TrayLook, POINT>> found;
    HWND taskbar = FindWindowA("Shell_TrayWnd", nullptr);
    if (!taskbar || pictures_.empty()) return found;
    RECT r{};
    GetWindowRect(taskbar, &r);
    const int width = r.right - r.left, height = r.bottom - r.top;
    if (width < kIconSize || height < kIconSize) return found;
    // One capture serves the whole search, so all positions found belong to the same moment.
    const std::vector<std::uint32_t> screen = CaptureScreen(r);
    if (screen.empty()) return found;
    auto matches = [&](const Picture& picture, int x, int y) {
        int compared = 0, matched = 0;
        for (int py = 0; py < kIconSize; ++py) {
            for (int px = 0; px < kIconSize; ++px) {
                const std::size_t i = static_cast<std::size_t>(py) * kIconSize + px;
                if (!picture.opaque[i]) continue;
                ++compared;
                const std::uint32_t s = screen[static_cast<std::size_t>(y + py) * width + x + px];
                if (Distance(s, picture.pixels[i]) <= 24) {
                    ++matched;
                } else if (compared - matched > compared / 16 + 2) {
                    // Gives up early, as most places match nothing. The allowance grows with the
                    // pixels compared: at 32 it is 32 / 16 + 2 = 4, so a fifth mismatch ends it.
                    return false;
                }
            }
        }
        // Stricter than the early exit for small pictures: 28 of 32 gets this far, but 280 is less
        // than 288, so it fails.
        return matched * 10 >= compared * 9;
    };
    // The notification area is at the right end: search from there.
    for (int x = width - kIconSize; x >= 0; --x) {
        for (int y = 0; y + kIconSize <= height; ++y) {
            for (const Picture& picture : pictures_) {
                if (!matches(picture, x, y)) continue;
                // Taskbar coordinates become screen coordinates. If several pictures fit one
                // place, the first in pictures_ decides the look.
                found.push_back({picture.look, POINT{r.left + x, r.top + y}});
                if (firstOnly) return found;
                // The next icon is at least an icon's width further left.
                x -= kIconSize - 1;
                // Ends the search of this column. With the loop's own --x the step is a full icon:
                // a match at 100 sets x to 85, and the next column tried is 84.
                y = height;
                break;
            }
        }
    }
    return found;
}

std::optional<std::pair<TrayLook, POINT>> TrayIconWatcher::Find() const {
    auto found = FindAll(true);
    if (found.empty()) return std::nullopt;
    return found.front();
}

void TrayIconWatcher::SweepDeadIcons() const {
    HWND taskbar = FindWindowA("Shell_TrayWnd", nullptr);
    if (!taskbar) return;
    POINT cursor{};
    GetCursorPos(&cursor);
    // The places come from one capture made before the mouse moves; icons that shift as dead ones
    // vanish aren't followed.
    for (const auto& [look, at] : FindAll(false)) {
        POINT p{at.x + kIconSize / 2, at.y + kIconSize / 2};
        SetCursorPos(p.x, p.y);
        // Must come after SetCursorPos, which takes screen coordinates; WM_MOUSEMOVE carries them
        // relative to the window's client area.
        ScreenToClient(taskbar, &p);
        PostMessageA(taskbar, WM_MOUSEMOVE, 0, MAKELPARAM(p.x, p.y));
        Sleep(50);
    }
    SetCursorPos(cursor.x, cursor.y);
    // Gives the taskbar a moment to redraw before a caller looks at it again.
    Sleep(200);
}

TrayLook TrayIconWatcher::Current() const {
    auto found = Find();
    return found ? found->first : TrayLook::None;
}

bool TrayIconWatcher::WaitFor(TrayLook look, DWORD timeoutMs) const {
    // Every poll captures and searches the taskbar anew; a look that comes and goes between two
    // polls is missed.
    return WaitUntil([&] { return Current() == look; }, timeoutMs, 40);
}

std::vector<TrayLook> TrayIconWatcher::Watch(DWORD spanMs, DWORD pollMs) const {
    std::vector<TrayLook> seen;
    const ULONGLONG end = GetTickCount64() + spanMs;
    while (GetTickCount64() < end) {
        const TrayLook now = Current();
        // Only repeats in a row are dropped: idle, idle, checking, idle gives idle, checking,
        // idle. None is recorded like any other look.
        if (seen.empty() || seen.back() != now) seen.push_back(now);
        Sleep(pollMs);
    }
    return seen;
}

std::optional<RECT> TrayIconWatcher::Where() const {
    auto found = Find();
    if (!found) return std::nullopt;
    const POINT p = found->second;
    return RECT{p.x, p.y, p.x + kIconSize, p.y + kIconSize};
}

// ---------------------------------------------------------------------------
// Screen, controls, processes

std::vector<std::uint32_t> CaptureScreen(const RECT& area) {
    const int width = area.right - area.left, height = area.bottom - area.top;
    // An empty area gives an empty vector, the same answer as a failed capture, and callers test
    // for just that.
    if (width <= 0 || height <= 0) return {};
    Canvas canvas(width, height);
    if (!canvas.Valid()) return {};
    ScreenDc screen;
    // CAPTUREBLT takes in layered windows lying over the area, which a plain copy may leave out.
    if (!BitBlt(canvas.Dc(), 0, 0, width, height, screen.dc, area.left, area.top, SRCCOPY | CAPTUREBLT)) return {};
    return canvas.Pixels();
}

bool SaveScreenArea(const RECT& area, const std::string& path) {
    const int width = area.right - area.left, height = area.bottom - area.top;
    const std::vector<std::uint32_t> pixels = CaptureScreen(area);
    if (pixels.empty()) return false;
    // BMP rows are padded to a multiple of four bytes: a width of 5 needs 15 bytes and gets 16.
    // The buffer starts zeroed, so the padding is zero.
    const std::size_t stride = (static_cast<std::size_t>(width) * 3 + 3) & ~std::size_t{3};
    std::vector<unsigned char> data(stride * height, 0);
    for (int y = 0; y < height; ++y) {
        // Bottom-up rows.
        unsigned char* row = &data[stride * (height - 1 - y)];
        for (int x = 0; x < width; ++x) {
            const std::uint32_t p = pixels[static_cast<std::size_t>(y) * width + x];
            // A 24-bit BMP stores blue first, then green, then red.
            row[3 * x + 0] = static_cast<unsigned char>(p & 0xFF);
            row[3 * x + 1] = static_cast<unsigned char>((p >> 8) & 0xFF);
            row[3 * x + 2] = static_cast<unsigned char>((p >> 16) & 0xFF);
        }
    }
    BITMAPFILEHEADER file{};
    BITMAPINFOHEADER info{};
    info.biSize = sizeof info;
    info.biWidth = width;
    info.biHeight = height;
    info.biPlanes = 1;
    info.biBitCount = 24;
    info.biCompression = BI_RGB;
    info.biSizeImage = static_cast<DWORD>(data.size());
    file.bfType = 0x4D42;
    // The pixels follow the two headers directly, at 14 + 40 = 54 bytes.
    file.bfOffBits = sizeof file + sizeof info;
    file.bfSize = file.bfOffBits + info.biSizeImage;
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> out(std::fopen(path.c_str(), "wb"), std::fclose);
    if (!out) return false;
    bool ok = std::fwrite(&file, sizeof file, 1, out.get()) == 1 &&
              std::fwrite(&info, sizeof info, 1, out.get()) == 1 &&
              std::fwrite(data.data(), 1, data.size(), out.get()) == data.size();
    // Buffered data may reach the disk only at the close, so its result counts too. It stands
    // before ok so that the file is closed after a failed write, and release() keeps the deleter
    // from closing it twice.
    return std::fclose(out.release()) == 0 && ok;
}

std::vector<std::vector<std::string>> ReadListView(HWND listView, int columns) {
    std::vector<std::vector<std::string>> rows;
    const DWORD processId = ProcessOf(listView);
    UniqueHandle process(OpenProcess(PROCESS_VM_OPERATION | PROCESS_VM_READ | PROCESS_VM_WRITE, FALSE, processId));
    if (!process) return rows;
    constexpr int kText = 600;
    // The item and its text buffer live in the list view's process, where
    // the control writes the text; read in UTF-16, handed out in UTF-8.
    const SIZE_T size = sizeof(LVITEMW) + kText * sizeof(wchar_t);
    // SendMessage doesn't carry list view structures across processes, so the control needs an
    // address valid in its own. LVITEMW is laid out as in this process, so both must have the same
    // pointer size.
    void* remote = VirtualAllocEx(process.get(), nullptr, size, MEM_COMMIT, PAGE_READWRITE);
    if (!remote) return rows;
    wchar_t* remoteText = reinterpret_cast<wchar_t*>(static_cast<char*>(remote) + sizeof(LVITEMW));
    const int count = static_cast<int>(SendMessageW(listView, LVM_GETITEMCOUNT, 0, 0));
    for (int row = 0; row < count; ++row) {
        std::vector<std::string> texts;
        for (int column = 0; column < columns; ++column) {
            LVITEMW item{};
            item.mask = LVIF_TEXT;
            item.iItem = row;
            item.iSubItem = column;
            item.pszText = remoteText;
            item.cchTextMax = kText;
            wchar_t text[kText] = L"";
            SIZE_T moved = 0;
            WriteProcessMemory(process.get(), remote, &item, sizeof item, &moved);
            // Writes just a terminator, so that a request that yields no text reads as empty and
            // not as the previous cell.
            WriteProcessMemory(process.get(), remoteText, text, sizeof(wchar_t), &moved);
            SendMessageW(listView, LVM_GETITEMTEXTW, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(remote));
            ReadProcessMemory(process.get(), remoteText, text, sizeof text, &moved);
            // Utf8Of reads up to a zero, so one is forced at the end whatever was copied back.
            text[kText - 1] = L'\0';
            texts.push_back(Utf8Of(text));
        }
        rows.push_back(std::move(texts));
    }
    // MEM_RELEASE requires a size of 0 and frees the whole block.
    VirtualFreeEx(process.get(), remote, 0, MEM_RELEASE);
    return rows;
}

std::optional<DWORD> WaitForExit(HANDLE process, DWORD timeoutMs) {
    // Waiting first keeps the code unambiguous: a running process reports 259 (STILL_ACTIVE),
    // which could also be a real exit code.
    if (WaitForSingleObject(process, timeoutMs) != WAIT_OBJECT_0) return std::nullopt;
    DWORD code = 0;
    if (!GetExitCodeProcess(process, &code)) return std::nullopt;
    return code;
}

namespace {

using UnixNameFn = char*(CDECL*)(LPCWSTR);
using DosNameFn = WCHAR*(CDECL*)(LPCSTR);

// Wine's own exports of kernel32; absent on Windows.
template <typename Fn>
Fn WineFunction(const char* name) {
    // kernel32 is already loaded in a Win32 process, so the handle needs no freeing. A missing
    // export gives null, which both callers test.
    HMODULE kernel = GetModuleHandleA("kernel32.dll");
    FARPROC p = kernel ? GetProcAddress(kernel, name) : nullptr;
    return reinterpret_cast<Fn>(reinterpret_cast<void (*)()>(p));
}

}  // namespace

std::string DosPath(const std::string& unixPath) {
    auto fn = WineFunction<DosNameFn>("wine_get_dos_file_name");
    if (!fn) return {};
    WCHAR* dos = fn(unixPath.c_str());
    if (!dos) return {};
    char narrow[MAX_PATH * 4] = "";
    WideCharToMultiByte(CP_ACP, 0, dos, -1, narrow, sizeof narrow, nullptr, nullptr);
    // Wine allocates the name on the process heap and leaves it to the caller to free, once it has
    // been converted.
    HeapFree(GetProcessHeap(), 0, dos);
    return narrow;
}

std::string UnixPath(const std::string& dosPath) {
    auto fn = WineFunction<UnixNameFn>("wine_get_unix_file_name");
    if (!fn) return dosPath;
    WCHAR wide[MAX_PATH * 4] = L"";
    // The converted length includes the terminator; a path too long for the buffer fails here and
    // comes back unchanged.
    if (!MultiByteToWideChar(CP_ACP, 0, dosPath.c_str(), -1, wide, MAX_PATH * 4)) return dosPath;
    char* unixPath = fn(wide);
    if (!unixPath) return dosPath;
    std::string out = unixPath;
    HeapFree(GetProcessHeap(), 0, unixPath);
    return out;
}

}  // namespace pelvar::driver
