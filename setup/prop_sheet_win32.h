// A small property-sheet framework over the Windows property sheet: a sheet
// that holds page objects and runs PropertySheetA modally, and a page base
// class to whose virtual operations the page's notifications are routed. The
// page object of a page window is found through one table for the process.
#pragma once

#include <windows.h>
#include <commctrl.h>
#include <prsht.h>

#include <cstddef>

#include "base/text_bound.h"

namespace pelvar {

constexpr std::size_t kPropTextBytes = kTextBufferBytes;
constexpr int kMaxSheetPages = 32;
constexpr int kPageWindowSlots = 16;

class PropPage {
public:
    PropPage(HINSTANCE instance, int templateId, const char* title, bool withHelp);
    virtual ~PropPage();
    PropPage(const PropPage&) = delete;
    PropPage& operator=(const PropPage&) = delete;

    // In slot order.
    virtual void LoadControls() = 0;
    virtual void UpdateControls() = 0;
    // Non-zero: the values were stored.
    virtual int Apply() = 0;
    // Non-zero: the page may be left.
    virtual int Validate() = 0;
    virtual void OnWizardFinish() {}
    virtual void OnCommand(WPARAM, LPARAM) {}
    virtual void OnHScroll(WPARAM, LPARAM) {}
    virtual void OnHelp() {}
    virtual void OnDeltaPos(NMUPDOWN*) {}

    // The page's dialog procedure, reached through PageDialogProc.
    INT_PTR HandleMessage(HWND window, UINT message, WPARAM first, LPARAM second);

    const PROPSHEETPAGEA_V1& Description() const { return description_; }
    HWND Window() const { return window_; }
    HINSTANCE Instance() const { return instance_; }
    bool BackPending() const { return back_ != 0; }

private:
    INT_PTR OnNotify(HWND window, const NMHDR* header);

    char title_[kPropTextBytes];
    // Set by PSN_WIZBACK: the next PSN_KILLACTIVE leaves without validating.
    int back_ = 0;
    HWND window_ = nullptr;
    PROPSHEETPAGEA_V1 description_;
    HINSTANCE instance_;
};

class PropSheet {
public:
    PropSheet(HINSTANCE instance, HWND parent, const char* caption);
    PropSheet(const PropSheet&) = delete;
    PropSheet& operator=(const PropSheet&) = delete;

    // The sheet does not own its pages; at most kMaxSheetPages.
    void AddPage(PropPage* page);
    // Modal; gives PropertySheetA's result once the sheet has closed.
    INT_PTR Run(bool withHelp);

private:
    HINSTANCE instance_;
    HWND parent_;
    char caption_[kPropTextBytes];
    int pageCount_ = 0;
    PropPage* pages_[kMaxSheetPages] = {};
};

INT_PTR CALLBACK PageDialogProc(HWND window, UINT message, WPARAM first, LPARAM second);

// The table of page windows: when all its entries are in use a further page
// window is not registered and gets no messages.
void RegisterPageWindow(PropPage* page, HWND window);
PropPage* FindPageWindow(HWND window);
void UnregisterPageWindow(HWND window);

}  // namespace pelvar
