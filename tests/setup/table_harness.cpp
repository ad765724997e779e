// The Setup sheet's page logic over tables of controls, driven as the
// property sheet drives the Win32 pages: a page is loaded and updated at each
// activation and validated when it is left; OK validates the page shown, then
// applies every page that was shown, in the sheet's order.
#include <memory>

#include "platform/events.h"

#include "resources/setup_ids.h"
#include "setup/connection_page.h"
#include "setup/setup_page.h"
#include "tests/setup/setup_harness.h"
#include "tests/setup/table_controls.h"

namespace pelvar::test {

namespace {

// The harness is also the object the page logics call back for the alternative client dialog, the
// port question and the end of a sign-in. Those calls arrive while a command or the event loop
// runs, so the user's answers have to be in place beforehand.
class TableHarness : public SetupHarness, private SetupPageActions, private ConnectionPageActions {
public:
    explicit TableHarness(SettingsStore& store) : store_(store) {}

    void Open() override {
        sheet_ = SetupSheetState{};
        // New tables for each opening, so nothing typed or disabled in an earlier one is left
        // over.
        for (auto& c : controls_) c = std::make_unique<TableControls>();
        setup_ = std::make_unique<SetupPageLogic>(store_, static_cast<SetupPageActions&>(*this), sheet_);
        connection_ = std::make_unique<ConnectionPageLogic>(store_, sheet_, static_cast<ConnectionPageActions&>(*this));
        // The page logic is new at each opening, so options set earlier have to be given again; a
        // time-out of 0 means none were set.
        if (signInTimeout_) connection_->SetSignInOptions(signInTimeout_, caFile_);
        shown_[kSetupPage] = shown_[kConnectionPage] = false;
        Activate(kSetupPage);
    }

    bool ShowPage(int page) override {
        if (page == current_) return true;
        // A refusal leaves the current page shown, with its contents.
        if (!Validate()) return false;
        Activate(page);
        return true;
    }

    std::string Text(int id) override { return Controls().GetText(id); }
    bool Checked(int id) override { return Controls().IsChecked(id); }
    bool Enabled(int id) override { return Controls().IsEnabled(id); }
    int TrackPos() override { return controls_[kSetupPage]->GetTrackPos(IDC_CHECK_INTERVAL); }
    std::vector<std::string> ListEntries() override { return controls_[kSetupPage]->Entries(IDC_CLIENT); }

    void Type(int id, const std::string& text) override {
        Controls().SetText(id, text);
        // An edit tells its page of the change, as Windows' EN_CHANGE does.
        if (current_ == kConnectionPage)
            connection_->OnCommand(Controls(), static_cast<std::uintptr_t>(id) | (std::uintptr_t{kEditChanged} << 16));
    }
    void PickProvider(const std::string& name) override {
        // With the list disabled or the name unknown, the page hears of no change.
        if (!Controls().IsEnabled(IDC_OAUTH_PROVIDER) || !Controls().PickEntry(IDC_OAUTH_PROVIDER, name)) return;
        connection_->OnCommand(
            Controls(), static_cast<std::uintptr_t>(IDC_OAUTH_PROVIDER) | (std::uintptr_t{kListSelChanged} << 16));
    }
    bool WaitForSignIn(unsigned milliseconds) override {
        // The sign-in advances only while events are run, so this waits by running them.
        return RunEventsUntil([this] { return !connection_->SignInWaiting(); }, milliseconds);
    }
    void SetSignInOptions(unsigned timeoutMilliseconds, const std::string& caFile) override {
        signInTimeout_ = timeoutMilliseconds;
        caFile_ = caFile;
        if (connection_) connection_->SetSignInOptions(signInTimeout_, caFile_);
    }
    std::string Click(int id, bool yes) override {
        // A disabled button takes no click.
        if (!Controls().IsEnabled(id)) return "";
        // Both are set before the command, because the question is asked and answered inside it;
        // an empty question_ afterwards means that no box came.
        yes_ = yes;
        question_.clear();
        if (current_ == kConnectionPage)
            connection_->OnCommand(Controls(), static_cast<std::uintptr_t>(id));  // BN_CLICKED is 0
        else
            setup_->OnCommand(Controls(), static_cast<std::uintptr_t>(id));
        return question_;
    }
    void Check(int id, bool checked) override { Controls().SetChecked(id, checked); }
    void PickClient(const std::string& name) override { controls_[kSetupPage]->PickEntry(IDC_CLIENT, name); }
    void MoveTrack(int minutes) override {
        controls_[kSetupPage]->SetTrackPos(IDC_CHECK_INTERVAL, minutes);
        // Setting the position notifies nobody, so the scroll message is delivered by hand;
        // without it the interval text would stay as it was.
        setup_->OnHScroll(*controls_[kSetupPage]);
    }

    std::string EditAlternative(const std::string& typed, bool ok) override {
        typed_ = typed;
        ok_ = ok;
        // The command calls back into EditAlternativeClient, which uses the two values above and
        // fills shown_text_.
        setup_->OnCommand(*controls_[kSetupPage], IDC_ALTCLIENT_EDIT);  // BN_CLICKED is 0
        return shown_text_;
    }

    bool PressOk() override {
        if (!Validate()) return false;
        // A page never shown is left out: its controls were never loaded, and applying it would
        // store their empty states. The other shown page needs no check here, as it passed one
        // when it was left.
        if (shown_[kSetupPage]) setup_->Apply(*controls_[kSetupPage]);
        if (shown_[kConnectionPage]) connection_->Apply(*controls_[kConnectionPage]);
        return true;
    }
    // The sheet is gone with its pages (a sign-in's wait with them).
    void PressCancel() override {
        // After this there is no page logic until the next Open; calls that reach a page's logic
        // must not come in between.
        connection_.reset();
        setup_.reset();
    }

private:
    TableControls& Controls() { return *controls_[current_]; }

    void Activate(int page) {
        // Set first, because Controls() picks the table by it.
        current_ = page;
        shown_[page] = true;
        if (page == kSetupPage) {
            setup_->LoadControls(Controls());
            setup_->UpdateControls(Controls());
        } else {
            connection_->LoadControls(Controls());
            connection_->UpdateControls(Controls());
        }
    }
    int Validate() { return current_ == kSetupPage ? setup_->Validate(Controls()) : connection_->Validate(Controls()); }

    int EditAlternativeClient(std::string& commandLine) override {
        // Taken before the text is replaced, so the caller learns what the dialog opened with.
        shown_text_ = commandLine;
        if (ok_) commandLine = typed_;
        return ok_ ? 1 : 0;
    }
    void Autoconfigure(const std::string&) override {}
    bool OfferPortChange(const std::string& question) override {
        question_ = question;
        return yes_;
    }
    // Names the Connection page's table instead of Controls(), since a sign-in can end while the
    // Setup page is shown.
    void SignInEnded() override { connection_->ShowSignInEnd(*controls_[kConnectionPage]); }

    SettingsStore& store_;
    // Declared before the page logics that are given it, so it is destroyed after them.
    SetupSheetState sheet_;
    std::unique_ptr<TableControls> controls_[2];
    std::unique_ptr<SetupPageLogic> setup_;
    std::unique_ptr<ConnectionPageLogic> connection_;
    int current_ = kSetupPage;
    bool shown_[2] = {false, false};
    std::string typed_, shown_text_, question_;
    bool ok_ = false, yes_ = false;
    unsigned signInTimeout_ = 0;
    std::string caFile_;
};

}  // namespace

std::unique_ptr<SetupHarness> MakeSetupHarness(SettingsStore& store) { return std::make_unique<TableHarness>(store); }

}  // namespace pelvar::test
