#include "tests/e2e_win32/e2e_support_win32.h"

#include <commctrl.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <sstream>

#include "base/base64.h"
#include "settings/settings_path.h"
#include "settings/settings_store.h"
#include "tests/support/test_files.h"

namespace pelvar::e2e {

namespace {

using test::QuoteArgument;

// Created and deleted with KEY_WOW64_32KEY alike, so both act on the same registry view whatever
// the bitness of the tests.
constexpr char kPresetKey[] = "Software\\Corvane Systems\\Pelvar LL\\1.2";

// A status of -1 means that no answer came: the step could not be launched or its file did not
// appear in time. Callers use the sign to tell this from a step that answered with a failure.
struct StepResult {
    int status = -1;
    std::string output;
};

// Runs native_step.sh on the Linux side and waits for its result file.
StepResult NativeStep(const std::vector<std::string>& args, DWORD timeoutMs = 30000) {
    // One folder serves all steps of the run, and the counter gives each its own file, so an
    // earlier answer is not taken for this one's.
    static test::TempDir results;
    static int counter = 0;
    const std::string out = results.File("step-" + std::to_string(++counter));
    // CreateProcessA needs the Windows form of the path, while the script gets the result file's
    // path in unix form.
    const std::string bash = driver::DosPath("/bin/bash");
    const std::string step = std::string(PELVAR_SOURCE_DIR) + "/tests/e2e_win32/native_step.sh";
    std::string command = QuoteArgument(bash) + " " + QuoteArgument(step) + " " + QuoteArgument(driver::UnixPath(out));
    for (const auto& a : args) command += " " + QuoteArgument(a);
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    StepResult result;
    if (!CreateProcessA(bash.c_str(), command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &info)) {
        return result;
    }
    // A unix program gives no process handle, and a stale thread handle that
    // must be left alone.
    if (info.hProcess) {
        CloseHandle(info.hProcess);
        CloseHandle(info.hThread);
    }
    // The file's appearance is the sign that the step is done, as there may be no process to wait
    // on.
    if (!driver::WaitUntil([&] { return test::FileExists(out); }, timeoutMs, 20)) return result;
    // The first line is the status, the second the output; further lines are dropped.
    std::istringstream lines(test::ReadFile(out));
    std::string status;
    std::getline(lines, status);
    std::getline(lines, result.output);
    result.status = std::atoi(status.c_str());
    return result;
}

// Counts without overlap: "aa" occurs twice in "aaaa". The sought text must not be empty, or the
// search would never move on.
int CountOf(const std::string& text, const std::string& what) {
    int n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++n;
    return n;
}

struct FindControlQuery {
    int id;
    HWND found;
};

BOOL CALLBACK MatchControl(HWND window, LPARAM param) {
    auto* q = reinterpret_cast<FindControlQuery*>(param);
    if (GetDlgCtrlID(window) != q->id) return TRUE;
    q->found = window;
    return FALSE;
}

}  // namespace

// ---------------------------------------------------------------------------

Dovecot::Dovecot() {
    // After a failure port_ stays 0, which is what Started() looks at, and why_ holds the reason.
    const StepResult r = NativeStep({"dovecot-start"});
    if (r.status != 0) {
        why_ = r.status < 0 ? "its start did not answer" : r.output;
        return;
    }
    // The answer is folder and port separated by a blank, so the folder's path must contain none.
    std::istringstream words(r.output);
    unsigned port = 0;
    words >> dir_ >> port;
    port_ = static_cast<std::uint16_t>(port);
}

// Works as the plain constructor does, with a third word in the answer for the TLS port. The
// certificate folder is passed on unconverted and so must be a unix path.
Dovecot::Dovecot(const std::string& certsUnix) {
    const StepResult r = NativeStep({"dovecot-start-tls", certsUnix});
    if (r.status != 0) {
        why_ = r.status < 0 ? "its start did not answer" : r.output;
        return;
    }
    std::istringstream words(r.output);
    unsigned port = 0, tlsPort = 0;
    words >> dir_ >> port >> tlsPort;
    port_ = static_cast<std::uint16_t>(port);
    tlsPort_ = static_cast<std::uint16_t>(tlsPort);
}

Dovecot::~Dovecot() {
    // An empty dir_ means that the start failed and there is nothing to stop. Stop() leaves out
    // "remove", because Restart() goes on in the same folder.
    if (!dir_.empty()) NativeStep({"dovecot-stop", dir_, "remove"});
}

bool Dovecot::Stop() { return NativeStep({"dovecot-stop", dir_}).status == 0; }

// The port is handed back to the script so that accounts already pointing at it stay valid.
bool Dovecot::Restart() { return NativeStep({"dovecot-restart", dir_, std::to_string(port_)}).status == 0; }

bool Dovecot::AddMail(const std::string& user, const std::string& message) {
    static test::TempDir files;
    const std::string file = files.File("mail-" + std::to_string(++mails_) + ".eml");
    // The message travels as a file, so its line ends and quotes need no escaping on a command
    // line.
    if (!test::WriteFile(file, message)) return false;
    return NativeStep({"add-mail", dir_, user, driver::UnixPath(file)}).status == 0;
}

std::string Dovecot::Log() const { return test::ReadFile(driver::DosPath(dir_ + "/dovecot.log")); }

// Counts from the start of the log, so a test after one particular login compares two readings.
// The closing bracket keeps "al" from matching "alice".
int Dovecot::Logins(const std::string& user) const { return CountOf(Log(), "Login: user=<" + user + ">"); }

// Keeps the order of the log. The line "pop3(alice): Logged out top=0/0" yields "Logged out
// top=0/0"; the part before it is cut off.
std::vector<std::string> Dovecot::Logouts(const std::string& user) const {
    std::vector<std::string> found;
    std::istringstream lines(Log());
    const std::string prefix = "pop3(" + user + ")";
    for (std::string line; std::getline(lines, line);) {
        const std::size_t at = line.find("Logged out ");
        if (at != std::string::npos && line.find(prefix) != std::string::npos) found.push_back(line.substr(at));
    }
    return found;
}

// ---------------------------------------------------------------------------

namespace {

// Gives the same lines for LF and CR LF text. Blank lines are kept, but a line end at the very end
// adds no empty line.
std::vector<std::string> LinesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

}  // namespace

// dir_ is set last, so each early return leaves it empty; Ok() then says no and the destructor has
// nothing to stop.
OAuthServers::OAuthServers(const std::string& certsUnix) : certs_(certsUnix) {
    const char* pop3d = std::getenv("PELVAR_TEST_SERVER");
    if (!pop3d || !*pop3d) {
        why_ = "PELVAR_TEST_SERVER is not set (the native POP3 test server)";
        return;
    }
    pop3d_ = pop3d;
    // <tools>/pop3-test-server/pelvar-test-pop3d beside <tools>/oauth-test-server.
    const std::string tools = pop3d_.substr(0, pop3d_.rfind('/', pop3d_.rfind('/') - 1));
    // For "/b/pop3-test-server/pelvar-test-pop3d" the inner rfind gives the last slash and the
    // outer one, starting just before it, the slash after "/b"; tools is "/b".
    oauthd_ = tools + "/oauth-test-server/pelvar-test-oauthd";
    // The check runs on the Windows side and needs the converted path; oauthd_ itself stays a unix
    // path for the script.
    if (!test::FileExists(driver::DosPath(oauthd_))) {
        why_ = "no mock authorization server at " + oauthd_;
        return;
    }
    const StepResult r = NativeStep({"oauth-dir"});
    if (r.status != 0 || r.output.empty()) {
        why_ = "no folder for the servers";
        return;
    }
    dir_ = r.output;
}

OAuthServers::~OAuthServers() {
    if (!dir_.empty()) NativeStep({"oauth-stop", dir_});
}

// Appends to the state file, so tokens already listed there are kept and several calls leave
// several tokens in force.
std::string OAuthServers::RefreshTokenInForce() {
    // The mock's own shape: a prefix and 36 hex digits.
    std::random_device random;
    std::string token = "rt-";
    const char hex[] = "0123456789abcdef";
    for (int i = 0; i < 36; ++i) token += hex[random() % 16];
    const std::string state = driver::DosPath(dir_ + "/state");
    test::WriteFile(state, test::ReadFile(state) + token + "\n");
    return token;
}

bool OAuthServers::StartMock(int accessLife, const std::vector<std::string>& faults, int accessSize) {
    std::vector<std::string> args{
        "oauth-mock", dir_, certs_, oauthd_, std::to_string(accessLife), std::to_string(accessSize)};
    args.insert(args.end(), faults.begin(), faults.end());
    const StepResult r = NativeStep(args);
    mockPort_ = r.status == 0 ? static_cast<std::uint16_t>(std::atoi(r.output.c_str())) : 0;
    if (!mockPort_) why_ = "the mock authorization server did not start";
    return mockPort_ != 0;
}

bool OAuthServers::StartPop3(bool refuseTokens, const std::string& cert) {
    const StepResult r = NativeStep({"oauth-pop3", dir_, certs_, pop3d_, refuseTokens ? "none" : "access", cert});
    pop3Port_ = r.status == 0 ? static_cast<std::uint16_t>(std::atoi(r.output.c_str())) : 0;
    if (!pop3Port_) why_ = "the POP3 test server did not start";
    return pop3Port_ != 0;
}

bool OAuthServers::AddMail(const std::string& name, const std::string& message) {
    return test::WriteFile(driver::DosPath(dir_ + "/mbox/" + name), message);
}

// The ports are copied into the file as they are now: should a server come back on another port,
// the account has to be written again.
bool OAuthServers::WriteAccount(const std::string& settingsFile, int security, const std::string& password) const {
    const std::string mock = "https://localhost:" + std::to_string(mockPort_);
    SettingsStore store;
    store.OpenSettings(kSettingsSection, settingsFile.c_str(), nullptr);
    store.SetServer("localhost");
    store.SetPort(pop3Port_);
    store.SetUsername("alice");
    // An empty password is not stored at all, which leaves the setting absent rather than blank.
    if (!password.empty()) store.SetPassword(password);
    store.SetSecurity(security);
    store.SetAuthMethod(2);
    store.SetOAuthAuthorizeUrl(mock + "/authorize");
    store.SetOAuthTokenUrl(mock + "/token");
    store.SetOAuthClientId("pelvar-test");
    store.CloseSettings();
    return test::FileExists(settingsFile);
}

std::vector<std::string> OAuthServers::MockRequests() const {
    return LinesOf(test::ReadFile(driver::DosPath(dir_ + "/mock.log")));
}

// Compares whole lines: "token" alone does not count a "token refresh_token" line.
int OAuthServers::MockCount(const std::string& request) const {
    const auto lines = MockRequests();
    return static_cast<int>(std::count(lines.begin(), lines.end(), request));
}

std::vector<std::string> OAuthServers::IssuedTokens() const {
    return LinesOf(test::ReadFile(driver::DosPath(dir_ + "/access")));
}

std::string OAuthServers::LastTokenSent() const {
    const std::vector<std::string> lines = Pop3Lines();
    std::string response;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        std::string line = lines[i];
        const std::string tls = " [tls]";
        if (line.size() >= tls.size() && line.compare(line.size() - tls.size(), tls.size(), tls) == 0)
            line.resize(line.size() - tls.size());
        if (line == "AUTH XOAUTH2" && i + 1 < lines.size()) {
            response = lines[i + 1].substr(0, lines[i + 1].find(' '));
        } else if (line.rfind("AUTH XOAUTH2 ", 0) == 0) {
            response = line.substr(13);
        }
    }
    std::string decoded;
    if (!DecodeBase64(response, decoded)) return {};
    const std::string bearer = "auth=Bearer ";
    const std::size_t at = decoded.find(bearer);
    if (at == std::string::npos) return {};
    const std::size_t end = decoded.find('\x01', at);
    return decoded.substr(at + bearer.size(), end == std::string::npos ? end : end - at - bearer.size());
}

std::vector<std::string> OAuthServers::Pop3Lines() const {
    return LinesOf(test::ReadFile(driver::DosPath(dir_ + "/pop3.transcript")));
}

// A plain prefix test with no word boundary: "AUTH" counts "auth XOAUTH2", and would count "AUTHX"
// too.
int OAuthServers::Pop3Commands(const std::string& command) const {
    int n = 0;
    for (const std::string& line : Pop3Lines()) {
        if (line.size() >= command.size() && lstrcmpiA(line.substr(0, command.size()).c_str(), command.c_str()) == 0)
            ++n;
    }
    return n;
}

// The blank line after the date ends the headers. The fixed date makes equal arguments give equal
// messages on every run.
std::string Message(const std::string& from, const std::string& subject) {
    return "From: " + from + "\r\nTo: alice@example.com\r\nSubject: " + subject +
           "\r\nDate: Mon, 1 Jun 2026 10:00:00 +0000\r\n\r\nHello.\r\n";
}

// ---------------------------------------------------------------------------

Program::Program(const std::string& workFolder, const std::string& commandLine) {
    // Each early return leaves main_ null, so Started() is false.
    job_ = CreateJobObjectA(nullptr, nullptr);
    if (!job_) return;
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    // The system closes the job handle even when the test process dies, and the program then ends
    // with it.
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    SetInformationJobObject(job_, JobObjectExtendedLimitInformation, &limits, sizeof limits);

    // Icons that ended programs left in the notification area would be taken
    // for this one's.
    const std::string program = ProgramPath();
    driver::TrayIconWatcher(program).SweepDeadIcons();
    std::string command = QuoteArgument(program) + (commandLine.empty() ? "" : " " + commandLine);
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    // Suspended until it is in the job, so that it cannot run, or start a process of its own,
    // outside it.
    if (!CreateProcessA(program.c_str(), command.data(), nullptr, nullptr, FALSE, CREATE_SUSPENDED, nullptr,
                        workFolder.c_str(), &startup, &info)) {
        return;
    }
    AssignProcessToJobObject(job_, info.hProcess);
    ResumeThread(info.hThread);
    CloseHandle(info.hThread);
    // While this handle is open the system does not give the process id to another process, so
    // searches by id_ cannot hit a stranger.
    process_ = info.hProcess;
    id_ = info.dwProcessId;
    driver::WaitUntil([this] { return (main_ = driver::FindMainWindowOf(id_)) != nullptr; }, 15000);
    if (main_) icon_ = std::make_unique<driver::TrayIconWatcher>(id_);
}

Program::~Program() {
    // "&Exit" where it is allowed, so that the icon goes too; else the job ends it.
    if (main_ && IsWindow(main_)) {
        driver::PostCommand(main_, 40001);
        WaitExit(3000);
    }
    if (process_) CloseHandle(process_);
    if (job_) {
        // Done after a normal exit as well; it then ends whatever the program started that is
        // still in the job.
        TerminateJobObject(job_, 1);
        CloseHandle(job_);
    }
}

HWND Program::Window(const char* title) const { return driver::FindProcessWindow(id_, nullptr, title); }

HWND Program::WaitWindow(const char* title, DWORD timeoutMs) const {
    return driver::WaitForProcessWindow(id_, nullptr, title, timeoutMs);
}

// A hidden window counts as gone, although it still exists.
bool Program::WaitGone(HWND window, DWORD timeoutMs) const {
    return driver::WaitUntil([window] { return !IsWindow(window) || !IsWindowVisible(window); }, timeoutMs);
}

std::optional<DWORD> Program::WaitExit(DWORD timeoutMs) const {
    if (!process_) return std::nullopt;
    return driver::WaitForExit(process_, timeoutMs);
}

// Without a main window no watcher was made, and the answer is false at once, without waiting.
bool Program::WaitLook(driver::TrayLook look, DWORD timeoutMs) const {
    return icon_ && icon_->WaitFor(look, timeoutMs);
}

std::vector<driver::TrayLook> Program::WatchLook(DWORD spanMs) const {
    return icon_ ? icon_->Watch(spanMs) : std::vector<driver::TrayLook>{};
}

namespace {

// A tip window keeps its text itself (not as its caption): asked for it.
std::string TipText(HWND tip) {
    char text[256] = "";
    DWORD_PTR copied = 0;
    // The window belongs to another process, so a plain SendMessage could block the test for as
    // long as that process hangs.
    if (!SendMessageTimeoutA(tip, WM_GETTEXT, sizeof text, reinterpret_cast<LPARAM>(text), SMTO_ABORTIFHUNG, 2000,
                             &copied))
        return "";
    // The count is the other window's own reply; the cap of 255 keeps the string inside the
    // buffer.
    return std::string(text, std::min<std::size_t>(copied, sizeof text - 1));
}

// Looks through all top-level windows, because the shell shows the tip, not the program. Class and
// visibility are tested first, so only shown tips are sent a message.
BOOL CALLBACK FindShownTip(HWND window, LPARAM param) {
    if (driver::ClassOf(window) == "tooltips_class32" && IsWindowVisible(window) &&
        TipText(window).rfind("Pelvar LL", 0) == 0) {
        *reinterpret_cast<HWND*>(param) = window;
        return FALSE;
    }
    return TRUE;
}

}  // namespace

// Moves the real mouse pointer, so nothing else may use it meanwhile. Without a known icon place
// it returns empty before the pointer is touched.
std::string Program::Tip() const {
    const std::optional<RECT> place = icon_ ? icon_->Where() : std::nullopt;
    if (!place) return "";
    const auto away = [] { SetCursorPos(GetSystemMetrics(SM_CXSCREEN) / 2, GetSystemMetrics(SM_CYSCREEN) / 2); };
    // From elsewhere onto the icon, so that the shell shows the tip afresh.
    away();
    Sleep(150);
    // The middle of the icon: edges 1000 and 1016 give 1008.
    SetCursorPos((place->left + place->right) / 2, (place->top + place->bottom) / 2);
    HWND tip = nullptr;
    driver::WaitUntil(
        [&] {
            EnumWindows(FindShownTip, reinterpret_cast<LPARAM>(&tip));
            return tip != nullptr;
        },
        4000);
    const std::string text = tip ? TipText(tip) : std::string();
    // Off the icon again, so the pointer does not keep the tip open after the call.
    away();
    return text;
}

// ---------------------------------------------------------------------------

HWND Control(HWND parent, int id) {
    // EnumChildWindows also visits children of children, so a control on a property page is found
    // from the sheet. Where pages repeat an id, the first one visited is returned.
    FindControlQuery query{id, nullptr};
    EnumChildWindows(parent, MatchControl, reinterpret_cast<LPARAM>(&query));
    return query.found;
}

void PressSheetButton(HWND sheet, int button) { PostMessageA(sheet, PSM_PRESSBUTTON, static_cast<WPARAM>(button), 0); }

void SetText(HWND control, const std::string& text) {
    // Sent, not posted: the text has to stay alive until the control has taken it, and the system
    // copies it to the other process only for a sent message.
    SendMessageA(control, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()));
}

std::string ProgramPath() { return driver::DosPath(PELVAR_EXE_UNIX); }

std::string RecordArgsPath() { return driver::DosPath(PELVAR_RECORD_ARGS_UNIX); }

std::string DefaultSettingsFile(const std::string& workFolder) {
    // Cutting the dot off ".\PelvarLL_alice.ini" and putting "C:\w" before it gives
    // "C:\w\PelvarLL_alice.ini".
    std::string user;
    SettingsStore::GetLogonUserName(user);
    // ".\PelvarLL_<user>.ini", relative to the working folder.
    return workFolder + SettingsFileFromCommandLine("", user).substr(1);
}

// ---------------------------------------------------------------------------

MachinePreset::MachinePreset() {
    // RegCreateKeyExA opens an existing key with its values, so without this a leftover's values
    // would mix with the new ones. Creating the key takes rights to write under HKLM; without them
    // key_ is null and Text and Number return false.
    RemoveLeftover();
    if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, kPresetKey, 0, nullptr, REG_OPTION_NON_VOLATILE,
                        KEY_ALL_ACCESS | KEY_WOW64_32KEY, nullptr, &key_, nullptr) != ERROR_SUCCESS) {
        key_ = nullptr;
    }
}

MachinePreset::~MachinePreset() {
    // Closed before the removal, as a key deleted while open lingers until its last handle is
    // closed.
    if (key_) RegCloseKey(key_);
    RemoveLeftover();
}

bool MachinePreset::Text(const char* name, const std::string& value) {
    // The size counts the closing null, which a REG_SZ value has to include.
    return key_ && RegSetValueExA(key_, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                                  static_cast<DWORD>(value.size() + 1)) == ERROR_SUCCESS;
}

bool MachinePreset::Number(const char* name, DWORD value) {
    return key_ && RegSetValueExA(key_, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value) ==
                       ERROR_SUCCESS;
}

// Deletes the last key of the path with its values; the keys above it stay. A key that is not
// there is no error here, since the result is not looked at.
void MachinePreset::RemoveLeftover() {
    // Only the journeys write here; the program only reads the key.
    RegDeleteKeyExA(HKEY_LOCAL_MACHINE, kPresetKey, KEY_WOW64_32KEY, 0);
}

// Names come without the folder, in the order the file system gives them. A missing folder and a
// pattern without a match both give an empty list.
std::vector<std::string> FilesIn(const std::string& folder, const char* pattern) {
    std::vector<std::string> names;
    WIN32_FIND_DATAA found{};
    HANDLE search = FindFirstFileA((folder + "\\" + pattern).c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return names;
    do {
        // Drops "." and ".." along with the real subfolders.
        if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) names.emplace_back(found.cFileName);
    } while (FindNextFileA(search, &found));
    FindClose(search);
    return names;
}

}  // namespace pelvar::e2e
