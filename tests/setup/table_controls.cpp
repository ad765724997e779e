/*
 * Keeps the state of a dialog's controls in maps keyed by control id, which the page logic and the
 * simulated user both read and change. Most calls create a missing entry, so an unknown control
 * starts out empty and unchecked. A list's selection is an index into its sorted entries, and its
 * text is read through that index; the other controls have a text of their own. A track bar's
 * position is held within its range.
 */
#include "tests/setup/table_controls.h"

#include <algorithm>

#include "base/text_bound.h"

namespace pelvar::test {

namespace {

// Folds only A to Z; other bytes compare as they are.
char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool LessNoCase(const std::string& a, const std::string& b) {
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                        [](char x, char y) { return Lower(x) < Lower(y); });
}

bool BeginsNoCase(const std::string& text, const std::string& prefix) {
    if (prefix.size() > text.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i)
        if (Lower(text[i]) != Lower(prefix[i])) return false;
    return true;
}

}  // namespace

std::string TableControls::GetText(int id) {
    std::string text;
    auto list = lists_.find(id);
    if (list != lists_.end())
        text = list->second.selected >= 0 ? list->second.entries[static_cast<std::size_t>(list->second.selected)] : "";
    else
        text = texts_[id];
    // Cuts the copy being returned; the stored text stays whole.
    CutToTextLimit(text);
    return text;
}

void TableControls::ResetList(int id) { lists_[id] = List{}; }

void TableControls::AddListEntry(int id, const std::string& text) {
    List& list = lists_[id];
    // A sorted list puts a new entry after those that compare equal.
    auto at = std::upper_bound(list.entries.begin(), list.entries.end(), text, LessNoCase);
    const int index = static_cast<int>(at - list.entries.begin());
    list.entries.insert(at, text);
    // The selection stays on the same entry: with index 1 selected, an insertion at 0 or 1 makes
    // it 2.
    if (list.selected >= index) ++list.selected;
}

bool TableControls::SelectListEntry(int id, const std::string& prefix) {
    List& list = lists_[id];
    // The empty text matches no entry.
    if (prefix.empty()) return false;
    for (std::size_t i = 0; i < list.entries.size(); ++i)
        if (BeginsNoCase(list.entries[i], prefix)) {
            list.selected = static_cast<int>(i);
            return true;
        }
    // A miss leaves the selection as it was.
    return false;
}

bool TableControls::PickEntry(int id, const std::string& text) {
    List& list = lists_[id];
    auto at = std::find(list.entries.begin(), list.entries.end(), text);
    if (at == list.entries.end()) return false;
    list.selected = static_cast<int>(at - list.entries.begin());
    return true;
}

void TableControls::SetTrackRange(int id, int low, int high) {
    Track& track = tracks_[id];
    track.low = low;
    track.high = high;
    // A new range can move the bar: position 0 becomes 1 under a range of 1 to 30.
    track.position = std::clamp(track.position, low, high);
}

void TableControls::SetTrackPos(int id, int position) {
    Track& track = tracks_[id];
    track.position = std::clamp(position, track.low, track.high);
}

bool TableControls::IsEnabled(int id) const {
    auto found = enabled_.find(id);
    return found == enabled_.end() || found->second;
}

}  // namespace pelvar::test
