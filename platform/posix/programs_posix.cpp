// Starting programs on POSIX with posix_spawn (no shell). There is no desktop:
// the top-level windows are a list that tests may set.
#include "platform/programs.h"

#include <cerrno>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include <spawn.h>
#include <sys/wait.h>

#include "platform/posix/desktop_record_posix.h"

extern char** environ;

namespace pelvar {

namespace {

struct Desktop {
    std::vector<posix::FakeWindow> windows;
    std::vector<Target> broughtToFront;
    bool refuseForeground = false;
    std::vector<pid_t> started;
};

Desktop& TheDesktop() {
    static Desktop desktop;
    return desktop;
}

// Blanks separate the parameters; double quotes hold blanks together and are
// dropped, as a Windows program's start-up code reads its command line.
std::vector<std::string> SplitParameters(const char* text) {
    std::vector<std::string> words;
    std::string word;
    bool inWord = false, quoted = false;
    for (const char* p = text ? text : ""; *p; ++p) {
        if (*p == '"') {
            quoted = !quoted;
            inWord = true;
        } else if ((*p == ' ' || *p == '\t') && !quoted) {
            if (inWord) words.push_back(word);
            word.clear();
            inWord = false;
        } else {
            word += *p;
            inWord = true;
        }
    }
    if (inWord) words.push_back(word);
    return words;
}

// Started programs are not waited for; their ends are collected here.
void ReapEndedPrograms() {
    auto& started = TheDesktop().started;
    for (auto it = started.begin(); it != started.end();) {
        int status = 0;
        if (waitpid(*it, &status, WNOHANG) != 0)
            it = started.erase(it);
        else
            ++it;
    }
}

}  // namespace

bool StartProgram(const char* file, const char* parameters, unsigned& error) {
    error = 0;
    ReapEndedPrograms();
    std::string path = file ? file : "";
    std::vector<std::string> words = SplitParameters(parameters);
    std::vector<char*> argv;
    argv.push_back(path.data());
    for (auto& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    int rc = path.empty() ? ENOENT : posix_spawn(&pid, path.c_str(), nullptr, nullptr, argv.data(), environ);
    if (rc != 0) {
        error = rc == ENOENT ? 2u : rc == EACCES ? 5u : static_cast<unsigned>(rc);
        return false;
    }
    TheDesktop().started.push_back(pid);
    return true;
}

bool OpenInBrowser(const std::string& url, unsigned& error) {
    error = 0;
    ReapEndedPrograms();
    bool plain = true;  // no blank, quote or control character to break the command line
    for (char c : url) plain = plain && c > 0x20 && c != 0x7F && c != '"';
    if (!plain || (url.rfind("https://", 0) != 0 && url.rfind("http://", 0) != 0)) {
        error = 87;  // ERROR_INVALID_PARAMETER
        return false;
    }
    const char* chosen = std::getenv("PELVAR_BROWSER");
    std::string program = chosen && *chosen ? chosen : "xdg-open";
    std::string address = url;
    char* argv[] = {program.data(), address.data(), nullptr};
    pid_t pid = 0;
    const int rc = posix_spawnp(&pid, program.c_str(), nullptr, nullptr, argv, environ);
    if (rc != 0) {
        error = rc == ENOENT ? 2u : rc == EACCES ? 5u : static_cast<unsigned>(rc);
        return false;
    }
    TheDesktop().started.push_back(pid);
    return true;
}

void ForEachTopLevelWindow(const WindowVisitor& visit) {
    // A copy, so that a visitor may change the list.
    std::vector<posix::FakeWindow> windows = TheDesktop().windows;
    for (const auto& w : windows) visit(w.window, w.title.substr(0, 255));
}

bool BringWindowToFront(Target window) {
    if (TheDesktop().refuseForeground) return false;
    TheDesktop().broughtToFront.push_back(window);
    return true;
}

namespace posix {

void SetTopLevelWindows(std::vector<FakeWindow> windows) { TheDesktop().windows = std::move(windows); }
void RefuseForeground(bool refuse) { TheDesktop().refuseForeground = refuse; }
const std::vector<Target>& WindowsBroughtToFront() { return TheDesktop().broughtToFront; }

void ClearTopLevelWindows() {
    Desktop& d = TheDesktop();
    d.windows.clear();
    d.broughtToFront.clear();
    d.refuseForeground = false;
}

void WaitForStartedPrograms() {
    for (pid_t pid : TheDesktop().started) {
        int status = 0;
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
    }
    TheDesktop().started.clear();
}

}  // namespace posix

}  // namespace pelvar
