#include "setup/prop_sheet_win32.h"

#include <array>
#include <cstring>
#include <vector>

namespace pelvar {

namespace {

// The 40-byte forms.
static_assert(sizeof(PROPSHEETPAGEA_V1) == 40 && sizeof(void*) == 4);

struct PageWindow {
    HWND window = nullptr;
    PropPage* page = nullptr;
};

std::array<PageWindow, kPageWindowSlots>& PageWindowTable() {
    static std::array<PageWindow, kPageWindowSlots> table;
    return table;
}

void CopyText(char (&to)[kPropTextBytes], const char* from) {
    std::strncpy(to, from ? from : "", kPropTextBytes - 1);
    to[kPropTextBytes - 1] = '\0';
}

void SetResult(HWND window, LONG_PTR result) { SetWindowLongPtrA(window, DWLP_MSGRESULT, result); }

// Every entry of the page, and only its own: a page shown in a second sheet
// has a second window, and a window handle of its may since serve another
// page. No entry may outlive its page.
void UnregisterPage(PropPage* page) {
    for (PageWindow& entry : PageWindowTable())
        if (entry.page == page) entry = PageWindow{};
}

}  // namespace

void RegisterPageWindow(PropPage* page, HWND window) {
    for (PageWindow& entry : PageWindowTable())
        if (!entry.window) {
            entry = PageWindow{window, page};
            return;
        }
}

PropPage* FindPageWindow(HWND window) {
    for (const PageWindow& entry : PageWindowTable())
        if (entry.window && entry.window == window) return entry.page;
    return nullptr;
}

void UnregisterPageWindow(HWND window) {
    for (PageWindow& entry : PageWindowTable())
        if (entry.window && entry.window == window) {
            entry = PageWindow{};
            return;
        }
}

INT_PTR CALLBACK PageDialogProc(HWND window, UINT message, WPARAM first, LPARAM second) {
    if (message == WM_INITDIALOG) {
        const auto* description = reinterpret_cast<const PROPSHEETPAGEA*>(second);
        RegisterPageWindow(reinterpret_cast<PropPage*>(description->lParam), window);
    }
    PropPage* page = FindPageWindow(window);
    return page ? page->HandleMessage(window, message, first, second) : 0;
}

PropPage::PropPage(HINSTANCE instance, int templateId, const char* title, bool withHelp)
    : description_{}, instance_(instance) {
    CopyText(title_, title);
    description_.dwSize = sizeof description_;
    description_.dwFlags = PSP_USETITLE | (withHelp ? PSP_HASHELP : 0);
    description_.hInstance = instance;
    description_.pszTemplate = MAKEINTRESOURCEA(templateId);
    description_.hIcon = nullptr;
    description_.pszTitle = title_;
    description_.pfnDlgProc = PageDialogProc;
    description_.lParam = reinterpret_cast<LPARAM>(this);
    description_.pfnCallback = nullptr;
}

PropPage::~PropPage() { UnregisterPage(this); }

INT_PTR PropPage::HandleMessage(HWND window, UINT message, WPARAM first, LPARAM second) {
    switch (message) {
    case WM_INITDIALOG: window_ = window; return TRUE;
    case WM_COMMAND: OnCommand(first, second); return TRUE;
    case WM_HSCROLL: OnHScroll(first, second); return FALSE;
    case WM_NOTIFY: return OnNotify(window, reinterpret_cast<const NMHDR*>(second));
    default: return FALSE;
    }
}

INT_PTR PropPage::OnNotify(HWND window, const NMHDR* header) {
    switch (header->code) {
    case PSN_SETACTIVE:
        LoadControls();
        UpdateControls();
        SetResult(window, 0);
        return TRUE;
    case PSN_KILLACTIVE:
        if (back_) {
            back_ = 0;
            SetResult(window, FALSE);
        } else {
            // TRUE keeps the page, and the sheet, open.
            SetResult(window, Validate() ? FALSE : TRUE);
        }
        return TRUE;
    case PSN_APPLY: SetResult(window, Apply() ? PSNRET_NOERROR : PSNRET_INVALID_NOCHANGEPAGE); return TRUE;
    case PSN_RESET: return TRUE;
    case PSN_HELP: OnHelp(); return TRUE;
    case PSN_WIZBACK: back_ = 1; return FALSE;
    case PSN_WIZFINISH: OnWizardFinish(); return TRUE;
    case UDN_DELTAPOS: OnDeltaPos(reinterpret_cast<NMUPDOWN*>(const_cast<NMHDR*>(header))); return TRUE;
    default: return FALSE;
    }
}

PropSheet::PropSheet(HINSTANCE instance, HWND parent, const char* caption) : instance_(instance), parent_(parent) {
    CopyText(caption_, caption);
}

void PropSheet::AddPage(PropPage* page) {
    if (pageCount_ < kMaxSheetPages) pages_[pageCount_++] = page;
}

INT_PTR PropSheet::Run(bool withHelp) {
    std::vector<PROPSHEETPAGEA_V1> descriptions;
    descriptions.reserve(static_cast<std::size_t>(pageCount_));
    for (int i = 0; i < pageCount_; ++i) descriptions.push_back(pages_[i]->Description());

    PROPSHEETHEADERA header{};
    header.dwSize = PROPSHEETHEADERA_V1_SIZE;
    header.dwFlags = PSH_PROPSHEETPAGE | PSH_NOAPPLYNOW | (withHelp ? PSH_HASHELP : 0);
    header.hwndParent = parent_;
    header.hInstance = instance_;
    header.hIcon = nullptr;
    header.pszCaption = caption_;
    header.nPages = static_cast<UINT>(pageCount_);
    header.nStartPage = 0;
    header.ppsp = reinterpret_cast<LPCPROPSHEETPAGEA>(descriptions.data());
    header.pfnCallback = nullptr;
    return PropertySheetA(&header);
}

}  // namespace pelvar
