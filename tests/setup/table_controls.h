// Controls as a table of states, for the page logic in tests: texts, check
// marks, enabled states, a sorted drop-down list and a track bar, behaving as
// the Windows controls do where the logic can tell.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "setup/prop_sheet_controls.h"

namespace pelvar::test {

class TableControls : public DialogControls {
public:
    std::string GetText(int id) override;
    void SetText(int id, const std::string& text) override { texts_[id] = text; }
    bool IsChecked(int id) override { return checked_[id]; }
    void SetChecked(int id, bool checked) override { checked_[id] = checked; }
    void Enable(int id, bool enabled) override { enabled_[id] = enabled; }
    void ResetList(int id) override;
    void AddListEntry(int id, const std::string& text) override;
    bool SelectListEntry(int id, const std::string& prefix) override;
    void SetTrackRange(int id, int low, int high) override;
    void SetTrackPageSize(int, int) override {}
    void SetTrackSelection(int, int, int) override {}
    void SetTrackPos(int id, int position) override;
    int GetTrackPos(int id) override { return tracks_[id].position; }

    // A control nobody disabled is enabled.
    bool IsEnabled(int id) const;
    const std::vector<std::string>& Entries(int id) { return lists_[id].entries; }
    // The user picks the entry with exactly this text; false when there is none.
    bool PickEntry(int id, const std::string& text);

private:
    struct List {
        std::vector<std::string> entries;
        int selected = -1;
    };
    struct Track {
        int low = 0, high = 100, position = 0;
    };
    std::map<int, std::string> texts_;
    std::map<int, bool> checked_;
    std::map<int, bool> enabled_;
    std::map<int, List> lists_;
    std::map<int, Track> tracks_;
};

}  // namespace pelvar::test
