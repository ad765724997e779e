// The launcher and the client list on Windows itself: the registry of the
// prefix, real top-level windows, ShellExecuteExA and MessageBoxA.
#include "launcher/mail_client.h"

#include <windows.h>
#include <shellapi.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace {

// The first two, with the App Paths key, are moved aside around each registry test. kNavigator
// lies below kNetscape, so moving the latter takes the version value along.
constexpr char kClients[] = "SOFTWARE\\Clients\\Mail";
constexpr char kNetscape[] = "Software\\Netscape";
constexpr char kNavigator[] = "Software\\Netscape\\Netscape Navigator";
constexpr char kAppPath[] = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\Netscape.exe";
// This lies outside the three moved keys, so deleting one of them leaves the saved copies alone.
constexpr char kBackup[] = "Software\\Pelvar LL tests\\saved keys";

// Creates the missing levels of the path on the way. A null name writes the key's default value,
// and the size counts the closing zero, as REG_SZ data requires.
void SetText(const char* path, const char* name, const std::string& value) {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, path, 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr),
              ERROR_SUCCESS)
        << path;
    ASSERT_EQ(RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                             static_cast<DWORD>(value.size() + 1)),
              ERROR_SUCCESS);
    RegCloseKey(key);
}

// The command goes into the default value of the innermost key: "Eudora" is written at
// SOFTWARE\Clients\Mail\Eudora\shell\open\command.
void AddClient(const std::string& name, const std::string& command) {
    SetText((std::string(kClients) + "\\" + name + "\\shell\\open\\command").c_str(), nullptr, command);
}

bool KeyExists(HKEY root, const std::string& path) {
    HKEY key = nullptr;
    if (RegOpenKeyExA(root, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
    RegCloseKey(key);
    return true;
}

// Moves the keys the launcher reads out of the way for the test, and puts the
// prefix's own back afterwards (also after a test that died half-way).
class RegistryFixture : public ::testing::Test {
protected:
    // The position is also the name of the saved copy, so kNetscape is kept under "saved keys\1".
    // Reordering the list would make a backup left by an earlier run come back under the wrong
    // key. Both loops below count to 3 and must follow its length.
    static constexpr const char* kKeys[] = {kClients, kNetscape, kAppPath};

    // The backup key exists while the keys are moved aside; each of them that
    // the prefix had is kept under it by its index.
    void SetUp() override {
        // A backup left by a run that died is put back first. Otherwise that run's test keys would
        // now be saved as if they were the prefix's own.
        RestoreSaved();
        HKEY backup = nullptr;
        ASSERT_EQ(
            RegCreateKeyExA(HKEY_LOCAL_MACHINE, kBackup, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &backup, nullptr),
            ERROR_SUCCESS);
        // Created even when there is nothing to save: without this key RestoreSaved returns at
        // once and the test's own keys would stay in the registry.
        RegCloseKey(backup);
        for (int i = 0; i < 3; ++i) {
            if (!KeyExists(HKEY_LOCAL_MACHINE, kKeys[i])) continue;
            HKEY to = nullptr;
            ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, SavedKey(i).c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                                      &to, nullptr),
                      ERROR_SUCCESS);
            HKEY from = nullptr;
            ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, kKeys[i], 0, KEY_READ, &from), ERROR_SUCCESS);
            // With a null subkey the values and subkeys of the opened key itself are copied, into
            // a target that has to exist already.
            ASSERT_EQ(RegCopyTreeA(from, nullptr, to), ERROR_SUCCESS);
            RegCloseKey(from);
            RegCloseKey(to);
            ASSERT_EQ(RegDeleteTreeA(HKEY_LOCAL_MACHINE, kKeys[i]), ERROR_SUCCESS);
        }
    }

    void TearDown() override { RestoreSaved(); }

    static std::string SavedKey(int i) { return std::string(kBackup) + "\\" + std::to_string(i); }

    // Does nothing without a backup key, so SetUp can call it on an untouched registry. Otherwise
    // it goes through the keys by index, replacing what the test wrote with what was saved.
    static void RestoreSaved() {
        if (!KeyExists(HKEY_LOCAL_MACHINE, kBackup)) return;
        for (int i = 0; i < 3; ++i) {
            // Deleted before looking for a saved copy: if the prefix had no Netscape key, the one
            // made by the test goes and nothing takes its place. A missing key only gives an error
            // code, which is ignored.
            RegDeleteTreeA(HKEY_LOCAL_MACHINE, kKeys[i]);
            if (!KeyExists(HKEY_LOCAL_MACHINE, SavedKey(i))) continue;
            HKEY from = nullptr, to = nullptr;
            RegOpenKeyExA(HKEY_LOCAL_MACHINE, SavedKey(i).c_str(), 0, KEY_READ, &from);
            RegCreateKeyExA(HKEY_LOCAL_MACHINE, kKeys[i], 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &to, nullptr);
            RegCopyTreeA(from, nullptr, to);
            RegCloseKey(from);
            RegCloseKey(to);
        }
        // Comes last, so that a run stopped during the loop still leaves the backup for the next
        // SetUp. The parent key goes too, leaving no trace of the tests.
        RegDeleteTreeA(HKEY_LOCAL_MACHINE, "Software\\Pelvar LL tests");
    }

    // Sorting makes the comparison independent of the order in which the clients are found.
    static std::vector<std::string> SortedList() {
        std::vector<std::string> list;
        pelvar::FillMailClientList(list);
        std::sort(list.begin(), list.end());
        return list;
    }
};

using MailClientRegistry = RegistryFixture;

TEST_F(MailClientRegistry, ThreeClientsAndNetscape47) {
    AddClient("Outlook Express", "\"C:\\Program Files\\Outlook Express\\msimn.exe\" /mail");
    AddClient("Eudora", "C:\\Eudora\\Eudora.exe");
    AddClient("Internet Mail and News", "C:\\Windows\\mailnews.exe");
    // The default value of the clients key names the default client.
    SetText(kClients, nullptr, "Eudora");
    SetText(kNavigator, "CurrentVersion", "4.7");
    EXPECT_EQ(SortedList(),
              (std::vector<std::string>{"Eudora", "Internet Mail and News", "Netscape Messenger", "Outlook Express"}));
    EXPECT_EQ(pelvar::GetDefaultMailClient(), "Eudora");
    EXPECT_EQ(pelvar::GetClientCommandLine("Outlook Express"),
              "\"C:\\Program Files\\Outlook Express\\msimn.exe\" /mail");
    // Registry key names ignore case, so the lower-case name has to find the same command.
    EXPECT_EQ(pelvar::GetClientCommandLine("outlook express"),
              "\"C:\\Program Files\\Outlook Express\\msimn.exe\" /mail");
    EXPECT_EQ(pelvar::GetClientCommandLine("Netscape Messenger"), "");  // no App Paths key
}

TEST_F(MailClientRegistry, Netscape301WithAppPaths) {
    AddClient("Eudora", "C:\\Eudora\\Eudora.exe");
    SetText(kNavigator, "CurrentVersion", "3.01");
    SetText(kAppPath, nullptr, "C:\\Program Files\\Netscape\\Communicator\\Program\\netscape.exe");
    EXPECT_EQ(SortedList(), (std::vector<std::string>{"Eudora", "Netscape Mail"}));
    // For Netscape the command is built from the App Paths value with " -mail" appended, not read
    // from a client key.
    EXPECT_EQ(pelvar::GetClientCommandLine("Netscape Mail"),
              "C:\\Program Files\\Netscape\\Communicator\\Program\\netscape.exe -mail");
    // Only the version changes, from 3.01 to 4.05, and the next listing must already show the
    // other Netscape name: nothing may be kept from the first call.
    SetText(kNavigator, "CurrentVersion", "4.05");
    EXPECT_EQ(SortedList(), (std::vector<std::string>{"Eudora", "Netscape Messenger"}));
}

TEST_F(MailClientRegistry, NoClientsAtAll) {
    EXPECT_TRUE(SortedList().empty());
    EXPECT_EQ(pelvar::GetDefaultMailClient(), "");
    EXPECT_EQ(pelvar::GetClientCommandLine("Eudora"), "");
}

// Message boxes that the launcher shows are read and closed from a timer of
// this thread, which runs in the box's own message loop.
struct SeenBox {
    std::string text;
    bool onlyOk = false;
};
// Global because a timer callback receives no pointer of the caller's. Launcher::SetUp empties it
// for each test.
std::vector<SeenBox> seenBoxes;

void CALLBACK CloseErrorBox(HWND, UINT, UINT_PTR, DWORD) {
    HWND box = FindWindowA("#32770", "Error");
    // FindWindowA searches the whole desktop, so a box with the same title from another program or
    // thread is left alone.
    if (!box || GetWindowThreadProcessId(box, nullptr) != GetCurrentThreadId()) return;
    char text[512] = {};
    // The text and buttons are read before IDOK is sent, since the box and its controls go away
    // once it is answered.
    GetDlgItemTextA(box, 0xFFFF, text, sizeof text);
    seenBoxes.push_back({text, GetDlgItem(box, IDCANCEL) == nullptr && GetDlgItem(box, IDNO) == nullptr});
    SendMessageA(box, WM_COMMAND, IDOK, 0);
}

// LaunchMailClient may block in a message box, so the timer must be running before a test calls
// it. The same timer also fires while Pump dispatches messages.
class Launcher : public ::testing::Test {
protected:
    void SetUp() override {
        seenBoxes.clear();
        // Without a window the system picks the timer's id, and KillTimer needs that returned
        // value.
        timer_ = SetTimer(nullptr, 0, 100, CloseErrorBox);
        ASSERT_NE(timer_, 0u);
    }
    void TearDown() override {
        KillTimer(nullptr, timer_);
        for (HWND w : windows_) DestroyWindow(w);
    }

    // The class is registered once per process, because registering it again would fail. All
    // windows share it, so the tests tell them apart by title alone. Returns null on failure;
    // successful windows are destroyed in TearDown.
    HWND MakeWindow(const char* title, int show) {
        static bool registered = false;
        if (!registered) {
            WNDCLASSA wc = {};
            wc.lpfnWndProc = DefWindowProcA;
            wc.hInstance = GetModuleHandleA(nullptr);
            wc.lpszClassName = "rctrl_renwnd32";  // Outlook's main window class
            registered = RegisterClassA(&wc) != 0;
        }
        HWND w = CreateWindowExA(0, "rctrl_renwnd32", title, WS_OVERLAPPEDWINDOW, 100, 100, 400, 300, nullptr, nullptr,
                                 GetModuleHandleA(nullptr), nullptr);
        if (w) {
            ShowWindow(w, show);
            windows_.push_back(w);
        }
        return w;
    }

    // Windows of this thread only react while it dispatches messages, so the tests call this to
    // let activation and restoring take effect.
    static void Pump(int ms) {
        DWORD end = GetTickCount() + ms;
        MSG msg;
        // The signed difference stays right when the tick count wraps: with end at 5 and the clock
        // at 0xFFFFFFFB, 10 ms remain.
        while (static_cast<int>(end - GetTickCount()) > 0) {
            while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
                TranslateMessage(&msg);
                DispatchMessageA(&msg);
            }
            Sleep(10);
        }
    }

    UINT_PTR timer_ = 0;
    std::vector<HWND> windows_;
};

// Returns TRUE even on a match, so the enumeration goes on and a later match overwrites an earlier
// one. "Inbox - Outlook Express" does not contain the text looked for.
BOOL CALLBACK RememberLastOutlook(HWND w, LPARAM last) {
    char title[256] = {};
    GetWindowTextA(w, title, sizeof title);
    if (std::string(title).find("Microsoft Outlook") != std::string::npos) *reinterpret_cast<HWND*>(last) = w;
    return TRUE;
}

// The missing-program test needs this folder to be absent from the machine, or the reason would
// not be 3.
constexpr char kOutlookCommand[] = "\"C:\\Program Files\\Microsoft Office\\Office\\OUTLOOK.EXE\" /recycle";

TEST_F(Launcher, BringsTheOutlookWindowToTheFrontAndRestoresIt) {
    HWND outlook = MakeWindow("Inbox - Microsoft Outlook", SW_SHOWMINIMIZED);
    HWND other = MakeWindow("Inbox - Outlook Express", SW_SHOWNORMAL);
    ASSERT_TRUE(outlook && other);
    // Another window takes the foreground first, so that finding Outlook there afterwards can only
    // be the launcher's doing.
    SetForegroundWindow(other);
    Pump(200);
    ASSERT_TRUE(IsIconic(outlook));

    pelvar::LaunchMailClient(kOutlookCommand);
    Pump(300);
    EXPECT_EQ(GetForegroundWindow(), outlook);
    EXPECT_FALSE(IsIconic(outlook));
    EXPECT_TRUE(seenBoxes.empty()) << "nothing is started";
}

TEST_F(Launcher, OfTwoOutlookWindowsTheLastEnumeratedComesToTheFront) {
    HWND first = MakeWindow("Inbox - Microsoft Outlook", SW_SHOWNORMAL);
    HWND second = MakeWindow("Calendar - Microsoft Outlook", SW_SHOWNORMAL);
    HWND other = MakeWindow("Notes", SW_SHOWNORMAL);
    ASSERT_TRUE(first && second && other);
    SetForegroundWindow(other);
    Pump(200);
    HWND last = nullptr;
    // Enumeration follows the stacking order, which activation changes. The expected window is
    // therefore determined after the foreground switch, and not assumed from the order of
    // creation.
    EnumWindows(RememberLastOutlook, reinterpret_cast<LPARAM>(&last));
    ASSERT_TRUE(last == first || last == second);

    ASSERT_TRUE(pelvar::FindOutlookWindow());
    pelvar::LaunchMailClient(kOutlookCommand);
    Pump(300);
    EXPECT_EQ(GetForegroundWindow(), last);
}

TEST_F(Launcher, AMissingProgramIsReportedInAnErrorBox) {
    // Only a window titled like Outlook Express: the program is started as usual.
    MakeWindow("Inbox - Outlook Express", SW_SHOWNORMAL);
    // The folder exists, the file does not: ERROR_FILE_NOT_FOUND.
    pelvar::LaunchMailClient("\"C:\\windows\\gone.exe\"");
    // Neither does the folder: ERROR_PATH_NOT_FOUND.
    pelvar::LaunchMailClient(kOutlookCommand);
    // No Pump is needed before counting: each call returns only after its box has been closed by
    // the timer.
    ASSERT_EQ(seenBoxes.size(), 2u);
    EXPECT_EQ(seenBoxes[0].text, "Failed to launch program '\"C:\\WINDOWS\\GONE.EXE' [reason = 2]");
    EXPECT_TRUE(seenBoxes[0].onlyOk);
    // The name in the message is upper-cased, keeps the opening quote and ends with the program,
    // so the closing quote and /recycle are missing.
    EXPECT_EQ(seenBoxes[1].text,
              "Failed to launch program '\"C:\\PROGRAM FILES\\MICROSOFT OFFICE\\OFFICE\\OUTLOOK.EXE' [reason = 3]");
}

// A folder of the test's own under the temporary folder, removed afterwards.
class TempFolder {
public:
    // The temporary path already ends in a backslash. The process id keeps parallel runs apart,
    // but two objects alive in one process would share the folder.
    TempFolder() {
        char base[MAX_PATH] = {};
        GetTempPathA(MAX_PATH, base);
        path_ = std::string(base) + "pelvar-launch-" + std::to_string(GetCurrentProcessId());
        CreateDirectoryA(path_.c_str(), nullptr);
    }
    ~TempFolder() {
        std::string from = path_ + '\0';  // double-zero list
        SHFILEOPSTRUCTA op = {};
        op.wFunc = FO_DELETE;
        op.pFrom = from.c_str();
        op.fFlags = FOF_NO_UI;
        // Removes the folder with its contents, which RemoveDirectoryA would refuse, and without a
        // prompt that would hold up the run.
        SHFileOperationA(&op);
    }
    std::string File(const std::string& name) const { return path_ + "\\" + name; }

private:
    std::string path_;
};

// A file that does not exist gives the same empty string as an empty one, which lets a caller poll
// until something has been written.
std::string ReadWhole(const std::string& path) {
    std::string bytes;
    if (FILE* f = std::fopen(path.c_str(), "rb")) {
        char buffer[1024];
        for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;) bytes.append(buffer, n);
        std::fclose(f);
    }
    return bytes;
}

bool WriteWhole(const std::string& path, const std::string& bytes) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    // fclose stands first so that the file is closed after a short write too, and because buffered
    // bytes may fail to reach the disk only then.
    return std::fclose(f) == 0 && written;
}

// The build's unix path of the stand-in client as this process sees it.
std::string WindowsPathOf(std::string unixPath) {
    // Wine maps drive Z: to the unix root, so /build/client.exe becomes Z:\build\client.exe.
    std::replace(unixPath.begin(), unixPath.end(), '/', '\\');
    return "Z:" + unixPath;
}

// A file that only passes through ".exe" is never handed to the shell, which
// would run it by its own kind: the user is told it is not a program.
TEST_F(Launcher, AFileThatIsNotAProgramIsReportedAsABadFormat) {
    TempFolder dir;
    const std::string script = dir.File("start.exe.bat");
    const std::string record = dir.File("ran.txt");
    // The script leaves a file behind if it runs, so the absence of that file shows that it was
    // not started.
    ASSERT_TRUE(WriteWhole(script, "@echo ran > \"" + record + "\"\r\n"));
    pelvar::LaunchMailClient(("\"" + script + "\" /x").c_str());
    // Gives a wrongly started script time to write its file before the check.
    Pump(500);
    std::string upper = script;
    CharUpperA(upper.data());
    ASSERT_EQ(seenBoxes.size(), 1u);
    // The name reaches past ".exe" to the end of "start.exe.bat", while " /x" is dropped. 193 is
    // ERROR_BAD_EXE_FORMAT.
    EXPECT_EQ(seenBoxes[0].text, "Failed to launch program '\"" + upper + "' [reason = 193]");
    EXPECT_TRUE(seenBoxes[0].onlyOk);
    EXPECT_EQ(GetFileAttributesA(record.c_str()), INVALID_FILE_ATTRIBUTES) << "the batch file ran";
}

// A command line with no ".exe" at all (C:\mail\client.bat) names no
// program: nothing is started, and the user is told why.
TEST_F(Launcher, ACommandLineWithoutExeIsReportedAsABadFormat) {
    TempFolder dir;
    const std::string script = dir.File("client.bat");
    const std::string record = dir.File("ran.txt");
    ASSERT_TRUE(WriteWhole(script, "@echo ran > \"" + record + "\"\r\n"));
    pelvar::LaunchMailClient(script.c_str());
    Pump(500);
    std::string upper = script;
    CharUpperA(upper.data());
    ASSERT_EQ(seenBoxes.size(), 1u);
    // The command was given without quotes, so here the message has no opening quote inside the
    // apostrophes.
    EXPECT_EQ(seenBoxes[0].text, "Failed to launch program '" + upper + "' [reason = 193]");
    EXPECT_TRUE(seenBoxes[0].onlyOk);
    EXPECT_EQ(GetFileAttributesA(record.c_str()), INVALID_FILE_ATTRIBUTES) << "the batch file ran";
}

TEST_F(Launcher, StartsTheClientWithItsParameters) {
    TempFolder dir;
    const std::string folder = dir.File("Mail Tools");
    ASSERT_TRUE(CreateDirectoryA(folder.c_str(), nullptr));
    const std::string client = folder + "\\client.exe";
    ASSERT_TRUE(CopyFileA(WindowsPathOf(RECORD_ARGS_PATH).c_str(), client.c_str(), FALSE));
    const std::string record = dir.File("args.txt");
    // Must be set before the launch, because the client gets its copy of the environment when it
    // starts.
    SetEnvironmentVariableA("PELVAR_RECORD_ARGS", record.c_str());

    // Unquoted, with blanks in the folder's name.
    pelvar::LaunchMailClient((client + " /x \"y z\"").c_str());
    std::string args;
    // Waits up to 200 times 50 ms, about 10 s, and stops at the first read that finds any text.
    for (int i = 0; i < 200 && (args = ReadWhole(record)).empty(); ++i) Pump(50);
    SetEnvironmentVariableA("PELVAR_RECORD_ARGS", nullptr);
    EXPECT_TRUE(seenBoxes.empty());
    ASSERT_FALSE(args.empty()) << "the client did not start";
    std::string upper = client;
    CharUpperA(upper.data());
    // The record holds the program's path on the first line and one parameter on each following
    // line. The command is upper-cased as a whole, and the quotes keep "y z" together, so /x "y z"
    // arrives as /X and Y Z.
    EXPECT_EQ(args.substr(args.find('\n') + 1), "/X\nY Z\n");
    // The program was started by its whole upper-cased path.
    EXPECT_EQ(args.substr(0, args.find('\n')), upper) << args;
}

}  // namespace
