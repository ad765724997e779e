// Which tray menu items are greyed and checked for each state, read from the
// real flags and settings file; the greeting command; the Setup command.
#include "app/tray_menu.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/app_core.h"
#include "platform/posix/event_loop_posix.h"
#include "resources/resource.h"
#include "settings/settings_store.h"
#include "tests/support/test_files.h"

namespace pelvar {
namespace {

// Checks the tray menu at three levels: the decision that turns six input numbers into greyed and
// checked items, the reading of those inputs from the global flags and the settings file, and the
// Setup command that sets one of the flags. The fixture tests share process-wide state (flags,
// main window, settings pointer, event loop), so the fixture resets it before and after each test.
// Setup takes its sheet as a callback, which lets a test look at the flags while the sheet is
// "open" without showing one.
TEST(TrayMenuTest, ItemsFollowTheStateAndTheLocks) {
    struct Case {
        const char* name;
        TrayMenuInputs in;  // account, checking, setupOpen, running, allowExit, allowSuspend
        TrayMenuLook look;  // checkNow, suspend greyed; suspend checked; setup, exit greyed
    };
    // The suspend lock counts only while checking runs: {1, 0, 0, 1, 1, 0} greys the item, {1, 0,
    // 0, 0, 1, 0} leaves it enabled so that the user can resume. A missing account greys it
    // whatever the lock says. The check mark depends on running alone.
    const Case cases[] = {
        {"first start, no account", {0, 0, 0, 0, 1, 1}, {true, true, true, false, false}},
        {"no account, Setup open", {0, 0, 1, 0, 1, 1}, {true, true, true, true, false}},
        {"complete account, suspended", {1, 0, 0, 0, 1, 1}, {false, false, true, false, false}},
        {"running", {1, 0, 0, 1, 1, 1}, {false, false, false, false, false}},
        {"a check under way", {1, 1, 0, 1, 1, 1}, {true, false, false, false, false}},
        {"a check on demand while suspended", {1, 1, 0, 0, 1, 1}, {true, false, true, false, false}},
        {"exit locked", {1, 0, 0, 1, 0, 1}, {false, false, false, false, true}},
        {"suspend locked while running", {1, 0, 0, 1, 1, 0}, {false, true, false, false, false}},
        {"suspend locked, suspended: can resume", {1, 0, 0, 0, 1, 0}, {false, false, true, false, false}},
        {"suspend locked, no account", {0, 0, 0, 1, 1, 0}, {true, true, false, false, false}},
        {"everything at once", {1, 1, 1, 1, 0, 0}, {true, true, false, true, true}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(DecideTrayMenu(c.in), c.look);
    }
}

TEST(TrayMenuTest, FirstCommandGreetsWithAboutOnlyForACompleteAccount) {
    EXPECT_EQ(FirstCommand(1), static_cast<unsigned>(IDM_ABOUT));
    EXPECT_EQ(FirstCommand(0), static_cast<unsigned>(IDM_SETUP));
}

class ShellFixture : public ::testing::Test {
protected:
    void SetUp() override {
        posix::ResetEventLoop();
        file_ = dir_.File("settings.ini");
    }
    void TearDown() override {
        app_.AbandonCheck();
        app_.SetAppSettings(nullptr);
        app_.SetMainWindow(nullptr);
        posix::ResetEventLoop();
    }

    // Replaces the whole file and opens the store on it again, so keys of an earlier call are
    // gone. The heading must match kSettingsSection, or the store would find none of the lines. A
    // failed ASSERT leaves only this function; the calling test goes on.
    void Settings(const std::vector<std::string>& lines) {
        std::string text = "[Pelvar Lite LAN]\n";
        for (const auto& l : lines) text += l + "\n";
        ASSERT_TRUE(test::WriteFile(file_, text));
        settings_.OpenSettings(kSettingsSection, file_.c_str(), nullptr);
    }

    test::TempDir dir_;
    std::string file_;
    SettingsStore settings_;
    // The application's one object, fresh for each case.
    Application app_;
};

using TrayMenuInputsTest = ShellFixture;

TEST_F(TrayMenuInputsTest, ReadFromTheFlagsAndTheSettingsFile) {
    struct Case {
        const char* name;
        std::vector<std::string> lines;
        std::int32_t running, checking, setupOpen;
        TrayMenuInputs expected;
    };
    const Case cases[] = {
        {"empty file: no account, nothing locked", {}, 0, 0, 0, {0, 0, 0, 0, 1, 1}},
        {"no password yet", {"Server=pop.example.com", "Username=ann"}, 0, 0, 1, {0, 0, 1, 0, 1, 1}},
        {"complete and locked",
         {"Server=pop.example.com", "Username=ann", "Password=x", "AllowExitApplication=0", "AllowSuspend=0"},
         1,
         1,
         0,
         {1, 1, 0, 1, 0, 0}},
        {"any non-zero allows", {"AllowExitApplication=7", "AllowSuspend=-1"}, 1, 0, 0, {0, 0, 0, 1, 1, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Settings(c.lines);
        app_.SetRunning(c.running);
        app_.SetChecking(c.checking);
        app_.SetSetupOpen(c.setupOpen);
        const TrayMenuInputs in = ReadTrayMenuInputs(app_, settings_);
        EXPECT_EQ(in.accountComplete, c.expected.accountComplete);
        EXPECT_EQ(in.checking, c.expected.checking);
        EXPECT_EQ(in.setupOpen, c.expected.setupOpen);
        EXPECT_EQ(in.running, c.expected.running);
        EXPECT_EQ(in.allowExit, c.expected.allowExit);
        EXPECT_EQ(in.allowSuspend, c.expected.allowSuspend);
    }
}

// The main window as far as the check needs one.
class NoEvents : public EventReceiver {
public:
    // Swallows every event without acting on it, so the flags a test reads were not changed by a
    // window handler.
    bool OnEvent(unsigned, std::uintptr_t, std::intptr_t, std::intptr_t& result) override {
        result = 0;
        return true;
    }
};

class SetupCommandTest : public ShellFixture {
protected:
    void SetUp() override {
        ShellFixture::SetUp();
        window_ = CreateTarget("APPCLASS", "Pelvar LL", nullptr, &receiver_);
        ASSERT_NE(window_, nullptr);
        app_.SetMainWindow(window_);
        // A complete account on a port where nobody listens: a check can start.
        Settings({"Server=127.0.0.1", "Port=1", "Username=ann", "Password=x", "CheckFreq=120000"});
        app_.SetAppSettings(&settings_);
    }

    // The sheet as Setup runs it: setupOpen is 1 meanwhile; OK may store an interval.
    std::function<void()> Sheet(std::int32_t storedFreq) {
        return [this, storedFreq] {
            ++sheetRuns_;
            openDuringSheet_ = app_.GetSetupOpen();
            if (storedFreq) settings_.SetCheckFreq(storedFreq);
        };
    }

    NoEvents receiver_;
    Target window_ = nullptr;
    int sheetRuns_ = 0;
    // -1 is neither flag value, so a sheet that has not run cannot pass for one that saw 0 or 1.
    std::int32_t openDuringSheet_ = -1;
};

TEST_F(SetupCommandTest, ARestartOnlyForAnIntervalChangedWhileRunning) {
    struct Case {
        const char* name;
        std::int32_t running;
        std::int32_t storedFreq;  // 0: the sheet stores nothing (Cancel)
        bool checkStarts;
    };
    const Case cases[] = {
        {"cancelled while running", 1, 0, false},
        {"OK with the same interval", 1, 120000, false},
        {"a new interval while running", 1, 60000, true},
        {"a new interval while suspended", 0, 300000, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        settings_.SetCheckFreq(120000);
        app_.SetRunning(c.running);
        app_.SetChecking(0);
        sheetRuns_ = 0;
        RunSetupCommand(app_, settings_, Sheet(c.storedFreq));
        EXPECT_EQ(sheetRuns_, 1);
        EXPECT_EQ(openDuringSheet_, 1);
        EXPECT_EQ(app_.GetSetupOpen(), 0);
        EXPECT_EQ(app_.GetChecking(), c.checkStarts ? 1 : 0);
        EXPECT_EQ(app_.GetRunning(), c.running) << "Setup never turns automatic checking on or off";
        app_.AbandonCheck();
    }
}

TEST_F(SetupCommandTest, SetupChosenWhileTheSheetIsOpenOpensNothingMore) {
    int inner = 0;
    RunSetupCommand(app_, settings_, [&] {
        ++sheetRuns_;
        RunSetupCommand(app_, settings_, [&] { ++inner; });
        EXPECT_EQ(app_.GetSetupOpen(), 1) << "the inner command must not clear the guard";
    });
    EXPECT_EQ(sheetRuns_, 1);
    EXPECT_EQ(inner, 0);
    EXPECT_EQ(app_.GetSetupOpen(), 0);
    // And once closed, Setup opens again.
    RunSetupCommand(app_, settings_, Sheet(0));
    EXPECT_EQ(sheetRuns_, 2);
}

}  // namespace
}  // namespace pelvar
