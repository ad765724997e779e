// The controls of a page or dialog, addressed by their ids, as the page logic
// uses them. On Windows the real controls of a dialog window stand behind it;
// tests put a table of control states there.
#pragma once

#include <string>

namespace pelvar {

class DialogControls {
public:
    virtual ~DialogControls() = default;

    // A control's text, at most 259 characters (what a 260-byte read gives).
    // For a drop-down list, the selected entry's text, "" when none is.
    virtual std::string GetText(int id) = 0;
    virtual void SetText(int id, const std::string& text) = 0;
    // A text of the program's own in UTF-8 (one with characters beyond the
    // ANSI code page, such as "…").
    virtual void SetUnicodeText(int id, const std::string& utf8) { SetText(id, utf8); }

    virtual bool IsChecked(int id) = 0;
    virtual void SetChecked(int id, bool checked) = 0;

    virtual void Enable(int id, bool enabled) = 0;

    // A drop-down list that keeps its entries sorted.
    virtual void ResetList(int id) = 0;
    virtual void AddListEntry(int id, const std::string& text) = 0;
    // Selects the first entry that begins with prefix, letter case ignored, and
    // gives true; gives false and leaves the selection when none does (and for
    // the empty text).
    virtual bool SelectListEntry(int id, const std::string& prefix) = 0;

    // A track bar: the position stays within the range.
    virtual void SetTrackRange(int id, int low, int high) = 0;
    virtual void SetTrackPageSize(int id, int size) = 0;
    virtual void SetTrackSelection(int id, int from, int to) = 0;
    virtual void SetTrackPos(int id, int position) = 0;
    virtual int GetTrackPos(int id) = 0;
};

}  // namespace pelvar
