// The Setup page as a user meets it, for tests shared by the native build
// (the page logic over a table of controls) and the Windows build (the real
// sheet, its controls and the Alternative client dialog).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "config/settings_store.h"

namespace pelvar::test {

class SetupHarness {
public:
    virtual ~SetupHarness() = default;

    // Opens Setup over the store: the page is loaded and its controls set up.
    // Again after it has closed, a new opening.
    virtual void Open() = 0;

    virtual std::string Text(int id) = 0;
    virtual bool Checked(int id) = 0;
    virtual bool Enabled(int id) = 0;
    virtual int TrackPos() = 0;
    virtual std::vector<std::string> ListEntries() = 0;

    // What the user does.
    virtual void Type(int id, const std::string& text) = 0;
    virtual void Check(int id, bool checked) = 0;
    // Picks the list entry with exactly this text.
    virtual void PickClient(const std::string& name) = 0;
    virtual void MoveTrack(int minutes) = 0;
    // "&...", then in the Alternative client dialog the text typed and OK
    // (or Cancel). Gives the text the dialog showed when it opened.
    virtual std::string EditAlternative(const std::string& typed, bool ok) = 0;
    // OK of the sheet: true when the sheet closed.
    virtual bool PressOk() = 0;
    virtual void PressCancel() = 0;
};

// Each test program brings its own.
std::unique_ptr<SetupHarness> MakeSetupHarness(SettingsStore& store);

}  // namespace pelvar::test
