// The Setup page logic over a table of controls, driven as the property sheet
// drives the Win32 page: load and update on opening, validate then apply on OK.
#include <memory>

#include "config/setup_page.h"
#include "resources/setup_ids.h"
#include "tests/config_setup/setup_harness.h"
#include "tests/config_setup/table_controls.h"

namespace pelvar::test {

namespace {

class TableHarness : public SetupHarness, private SetupPageActions {
public:
    explicit TableHarness(SettingsStore& store) : store_(store) {}

    void Open() override {
        controls_ = std::make_unique<TableControls>();
        logic_ = std::make_unique<SetupPageLogic>(store_, static_cast<SetupPageActions&>(*this));
        logic_->LoadControls(*controls_);
        logic_->UpdateControls(*controls_);
    }

    std::string Text(int id) override { return controls_->GetText(id); }
    bool Checked(int id) override { return controls_->IsChecked(id); }
    bool Enabled(int id) override { return controls_->IsEnabled(id); }
    int TrackPos() override { return controls_->GetTrackPos(IDC_CHECK_INTERVAL); }
    std::vector<std::string> ListEntries() override { return controls_->Entries(IDC_CLIENT); }

    void Type(int id, const std::string& text) override { controls_->SetText(id, text); }
    void Check(int id, bool checked) override { controls_->SetChecked(id, checked); }
    void PickClient(const std::string& name) override { controls_->PickEntry(IDC_CLIENT, name); }
    void MoveTrack(int minutes) override {
        controls_->SetTrackPos(IDC_CHECK_INTERVAL, minutes);
        logic_->OnHScroll(*controls_);
    }

    std::string EditAlternative(const std::string& typed, bool ok) override {
        typed_ = typed;
        ok_ = ok;
        logic_->OnCommand(*controls_, IDC_ALTCLIENT_EDIT);  // BN_CLICKED is 0
        return shown_;
    }

    bool PressOk() override {
        if (!logic_->Validate(*controls_)) return false;
        logic_->Apply(*controls_);
        return true;
    }
    void PressCancel() override {}

private:
    int EditAlternativeClient(std::string& commandLine) override {
        shown_ = commandLine;
        if (ok_) commandLine = typed_;
        return ok_ ? 1 : 0;
    }
    void Autoconfigure(const std::string&) override {}

    SettingsStore& store_;
    std::unique_ptr<TableControls> controls_;
    std::unique_ptr<SetupPageLogic> logic_;
    std::string typed_, shown_;
    bool ok_ = false;
};

}  // namespace

std::unique_ptr<SetupHarness> MakeSetupHarness(SettingsStore& store) {
    return std::make_unique<TableHarness>(store);
}

}  // namespace pelvar::test
