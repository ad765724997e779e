// The Setup sheet, opened with RunSetupSheet on a thread of its own.
#pragma once

#include <windows.h>

#include <memory>

#include "settings/settings_store.h"
#include "tests/setup_win32/ui_thread.h"

namespace pelvar::test {

class SetupSheetSession {
public:
    // Opens the sheet and waits until its page is loaded.
    explicit SetupSheetSession(SettingsStore& store);
    ~SetupSheetSession();
    SetupSheetSession(const SetupSheetSession&) = delete;
    SetupSheetSession& operator=(const SetupSheetSession&) = delete;

    bool IsOpen() const { return sheet_ != nullptr && page_ != nullptr; }
    HWND Sheet() const { return sheet_; }
    HWND Page() const { return page_; }
    UiThread& Thread() { return thread_; }

    // OK: true when the sheet closed, false when it stayed open.
    bool PressOk();
    void PressCancel();

private:
    UiThread thread_;
    HWND sheet_ = nullptr;
    HWND page_ = nullptr;
};

}  // namespace pelvar::test
