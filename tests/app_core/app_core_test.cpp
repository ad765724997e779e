// The check cycle against the project's POP3 test server on loopback, on the
// POSIX loop in virtual time: new mail shown, files deleted, the announcement,
// the alarm and blinking; automatic checking and its interval.
#include "app/app_core.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "oauth/oauth_access.h"
#include "oauth/oauth_token_store.h"
#include "platform/https.h"
#include "platform/sound.h"
#include "tests/app_core/app_fixture.h"
#include "tests/settings/machine_defaults.h"
#include "tests/support/test_server.h"

namespace fs = std::filesystem;

namespace pelvar::test {
namespace {

struct Row {
    std::string from, subject;
};

class RecordingNewMail : public NewMailView {
public:
    void OpenNewMailDialog(Target owner, DialogAction readNow, DialogAction later) override {
        ++opened;
        lastOwner = owner;
        this->readNow = std::move(readNow);
        hadLater = static_cast<bool>(later);
    }
    void AddNewMailRow(std::string& from, std::string& subject) override { rows.push_back({from, subject}); }

    int opened = 0;
    Target lastOwner = nullptr;
    DialogAction readNow;
    bool hadLater = false;
    std::vector<Row> rows;
};

bool PassToCore(Application& app, unsigned message, std::uintptr_t wParam, std::intptr_t lParam) {
    if (message == WM_CHECK_NOTIFY) {
        app.OnCheckNotify(wParam, lParam);
        return true;
    }
    if (message == kTimerMessage && wParam == TIMER_CHECK) {
        app.OnCheckTimer();
        return true;
    }
    if (message == kTimerMessage && wParam == TIMER_RESUME) {
        app.OnResumeTimer();
        return true;
    }
    return false;
}

class AppCoreTest : public AppFixture {
protected:
    void SetUp() override {
        AppFixture::SetUp();
        // Replies of the server on loopback come well within this much real time.
        posix::SetVirtualTimeGrace(300);
        receiver_.hook = PassToCore;
        app_.SetNewMailView(&newMail_);
        previous_ = fs::current_path();
        // Mail item files and the seen-message file go to the current directory.
        fs::current_path(work_.Path());
        mailbox_ = work_.File("mailbox");
        fs::create_directory(mailbox_);
    }

    void TearDown() override {
        app_.AbandonCheck();
        app_.SetTrustView(nullptr);
        app_.ForgetDeclinedCertificates();
        app_.SetNewMailView(nullptr);
        fs::current_path(previous_);
        AppFixture::TearDown();
    }

    // Starts the server on the mailbox and points the account at it, with the
    // given settings lines besides.
    void Serve(std::vector<std::string> faults = {}, std::vector<std::string> lines = {}) {
        ServerConfig config;
        config.mailbox = mailbox_;
        config.faults = std::move(faults);
        server_ = std::make_unique<TestServer>(config);
        ASSERT_TRUE(server_->Started());
        Configure(std::move(lines));
    }

    void Configure(std::vector<std::string> lines) {
        lines.push_back("Server=127.0.0.1");
        lines.push_back("Port=" + std::to_string(server_->Port()));
        lines.push_back("Username=alice");
        lines.push_back("AlarmPeriod=15000");
        Settings(lines);
        settings_.SetPassword("secret");
    }

    void AddMessage(const std::string& name, const std::string& from, const std::string& subject) {
        WriteMessageFile(mailbox_, name, from, subject);
    }

    // Runs until the check under way has ended (CheckFinished handled).
    void FinishCheck() {
        ASSERT_TRUE(RunEventsUntil([this] { return app_.GetChecking() == 0; }, 120000)) << "the check did not end";
    }

    int Sessions() const {
        auto t = server_->Transcript();
        return static_cast<int>(std::count(t.begin(), t.end(), std::string("USER alice")));
    }

    std::vector<std::string> MailItemFiles() const {
        std::vector<std::string> found;
        for (const auto& e : fs::directory_iterator(work_.Path()))
            if (e.path().extension() == ".rfc822") found.push_back(e.path().filename().string());
        return found;
    }

    std::vector<posix::SoundCall> Sounds(const std::string& file) const {
        std::vector<posix::SoundCall> found;
        for (const auto& s : posix::SoundCalls())
            if (s.file == file) found.push_back(s);
        return found;
    }

    TempDir work_;
    std::string mailbox_;
    fs::path previous_;
    std::unique_ptr<TestServer> server_;
    RecordingNewMail newMail_;
};

TEST_F(AppCoreTest, ThreeNewMessagesGiveThreeRowsOneAnnouncementAndTheSignal) {
    AddMessage("1", "Ann <ann@example.com>", "First");
    AddMessage("2", "Bob <bob@example.com>", "=?ISO-8859-1?Q?Gr=FC=DFe?=");
    AddMessage("3", "Cy <cy@example.com>", "Third");
    Serve();

    app_.CheckNow();
    EXPECT_EQ(app_.GetChecking(), 1);
    EXPECT_TRUE(app_.IsCheckUnderWay());
    FinishCheck();

    // The rows in order of arrival, the texts as read (the dialog decodes).
    ASSERT_EQ(newMail_.rows.size(), 3u);
    EXPECT_EQ(newMail_.rows[0].from, "Ann <ann@example.com>");
    EXPECT_EQ(newMail_.rows[1].subject, "=?ISO-8859-1?Q?Gr=FC=DFe?=");
    EXPECT_EQ(newMail_.rows[2].subject, "Third");
    EXPECT_EQ(newMail_.opened, 3);
    EXPECT_EQ(newMail_.lastOwner, window_);
    EXPECT_FALSE(newMail_.hadLater);
    EXPECT_TRUE(MailItemFiles().empty());
    EXPECT_FALSE(app_.IsCheckUnderWay());

    // One announcement, played through to the end.
    auto announcements = Sounds(announceWave_);
    ASSERT_EQ(announcements.size(), 1u);
    EXPECT_EQ(announcements[0].flags, kSndFilename | kSndNoStop);
    EXPECT_EQ(announcements[0].flags, 0x20010u);

    // The tray showed the check throughout, then the suspended state (automatic
    // checking is off); blinking follows every 500 ms.
    EXPECT_EQ(StatesShown(), (std::vector<TrayState>{TrayChecking, TraySuspended}));
    tray_.shown.clear();
    RunFor(15250);
    EXPECT_EQ(Sounds(alarmWave_).size(), 1u) << "one alarm timer";
    EXPECT_EQ(tray_.shown.size(), 30u) << "one blink timer";
    EXPECT_EQ(tray_.shown[0].state, TrayBlink);
    EXPECT_EQ(tray_.shown[1].state, TraySuspended);

    // A second check finds nothing new: no rows, no sound, the signal goes on.
    app_.CheckNow();
    FinishCheck();
    EXPECT_EQ(newMail_.rows.size(), 3u);
    EXPECT_EQ(Sounds(announceWave_).size(), 1u);
    RunFor(15000);
    EXPECT_EQ(Sounds(alarmWave_).size(), 2u);

    app_.AcknowledgeNewMail();
    const std::size_t shown = tray_.shown.size();
    RunFor(30000);
    EXPECT_EQ(Sounds(alarmWave_).size(), 2u);
    EXPECT_EQ(tray_.shown.size(), shown);
}

TEST_F(AppCoreTest, WithTheDialogOffFilesAreStillDeletedAndTheSignalStillRuns) {
    AddMessage("1", "Ann <ann@example.com>", "First");
    AddMessage("2", "Bob <bob@example.com>", "Second");
    Serve({}, {"NotifyDisDialog=0"});
    app_.CheckNow();
    FinishCheck();
    EXPECT_EQ(newMail_.opened, 0);
    EXPECT_TRUE(newMail_.rows.empty());
    EXPECT_TRUE(MailItemFiles().empty());
    EXPECT_EQ(Sounds(announceWave_).size(), 1u);
    RunFor(15100);
    EXPECT_EQ(Sounds(alarmWave_).size(), 1u);
    const std::vector<TrayState> states = StatesShown();
    ASSERT_GE(states.size(), 3u);
    EXPECT_EQ(states[2], TrayBlink);
}

TEST_F(AppCoreTest, SoundsAndAlarmFollowTheirSettings) {
    AddMessage("1", "Ann <ann@example.com>", "First");
    Serve({}, {"NotifyVoice=0", "NotifyAlarm=0"});
    app_.CheckNow();
    FinishCheck();
    RunFor(31000);
    EXPECT_TRUE(posix::SoundCalls().empty());
    // Blinking all the same.
    EXPECT_GE(tray_.shown.size(), 60u);
}

TEST_F(AppCoreTest, CheckNowWhileACheckRunsDoesNothing) {
    AddMessage("1", "Ann <ann@example.com>", "First");
    Serve();
    app_.CheckNow();
    app_.CheckNow();
    // A check timer tick at that moment, too.
    SendEvent(window_, kTimerMessage, TIMER_CHECK, 0);
    FinishCheck();
    RunFor(1000);
    EXPECT_EQ(Sessions(), 1);
    EXPECT_EQ(newMail_.rows.size(), 1u);
}

TEST_F(AppCoreTest, AFailingCheckAfterNewMailShowsFailedBetweenBlinks) {
    AddMessage("1", "Ann <ann@example.com>", "First");
    AddMessage("2", "Bob <bob@example.com>", "Second");
    struct Case {
        const char* name;
        bool running;
        TrayState between;
    };
    for (const Case& c : {Case{"running", true, TrayFailed}, Case{"suspended", false, TraySuspended}}) {
        SCOPED_TRACE(c.name);
        // A fresh mailbox for the second round: no seen-message file, no leftovers.
        for (const auto& e : fs::directory_iterator(work_.Path()))
            if (e.is_regular_file()) fs::remove(e.path());
        newMail_.rows.clear();
        posix::ClearSoundCalls();
        app_.AcknowledgeNewMail();
        Serve({"err:TOP.2"}, {"CheckFreq=600000"});
        if (c.running)
            app_.Resume();
        else
            app_.CheckNow();
        FinishCheck();
        EXPECT_EQ(app_.GetLastCheckFailed(), 1);
        ASSERT_EQ(newMail_.rows.size(), 1u);
        EXPECT_EQ(Sounds(announceWave_).size(), 1u);
        tray_.shown.clear();
        RunFor(1100);
        EXPECT_EQ(StatesShown(), (std::vector<TrayState>{TrayBlink, c.between}));
        app_.Suspend();
    }
}

TEST_F(AppCoreTest, ResumeChecksAtOnceAndThenEveryCheckFreq) {
    Serve({}, {"CheckFreq=60000"});
    const std::uint64_t start = NowMilliseconds();
    app_.Resume();
    EXPECT_EQ(app_.GetRunning(), 1);
    EXPECT_EQ(app_.GetChecking(), 1);
    FinishCheck();
    EXPECT_EQ(Sessions(), 1);
    EXPECT_EQ(tray_.Last(), TrayIdle);
    RunFor(start + 59000 - NowMilliseconds());
    EXPECT_EQ(Sessions(), 1);
    RunFor(2000);
    FinishCheck();
    EXPECT_EQ(Sessions(), 2);

    // Suspended: no more automatic checks; a check on demand still works.
    app_.Suspend();
    EXPECT_EQ(tray_.Last(), TraySuspended);
    RunFor(180000);
    EXPECT_EQ(Sessions(), 2);
    app_.CheckNow();
    FinishCheck();
    EXPECT_EQ(Sessions(), 3);
}

TEST_F(AppCoreTest, AChangedIntervalChecksAtOnceWhileRunningAndWaitsWhileSuspended) {
    Serve({}, {"CheckFreq=60000"});
    app_.Resume();
    FinishCheck();
    RunFor(10000);
    Configure({"CheckFreq=30000"});
    const std::uint64_t changed = NowMilliseconds();
    app_.CheckIntervalChanged();
    FinishCheck();
    EXPECT_EQ(Sessions(), 2);
    RunFor(changed + 29000 - NowMilliseconds());
    EXPECT_EQ(Sessions(), 2);
    RunFor(2000);
    FinishCheck();
    EXPECT_EQ(Sessions(), 3) << "one new interval later, not the old one";

    app_.Suspend();
    Configure({"CheckFreq=5000"});
    app_.CheckIntervalChanged();
    RunFor(60000);
    EXPECT_EQ(Sessions(), 3);
    app_.Resume();
    FinishCheck();
    RunFor(5500);
    FinishCheck();
    EXPECT_EQ(Sessions(), 5);
}

// After a wake-up the network needs a while: one check 30 s later, and the
// interval counted from it, not from before the sleep.
TEST_F(AppCoreTest, AWakeUpWhileRunningChecksThirtySecondsLaterAndTheIntervalFollowsFromThere) {
    Serve({}, {"CheckFreq=600000"});
    app_.Resume();
    FinishCheck();
    RunFor(100000);
    const std::uint64_t woke = NowMilliseconds();
    app_.OnSystemResumed();
    app_.OnSystemResumed();  // Windows may tell twice: still one check
    RunFor(woke + kResumeCheckDelay - 1000 - NowMilliseconds());
    EXPECT_EQ(Sessions(), 1) << "checked before the network had a chance";
    RunFor(2000);
    FinishCheck();
    EXPECT_EQ(Sessions(), 2);
    const std::uint64_t resumed = NowMilliseconds();
    // The old schedule (600 s after the first check) is gone.
    RunFor(resumed + 600000 - 2000 - NowMilliseconds());
    EXPECT_EQ(Sessions(), 2);
    RunFor(4000);
    FinishCheck();
    EXPECT_EQ(Sessions(), 3);
}

TEST_F(AppCoreTest, AWakeUpWhileSuspendedChecksNothing) {
    Serve({}, {"CheckFreq=60000"});
    app_.OnSystemResumed();
    RunFor(180000);
    EXPECT_EQ(Sessions(), 0);
    // Suspended during the wait after a wake-up: nothing either.
    app_.Resume();
    FinishCheck();
    app_.OnSystemResumed();
    app_.Suspend();
    RunFor(180000);
    EXPECT_EQ(Sessions(), 1);
}

// A check asked for during the wait stands for the one after the wake-up.
TEST_F(AppCoreTest, ACheckOnDemandAfterTheWakeUpIsTheWakeUpsCheck) {
    Serve({}, {"CheckFreq=600000"});
    app_.Resume();
    FinishCheck();
    const std::uint64_t woke = NowMilliseconds();
    app_.OnSystemResumed();
    RunFor(10000);
    app_.CheckNow();
    FinishCheck();
    RunFor(60000);
    EXPECT_EQ(Sessions(), 2);
    // The interval is counted from the end of the wait after the wake-up.
    RunFor(woke + kResumeCheckDelay + 600000 - 1000 - NowMilliseconds());
    EXPECT_EQ(Sessions(), 2);
    RunFor(3000);
    FinishCheck();
    EXPECT_EQ(Sessions(), 3);
}

// A check under way when the machine slept ends by its receive time-out as
// any silent server's; the check after the wake-up comes once it has ended.
TEST_F(AppCoreTest, ACheckCaughtBySleepEndsByItsTimeOutAndTheWakeUpsCheckFollows) {
    Serve({"1/stall:UIDL"}, {"CheckFreq=600000"});
    app_.Resume();
    RunFor(1000);
    ASSERT_EQ(app_.GetChecking(), 1);
    const std::uint64_t woke = NowMilliseconds();
    app_.OnSystemResumed();
    RunFor(woke + kResumeCheckDelay + 1000 - NowMilliseconds());
    EXPECT_EQ(Sessions(), 1) << "a second check beside the one under way";
    FinishCheck();
    EXPECT_EQ(app_.GetLastCheckFailed(), 1);
    RunFor(woke + 2 * kResumeCheckDelay + 1000 - NowMilliseconds());
    FinishCheck();
    EXPECT_EQ(Sessions(), 2);
    EXPECT_EQ(app_.GetLastCheckFailed(), 0);
}

TEST_F(AppCoreTest, HeaderValuesAreCutTo259AndAbsentOnesShowADash) {
    const std::string longFrom(300, 'f'), longSubject(400, 's');
    AddMessage("1", longFrom, longSubject);
    WriteFile(mailbox_ + "/2", "To: alice@example.com\r\nDate: Mon, 1 Jun 2026 10:00:00 +0000\r\n\r\nNo head.\r\n");
    Serve();
    app_.CheckNow();
    FinishCheck();
    ASSERT_EQ(newMail_.rows.size(), 2u);
    EXPECT_EQ(newMail_.rows[0].from, longFrom.substr(0, 259));
    EXPECT_EQ(newMail_.rows[0].subject, longSubject.substr(0, 259));
    EXPECT_EQ(newMail_.rows[1].from, "-");
    EXPECT_EQ(newMail_.rows[1].subject, "-");
}

TEST_F(AppCoreTest, AnAnnouncementThatCannotBePlayedTakesTenAttemptsThenTheSignalStarts) {
    AddMessage("1", "Ann <ann@example.com>", "First");
    const std::string missing = work_.File("gone.wav");
    Serve({}, {"NotifAnnounceWave=" + missing});
    app_.CheckNow();
    FinishCheck();
    const auto attempts = Sounds(missing);
    ASSERT_EQ(attempts.size(), 10u);
    for (std::size_t i = 0; i < attempts.size(); ++i) {
        EXPECT_EQ(attempts[i].flags, 0x20010u);
        EXPECT_EQ(attempts[i].result, 0);
        if (i > 0) {
            EXPECT_NEAR(static_cast<double>(attempts[i].at - attempts[i - 1].at), 250.0, 5.0);
        }
    }
    // The signal is armed 250 ms after the last attempt.
    const std::uint64_t armed = attempts.back().at + 250;
    tray_.shown.clear();
    RunFor(15100);
    ASSERT_FALSE(tray_.shown.empty());
    EXPECT_EQ(tray_.shown[0].state, TrayBlink);
    EXPECT_NEAR(static_cast<double>(tray_.shown[0].at - armed), 500.0, 40.0);
    ASSERT_EQ(Sounds(alarmWave_).size(), 1u);
    EXPECT_NEAR(static_cast<double>(Sounds(alarmWave_)[0].at - armed), 15000.0, 100.0);
}

TEST_F(AppCoreTest, ReadNowAndReadMailStartTheClientOfTheSettings) {
    AddMessage("1", "Ann <ann@example.com>", "First");
    Serve({}, {"ClientFile=Mail/gone.exe /m"});
    app_.ReadMail();
    app_.CheckNow();
    FinishCheck();
    ASSERT_TRUE(newMail_.readNow);
    newMail_.readNow();
    const auto& boxes = posix::MessageBoxCalls();
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[1].text, "Failed to launch program 'MAIL/GONE.EXE' [reason = 2]");
    // No client chosen: nothing at all.
    Configure({});
    app_.ReadMail();
    EXPECT_EQ(boxes.size(), 2u);
}

TEST_F(AppCoreTest, AnUnreachableServerFailsTheCheck) {
    // A port with nothing listening: take one from a server that has gone.
    Serve();
    server_->Stop();
    app_.CheckNow();
    FinishCheck();
    EXPECT_EQ(app_.GetLastCheckFailed(), 1);
    EXPECT_EQ(app_.GetLastFailureReason(), "connection refused (10061)");
    EXPECT_EQ(tray_.Last(), TraySuspended);
    // Only the failed look shows the reason.
    EXPECT_EQ(tray_.LastReason(), "");
    app_.Resume();
    FinishCheck();
    EXPECT_EQ(tray_.Last(), TrayFailed);
    EXPECT_EQ(tray_.LastReason(), "connection refused (10061)");
    app_.Suspend();
    EXPECT_EQ(tray_.LastReason(), "");
}

// A setting the check can't understand ends it before anything is sent, with
// its reason in the tip; the password is never read for it.
TEST_F(AppCoreTest, ASettingNotUnderstoodFailsTheCheckBeforeAnythingIsSent) {
    const struct {
        std::vector<std::string> lines;
        const char* reason;
    } cases[] = {
        {{"Security=3"}, "security setting not understood"},
        {{"Security=tls"}, "security setting not understood"},
        {{"Security=3", "AuthMethod=2"}, "security setting not understood"},
        {{"AuthMethod=9"}, "sign-in method not understood"},
        {{"AuthMethod=apop", "UseAPOP=1"}, "sign-in method not understood"},
        {{"Security=2", "TrustedCertificate=A9:99:3E:36:47:06:81:6A:BA:3E:25:71:78:50:C2:6C:9C:D0:D8:9D"},
         "certificate pin not understood"},
    };
    Serve();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.lines.front());
        Configure(c.lines);
        app_.CheckNow();
        FinishCheck();
        EXPECT_EQ(app_.GetLastCheckFailed(), 1);
        EXPECT_EQ(app_.GetLastFailureReason(), c.reason);
    }
    server_->Stop();
    EXPECT_EQ(server_->Transcript(), std::vector<std::string>{});
}

// LogFile names the check's log: one line per step, and not the password.
TEST_F(AppCoreTest, LogFileNamesTheChecksLog) {
    AddMessage("1", "Ann <ann@example.com>", "First");
    const std::string log = work_.File("pelvar.log");
    Serve({}, {"LogFile=" + log});
    app_.CheckNow();
    FinishCheck();
    const std::string written = ReadFile(log);
    for (const char* step : {"check started: 127.0.0.1 port", "connected", "login accepted",
                             "listing: 1 message, 1 new", "1 new message reported", "check done in"})
        EXPECT_NE(written.find(step), std::string::npos) << step << " is not in:\n" << written;
    EXPECT_EQ(written.find("secret"), std::string::npos) << written;
    // Without it, nothing more is written.
    Configure({});
    app_.CheckNow();
    FinishCheck();
    EXPECT_EQ(ReadFile(log), written);
}

// The reason lasts as long as the failed look: the next check clears it, and
// one that succeeds leaves none.
TEST_F(AppCoreTest, TheFailureReasonGoesWithTheNextCheck) {
    Serve({"1/err:UIDL"}, {"CheckFreq=600000"});
    app_.Resume();
    FinishCheck();
    EXPECT_EQ(tray_.Last(), TrayFailed);
    EXPECT_EQ(tray_.LastReason(), "UIDL refused");
    tray_.reasons.clear();
    tray_.shown.clear();
    app_.CheckNow();
    ASSERT_FALSE(tray_.shown.empty());
    EXPECT_EQ(tray_.shown.front().state, TrayChecking);
    EXPECT_EQ(tray_.reasons.front(), "");
    FinishCheck();
    EXPECT_EQ(app_.GetLastCheckFailed(), 0);
    EXPECT_EQ(app_.GetLastFailureReason(), "");
    EXPECT_EQ(tray_.Last(), TrayIdle);
    EXPECT_EQ(tray_.LastReason(), "");
    app_.Suspend();
}

class RecordingTrust : public TrustView {
public:
    bool AskToTrust(const CertificateQuestion& question) override {
        asked.push_back(question);
        return answer;
    }
    bool answer = false;
    std::vector<CertificateQuestion> asked;
};

std::string CertFile(const std::string& name) { return std::string(PELVAR_TEST_CERTS) + "/" + name; }

// Implicit TLS with a certificate nobody trusts: only the user's trust lets it
// in. (A certificate once asked about is not asked about again in a process,
// so each answer has a certificate of its own.)
TEST_F(AppCoreTest, ACertificateNobodyTrustsIsAskedAboutOnceAndTrustingItChecksAgain) {
    for (bool trusted : {false, true}) {
        SCOPED_TRACE(trusted ? "Trust" : "Cancel");
        const std::string cert = trusted ? "unknown-chain" : "selfsigned";
        std::string fingerprint = ReadFile(CertFile(cert + ".sha256"));
        fingerprint.resize(64);
        ServerConfig config;
        config.mailbox = mailbox_;
        config.extra_args = {"--tls",     "implicit",          "--tls-cert", CertFile(cert + ".pem"),
                             "--tls-key", CertFile("leaf.key")};
        server_ = std::make_unique<TestServer>(config);
        ASSERT_TRUE(server_->Started());
        Configure({"Server=localhost", "Security=2"});
        RecordingTrust trust;
        trust.answer = trusted;
        app_.SetTrustView(&trust);

        app_.CheckNow();
        FinishCheck();
        ASSERT_EQ(trust.asked.size(), 1u);
        EXPECT_EQ(trust.asked[0].server, "localhost");
        EXPECT_EQ(trust.asked[0].why, FailureCode::CertUntrustedRoot);
        EXPECT_EQ(trust.asked[0].facts.fingerprint, fingerprint);
        EXPECT_NE(trust.asked[0].facts.subject.find("localhost"), std::string::npos);
        if (trusted) {
            // Stored, and checked again at once: this time it gets in.
            EXPECT_EQ(settings_.GetTrustedCertificate(), fingerprint);
            FinishCheck();
            EXPECT_EQ(app_.GetLastCheckFailed(), 0);
            server_->Stop();
            const auto sent = server_->Transcript();
            EXPECT_NE(std::find(sent.begin(), sent.end(), "PASS secret [tls]"), sent.end());
        } else {
            EXPECT_EQ(app_.GetLastCheckFailed(), 1);
            EXPECT_EQ(settings_.GetTrustedCertificate(), "");
            // The same certificate is not asked about again.
            app_.CheckNow();
            FinishCheck();
            EXPECT_EQ(trust.asked.size(), 1u);
            EXPECT_EQ(app_.GetLastCheckFailed(), 1);
            server_->Stop();
            for (const auto& line : server_->Transcript()) EXPECT_FALSE(line.starts_with("PASS")) << line;
        }
        app_.SetTrustView(nullptr);
        server_.reset();
    }
}

// The server of the account shows the certificate NAME (implicit TLS).
class TrustTest : public AppCoreTest {
protected:
    void ServeCertificate(const std::string& cert, std::vector<std::string> lines = {}) {
        if (server_) server_->Stop();
        ServerConfig config;
        config.mailbox = mailbox_;
        config.extra_args = {"--tls",     "implicit",          "--tls-cert", CertFile(cert + ".pem"),
                             "--tls-key", CertFile("leaf.key")};
        server_ = std::make_unique<TestServer>(config);
        ASSERT_TRUE(server_->Started());
        lines.push_back("Server=localhost");
        lines.push_back("Security=2");
        if (!pin_.empty()) lines.push_back("TrustedCertificate=" + pin_);
        Configure(lines);
        app_.SetTrustView(&trust_);
    }
    static std::string Fingerprint(const std::string& cert) {
        std::string fingerprint = ReadFile(CertFile(cert + ".sha256"));
        fingerprint.resize(64);
        return fingerprint;
    }
    void Check() {
        app_.CheckNow();
        FinishCheck();
    }
    std::string pin_;
    RecordingTrust trust_;
};

// Trust can mend an untrusted root or a partial chain, never a wrong name or
// a date: those fail without a question.
TEST_F(TrustTest, OnlyWhatTrustingCanMendIsAskedAbout) {
    struct Row {
        const char* cert;
        bool asked;
        FailureCode why;
    };
    const Row rows[] = {
        {"selfsigned", true, FailureCode::CertUntrustedRoot},
        {"unknown-leaf-only", true, FailureCode::CertPartialChain},
        {"wrongname", false, FailureCode::None},
        {"expired", false, FailureCode::None},
        {"notyet", false, FailureCode::None},
        {"clientauth", false, FailureCode::None},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.cert);
        trust_.asked.clear();
        ServeCertificate(row.cert);
        Check();
        EXPECT_EQ(app_.GetLastCheckFailed(), 1);
        ASSERT_EQ(trust_.asked.size(), row.asked ? 1u : 0u);
        if (row.asked) {
            EXPECT_EQ(trust_.asked[0].why, row.why);
            EXPECT_EQ(trust_.asked[0].facts.fingerprint, Fingerprint(row.cert));
            EXPECT_FALSE(trust_.asked[0].facts.notBefore.empty());
            EXPECT_FALSE(trust_.asked[0].facts.notAfter.empty());
            EXPECT_FALSE(trust_.asked[0].facts.issuer.empty());
        }
        EXPECT_EQ(settings_.GetTrustedCertificate(), "");
    }
}

// A pinned certificate that changes fails and asks again, never accepted
// silently; each one declined stays declined, also with another in between.
TEST_F(TrustTest, AChangedPinAsksAgainAndWhatWasDeclinedStaysDeclined) {
    pin_ = Fingerprint("selfsigned");
    ServeCertificate("unknown-chain");
    Check();
    ASSERT_EQ(trust_.asked.size(), 1u);
    EXPECT_EQ(trust_.asked[0].why, FailureCode::CertPinChanged);
    EXPECT_EQ(trust_.asked[0].facts.fingerprint, Fingerprint("unknown-chain"));
    EXPECT_EQ(app_.GetLastCheckFailed(), 1);
    Check();
    EXPECT_EQ(trust_.asked.size(), 1u) << "declined: not asked again";

    ServeCertificate("good");
    Check();
    ASSERT_EQ(trust_.asked.size(), 2u);
    EXPECT_EQ(trust_.asked[1].facts.fingerprint, Fingerprint("good"));
    ServeCertificate("unknown-chain");
    Check();
    EXPECT_EQ(trust_.asked.size(), 2u);
    EXPECT_EQ(settings_.GetTrustedCertificate(), pin_) << "the pin stays as it was";

    // The pinned one gets in without a question.
    ServeCertificate("selfsigned");
    Check();
    EXPECT_EQ(app_.GetLastCheckFailed(), 0);
    EXPECT_EQ(trust_.asked.size(), 2u);

    // In a new run a declined one is asked about again; trusted, it replaces
    // the pin and gets in at once.
    app_.ForgetDeclinedCertificates();
    ServeCertificate("unknown-chain");
    trust_.answer = true;
    Check();
    ASSERT_EQ(trust_.asked.size(), 3u);
    EXPECT_EQ(trust_.asked[2].why, FailureCode::CertPinChanged);
    EXPECT_EQ(settings_.GetTrustedCertificate(), Fingerprint("unknown-chain"));
    EXPECT_EQ(app_.GetLastCheckFailed(), 0);
}

// A pin stands in for the issuer alone: the pinned certificate with a wrong
// name or out of its dates fails, named, and nobody is asked.
TEST_F(TrustTest, APinDoesNotMendAWrongNameOrADate) {
    const struct {
        const char* cert;
        const char* reason;
    } rows[] = {
        {"wrongname", "certificate name mismatch"},
        {"expired", "certificate expired"},
        {"notyet", "certificate not yet valid"},
        {"clientauth", "certificate: wrong usage"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.cert);
        pin_ = Fingerprint(row.cert);
        ServeCertificate(row.cert);
        Check();
        EXPECT_EQ(app_.GetLastCheckFailed(), 1);
        EXPECT_EQ(app_.GetLastFailureReason(), row.reason);
        EXPECT_TRUE(trust_.asked.empty());
        server_->Stop();
        for (const auto& line : server_->Transcript()) EXPECT_FALSE(line.starts_with("USER")) << line;
    }
}

// The test CA as the system's own trust (OpenSSL's default file).
class SystemTrustsTheTestCa {
public:
    SystemTrustsTheTestCa() {
        const char* old = std::getenv("SSL_CERT_FILE");
        if (old != nullptr) old_ = old;
        had_ = old != nullptr;
        setenv("SSL_CERT_FILE", CertFile("ca.pem").c_str(), 1);
    }
    ~SystemTrustsTheTestCa() {
        if (had_)
            setenv("SSL_CERT_FILE", old_.c_str(), 1);
        else
            unsetenv("SSL_CERT_FILE");
    }

private:
    std::string old_;
    bool had_ = false;
};

// A pinned self-signed server that moves to a certificate of a CA the
// system trusts gets in with no question; the user's pin is left alone.
TEST_F(TrustTest, APinnedServerThatMovesToACaCertificateGetsInUnasked) {
    SystemTrustsTheTestCa ca;
    pin_ = Fingerprint("selfsigned");
    ServeCertificate("good");
    Check();
    EXPECT_EQ(app_.GetLastCheckFailed(), 0) << app_.GetLastFailureReason();
    EXPECT_TRUE(trust_.asked.empty());
    EXPECT_EQ(settings_.GetTrustedCertificate(), pin_);
}

// The administrator's pin admits that certificate and no other, also one of
// a CA the system trusts, and nobody is asked.
TEST_F(TrustTest, TheAdministratorsPinRefusesAValidCaCertificate) {
    SystemTrustsTheTestCa ca;
    TestMachineDefaults machine(work_.Path(), "admin-pin");
    machine.SetText("TrustedCertificate", Fingerprint("selfsigned"));
    settings_.CloseSettings();
    settings_.OpenSettings(kSettingsSection, settingsFile_.c_str(), machine.KeyPath());
    ServeCertificate("good");
    Check();
    EXPECT_EQ(app_.GetLastCheckFailed(), 1);
    EXPECT_EQ(app_.GetLastFailureReason(), "pinned fingerprint changed");
    EXPECT_TRUE(trust_.asked.empty());

    ServeCertificate("selfsigned");
    Check();
    EXPECT_EQ(app_.GetLastCheckFailed(), 0) << "the administrator's certificate: " << app_.GetLastFailureReason();
    EXPECT_TRUE(trust_.asked.empty());
    settings_.CloseSettings();
    settings_.OpenSettings(kSettingsSection, settingsFile_.c_str(), nullptr);
}

// Trust given for one server and port does not follow the account to
// another: there the same certificate is asked about as untrusted, not as a
// changed one, and the first server keeps its trust.
TEST_F(TrustTest, TrustGivenForOneServerDoesNotApplyToAnother) {
    ServeCertificate("selfsigned");
    const std::uint16_t first = server_->Port();
    trust_.answer = true;
    Check();  // asked, trusted, checked again
    ASSERT_EQ(trust_.asked.size(), 1u);
    EXPECT_EQ(app_.GetLastCheckFailed(), 0) << app_.GetLastFailureReason();
    EXPECT_EQ(settings_.GetTrustedCertificateServer(), "localhost:" + std::to_string(first));

    // Another port of the same host, with the same certificate.
    ServerConfig config;
    config.mailbox = mailbox_;
    config.extra_args = {"--tls",     "implicit",          "--tls-cert", CertFile("selfsigned.pem"),
                         "--tls-key", CertFile("leaf.key")};
    TestServer other(config);
    ASSERT_TRUE(other.Started());
    settings_.SetPort(other.Port());
    app_.ForgetDeclinedCertificates();
    trust_.answer = false;
    Check();
    EXPECT_EQ(app_.GetLastCheckFailed(), 1);
    ASSERT_EQ(trust_.asked.size(), 2u);
    EXPECT_EQ(trust_.asked[1].why, FailureCode::CertUntrustedRoot) << "asked as if the pin were this server's";
    other.Stop();
    for (const auto& line : other.Transcript()) EXPECT_FALSE(line.starts_with("USER")) << line;

    settings_.SetPort(first);
    Check();
    EXPECT_EQ(app_.GetLastCheckFailed(), 0) << app_.GetLastFailureReason();
    EXPECT_EQ(trust_.asked.size(), 2u);
}

TEST_F(TrustTest, UnderTheAccountLockNobodyIsAsked) {
    ServeCertificate("selfsigned", {"AllowModifyAccountDetails=0"});
    Check();
    EXPECT_EQ(app_.GetLastCheckFailed(), 1);
    EXPECT_TRUE(trust_.asked.empty());
    EXPECT_EQ(settings_.GetTrustedCertificate(), "");
}

// The dialog's loop runs checks: one that began before "&Trust" was pressed
// still has no pin, so the check again comes after it.
class TrustWhileChecking : public RecordingTrust {
public:
    explicit TrustWhileChecking(Application& app) : app_(app) {}
    bool AskToTrust(const CertificateQuestion& question) override {
        RecordingTrust::AskToTrust(question);
        app_.CheckNow();  // the interval's timer, while the dialog is open
        started = app_.IsCheckUnderWay();
        return true;
    }
    bool started = false;

private:
    Application& app_;
};

TEST_F(TrustTest, TrustedWhileACheckRunsChecksAgainAfterIt) {
    ServeCertificate("selfsigned");
    TrustWhileChecking trust(app_);
    app_.SetTrustView(&trust);
    Check();  // until every check has ended
    ASSERT_EQ(trust.asked.size(), 1u) << "the one started from the dialog fails unasked";
    ASSERT_TRUE(trust.started);
    EXPECT_EQ(settings_.GetTrustedCertificate(), Fingerprint("selfsigned"));
    EXPECT_EQ(app_.GetLastCheckFailed(), 0) << "the check again came after it, with the pin";
    server_->Stop();
    const auto sent = server_->Transcript();
    EXPECT_EQ(std::count(sent.begin(), sent.end(), std::string("PASS secret [tls]")), 1);
}

// A token endpoint on loopback that takes connections and never answers,
// until it is closed (then every request to it fails at once).
class SilentEndpoint {
public:
    SilentEndpoint() {
        listener_ = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        if (listener_ < 0 || bind(listener_, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
            listen(listener_, 8) != 0 || getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size) != 0)
            return;
        fcntl(listener_, F_SETFL, fcntl(listener_, F_GETFL) | O_NONBLOCK);
        port_ = ntohs(address.sin_port);
    }
    ~SilentEndpoint() { Close(); }
    SilentEndpoint(const SilentEndpoint&) = delete;
    SilentEndpoint& operator=(const SilentEndpoint&) = delete;

    int Port() const { return port_; }
    // The connections taken so far.
    int Accepted() {
        for (int fd; listener_ >= 0 && (fd = accept(listener_, nullptr, nullptr)) >= 0;) accepted_.push_back(fd);
        return static_cast<int>(accepted_.size());
    }
    void Close() {
        for (int fd : accepted_) close(fd);
        accepted_.clear();
        if (listener_ >= 0) close(listener_);
        listener_ = -1;
    }

private:
    int listener_ = -1;
    int port_ = 0;
    std::vector<int> accepted_;
};

// Counts the ticks of a timer of its own while the loop runs.
class Ticker : public EventReceiver {
public:
    Ticker() : target_(CreateTarget("TICKER", "", nullptr, this)) { StartTimer(target_, 1, 20); }
    ~Ticker() override { DestroyTarget(target_); }
    bool OnEvent(unsigned message, std::uintptr_t, std::intptr_t, std::intptr_t& result) override {
        result = 0;
        if (message == kTimerMessage) ++ticks;
        return true;
    }
    int ticks = 0;

private:
    Target target_;
};

// An OAuth account whose token endpoint is slow: the token request goes on
// while the loop runs, never on the program's thread.
class OAuthCoreTest : public AppCoreTest {
protected:
    void SetUp() override {
        AppCoreTest::SetUp();
        ASSERT_NE(endpoint_.Port(), 0);
        Settings({"Server=127.0.0.1", "Port=9", "Username=alice", "Security=2", "AuthMethod=2",
                  "OAuthTokenUrl=https://127.0.0.1:" + std::to_string(endpoint_.Port()) + "/token",
                  "OAuthClientId=pelvar-test"});
        ASSERT_TRUE(SaveRefreshToken(settingsFile_, "rt-test"));
    }

    void TearDown() override {
        app_.AbandonCheck();
        endpoint_.Close();
        // No request's thread may outlive the test (the process's end would
        // pull OpenSSL away under it).
        for (int i = 0; i < 1000 && HttpsPost::Running() > 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        EXPECT_EQ(HttpsPost::Running(), 0) << "a token request's thread did not end";
        AppCoreTest::TearDown();
    }

    // Until the endpoint has been asked (real time: the request's own thread).
    bool WaitAsked(int n) {
        for (int i = 0; i < 200 && endpoint_.Accepted() < n; ++i) RunFor(25);
        return endpoint_.Accepted() >= n;
    }

    SilentEndpoint endpoint_;
};

TEST_F(OAuthCoreTest, WhileTheTokenIsOnItsWayTheTrayAnswersAndCheckNowIsThatCheck) {
    const auto begun = std::chrono::steady_clock::now();
    app_.CheckNow();
    EXPECT_LT(std::chrono::steady_clock::now() - begun, std::chrono::seconds(1)) << "CheckNow waited for the token";
    EXPECT_EQ(app_.GetChecking(), 1);
    EXPECT_TRUE(app_.IsCheckUnderWay());
    EXPECT_EQ(tray_.Last(), TrayChecking);
    ASSERT_TRUE(WaitAsked(1)) << "the token endpoint was not asked";

    // The loop goes on: timers tick, and a Check Now (or the interval's
    // tick) is the check already under way.
    Ticker ticker;
    app_.CheckNow();
    StartTimer(window_, TIMER_CHECK, 20);
    RunFor(400);
    StopTimer(window_, TIMER_CHECK);
    EXPECT_EQ(endpoint_.Accepted(), 1) << "a second token request";
    EXPECT_EQ(app_.GetChecking(), 1);
    EXPECT_GE(ticker.ticks, 5) << "the loop stood still while the token was on its way";

    // The endpoint fails: the check ends with the reason, on the loop.
    endpoint_.Close();
    ASSERT_TRUE(RunEventsUntil([this] { return app_.GetChecking() == 0; }, 10000)) << "the check did not end";
    EXPECT_FALSE(app_.IsCheckUnderWay());
    EXPECT_EQ(app_.GetLastFailureReason(), "OAuth token request failed");
    EXPECT_EQ(posix::MessageBoxCalls().size(), 0u) << "a failure to reach the endpoint is no reason to sign in again";
    std::string kept;
    EXPECT_TRUE(LoadRefreshToken(settingsFile_, kept)) << "the refresh token was dropped";
}

TEST_F(OAuthCoreTest, ShuttingDownWhileTheTokenIsOnItsWayDoesNotWaitForIt) {
    app_.CheckNow();
    ASSERT_TRUE(WaitAsked(1));
    const auto begun = std::chrono::steady_clock::now();
    app_.AbandonCheck();
    EXPECT_LT(std::chrono::steady_clock::now() - begun, std::chrono::milliseconds(500));
    EXPECT_FALSE(app_.IsCheckUnderWay());
    const std::size_t shown = tray_.shown.size();
    // Its thread ends when the endpoint does; nothing of it arrives.
    endpoint_.Close();
    RunFor(1000);
    EXPECT_EQ(tray_.shown.size(), shown);
}

// A sign-in while the old sign-in's refresh is on its way: that answer is
// dropped (it must not sign the new sign-in out), and the check asks anew.
TEST_F(OAuthCoreTest, ASignInWhileARefreshIsOnItsWayAsksAgainWithTheNewOne) {
    app_.CheckNow();
    ASSERT_TRUE(WaitAsked(1));
    ASSERT_TRUE(SaveRefreshToken(settingsFile_, "rt-new"));
    app_.ForgetAccessToken();
    EXPECT_EQ(app_.GetChecking(), 1);
    EXPECT_TRUE(app_.IsCheckUnderWay());
    ASSERT_TRUE(WaitAsked(2)) << "the check did not ask again";
    endpoint_.Close();
    ASSERT_TRUE(RunEventsUntil([this] { return app_.GetChecking() == 0; }, 10000));
    EXPECT_EQ(app_.GetLastFailureReason(), "OAuth token request failed");
    std::string kept;
    ASSERT_TRUE(LoadRefreshToken(settingsFile_, kept));
    EXPECT_EQ(kept, "rt-new");
}

}  // namespace
}  // namespace pelvar::test
