// The controls of a dialog window, addressed by id, for the page logic.
#pragma once

#include <windows.h>

#include "setup/prop_sheet_controls.h"

namespace pelvar {

class WindowControls : public DialogControls {
public:
    explicit WindowControls(HWND dialog) : dialog_(dialog) {}

    std::string GetText(int id) override;
    void SetText(int id, const std::string& text) override;
    void SetUnicodeText(int id, const std::string& utf8) override;
    bool IsChecked(int id) override;
    void SetChecked(int id, bool checked) override;
    void Enable(int id, bool enabled) override;
    void ResetList(int id) override;
    void AddListEntry(int id, const std::string& text) override;
    bool SelectListEntry(int id, const std::string& prefix) override;
    void SetTrackRange(int id, int low, int high) override;
    void SetTrackPageSize(int id, int size) override;
    void SetTrackSelection(int id, int from, int to) override;
    void SetTrackPos(int id, int position) override;
    int GetTrackPos(int id) override;

private:
    LRESULT Send(int id, UINT message, WPARAM first, LPARAM second) {
        return SendDlgItemMessageA(dialog_, id, message, first, second);
    }

    HWND dialog_;
};

}  // namespace pelvar
