// The tray look chosen from the state flags, and the new-mail signal: blinking
// every 500 ms and the alarm every AlarmPeriod until acknowledged.
#include "app/app_state.h"

#include <gtest/gtest.h>

#include "platform/sound.h"
#include "tests/app_core/app_fixture.h"

namespace pelvar::test {
namespace {

using AppStateTest = AppFixture;

TEST_F(AppStateTest, TrayLookFollowsThePriorityOfTheFlags) {
    struct Case {
        const char* name;
        AppState flags;
        TrayState expected;
    };
    // Fields: running, lastCheckFailed, newMailFound, checking, blinkOn, setupOpen.
    const Case cases[] = {
        {"start-up, every flag 0", {0, 0, 0, 0, 0, 0}, TraySuspended},
        {"running", {1, 0, 0, 0, 0, 0}, TrayIdle},
        {"running, last check failed", {1, 1, 0, 0, 0, 0}, TrayFailed},
        {"suspended outranks failed", {0, 1, 0, 0, 0, 0}, TraySuspended},
        {"blink phase outranks suspended", {0, 1, 0, 0, 1, 0}, TrayBlink},
        {"blink phase outranks failed", {1, 1, 0, 0, 1, 0}, TrayBlink},
        {"checking wins over blinking", {1, 1, 1, 1, 1, 0}, TrayChecking},
        {"checking while suspended", {0, 0, 0, 1, 0, 0}, TrayChecking},
        {"new mail and Setup don't show", {1, 0, 1, 0, 0, 1}, TrayIdle},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        app_.SetRunning(c.flags.running);
        app_.SetLastCheckFailed(c.flags.lastCheckFailed);
        app_.SetNewMailFound(c.flags.newMailFound);
        app_.SetChecking(c.flags.checking);
        app_.SetBlinkOn(c.flags.blinkOn);
        app_.SetSetupOpen(c.flags.setupOpen);
        tray_.shown.clear();
        app_.ShowTrayState();
        // Shown again even when nothing changed.
        app_.ShowTrayState();
        EXPECT_EQ(StatesShown(), (std::vector<TrayState>{c.expected, c.expected}));
    }
}

TEST_F(AppStateTest, BlinkingAlternatesWithTheStateIconUntilAcknowledged) {
    app_.SetRunning(1);
    app_.SetLastCheckFailed(1);
    const std::uint64_t start = NowMilliseconds();
    app_.StartBlink();
    RunFor(2250);
    std::vector<TrayState> expected{TrayBlink, TrayFailed, TrayBlink, TrayFailed};
    ASSERT_EQ(StatesShown(), expected);
    for (std::size_t i = 0; i < tray_.shown.size(); ++i)
        EXPECT_NEAR(static_cast<double>(tray_.shown[i].at - start), 500.0 * (i + 1), 40.0) << i;

    // In the bright phase: the state's icon at once, then nothing more.
    RunFor(300);
    ASSERT_EQ(tray_.Last(), TrayBlink);
    app_.AcknowledgeNewMail();
    EXPECT_EQ(app_.GetBlinkOn(), 0);
    EXPECT_EQ(tray_.Last(), TrayFailed);
    const std::size_t shown = tray_.shown.size();
    RunFor(5000);
    EXPECT_EQ(tray_.shown.size(), shown);
}

TEST_F(AppStateTest, ACheckDuringBlinkingShowsCheckingThenBlinkingResumes) {
    app_.SetRunning(1);
    app_.StartBlink();
    RunFor(600);  // bright phase
    app_.SetChecking(1);
    app_.ShowTrayState();
    RunFor(1000);  // two ticks under the check
    app_.SetChecking(0);
    app_.ShowTrayState();
    RunFor(1000);
    EXPECT_EQ(StatesShown(), (std::vector<TrayState>{TrayBlink, TrayChecking, TrayChecking, TrayChecking, TrayBlink,
                                                     TrayIdle, TrayBlink}));
}

TEST_F(AppStateTest, TheAlarmSoundsEveryPeriodUntilAcknowledged) {
    Settings({"AlarmPeriod=15000"});
    const std::uint64_t start = NowMilliseconds();
    app_.StartAlarm();
    RunFor(14000);
    EXPECT_TRUE(posix::SoundCalls().empty());
    RunFor(32000);  // to 46 s
    const auto& calls = posix::SoundCalls();
    ASSERT_EQ(calls.size(), 3u);
    for (std::size_t i = 0; i < calls.size(); ++i) {
        EXPECT_EQ(calls[i].file, alarmWave_);
        EXPECT_EQ(calls[i].flags, kSndFilename);
        EXPECT_NEAR(static_cast<double>(calls[i].at - start), 15000.0 * (i + 1), 100.0);
    }
    app_.AcknowledgeNewMail();
    RunFor(60000);
    EXPECT_EQ(posix::SoundCalls().size(), 3u);
}

TEST_F(AppStateTest, AFailingAlarmSoundIsTriedAgainAtTheNextTick) {
    Settings({"AlarmPeriod=1000", "NotifAlarmWave=" + dir_.File("missing.wav")});
    app_.StartAlarm();
    RunFor(3500);
    ASSERT_EQ(posix::SoundCalls().size(), 3u);
    EXPECT_EQ(posix::SoundCalls()[2].result, 0);
    // The wave is read afresh at each tick.
    Settings({"AlarmPeriod=1000"});
    RunFor(1000);
    ASSERT_EQ(posix::SoundCalls().size(), 4u);
    EXPECT_EQ(posix::SoundCalls()[3].file, alarmWave_);
    EXPECT_EQ(posix::SoundCalls()[3].result, 1);
}

TEST_F(AppStateTest, StartingAgainReArmsInsteadOfAddingATimer) {
    Settings({"AlarmPeriod=1000"});
    app_.StartBlink();
    app_.StartAlarm();
    RunFor(400);
    app_.StartBlink();
    app_.StartAlarm();
    RunFor(1250);  // 1650 in all: one alarm (at 1400), two blink ticks (900, 1400)
    EXPECT_EQ(posix::SoundCalls().size(), 1u);
    EXPECT_EQ(tray_.shown.size(), 2u);
}

TEST_F(AppStateTest, AcknowledgingWhenNothingBlinksDoesNoHarm) {
    app_.AcknowledgeNewMail();
    EXPECT_EQ(StatesShown(), std::vector<TrayState>{TraySuspended});
    RunFor(20000);
    EXPECT_TRUE(posix::SoundCalls().empty());
    EXPECT_EQ(tray_.shown.size(), 1u);
}

}  // namespace
}  // namespace pelvar::test
