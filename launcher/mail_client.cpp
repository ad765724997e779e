#include "launcher/mail_client.h"

#include "base/ascii_case.h"
#include "base/text_bound.h"
#include "platform/events.h"
#include "platform/message_box.h"
#include "platform/programs.h"
#include "platform/registry.h"

namespace pelvar {

namespace {

constexpr std::size_t kVersionBuffer = 100;
constexpr unsigned kMaxListedClients = 255;

constexpr char kClientsKey[] = "SOFTWARE\\Clients\\Mail";
constexpr char kNetscapeNavigatorKey[] = "Software\\Netscape\\Netscape Navigator";
constexpr char kNetscapeAppPathKey[] = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\Netscape.exe";
constexpr char kNetscapeMessenger[] = "Netscape Messenger";
constexpr char kNetscapeMail[] = "Netscape Mail";

// The launcher's work copy: the command line as a 260-byte buffer holds it.
std::string WorkCopy(const char* commandLine) {
    std::string text = commandLine ? commandLine : "";
    CutToTextLimit(text);
    return text;
}

std::string ReadUnnamedValue(const char* path) {
    RegistryKey key(RegistryRoot::LocalMachine, path, KeyAccess::Read);
    std::string value;
    if (key.IsOpen()) key.ReadText("", kTextBufferBytes, value);
    return value;
}

// The result of the last search for an Outlook window.
struct OutlookSearch {
    bool found = false;
    Target window = nullptr;
};
OutlookSearch outlookSearch;

}  // namespace

std::string GetDefaultMailClient() { return ReadUnnamedValue(kClientsKey); }

void FillMailClientList(std::vector<std::string>& list) {
    RegistryKey clients(RegistryRoot::LocalMachine, "SOFTWARE\\Clients\\Mail\\", KeyAccess::Read);
    list.clear();
    if (clients.IsOpen()) {
        std::string name;
        for (unsigned index = 0; index < kMaxListedClients && clients.SubkeyName(index, name); ++index)
            list.push_back(name);
    }
    if (IsNetscapeMessengerInstalled()) list.push_back(kNetscapeMessenger);
    if (IsNetscapeMailInstalled()) list.push_back(kNetscapeMail);
}

bool IsNetscapeMessengerInstalled() {
    RegistryKey key(RegistryRoot::LocalMachine, kNetscapeNavigatorKey, KeyAccess::Allowed);
    if (!key.IsOpen()) return false;
    std::string version;
    return key.ReadText("CurrentVersion", kVersionBuffer, version) && !version.empty() && version[0] == '4';
}

bool IsNetscapeMailInstalled() {
    if (IsNetscapeMessengerInstalled()) return false;
    RegistryKey key(RegistryRoot::LocalMachine, kNetscapeAppPathKey, KeyAccess::Allowed);
    return key.IsOpen();
}

std::string GetClientCommandLine(const char* clientName) {
    const std::string name = clientName ? clientName : "";
    if (name == kNetscapeMessenger || name == kNetscapeMail) {
        RegistryKey key(RegistryRoot::LocalMachine, kNetscapeAppPathKey, KeyAccess::Read);
        if (!key.IsOpen()) return "";
        std::string commandLine;
        key.ReadText("", kTextBufferBytes, commandLine);
        commandLine += " -mail";
        // Cut, it would start the program without -mail or not at all.
        if (commandLine.size() > kMaxTextLength) return "";
        return commandLine;
    }
    const std::string path = std::string(kClientsKey) + "\\" + name + "\\shell\\open\\command";
    if (path.size() > kMaxTextLength) return "";
    return ReadUnnamedValue(path.c_str());
}

void LaunchMailClient(const char* commandLine) {
    std::string work = WorkCopy(commandLine);
    if (work.empty()) return;

    if (AsciiLowered(work).find("outlook") != std::string::npos && FindOutlookWindow() && ActivateOutlookWindow())
        return;

    work = AsciiUppered(WorkCopy(commandLine));
    // Without ".EXE" the whole line is the file; it is no program, and the
    // user is told so rather than seeing nothing happen.
    const std::size_t exe = work.find(".EXE");
    std::string parameters;
    const std::size_t blank = exe == std::string::npos ? std::string::npos : work.find(' ', exe);
    if (blank != std::string::npos) {
        parameters = work.substr(blank + 1);
        work.resize(blank);
    }
    if (!work.empty() && work.back() == '"') work.pop_back();
    const std::string file = !work.empty() && work.front() == '"' ? work.substr(1) : work;

    // Only a program is started: a path that merely passes through ".EXE" on
    // its way to another kind of file (a batch file, a document), or never
    // names one, is not, and the user is told, or "Read Mail" would seem to
    // do nothing.
    constexpr std::size_t kExeLength = 4;
    unsigned error = 0;
    if (file.size() < kExeLength || file.compare(file.size() - kExeLength, kExeLength, ".EXE") != 0)
        error = kLaunchNotAProgram;
    else if (StartProgram(file.c_str(), parameters.c_str(), error))
        return;
    const std::string message =
        "Failed to launch program '" + work + "' [reason = " + std::to_string(static_cast<int>(error)) + "]";
    ShowMessageBox(nullptr, message.c_str(), "Error", kMbOk);
}

bool FindOutlookWindow() {
    outlookSearch = OutlookSearch{};
    ForEachTopLevelWindow([](Target window, const std::string& title) {
        if (title.empty()) return;
        if (AsciiLowered(title).find("microsoft outlook") != std::string::npos) {
            outlookSearch.found = true;
            outlookSearch.window = window;
        }
    });
    return outlookSearch.found;
}

bool ActivateOutlookWindow() { return outlookSearch.window != nullptr && BringWindowToFront(outlookSearch.window); }

}  // namespace pelvar
