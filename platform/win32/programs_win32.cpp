// Starting programs and reaching top-level windows on Windows (shell32, user32).
#include "platform/programs.h"

#include <windows.h>
#include <shellapi.h>

#include <string>

namespace pelvar {

#ifndef _WIN64
static_assert(sizeof(SHELLEXECUTEINFOA) == 60, "the structure of the 32-bit shell");
#endif

bool StartProgram(const char* file, const char* parameters, unsigned& error) {
    error = 0;
    SHELLEXECUTEINFOA info = {};
    info.cbSize = sizeof info;
    info.fMask = SEE_MASK_FLAG_NO_UI;
    info.hwnd = nullptr;
    info.lpVerb = "Open";
    info.lpFile = file;
    info.lpParameters = parameters;
    info.lpDirectory = nullptr;
    info.nShow = SW_SHOWNORMAL;
    if (ShellExecuteExA(&info)) return true;
    error = GetLastError();
    return false;
}

bool OpenInBrowser(const std::string& url, unsigned& error) {
    error = 0;
    bool plain = true;  // no blank, quote or control character to break the command line
    for (char c : url) plain = plain && c > 0x20 && c != 0x7F && c != '"';
    if (!plain || (url.rfind("https://", 0) != 0 && url.rfind("http://", 0) != 0)) {
        error = ERROR_INVALID_PARAMETER;
        return false;
    }
    char chosen[MAX_PATH] = {};
    const DWORD length = GetEnvironmentVariableA("PELVAR_BROWSER", chosen, sizeof chosen);
    // The address holds no double quote: the query is percent-encoded.
    const std::string quoted = "\"" + url + "\"";
    if (length > 0 && length < sizeof chosen) {
        // Started here rather than through the shell: under Wine a host
        // (non-Windows) program comes back without a process and with a
        // thread handle that was never filled in, and the shell closes that
        // value, which may name one of ours (it was seen to close the
        // sign-in's listening socket).
        std::string line = "\"" + std::string(chosen) + "\" " + quoted;
        STARTUPINFOA startup = {};
        startup.cb = sizeof startup;
        PROCESS_INFORMATION started = {};
        if (!CreateProcessA(chosen, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &started)) {
            error = GetLastError();
            return false;
        }
        if (started.hProcess != nullptr) {
            CloseHandle(started.hThread);
            CloseHandle(started.hProcess);
        }
        return true;
    }
    SHELLEXECUTEINFOA info = {};
    info.cbSize = sizeof info;
    info.fMask = SEE_MASK_FLAG_NO_UI | SEE_MASK_NOASYNC;
    info.lpVerb = "open";
    info.lpFile = url.c_str();
    info.nShow = SW_SHOWNORMAL;
    if (ShellExecuteExA(&info)) return true;
    error = GetLastError();
    return false;
}

namespace {

BOOL CALLBACK VisitWindow(HWND window, LPARAM context) {
    const auto& visit = *reinterpret_cast<const WindowVisitor*>(context);
    char title[256] = {};
    GetWindowTextA(window, title, sizeof title);
    // A window that answers WM_GETTEXT itself may fill the buffer unterminated.
    title[sizeof title - 1] = '\0';
    visit(window, std::string(title));
    return TRUE;
}

}  // namespace

void ForEachTopLevelWindow(const WindowVisitor& visit) { EnumWindows(VisitWindow, reinterpret_cast<LPARAM>(&visit)); }

bool BringWindowToFront(Target window) {
    HWND hwnd = static_cast<HWND>(window);
    if (!SetForegroundWindow(hwnd)) return false;
    ShowWindow(hwnd, SW_RESTORE);
    return true;
}

}  // namespace pelvar
