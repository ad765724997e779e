// What the installer tests share: running a program to its end, shell
// folders, and reading a shortcut back.
#pragma once

#include <windows.h>

#include <string>

namespace pelvar::test {

std::string ShellFolder(int csidl);
bool IsFolder(const std::string& path);
// Runs a command line and gives its exit code, or -1.
int RunCommand(std::string commandLine, DWORD timeoutMs = 120000);

struct Shortcut {
    bool loaded = false;
    std::string target, workingFolder;
};
// Needs COM initialised on the calling thread.
Shortcut ReadShortcut(const std::string& path);

// A REG_SZ value, or "" when there is none. The tests are 32-bit programs
// like the installed one, so they see the same (32-bit) view.
std::string RegistryText(HKEY root, const char* key, const char* name);
bool RegistryKeyExists(HKEY root, const char* key);
bool RegistryValueExists(HKEY root, const char* key, const char* name);

}  // namespace pelvar::test
