// The Setup sheet as a user meets it, for tests shared by the native build
// (the page logic over a table of controls) and the Windows build (the real
// sheet, its controls, the Alternative client dialog and message boxes). It
// opens on the Setup page; the Connection page is a tab away.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "settings/settings_store.h"

namespace pelvar::test {

class SetupHarness {
public:
    virtual ~SetupHarness() = default;

    // The sheet's pages, in order.
    enum Page { kSetupPage = 0, kConnectionPage = 1 };

    // Opens Setup over the store: the Setup page is loaded and its controls
    // set up. Again after it has closed, a new opening.
    virtual void Open() = 0;

    // A click on the page's tab: true when it is shown (the page being left
    // may refuse).
    virtual bool ShowPage(int page) = 0;

    // The controls of the page shown.
    virtual std::string Text(int id) = 0;
    virtual bool Checked(int id) = 0;
    virtual bool Enabled(int id) = 0;
    virtual int TrackPos() = 0;
    virtual std::vector<std::string> ListEntries() = 0;

    // What the user does, on the page shown.
    virtual void Type(int id, const std::string& text) = 0;
    // A click on a button (a security choice, "&Forget"). A message box it
    // opens is answered Yes (or No); gives the box's text, "" when none came.
    virtual std::string Click(int id, bool yes = false) = 0;
    virtual void Check(int id, bool checked) = 0;
    // On the Setup page: picks the list entry with exactly this text.
    virtual void PickClient(const std::string& name) = 0;
    virtual void MoveTrack(int minutes) = 0;
    // "&...", then in the Alternative client dialog the text typed and OK
    // (or Cancel). Gives the text the dialog showed when it opened.
    virtual std::string EditAlternative(const std::string& typed, bool ok) = 0;
    // On the Connection page: picks the provider with exactly this name.
    virtual void PickProvider(const std::string& name) = 0;
    // After "Sign in…": true once the sign-in has ended (the page's status
    // shows how) within milliseconds.
    virtual bool WaitForSignIn(unsigned milliseconds) = 0;
    // The sign-in's time-out and the CA its token endpoint is trusted by
    // (the page logic's; the real sheet keeps its own and the system's store).
    virtual void SetSignInOptions(unsigned, const std::string&) {}
    // OK of the sheet, on the page shown: true when the sheet closed.
    virtual bool PressOk() = 0;
    virtual void PressCancel() = 0;
};

// Each test program brings its own.
std::unique_ptr<SetupHarness> MakeSetupHarness(SettingsStore& store);

}  // namespace pelvar::test
