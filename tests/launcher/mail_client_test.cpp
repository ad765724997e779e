// The mail client list from registry data, and the launcher starting a
// recording stand-in client (tools/record-args) for a table of command lines.
#include "launcher/mail_client.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "platform/posix/desktop_record_posix.h"
#include "platform/posix/registry_table_posix.h"

namespace fs = std::filesystem;
using pelvar::RegistryRoot;
using pelvar::posix::SetRegistryText;

namespace {

// Three places under the local machine root feed these tests: the clients key, whose subkeys are
// the installed clients and whose unnamed value is the default one; Navigator's key, read for
// CurrentVersion; and the App Paths key, whose unnamed value is the path of the Netscape program.
constexpr char kClients[] = "SOFTWARE\\Clients\\Mail";
constexpr char kNavigator[] = "Software\\Netscape\\Netscape Navigator";
constexpr char kAppPath[] = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\Netscape.exe";

// Registers a client the way Windows lays it out: a subkey of the clients key, with the command
// line in the unnamed value of its shell\open\command key.
void AddClient(const std::string& name, const std::string& command) {
    SetRegistryText(RegistryRoot::LocalMachine, std::string(kClients) + "\\" + name + "\\shell\\open\\command", "",
                    command);
}

// The list starts with a stray entry, so a fill that appended, or that returned early and left the
// list alone, would show "left over" in the result. Sorting keeps the comparisons independent of
// the order in which the registry gives the clients.
std::vector<std::string> SortedList() {
    std::vector<std::string> list{"left over"};
    pelvar::FillMailClientList(list);
    std::sort(list.begin(), list.end());
    return list;
}

// The registry table is shared by the tests of this process, so it is emptied before each test and
// again after it.
class MailClientList : public ::testing::Test {
protected:
    void SetUp() override { pelvar::posix::ClearRegistry(); }
    void TearDown() override { pelvar::posix::ClearRegistry(); }
};

// At most one Netscape entry applies. A 4.x version gives Messenger with or without App Paths.
// Without a 4.x version, App Paths gives Mail: 3.01 with it is "Netscape Mail", 3.01 alone is
// nothing.
TEST_F(MailClientList, ListsInstalledClientsAndTheNetscapeEntryThatApplies) {
    struct Case {
        const char* name;
        // A null pointer and an empty string are different cases: the loop tests the pointer, so
        // "" still writes a CurrentVersion value, an empty one.
        const char* version;  // nullptr: no Navigator key
        bool appPath;
        std::vector<std::string> netscape;
    };
    const Case cases[] = {
        {"Navigator 4.7", "4.7", false, {"Netscape Messenger"}},
        {"Navigator 3.01 with App Paths", "3.01", true, {"Netscape Mail"}},
        {"Navigator 4.05 with App Paths", "4.05", true, {"Netscape Messenger"}},
        {"App Paths alone", nullptr, true, {"Netscape Mail"}},
        {"Navigator 3.01 alone", "3.01", false, {}},
        {"Navigator with an empty version", "", false, {}},
        {"no Netscape", nullptr, false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The fixture clears the registry once per test, not per case. Without this a version or
        // App Paths entry from the row before would still count.
        pelvar::posix::ClearRegistry();
        AddClient("Outlook Express", "\"C:\\Program Files\\Outlook Express\\msimn.exe\" /mail");
        AddClient("Eudora", "C:\\Eudora\\Eudora.exe");
        AddClient("Internet Mail and News", "C:\\Windows\\mailnews.exe");
        if (c.version) SetRegistryText(RegistryRoot::LocalMachine, kNavigator, "CurrentVersion", c.version);
        if (c.appPath) SetRegistryText(RegistryRoot::LocalMachine, kAppPath, "", "C:\\Netscape\\netscape.exe");

        std::vector<std::string> expected{"Eudora", "Internet Mail and News", "Outlook Express"};
        expected.insert(expected.end(), c.netscape.begin(), c.netscape.end());
        // The Netscape entry is appended last but sorts into the middle, before "Outlook Express",
        // so the expected list has to be sorted as SortedList sorts its own.
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(SortedList(), expected);
        // Comparing with the whole expected list checks both queries in every row, so a row that
        // expects Messenger also demands that Mail is reported as absent.
        EXPECT_EQ(pelvar::IsNetscapeMessengerInstalled(), c.netscape == std::vector<std::string>{"Netscape Messenger"});
        EXPECT_EQ(pelvar::IsNetscapeMailInstalled(), c.netscape == std::vector<std::string>{"Netscape Mail"});
    }
}

TEST_F(MailClientList, EmptyWithoutTheClientsKey) {
    EXPECT_TRUE(SortedList().empty());
    EXPECT_EQ(pelvar::GetDefaultMailClient(), "");
}

TEST_F(MailClientList, ListsAtMost255Clients) {
    for (int i = 0; i < 300; ++i) {
        char name[16];
        // The zero-padded number makes the order of insertion and the alphabetical order the same,
        // so the first and last names expected below hold for either.
        std::snprintf(name, sizeof name, "Client %03d", i);
        AddClient(name, "c.exe");
    }
    // Called directly and left unsorted, so that front and back show which clients were kept: 000
    // to 254 of the 300, the rest dropped.
    std::vector<std::string> list;
    pelvar::FillMailClientList(list);
    ASSERT_EQ(list.size(), 255u);
    EXPECT_EQ(list.front(), "Client 000");
    EXPECT_EQ(list.back(), "Client 254");
}

TEST_F(MailClientList, DefaultClientIsTheUnnamedValue) {
    SetRegistryText(RegistryRoot::LocalMachine, kClients, "", "Eudora");
    EXPECT_EQ(pelvar::GetDefaultMailClient(), "Eudora");
    // A value that does not fit the 260-byte buffer is not read.
    SetRegistryText(RegistryRoot::LocalMachine, kClients, "", std::string(260, 'x'));
    EXPECT_EQ(pelvar::GetDefaultMailClient(), "");
    // 259 characters and the terminating null fill the 260 bytes exactly, the longest value that
    // is read.
    SetRegistryText(RegistryRoot::LocalMachine, kClients, "", std::string(259, 'x'));
    EXPECT_EQ(pelvar::GetDefaultMailClient(), std::string(259, 'x'));
}

TEST_F(MailClientList, CommandLineOfAClient) {
    const std::string netscape = "C:\\Program Files\\Netscape\\Communicator\\Program\\netscape.exe";
    SetRegistryText(RegistryRoot::LocalMachine, kAppPath, "", netscape);
    AddClient("Eudora", "C:\\Eudora\\Eudora.exe /m");
    // Differs from the built-in Netscape entry in letter case alone, and has its own command, so
    // the result shows which of the two ways the name was looked up.
    AddClient("netscape messenger", "C:\\other.exe");

    EXPECT_EQ(pelvar::GetClientCommandLine("Netscape Messenger"), netscape + " -mail");
    EXPECT_EQ(pelvar::GetClientCommandLine("Netscape Mail"), netscape + " -mail");
    // Another letter case is not the Netscape entry: it is looked up as a client.
    EXPECT_EQ(pelvar::GetClientCommandLine("netscape messenger"), "C:\\other.exe");
    EXPECT_EQ(pelvar::GetClientCommandLine("Eudora"), "C:\\Eudora\\Eudora.exe /m");
    // Registry key names ignore letter case, so an ordinary client is found under any spelling,
    // unlike the two Netscape names, which are compared exactly.
    EXPECT_EQ(pelvar::GetClientCommandLine("EUDORA"), "C:\\Eudora\\Eudora.exe /m");
    EXPECT_EQ(pelvar::GetClientCommandLine("Pegasus"), "");
    EXPECT_EQ(pelvar::GetClientCommandLine(""), "");

    // The key path would pass 259 characters.
    const std::string longName(240, 'n');
    // The clients key has 21 characters; with a backslash and the 240 of the name the path is at
    // 262 before \shell\open\command is added.
    AddClient(longName, "C:\\long.exe");
    EXPECT_EQ(pelvar::GetClientCommandLine(longName.c_str()), "");

    // A program path that leaves no room for " -mail" is refused, not cut.
    SetRegistryText(RegistryRoot::LocalMachine, kAppPath, "", "C:\\" + std::string(250, 'p') + ".exe");
    // The path is 3 + 250 + 4 = 257 characters, which would fit by itself; the 6 of " -mail" bring
    // it to 263, past the 259 that a 260-byte buffer holds.
    EXPECT_EQ(pelvar::GetClientCommandLine("Netscape Messenger"), "");

    // An App Paths key without a readable value gives " -mail" alone.
    pelvar::posix::ClearRegistry();
    pelvar::posix::AddRegistryKey(RegistryRoot::LocalMachine, kAppPath);
    EXPECT_EQ(pelvar::GetClientCommandLine("Netscape Mail"), " -mail");
    // With the key itself gone the answer is empty, not " -mail": what counts is whether the key
    // exists, apart from whether its value can be read.
    pelvar::posix::ClearRegistry();
    EXPECT_EQ(pelvar::GetClientCommandLine("Netscape Mail"), "");
}

// The launcher works in upper case, so the stand-in clients live in folders of
// a temporary directory with upper-case names, reached by relative paths.
class Launcher : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp writes the final name over the X's, so this must be a writable array and not a
        // pointer to a literal.
        char pattern[] = "/tmp/pelvar-launch-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
        previous_ = fs::current_path();
        fs::current_path(dir_);
        // The two .BAT files are there so that their refusal comes from the name: were they
        // absent, a missing file could explain why nothing started.
        for (const char* path : {"MAIL/CLIENT.EXE", "MAIL TOOLS/CLIENT.EXE", "OUTLOOK/OUTLOOK.EXE",
                                 "MAIL/CLIENT.EXE.BAT", "MAIL/START.BAT"}) {
            fs::create_directories(fs::path(path).parent_path());
            // The working directory has changed by now, so RECORD_ARGS_PATH has to be an absolute
            // path.
            fs::copy_file(RECORD_ARGS_PATH, path);
        }
        record_ = dir_ / "args.txt";
        setenv("PELVAR_RECORD_ARGS", record_.c_str(), 1);
        pelvar::posix::ClearDesktopRecord();
    }
    // The order matters: programs still running could write into the directory, so they are waited
    // for first, and the working directory is left before it is deleted.
    void TearDown() override {
        pelvar::posix::WaitForStartedPrograms();
        pelvar::posix::ClearDesktopRecord();
        unsetenv("PELVAR_RECORD_ARGS");
        fs::current_path(previous_);
        fs::remove_all(dir_);
    }

    // The arguments the stand-in was started with, argv[0] first; empty when
    // nothing was started. Forgets them for the next launch.
    std::vector<std::string> Started() {
        // The launcher does not wait for the client, so the record may be incomplete until the
        // program has ended.
        pelvar::posix::WaitForStartedPrograms();
        std::vector<std::string> args;
        // When nothing was started there is no file: the stream fails to open, the loop reads no
        // line, and the remove below is harmless.
        std::ifstream in(record_);
        for (std::string line; std::getline(in, line);) args.push_back(line);
        in.close();
        fs::remove(record_);
        return args;
    }

    fs::path dir_, previous_, record_;
};

TEST_F(Launcher, StartsTheProgramNamedUpToExeWithTheRestAsParameters) {
    using Args = std::vector<std::string>;
    struct Case {
        const char* commandLine;
        Args started;         // empty: nothing is started
        const char* failure;  // the program reported missing, or nullptr
    };
    // The whole line is turned to upper case, parameters included. A line with no ".exe" is
    // reported complete, quotes and parameters too, while one that passes through ".exe" is
    // reported up to the end of the program name, keeping an opening quote. Reason 2 is Windows'
    // ERROR_FILE_NOT_FOUND.
    const Case cases[] = {
        {"Mail/client.exe", {"MAIL/CLIENT.EXE"}, nullptr},
        {"\"Mail/client.exe\"", {"MAIL/CLIENT.EXE"}, nullptr},
        {"\"Mail/client.exe\" /mail", {"MAIL/CLIENT.EXE", "/MAIL"}, nullptr},
        {"Mail Tools/client.exe /x", {"MAIL TOOLS/CLIENT.EXE", "/X"}, nullptr},
        {"\"Mail Tools/Client.Exe\" -compose to=a@b.example",
         {"MAIL TOOLS/CLIENT.EXE", "-COMPOSE", "TO=A@B.EXAMPLE"},
         nullptr},
        {"Mail/client.exe  two  blanks", {"MAIL/CLIENT.EXE", "TWO", "BLANKS"}, nullptr},
        {"Mail/client.exe \"a b\" c", {"MAIL/CLIENT.EXE", "A B", "C"}, nullptr},
        // Characters that a command interpreter would act on are plain text here.
        {"Mail/client.exe a;b&c|d $(e) `f`", {"MAIL/CLIENT.EXE", "A;B&C|D", "$(E)", "`F`"}, nullptr},
        // Not a program: a line with no ".exe" at all, or a file that only
        // passes through ".exe", is refused, and the user told why (193, as
        // Windows' ERROR_BAD_EXE_FORMAT).
        {"Mail/start.bat", {}, "Failed to launch program 'MAIL/START.BAT' [reason = 193]"},
        {"\"Mail/start.cmd\" /x", {}, "Failed to launch program '\"MAIL/START.CMD\" /X' [reason = 193]"},
        {"Mail/client", {}, "Failed to launch program 'MAIL/CLIENT' [reason = 193]"},
        {"Mail/client.exe.bat", {}, "Failed to launch program 'MAIL/CLIENT.EXE.BAT' [reason = 193]"},
        {"\"Mail/client.exe.cmd\" /x", {}, "Failed to launch program '\"MAIL/CLIENT.EXE.CMD' [reason = 193]"},
        {"Mail/x.exe-old", {}, "Failed to launch program 'MAIL/X.EXE-OLD' [reason = 193]"},
        {"", {}, nullptr},
        // Blanks before ".exe" belong to the path.
        {"Mail/start.bat client.exe", {}, "Failed to launch program 'MAIL/START.BAT CLIENT.EXE' [reason = 2]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.commandLine);
        // The recorded boxes pile up, and each row expects exactly one or none, so those of the
        // row before have to go.
        pelvar::posix::ClearMessageBoxCalls();
        pelvar::LaunchMailClient(c.commandLine);
        EXPECT_EQ(Started(), c.started);
        const auto& boxes = pelvar::posix::MessageBoxCalls();
        if (c.failure) {
            ASSERT_EQ(boxes.size(), 1u);
            EXPECT_EQ(boxes[0].text, c.failure);
        } else {
            EXPECT_TRUE(boxes.empty());
        }
    }
}

// For a quoted program the message keeps the opening quote but not the closing one; the parameter
// /x is left out of the second message.
TEST_F(Launcher, AMissingProgramIsReportedInUpperCase) {
    pelvar::LaunchMailClient("\"Mail/gone.exe\"");
    pelvar::LaunchMailClient("Mail/gone.exe /x");
    EXPECT_TRUE(Started().empty());
    const auto& boxes = pelvar::posix::MessageBoxCalls();
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[0].text, "Failed to launch program '\"MAIL/GONE.EXE' [reason = 2]");
    EXPECT_EQ(boxes[0].caption, "Error");
    EXPECT_EQ(boxes[0].type, 0u);
    EXPECT_EQ(boxes[1].text, "Failed to launch program 'MAIL/GONE.EXE' [reason = 2]");
}

TEST_F(Launcher, ACommandLineIsTakenUpTo259Characters) {
    // ".exe" past the 259th character is not seen.
    std::string cut = "Mail/client" + std::string(250, ' ') + ".exe";
    // "Mail/client" has 11 characters, so after 250 blanks ".exe" starts at the 262nd. The 259
    // that are kept are those 11 and 248 blanks, as the message below shows.
    pelvar::LaunchMailClient(cut.c_str());
    // A long parameter text is kept up to the 259th character of the line.
    std::string kept = "Mail/client.exe " + std::string(300, 'p');
    // The program and its blank take 16 characters, which leaves 259 - 16 = 243 of the 300
    // letters.
    pelvar::LaunchMailClient(kept.c_str());
    EXPECT_EQ(Started(), (std::vector<std::string>{"MAIL/CLIENT.EXE", std::string(259 - 16, 'P')}));
    // The first, without its ".exe", is no program.
    const auto& boxes = pelvar::posix::MessageBoxCalls();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "Failed to launch program 'MAIL/CLIENT" + std::string(248, ' ') + "' [reason = 193]");
}

TEST_F(Launcher, BringsARunningOutlookToTheFrontInsteadOfStartingIt) {
    // Their addresses serve as window identities; the values are not used.
    int inbox = 0, express = 0, calendar = 0;
    using pelvar::posix::FakeWindow;
    struct Case {
        const char* name;
        std::vector<FakeWindow> windows;
        bool refuse;
        std::vector<pelvar::Target> front;
        bool started;
    };
    // A window counts when its title has "Microsoft Outlook" in any letter case; "Outlook Express"
    // does not, and an untitled window does not end the search. If the window found refuses to
    // come forward, the program is started after all.
    const Case cases[] = {
        {"Outlook open",
         {{&express, "Inbox - Outlook Express"}, {&inbox, "Inbox - Microsoft Outlook"}},
         false,
         {&inbox},
         false},
        {"two Outlook windows: the last one",
         {{&inbox, "Inbox - Microsoft Outlook"}, {&express, ""}, {&calendar, "CALENDAR - MICROSOFT OUTLOOK"}},
         false,
         {&calendar},
         false},
        {"only Outlook Express", {{&express, "Inbox - Outlook Express"}}, false, {}, true},
        {"no windows", {}, false, {}, true},
        {"the window won't come to the front", {{&inbox, "Inbox - Microsoft Outlook"}}, true, {}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        pelvar::posix::ClearTopLevelWindows();
        pelvar::posix::SetTopLevelWindows(c.windows);
        // Set in every round, so a refusal does not depend on the order of the rows.
        pelvar::posix::RefuseForeground(c.refuse);
        pelvar::LaunchMailClient("\"Outlook/Outlook.exe\" /recycle");
        EXPECT_EQ(pelvar::posix::WindowsBroughtToFront(), c.front);
        const std::vector<std::string> outlook{"OUTLOOK/OUTLOOK.EXE", "/RECYCLE"};
        // Both outcomes are checked together: a window brought forward must mean that no second
        // Outlook was started.
        EXPECT_EQ(Started(), c.started ? outlook : std::vector<std::string>());
    }
    // A command line without "outlook" never looks for the window.
    pelvar::posix::ClearTopLevelWindows();
    pelvar::posix::SetTopLevelWindows({{&inbox, "Inbox - Microsoft Outlook"}});
    pelvar::LaunchMailClient("Mail/client.exe");
    EXPECT_TRUE(pelvar::posix::WindowsBroughtToFront().empty());
    EXPECT_EQ(Started(), std::vector<std::string>{"MAIL/CLIENT.EXE"});
}

}  // namespace
