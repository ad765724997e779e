// A process of the application on the POSIX loop in virtual time: a hidden
// main window that passes its timer ticks on as the real one does, a tray that
// records what it is asked to show, and a settings file of the test's own.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "app/app_core.h"
#include "platform/events.h"
#include "platform/posix/desktop_record_posix.h"
#include "platform/posix/event_loop_posix.h"
#include "settings/settings_store.h"
#include "tests/support/test_files.h"

namespace pelvar::test {

struct Shown {
    std::uint64_t at;
    TrayState state;
};

class RecordingTray : public TrayView {
public:
    void ShowState(TrayState state) override { shown.push_back({NowMilliseconds(), state}); }
    void ShowFailureReason(const std::string& reason) override { reasons.push_back(reason); }
    TrayState Last() const { return shown.empty() ? TrayIdle : shown.back().state; }
    std::string LastReason() const { return reasons.empty() ? std::string() : reasons.back(); }
    std::vector<Shown> shown;
    // What each ShowState was given as the failure's reason.
    std::vector<std::string> reasons;
};

// Extra handling of the main window's events, for the core's fixture.
using MainWindowHook = bool (*)(Application& app, unsigned message, std::uintptr_t wParam, std::intptr_t lParam);

class MainWindowStandIn : public EventReceiver {
public:
    explicit MainWindowStandIn(Application& app) : app_(app) {}
    bool OnEvent(unsigned message, std::uintptr_t wParam, std::intptr_t lParam, std::intptr_t& result) override {
        result = 0;
        if (hook && hook(app_, message, wParam, lParam)) return true;
        if (message != kTimerMessage) return false;
        if (wParam == TIMER_BLINK) app_.OnBlinkTimer();
        if (wParam == TIMER_ALARM) app_.OnAlarmTimer();
        return true;
    }
    MainWindowHook hook = nullptr;

private:
    Application& app_;
};

class AppFixture : public ::testing::Test {
protected:
    void SetUp() override {
        posix::ResetEventLoop();
        posix::UseVirtualTime(true);
        posix::SetVirtualTimeGrace(1);
        posix::ClearDesktopRecord();
        settingsFile_ = dir_.File("settings.ini");
        alarmWave_ = dir_.File("alarm.wav");
        announceWave_ = dir_.File("newmail.wav");
        ASSERT_TRUE(WriteFile(alarmWave_, "RIFF"));
        ASSERT_TRUE(WriteFile(announceWave_, "RIFF"));
        Settings({});
        settings_.OpenSettings(kSettingsSection, settingsFile_.c_str(), nullptr);
        window_ = CreateTarget("APPCLASS", "Pelvar LL", nullptr, &receiver_);
        ASSERT_NE(window_, nullptr);
        app_.SetMainWindow(window_);
        app_.SetTrayView(&tray_);
        app_.SetAppSettings(&settings_);
    }

    void TearDown() override {
        app_.SetTrayView(nullptr);
        app_.SetAppSettings(nullptr);
        app_.SetMainWindow(nullptr);
        posix::ResetEventLoop();
        posix::ClearDesktopRecord();
    }

    // The settings file: the given lines, then the fixture's waves (the first
    // of a key counts, as with the private-profile functions).
    void Settings(const std::vector<std::string>& lines) {
        std::string text = "[Pelvar Lite LAN]\n";
        for (const auto& l : lines) text += l + "\n";
        text += "NotifAlarmWave=" + alarmWave_ + "\nNotifAnnounceWave=" + announceWave_ + "\n";
        ASSERT_TRUE(WriteFile(settingsFile_, text));
    }

    // Runs the loop for that many milliseconds of virtual time.
    void RunFor(std::uint64_t ms) {
        RunEventsUntil([] { return false; }, ms);
    }

    std::vector<TrayState> StatesShown() const {
        std::vector<TrayState> states;
        for (const auto& s : tray_.shown) states.push_back(s.state);
        return states;
    }

    TempDir dir_;
    std::string settingsFile_, alarmWave_, announceWave_;
    SettingsStore settings_;
    // The application's one object, fresh for each case.
    Application app_;
    MainWindowStandIn receiver_{app_};
    Target window_ = nullptr;
    RecordingTray tray_;
};

}  // namespace pelvar::test
