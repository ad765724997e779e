// A user's day with the real pelvar.exe under Wine against a real Dovecot:
// driven from outside the process as a user would (tray clicks, menu
// choices, dialog buttons) and judged only by what a user or an administrator
// can see: windows and controls, the icon in the notification area, the
// settings and seen-message files, the server's log, the programs started.
#include <windows.h>
#include <commctrl.h>
#include <shellapi.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/fingerprint.h"
#include "settings/settings_store.h"
#include "tests/e2e_win32/e2e_support_win32.h"
#include "tests/mailcheck_tls/root_store.h"
#include "tests/support/test_files.h"
#include "tests/support/test_server.h"

namespace pelvar::e2e {
namespace {

using driver::TrayLook;

// Runs whole user sessions against the built program and reads the results back from its windows,
// tray icon, settings file and Dovecot's log. A fixture gives each test its own working directory,
// server handle and program handle. A test usually writes settings first, starts the program,
// closes the box it opens with, then works through the tray menu. The server has to be up before
// the account is written, because the account takes its port from the running server. Since the
// program runs in another process, results are polled for with a time limit, and the absence of an
// event is judged after a short wait.
constexpr UINT IDM_EXIT = 40001, IDM_ABOUT = 40003, IDM_SETUP = 40004;
constexpr int IDC_SERVER = 1003, IDC_USERNAME = 1004, IDC_PASSWORD = 1005, IDC_AUTOCONFIG = 1014,
              IDC_CHECK_INTERVAL = 1015, IDC_CLIENT = 1017, IDC_APOP = 1028, IDC_ALERT_DIALOG = 1013;
constexpr int IDC_READNOW = 1001;

std::string LookName(TrayLook look) { return driver::TrayLookName(look); }

class Journey : public ::testing::Test {
protected:
    void SetUp() override {
        // The preset is machine-wide and lies outside the temporary directory, so one left by an
        // aborted run would still supply an account or locks to this test. It is removed here as
        // well as in TearDown for that reason.
        MachinePreset::RemoveLeftover();
        settingsFile_ = DefaultSettingsFile(work_.Path());
    }

    void TearDown() override {
        // This has to come first: the settings file and the server's log are printed while the
        // temporary directory and the server object still exist. dovecot_ is null in tests that
        // run without a server.
        if (HasFailure()) {
            std::printf("--- settings file %s:\n%s\n", settingsFile_.c_str(), test::ReadFile(settingsFile_).c_str());
            if (dovecot_) std::printf("--- Dovecot's log:\n%s\n", dovecot_->Log().c_str());
        }
        program_.reset();
        MachinePreset::RemoveLeftover();
    }

    void StartDovecot() {
        dovecot_ = std::make_unique<Dovecot>();
        ASSERT_TRUE(dovecot_->Started()) << "Dovecot did not start: " << dovecot_->WhyNotStarted();
    }

    // The user's settings file, written by the program's own settings store.
    void Settings(const std::function<void(SettingsStore&)>& fill) {
        // The store exists for this call alone and is closed before the helper returns, so the
        // values are written out by the time the caller goes on. Tests use it before Start and
        // also while the program is running, to play someone editing the file from outside.
        SettingsStore store;
        store.OpenSettings(kSettingsSection, settingsFile_.c_str(), nullptr);
        fill(store);
        store.CloseSettings();
    }

    void Account(const std::function<void(SettingsStore&)>& more = {}) {
        // Without a server the account still needs a port to count as complete, so it gets 9. The
        // test that relies on this asks for no check.
        const int port = dovecot_ ? dovecot_->Port() : 9;
        Settings([&](SettingsStore& s) {
            s.SetServer("127.0.0.1");
            s.SetPort(port);
            s.SetUsername("alice");
            s.SetPassword("secret");
            // Runs after the four account values, so a test can add settings or replace any of
            // these.
            if (more) more(s);
        });
    }

    void Start(const std::string& commandLine = "") {
        // The new Program is built before the assignment destroys the old one. A test that starts
        // twice therefore ends the first run beforehand, through the Exit item or by resetting
        // program_.
        program_ = std::make_unique<Program>(work_.Path(), commandLine);
        ASSERT_TRUE(program_->Started()) << "pelvar.exe did not start";
    }

    HWND Main() const { return program_->Main(); }

    void CloseAbout() {
        HWND about = program_->WaitWindow("About");
        ASSERT_TRUE(about) << "no About box";
        // The click is posted, not sent, so the test does not wait inside the program's handling
        // of it; WaitGone then watches for the effect.
        PostMessageA(GetDlgItem(about, IDOK), BM_CLICK, 0, 0);
        ASSERT_TRUE(program_->WaitGone(about));
    }

    // The tray menu as it shows: one letter per item, lower case when greyed,
    // "*" after a checked one: "R C S* T A E".
    std::string MenuLooks() {
        driver::TrayMenu menu(Main());
        // The letters are matched to the items by position, so any count other than six would give
        // a misleading string. The failure is recorded and "?" returned, which matches no expected
        // menu, and the test runs on.
        if (menu.Items().size() != 6) {
            ADD_FAILURE() << "tray menu: " << menu.Problem();
            return "?";
        }
        const char letters[] = "RCSTAE";
        std::string out;
        for (std::size_t i = 0; i < 6; ++i) {
            if (i) out += ' ';
            // Setting bit 0x20 turns an ASCII capital into its small letter: 'S' is 0x53 and
            // becomes 0x73, 's'. A suspend item that is both greyed and checked thus reads "s*".
            out += menu.Items()[i].greyed ? static_cast<char>(letters[i] | 0x20) : letters[i];
            if (menu.Items()[i].checked) out += '*';
        }
        return out;
    }

    // Chooses an item of the tray menu with its key, as a user would.
    void Choose(char mnemonic) {
        // Only for items that can be chosen: a greyed item need not close the menu, and the wait
        // for closing would then fail the test.
        driver::TrayMenu menu(Main());
        ASSERT_TRUE(menu.Open()) << menu.Problem();
        menu.Choose(mnemonic);
        ASSERT_TRUE(menu.WaitClosed(3000)) << "the menu stayed open after '" << mnemonic << "'";
    }

    // Waits until the user's sessions have ended n times on the server and the
    // icon no longer shows a check.
    bool WaitSessions(const std::string& user, std::size_t n, DWORD timeoutMs = 20000) {
        // The count runs over the server's whole log for that user, so n is a total and not the
        // number of new sessions: after one finished check, the next one is awaited with 2. The
        // end of the session is not yet the end of the check in the program, hence the second
        // wait, with its own 10 seconds, for the icon to leave its checking look.
        const bool ended = driver::WaitUntil([&] { return dovecot_->Logouts(user).size() >= n; }, timeoutMs, 100);
        return ended && driver::WaitUntil([this] { return program_->Look() != TrayLook::Checking; }, 10000);
    }

    std::vector<std::vector<std::string>> Rows(HWND dialog) {
        HWND list = FindWindowExA(dialog, nullptr, "SysListView32", nullptr);
        // A dialog whose list does not exist yet gives no rows, so WaitRows simply keeps polling
        // until the list appears.
        return list ? driver::ReadListView(list, 2) : std::vector<std::vector<std::string>>{};
    }

    bool WaitRows(HWND dialog, std::size_t n, DWORD timeoutMs) {
        return driver::WaitUntil([&] { return Rows(dialog).size() >= n; }, timeoutMs, 200);
    }

    // Members are destroyed in reverse order, so the program goes first, then the server, and the
    // directory holding their files last. Keep this order when adding members.
    test::TempDir work_;
    std::string settingsFile_;
    std::unique_ptr<Dovecot> dovecot_;
    std::unique_ptr<Program> program_;
};

class DovecotJourney : public Journey {
protected:
    void SetUp() override {
        Journey::SetUp();
        // A fatal failure during SetUp makes GoogleTest skip the test body, so tests on this
        // fixture can use dovecot_ without checking it.
        StartDovecot();
    }
};

// 1
TEST_F(DovecotJourney, FirstStartWithoutAccountOpensSetupAndOkUnlocksChecking) {
    Start();
    HWND sheet = program_->WaitWindow("Pelvar LL");
    ASSERT_TRUE(sheet) << "Setup did not open by itself";
    EXPECT_FALSE(program_->Window("About"));
    EXPECT_TRUE(program_->WaitLook(TrayLook::Suspended)) << LookName(program_->Look());
    EXPECT_EQ(MenuLooks(), "R c s* t A E") << "no account: no check, no suspend; Setup is open";

    HWND server = Control(sheet, IDC_SERVER), user = Control(sheet, IDC_USERNAME),
         password = Control(sheet, IDC_PASSWORD);
    ASSERT_TRUE(server && user && password);
    // Server and port are typed into one field as "host:port". The program has to split them,
    // which the separate Server= and Port= lines looked for below confirm.
    SetText(server, "127.0.0.1:" + std::to_string(dovecot_->Port()));
    SetText(user, "alice");
    SetText(password, "secret");
    PressSheetButton(sheet, PSBTN_OK);
    ASSERT_TRUE(program_->WaitGone(sheet));

    const std::string settings = test::ReadFile(settingsFile_);
    EXPECT_NE(settings.find("Server=127.0.0.1"), std::string::npos) << settings;
    EXPECT_NE(settings.find("Port=" + std::to_string(dovecot_->Port())), std::string::npos) << settings;
    EXPECT_NE(settings.find("Username=alice"), std::string::npos) << settings;
    EXPECT_NE(settings.find("Password="), std::string::npos) << settings;
    EXPECT_EQ(settings.find("secret"), std::string::npos) << "the password is stored in the clear";

    EXPECT_EQ(MenuLooks(), "R C S* T A E");
    // Sets the baseline: the sessions counted next can come only from the Check Now choice.
    // Checking by hand works while suspended, and the icon is expected to return to its suspended
    // look afterwards.
    EXPECT_EQ(dovecot_->Logins("alice"), 0) << "a check ran before the user asked for one";
    Choose('c');
    EXPECT_TRUE(WaitSessions("alice", 1)) << "\"&Check Now\" did not check";
    EXPECT_TRUE(program_->WaitLook(TrayLook::Suspended));
}

// 2
TEST_F(DovecotJourney, CompleteAccountGreetsWithAboutAndChecksOnlyWhenAsked) {
    Account();
    Start();
    HWND about = program_->WaitWindow("About");
    ASSERT_TRUE(about) << "the About box did not open by itself";
    EXPECT_FALSE(program_->Window("Pelvar LL")) << "Setup opened for a complete account";
    EXPECT_TRUE(program_->WaitLook(TrayLook::Suspended)) << LookName(program_->Look());
    EXPECT_EQ(MenuLooks(), "R C S* T A E");

    // "&About" once more while it is open: still one box.
    driver::PostCommand(Main(), IDM_ABOUT);
    // Gives a second box time to appear before the first is closed. With the first gone, the
    // search by title below can find only a duplicate.
    Sleep(500);
    CloseAbout();
    EXPECT_FALSE(program_->WaitWindow("About", 500)) << "a second About box opened";

    Sleep(1500);
    EXPECT_EQ(dovecot_->Logins("alice"), 0) << "a check ran while suspended";

    // Unchecking "&Suspend" starts automatic checking with a check at once.
    Choose('s');
    EXPECT_TRUE(WaitSessions("alice", 1));
    EXPECT_TRUE(program_->WaitLook(TrayLook::Idle)) << LookName(program_->Look());
    EXPECT_EQ(MenuLooks(), "R C S T A E");

    // The taskbar starts again (Explorer restarted): the icon is gone until
    // the program hears "TaskbarCreated", then it shows the current state.
    NOTIFYICONDATAA gone{};
    // The window handle and icon id are enough to identify a notification icon, so the oldest
    // structure size will do. This lets the test delete the program's icon from outside, as a
    // restarting taskbar would lose it.
    gone.cbSize = NOTIFYICONDATAA_V1_SIZE;
    gone.hWnd = Main();
    gone.uID = kTrayIconId;
    ASSERT_TRUE(Shell_NotifyIconA(NIM_DELETE, &gone));
    EXPECT_TRUE(program_->WaitLook(TrayLook::None, 3000));
    // RegisterWindowMessage gives the same number for the same string in every process of the
    // session, so the program recognises the message though the test registered it itself.
    PostMessageA(Main(), RegisterWindowMessageA("TaskbarCreated"), 0, 0);
    EXPECT_TRUE(program_->WaitLook(TrayLook::Idle)) << LookName(program_->Look());
}

// 3
TEST_F(DovecotJourney, ThreeNewMessagesAreListedNewestFirstAndReadNowStartsTheClient) {
    ASSERT_TRUE(dovecot_->AddMail("alice", Message("Ann Example <ann@example.com>", "Lunch on Friday")));
    // The three messages cover a plain header, ISO-8859-1 in Q encoding, and B encoding in UTF-8
    // and us-ascii. In Q encoding =FC stands for ü and an underscore for a space. They are added
    // oldest first, so the expected rows below run the other way round.
    ASSERT_TRUE(dovecot_->AddMail("alice", Message("=?ISO-8859-1?Q?J=FCrgen_M=FCller?= <jm@example.com>",
                                                   "=?ISO-8859-1?Q?Gr=FC=DFe_aus_K=F6ln?=")));
    ASSERT_TRUE(dovecot_->AddMail(
        "alice", Message("=?UTF-8?B?w4lsb2RpZQ==?= <elodie@example.com>", "=?us-ascii?B?UXVhcnRlcmx5IHJlcG9ydA==?=")));
    const std::string recorded = work_.File("client.txt");
    // A process receives its environment when it is created, so this must be set before Start for
    // the program, and the client it launches, to inherit it. Clearing it after Start leaves the
    // running program's copy untouched.
    SetEnvironmentVariableA("PELVAR_RECORD_ARGS", recorded.c_str());
    Account([](SettingsStore& s) { s.SetClientFile(RecordArgsPath() + " --compose-later"); });
    Start();
    SetEnvironmentVariableA("PELVAR_RECORD_ARGS", nullptr);
    CloseAbout();

    Choose('c');
    HWND dialog = program_->WaitWindow("New Mail!");
    ASSERT_TRUE(dialog) << "no New mail dialog";
    ASSERT_TRUE(WaitSessions("alice", 1));
    ASSERT_TRUE(WaitRows(dialog, 3, 5000));
    const std::vector<std::vector<std::string>> newestFirst = {
        {"\u00C9lodie <elodie@example.com>", "Quarterly report"},
        {"J\u00FCrgen M\u00FCller <jm@example.com>", "Gr\u00FC\u00DFe aus K\u00F6ln"},
        {"Ann Example <ann@example.com>", "Lunch on Friday"},
    };
    EXPECT_EQ(Rows(dialog), newestFirst);

    // Heads only, nothing deleted, nothing left behind but the seen messages.
    const auto sessions = dovecot_->Logouts("alice");
    ASSERT_EQ(sessions.size(), 1u);
    // Dovecot's logout line gives top and retr as count/bytes and del as deleted/total. So three
    // TOP commands were sent, no message was fetched whole, and none of the 3 in the mailbox was
    // deleted.
    EXPECT_NE(sessions[0].find("top=3/"), std::string::npos) << sessions[0];
    EXPECT_NE(sessions[0].find("retr=0/0"), std::string::npos) << sessions[0];
    EXPECT_NE(sessions[0].find("del=0/3"), std::string::npos) << sessions[0];
    EXPECT_EQ(FilesIn(work_.Path(), "*.rfc822"), std::vector<std::string>{});
    EXPECT_EQ(FilesIn(work_.Path(), "*.uidl").size(), 1u) << "no seen-message file";

    // The icon blinks until the user clicks it.
    const auto blinking = program_->WatchLook(1600);
    // A steady icon yields a single entry, as the comparison after the click relies on. Three
    // entries therefore mean the look changed at least twice within 1.6 seconds, which one switch
    // to the blink icon would not give.
    EXPECT_GE(blinking.size(), 3u);
    EXPECT_NE(std::find(blinking.begin(), blinking.end(), TrayLook::Blink), blinking.end());
    EXPECT_NE(std::find(blinking.begin(), blinking.end(), TrayLook::Suspended), blinking.end());
    driver::PostTrayMouse(Main(), WM_LBUTTONDOWN);
    EXPECT_TRUE(program_->WaitLook(TrayLook::Suspended, 2000));
    EXPECT_EQ(program_->WatchLook(1200), std::vector<TrayLook>{TrayLook::Suspended}) << "still blinking";

    // "&Read Now" starts the configured client.
    PostMessageA(GetDlgItem(dialog, IDC_READNOW), BM_CLICK, 0, 0);
    ASSERT_TRUE(driver::WaitUntil([&] { return test::FileExists(recorded); }, 10000)) << "no client started";
    // The launcher hands the client its whole command line in capitals.
    const std::string args = test::ReadFile(recorded);
    EXPECT_NE(args.find("RECORD-ARGS.EXE\n--COMPOSE-LATER\n"), std::string::npos) << args;
    EXPECT_TRUE(program_->WaitGone(dialog)) << "the dialog stayed after \"&Read Now\"";
}

// 4
TEST_F(DovecotJourney, AutomaticCheckingFindsAFourthMessageAndSetupRestartsTheTimer) {
    for (const char* subject : {"One", "Two", "Three"})
        ASSERT_TRUE(dovecot_->AddMail("alice", Message("Ann <ann@example.com>", subject)));
    Account([](SettingsStore& s) {
        // The interval is in milliseconds, so this is one minute. Setup's slider shows it as
        // position 1, and moving it to 2 is expected to store 120000.
        s.SetCheckFreq(60000);
        s.WriteNumber("AllowSuspend", 0);
    });
    Start();
    CloseAbout();
    EXPECT_EQ(MenuLooks(), "R C S* T A E") << "a suspended program can be resumed, locked or not";

    Choose('s');
    const ULONGLONG resumed = GetTickCount64();
    HWND dialog = program_->WaitWindow("New Mail!");
    ASSERT_TRUE(dialog);
    ASSERT_TRUE(WaitSessions("alice", 1));
    ASSERT_TRUE(WaitRows(dialog, 3, 5000));
    EXPECT_EQ(MenuLooks(), "R C s T A E") << "AllowSuspend 0: no suspending while running";

    // Added only after the first check's session has ended and its three rows are listed, so that
    // check cannot have picked it up and the timer's check has to find it.
    ASSERT_TRUE(dovecot_->AddMail("alice", Message("Bob <bob@example.com>", "Four")));
    ASSERT_TRUE(WaitRows(dialog, 4, 80000)) << "the fourth message was not found by itself";
    const ULONGLONG found = GetTickCount64();
    // Resuming checks at once, so the next check is due about 60 seconds later; the bounds allow 5
    // seconds early and 15 late. The 80-second wait above outlasts the upper bound, so a check
    // that comes at 78 seconds is reported here as late and not as missing.
    EXPECT_GE(found - resumed, 55000u) << "checked before the interval";
    EXPECT_LE(found - resumed, 75000u);
    EXPECT_EQ(Rows(dialog).front().at(1), "Four");
    // One login for the check on resuming and one for the timer's check; any further check in
    // between would raise the count.
    EXPECT_EQ(dovecot_->Logins("alice"), 2);

    // A new interval in Setup while running: a check at once, the new period stored.
    driver::PostCommand(Main(), IDM_SETUP);
    HWND sheet = program_->WaitWindow("Pelvar LL");
    ASSERT_TRUE(sheet);
    EXPECT_EQ(MenuLooks(), "R C s t A E") << "Se&tup is greyed while the sheet is open";
    HWND interval = Control(sheet, IDC_CHECK_INTERVAL);
    ASSERT_TRUE(interval);
    EXPECT_EQ(SendMessageA(interval, TBM_GETPOS, 0, 0), 1);
    SendMessageA(interval, TBM_SETPOS, TRUE, 2);
    PressSheetButton(sheet, PSBTN_OK);
    ASSERT_TRUE(program_->WaitGone(sheet));
    // Ten seconds is far shorter than the new two-minute period, so the third session shows a
    // check started by the change and not by the new timer.
    EXPECT_TRUE(WaitSessions("alice", 3, 10000)) << "the changed interval did not restart checking";
    EXPECT_NE(test::ReadFile(settingsFile_).find("CheckFreq=120000"), std::string::npos);
}

// 5
TEST_F(DovecotJourney, AStoppedServerShowsTheFailedIconUntilACheckSucceeds) {
    Account();
    Start();
    CloseAbout();
    // Checking is resumed first so that the icon's resting look is idle. The later change to
    // failed and back to idle then shows the outcome of the checks, not the suspended state.
    Choose('s');
    ASSERT_TRUE(WaitSessions("alice", 1));
    EXPECT_TRUE(program_->WaitLook(TrayLook::Idle)) << LookName(program_->Look());

    ASSERT_TRUE(dovecot_->Stop());
    Choose('c');
    EXPECT_TRUE(program_->WaitLook(TrayLook::Failed, 15000)) << LookName(program_->Look());
    EXPECT_EQ(program_->WatchLook(1000), std::vector<TrayLook>{TrayLook::Failed});

    ASSERT_TRUE(dovecot_->Restart());
    Choose('c');
    // The total carries on across the restart: the session before the stop is the first and this
    // one the second. The settings are not rewritten, so the server has to come back on the same
    // port.
    EXPECT_TRUE(WaitSessions("alice", 2));
    EXPECT_TRUE(program_->WaitLook(TrayLook::Idle)) << LookName(program_->Look());
}

// 6
TEST_F(Journey, ExitIsGreyedWhileLockedAndOtherwiseEndsTheProgramWithCodeZero) {
    Account([](SettingsStore& s) { s.WriteNumber("AllowExitApplication", 0); });
    Start();
    CloseAbout();
    EXPECT_TRUE(program_->WaitLook(TrayLook::Suspended));
    EXPECT_EQ(MenuLooks(), "R C S* T A e");
    {
        // Works the menu directly instead of through Choose, which would demand that the menu
        // close after the key. The two half-second waits give a wrongly accepted Exit time to take
        // the window away.
        driver::TrayMenu menu(Main());
        ASSERT_TRUE(menu.Open());
        menu.Choose('e');
        Sleep(500);
    }
    Sleep(500);
    ASSERT_TRUE(IsWindow(Main())) << "a greyed \"&Exit\" ended the program";

    // The administrator allows it; the menu follows at once.
    Settings([](SettingsStore& s) { s.WriteNumber("AllowExitApplication", 1); });
    // The program is still running and gets no message about the changed file, so it has to pick
    // up the new value by the time its menu opens.
    EXPECT_EQ(MenuLooks(), "R C S* T A E");
    Choose('e');
    EXPECT_TRUE(program_->WaitLook(TrayLook::None, 5000)) << "the icon stayed";
    const auto code = program_->WaitExit(10000);
    ASSERT_TRUE(code.has_value()) << "the program did not end";
    EXPECT_EQ(*code, 0u);
}

// A Security the program does not understand, machine-wide or in the
// user's file, never becomes a check in the clear: the check fails before it
// connects and the tip says why.
TEST_F(DovecotJourney, ASecuritySettingNotUnderstoodFailsTheCheckBeforeItConnects) {
    for (const bool machineWide : {true, false}) {
        SCOPED_TRACE(machineWide ? "DWORD 7 machine-wide" : "\"tls\" in the file");
        MachinePreset preset;
        ASSERT_TRUE(preset.Ok());
        if (machineWide) {
            ASSERT_TRUE(preset.Number("Security", 7));
        }
        Account([&](SettingsStore& s) {
            if (!machineWide) s.WriteText("Security", "tls");
        });
        const std::string logBefore = dovecot_->Log();
        Start();
        CloseAbout();
        Choose('s');  // checking from now on, the first check at once
        EXPECT_TRUE(program_->WaitLook(TrayLook::Failed, 15000)) << LookName(program_->Look());
        EXPECT_EQ(program_->Tip(), "Pelvar LL - last check failed: security setting not understood");
        EXPECT_EQ(dovecot_->Logins("alice"), 0);
        EXPECT_EQ(dovecot_->Log(), logBefore) << "the server heard from the program";
        program_.reset();
    }
}

// 7
TEST_F(DovecotJourney, AMachineWidePresetGivesTheAccountAndLocksSetup) {
    MachinePreset preset;
    ASSERT_TRUE(preset.Ok());
    std::string obscured = "secret";
    // Changes the string in place, so the preset receives the obscured form that the program
    // expects to read, not the plain password.
    SettingsStore::ObscurePassword(obscured);
    ASSERT_TRUE(preset.Text("Server", "127.0.0.1"));
    ASSERT_TRUE(preset.Number("Port", dovecot_->Port()));
    ASSERT_TRUE(preset.Text("Username", "bob"));
    ASSERT_TRUE(preset.Text("Password", obscured));
    ASSERT_TRUE(preset.Number("AllowModifyAccountDetails", 0));
    ASSERT_TRUE(preset.Number("AllowModifyCheckTime", 0));
    // Shows that the account can come only from the preset, and gives the check after Cancel its
    // meaning: a file found there must have been written during this run.
    ASSERT_FALSE(test::FileExists(settingsFile_));

    Start();
    HWND about = program_->WaitWindow("About");
    ASSERT_TRUE(about) << "the preset account was not taken as complete";
    EXPECT_FALSE(program_->Window("Pelvar LL"));
    CloseAbout();
    Choose('c');
    ASSERT_TRUE(WaitSessions("bob", 1)) << "the preset account was not checked";
    EXPECT_EQ(dovecot_->Logins("alice"), 0);

    driver::PostCommand(Main(), IDM_SETUP);
    HWND sheet = program_->WaitWindow("Pelvar LL");
    ASSERT_TRUE(sheet);
    struct Box {
        int id;
        const char* name;
        bool enabled;
    };
    const Box boxes[] = {
        {IDC_SERVER, "server", false},         {IDC_USERNAME, "user name", false},
        {IDC_PASSWORD, "password", false},     {IDC_APOP, "APOP", false},
        {IDC_AUTOCONFIG, "Autoconfig", false}, {IDC_CHECK_INTERVAL, "interval", false},
        {IDC_CLIENT, "client", true},          {IDC_ALERT_DIALOG, "Alert dialog", true},
    };
    // The two locks together grey the first six controls, while the client and alert settings stay
    // usable. Listing both kinds catches a lock that does nothing as well as one that greys the
    // whole sheet.
    for (const Box& b : boxes) {
        HWND control = Control(sheet, b.id);
        ASSERT_TRUE(control) << b.name;
        EXPECT_EQ(IsWindowEnabled(control) != 0, b.enabled) << b.name;
    }
    PressSheetButton(sheet, PSBTN_CANCEL);
    ASSERT_TRUE(program_->WaitGone(sheet));
    EXPECT_FALSE(test::FileExists(settingsFile_)) << "Cancel wrote a settings file";
}

// 8
// The program as an ordinary user runs it (asInvoker: no registry
// virtualization): it opens the administrator's key for reading only, never
// creates it, and takes the preset and the lock whatever the user's file says.
TEST_F(Journey, AnOrdinaryUserGetsTheMachineWidePresetAndCannotLiftItsLock) {
    {
        HMODULE exe = LoadLibraryExA(ProgramPath().c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
        ASSERT_TRUE(exe);
        HRSRC found = FindResourceA(exe, MAKEINTRESOURCEA(1), MAKEINTRESOURCEA(24));  // RT_MANIFEST
        ASSERT_TRUE(found);
        const char* data = static_cast<const char*>(LockResource(LoadResource(exe, found)));
        // Resource data is not null-terminated, so the length comes from SizeofResource. The copy
        // must be made before FreeLibrary, because the pointer leads into the mapped module.
        const std::string manifest(data, SizeofResource(exe, found));
        FreeLibrary(exe);
        EXPECT_NE(manifest.find("requestedExecutionLevel level=\"asInvoker\""), std::string::npos) << manifest;
    }

    // Without a preset the program starts, and leaves no key behind.
    Start();
    HWND sheet = program_->WaitWindow("Pelvar LL");
    ASSERT_TRUE(sheet) << "no Setup for the incomplete account";
    PressSheetButton(sheet, PSBTN_CANCEL);
    ASSERT_TRUE(program_->WaitGone(sheet));
    HKEY key = nullptr;
    // Opening the key is expected to fail. The 32-bit registry view is named explicitly so that
    // the result does not depend on whether the test itself is built for 32 or 64 bits.
    EXPECT_NE(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software\\Corvane Systems\\Pelvar LL\\1.2", 0,
                            KEY_READ | KEY_WOW64_32KEY, &key),
              ERROR_SUCCESS)
        << "the program created the machine-wide key";
    if (key) RegCloseKey(key);
    // The first run has to end before the preset is written and the program started again, so that
    // the second run begins with the preset in place.
    Choose('e');
    ASSERT_TRUE(program_->WaitExit(10000).has_value());

    MachinePreset preset;
    ASSERT_TRUE(preset.Ok());
    ASSERT_TRUE(preset.Text("Server", "127.0.0.1"));
    ASSERT_TRUE(preset.Number("Port", 9));
    ASSERT_TRUE(preset.Text("Username", "bob"));
    ASSERT_TRUE(preset.Text("Password", ObscuredPasswordForm("secret")));
    ASSERT_TRUE(preset.Number("AllowModifyAccountDetails", 0));
    // The user's file contradicts the preset on both points: it lifts the lock and names another
    // server. The sheet must still show the preset's server, greyed.
    Settings([](SettingsStore& s) {
        s.WriteNumber("AllowModifyAccountDetails", 1);
        s.WriteText("Server", "elsewhere.invalid");
    });
    Start();
    CloseAbout();  // the preset account is complete
    driver::PostCommand(Main(), IDM_SETUP);
    sheet = program_->WaitWindow("Pelvar LL");
    ASSERT_TRUE(sheet);
    HWND server = Control(sheet, IDC_SERVER);
    ASSERT_TRUE(server);
    char text[260] = {};
    SendMessageA(server, WM_GETTEXT, sizeof text, reinterpret_cast<LPARAM>(text));
    EXPECT_STREQ(text, "127.0.0.1:9");
    EXPECT_FALSE(IsWindowEnabled(server));
    EXPECT_FALSE(IsWindowEnabled(Control(sheet, IDC_USERNAME)));
    // Pressed instead of Cancel because saving is the point: locked values must be left out. The
    // user's own Server line has to survive unchanged, and no Username line may appear.
    PressSheetButton(sheet, PSBTN_OK);
    ASSERT_TRUE(program_->WaitGone(sheet));
    const std::string file = test::ReadFile(settingsFile_);
    EXPECT_NE(file.find("Server=elsewhere.invalid"), std::string::npos) << "OK wrote the locked server";
    EXPECT_EQ(file.find("Username="), std::string::npos) << "OK wrote a locked setting";
    Choose('e');
    EXPECT_TRUE(program_->WaitExit(10000).has_value());
}

// Checks over TLS from the first byte and over STLS against Dovecot, with the
// test CA in the user's root store for that part only; then, without it, the
// trust dialog: "&Trust" stores the fingerprint and the check goes through.
TEST_F(Journey, ChecksOverTlsAndStlsAndTrustingACertificate) {
    const std::string certs = PELVAR_TEST_CERTS;
    dovecot_ = std::make_unique<Dovecot>(certs);
    ASSERT_TRUE(dovecot_->Started()) << "Dovecot did not start: " << dovecot_->WhyNotStarted();
    ASSERT_TRUE(dovecot_->AddMail("alice", Message("Ann Example <ann@example.com>", "Over TLS")));
    auto account = [&](int security, int port) {
        Settings([&](SettingsStore& s) {
            s.SetServer("localhost");
            s.SetPort(port);
            s.SetUsername("alice");
            s.SetPassword("secret");
            s.SetSecurity(security);
            s.SetNotifyDisDialog(0);
        });
    };
    // The n-th login of alice, as Dovecot logged it.
    auto login = [&](std::size_t n) {
        std::vector<std::string> lines;
        std::string log = dovecot_->Log();
        // Each match is cut from its start to the end of its line, and the search resumes one
        // character further on. If the log has fewer logins than asked for, the helper returns an
        // empty string, so the search for "TLS" fails instead of reading out of range.
        for (std::size_t at = 0; (at = log.find("Login: user=<alice>", at)) != std::string::npos; ++at)
            lines.push_back(log.substr(at, log.find('\n', at) - at));
        return n < lines.size() ? lines[n] : std::string();
    };
    {
        test::TestRootTrust trust(driver::DosPath(certs + "/ca.der"));
        ASSERT_TRUE(trust.active());
        const int ports[] = {dovecot_->TlsPort(), dovecot_->Port()};
        // Mode 2 is TLS from the first byte and mode 1 is STLS. The index 2 - security picks
        // ports[0], the TLS port, for mode 2 and ports[1], the plain port, for mode 1. Sessions
        // add up over both rounds, hence totals of 1 and then 2, and login indexes 0 and 1.
        for (int security : {2, 1}) {
            SCOPED_TRACE(security == 2 ? "TLS" : "STLS");
            account(security, ports[2 - security]);
            Start();
            CloseAbout();
            Choose('c');
            ASSERT_TRUE(WaitSessions("alice", security == 2 ? 1 : 2));
            EXPECT_EQ(program_->Look(), TrayLook::Suspended) << LookName(program_->Look());
            EXPECT_NE(login(security == 2 ? 0 : 1).find("TLS"), std::string::npos) << login(0);
            // Ends this round's program before the next round rewrites the account, and before the
            // test CA leaves the root store at the end of the block.
            program_.reset();
        }
    }
    std::string fingerprint = test::ReadFile(driver::DosPath(certs + "/good.sha256"));
    // A SHA-256 fingerprint is 32 bytes, so 64 hexadecimal digits; anything after them in the
    // file, such as a line end, is cut off.
    fingerprint.resize(64);
    account(2, dovecot_->TlsPort());
    Start();
    CloseAbout();
    Choose('c');
    HWND dialog = program_->WaitWindow("Pelvar LL - certificate", 20000);
    ASSERT_TRUE(dialog) << "no trust dialog";
    char text[256] = {};
    GetDlgItemTextA(dialog, 1054, text, sizeof text);
    EXPECT_EQ(std::string(text), ShowFingerprintLines(fingerprint));
    GetDlgItemTextA(dialog, 1050, text, sizeof text);
    EXPECT_EQ(std::string(text), "localhost");
    PostMessageA(GetDlgItem(dialog, IDOK), BM_CLICK, 0, 0);
    ASSERT_TRUE(program_->WaitGone(dialog));
    // The third session in total, after the TLS and STLS rounds: the check goes through once the
    // certificate is trusted, with no second Check Now.
    ASSERT_TRUE(WaitSessions("alice", 3));
    EXPECT_NE(login(2).find("TLS"), std::string::npos) << login(2);
    // The program is ended before its settings are opened, so the fingerprint read next is what it
    // stored on disk and not just what it held in memory.
    program_.reset();
    Settings([&](SettingsStore& s) { EXPECT_EQ(s.GetTrustedCertificate(), fingerprint); });
}

// The trust dialog's limits, against the project's test server over TLS from
// the first byte with a test certificate of its own: what a user's trust
// covers (an issuer nobody trusts, on one server and port), what it never
// covers, and the administrator's pin.
class TrustJourney : public Journey {
protected:
    void TearDown() override {
        program_.reset();
        servers_.clear();
        Journey::TearDown();
    }

    // A server showing the test certificate NAME; its port.
    int Serve(const std::string& cert) {
        test::ServerConfig config;
        const std::string certs = PELVAR_TEST_CERTS;
        config.extra_args = {"--tls",     "implicit",         "--tls-cert", certs + "/" + cert + ".pem",
                             "--tls-key", certs + "/leaf.key"};
        servers_.push_back(std::make_unique<test::TestServer>(config));
        EXPECT_TRUE(servers_.back()->Started()) << "the test server did not start";
        return servers_.back()->Started() ? servers_.back()->Port() : 9;
    }
    test::TestServer& Server(std::size_t i) { return *servers_[i]; }

    static std::string Fingerprint(const std::string& cert) {
        std::string fingerprint =
            test::ReadFile(driver::DosPath(std::string(PELVAR_TEST_CERTS) + "/" + cert + ".sha256"));
        fingerprint.resize(64);
        return fingerprint;
    }

    void TlsAccount(int port, const std::string& pin = "") {
        Settings([&](SettingsStore& s) {
            s.SetServer("localhost");
            s.SetPort(port);
            s.SetUsername("alice");
            s.SetPassword("secret");
            s.SetSecurity(2);
            s.SetNotifyDisDialog(0);
            if (!pin.empty()) s.SetTrustedCertificate(pin);
        });
    }

    // Starts the program and automatic checking (a check at once).
    void StartChecking() {
        Start();
        CloseAbout();
        Choose('s');
    }

    // The check failed with the reason and nobody was asked anything.
    void ExpectRefusedUnasked(const std::string& reason) {
        EXPECT_TRUE(program_->WaitLook(TrayLook::Failed, 20000)) << LookName(program_->Look());
        EXPECT_EQ(program_->Tip(), "Pelvar LL - last check failed: " + reason);
        EXPECT_FALSE(program_->WaitWindow(kTrustTitle, 1500)) << "the trust dialog was offered";
    }

    static bool SentLogin(test::TestServer& server) {
        for (const auto& line : server.Transcript())
            if (line.starts_with("USER") || line.starts_with("PASS")) return true;
        return false;
    }
    bool WaitLoggedIn(test::TestServer& server) {
        return driver::WaitUntil(
                   [&] {
                       const auto sent = server.Transcript();
                       return std::find(sent.begin(), sent.end(), "QUIT [tls]") != sent.end();
                   },
                   20000, 100) &&
               driver::WaitUntil([this] { return program_->Look() != TrayLook::Checking; }, 10000);
    }

    static std::string DialogText(HWND dialog, int id) {
        char text[512] = {};
        GetDlgItemTextA(dialog, id, text, sizeof text);
        return text;
    }

    static constexpr char kTrustTitle[] = "Pelvar LL - certificate";
    static constexpr int kReason = 1055;
    std::vector<std::unique_ptr<test::TestServer>> servers_;
};

// A pin of the user's stands in for the issuer only: the pinned certificate
// with a wrong name, or expired, fails with that check named, no dialog.
TEST_F(TrustJourney, APinnedCertificateWithAWrongNameOrExpiredIsRefusedUnasked) {
    const struct {
        const char* cert;
        const char* reason;
    } rows[] = {{"wrongname", "certificate name mismatch"}, {"expired", "certificate expired"}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.cert);
        TlsAccount(Serve(row.cert), Fingerprint(row.cert));
        StartChecking();
        ExpectRefusedUnasked(row.reason);
        EXPECT_FALSE(SentLogin(*servers_.back()));
        program_.reset();
    }
}

// The pinned self-signed server moves to a certificate of a CA the system
// trusts: it gets in, with no question.
TEST_F(TrustJourney, APinnedSelfSignedServerThatMovesToACaCertificateGetsInUnasked) {
    test::TestRootTrust trust(driver::DosPath(std::string(PELVAR_TEST_CERTS) + "/ca.der"));
    ASSERT_TRUE(trust.active());
    TlsAccount(Serve("good"), Fingerprint("selfsigned"));
    StartChecking();
    ASSERT_TRUE(WaitLoggedIn(Server(0))) << program_->Tip();
    EXPECT_NE(program_->Look(), TrayLook::Failed) << program_->Tip();
    EXPECT_FALSE(program_->WaitWindow(kTrustTitle, 1000)) << "the trust dialog was offered";
}

// "&Trust" on server A: A gets in. The same certificate on server B (another
// port) is asked about afresh, as one nobody trusts, not as a changed one.
TEST_F(TrustJourney, TrustGivenForServerADoesNotApplyToServerB) {
    const int a = Serve("selfsigned");
    const int b = Serve("selfsigned");
    TlsAccount(a);
    StartChecking();
    HWND dialog = program_->WaitWindow(kTrustTitle, 20000);
    ASSERT_TRUE(dialog) << "no trust dialog";
    const std::string untrusted = DialogText(dialog, kReason);
    PostMessageA(GetDlgItem(dialog, IDOK), BM_CLICK, 0, 0);
    ASSERT_TRUE(program_->WaitGone(dialog));
    ASSERT_TRUE(WaitLoggedIn(Server(0))) << program_->Tip();
    Choose('e');
    ASSERT_TRUE(program_->WaitExit(10000).has_value());
    program_.reset();
    Settings([&](SettingsStore& s) {
        EXPECT_EQ(s.GetTrustedCertificate(), Fingerprint("selfsigned"));
        EXPECT_EQ(s.GetTrustedCertificateServer(), "localhost:" + std::to_string(a));
        s.SetPort(b);  // by hand: Setup would have forgotten the trust
    });

    StartChecking();
    dialog = program_->WaitWindow(kTrustTitle, 20000);
    ASSERT_TRUE(dialog) << "no trust dialog for server B";
    EXPECT_EQ(DialogText(dialog, kReason), untrusted) << "asked as if B's certificate had changed";
    PostMessageA(GetDlgItem(dialog, IDCANCEL), BM_CLICK, 0, 0);
    ASSERT_TRUE(program_->WaitGone(dialog));
    EXPECT_TRUE(program_->WaitLook(TrayLook::Failed, 10000)) << LookName(program_->Look());
    EXPECT_FALSE(SentLogin(Server(1))) << "A's trust let B in";
}

// The administrator's pin admits that certificate alone: a valid CA
// certificate is refused, and nothing is offered.
TEST_F(TrustJourney, TheAdministratorsPinRefusesAValidCaCertificate) {
    test::TestRootTrust trust(driver::DosPath(std::string(PELVAR_TEST_CERTS) + "/ca.der"));
    ASSERT_TRUE(trust.active());
    MachinePreset preset;
    ASSERT_TRUE(preset.Ok());
    ASSERT_TRUE(preset.Text("TrustedCertificate", Fingerprint("selfsigned")));
    TlsAccount(Serve("good"));
    StartChecking();
    ExpectRefusedUnasked("pinned fingerprint changed");
    EXPECT_FALSE(SentLogin(Server(0)));
}

}  // namespace
}  // namespace pelvar::e2e
