#include "app/about_box_win32.h"

#include <shellapi.h>

#include "platform/win32/center_window_win32.h"
#include "resources/about_links.h"
#include "resources/resource.h"

namespace pelvar {
namespace {

struct Link {
    int id;
    const char* target;
};

constexpr Link kLinks[] = {
    {IDC_LINK_SUPPORT, "mailto:" PELVAR_SUPPORT_ADDRESS},
    {IDC_LINK_PRODUCT, PELVAR_PRODUCT_PAGE},
    {IDC_LINK_HOME, PELVAR_HOME_PAGE},
};

// The box's state: it lives from WM_INITDIALOG to WM_DESTROY.
bool boxOpen = false;
HFONT linkFont = nullptr;
HBRUSH linkBrush = nullptr;

ShellExecuteFn openLink = ShellExecuteA;

constexpr int kLinkFontHeightAt96Dpi = 12;

bool IsLink(int id) { return AboutLinkTarget(id) != nullptr; }

BOOL OnInitDialog(HWND box) {
    // 12 pixels at 96 dots per inch, scaled as the dialog manager scales the
    // box's own font, so the links keep their size beside the other texts.
    HDC dc = GetDC(box);
    const int dpi = dc ? GetDeviceCaps(dc, LOGPIXELSY) : 96;
    if (dc) ReleaseDC(box, dc);
    LOGFONTA lf{};
    lf.lfHeight = MulDiv(kLinkFontHeightAt96Dpi, dpi > 0 ? dpi : 96, 96);
    lf.lfUnderline = TRUE;
    lf.lfPitchAndFamily = FF_SWISS;
    lstrcpynA(lf.lfFaceName, "MS Sans Serif", LF_FACESIZE);
    linkFont = CreateFontIndirectA(&lf);
    linkBrush = CreateSolidBrush(GetSysColor(COLOR_MENU));
    for (const Link& link : kLinks)
        SendDlgItemMessageA(box, link.id, WM_SETFONT, reinterpret_cast<WPARAM>(linkFont), FALSE);
    CenterWindow(box);
    return TRUE;
}

INT_PTR OnCtlColorStatic(HDC dc, HWND control) {
    if (!IsLink(GetDlgCtrlID(control))) return FALSE;
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, RGB(0, 0, 255));
    return reinterpret_cast<INT_PTR>(linkBrush);
}

BOOL OnCommand(HWND box, int id) {
    if (id == IDOK) {
        EndDialog(box, 1);
        return TRUE;
    }
    if (const char* target = AboutLinkTarget(id)) {
        // A target that can't be opened fails quietly; the box closes all the same.
        openLink(nullptr, nullptr, target, nullptr, nullptr, SW_SHOWNORMAL);
        EndDialog(box, 0);
    }
    return FALSE;
}

void OnDestroy() {
    DeleteObject(linkBrush);
    DeleteObject(linkFont);
    linkBrush = nullptr;
    linkFont = nullptr;
    boxOpen = false;
}

}  // namespace

const char* AboutLinkTarget(int controlId) {
    for (const Link& link : kLinks)
        if (link.id == controlId) return link.target;
    return nullptr;
}

void SetLinkOpener(ShellExecuteFn fn) { openLink = fn ? fn : ShellExecuteA; }

void OpenAboutBox(HINSTANCE instance, HWND owner) {
    if (boxOpen) return;
    boxOpen = true;
    DialogBoxParamA(instance, MAKEINTRESOURCEA(IDD_ABOUT), owner, AboutBoxProc, 0);
    // WM_DESTROY clears the guard; this covers a box that could not be made.
    boxOpen = false;
}

bool IsAboutBoxOpen() { return boxOpen; }

INT_PTR CALLBACK AboutBoxProc(HWND box, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_INITDIALOG: return OnInitDialog(box);
    case WM_CTLCOLORSTATIC: return OnCtlColorStatic(reinterpret_cast<HDC>(wParam), reinterpret_cast<HWND>(lParam));
    case WM_COMMAND: return OnCommand(box, LOWORD(wParam));
    case WM_DESTROY: OnDestroy(); return FALSE;
    default: return FALSE;
    }
}

}  // namespace pelvar
