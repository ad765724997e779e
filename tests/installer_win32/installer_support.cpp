/*
 * Helpers that let installer tests act on the machine and then look at the result. RunCommand
 * starts a process and waits for it, and the rest read back folders, shortcuts and registry
 * values. Failures come back as plain values (-1, false, an empty string, or a Shortcut with
 * loaded unset), so the caller does the asserting.
 */
#include "tests/installer_win32/installer_support.h"

#include <objbase.h>
#include <shlobj.h>
#include <shobjidl.h>

#include "tools/pelvar-driver/driver_win32.h"

namespace pelvar::test {

std::string ShellFolder(int csidl) {
    char path[MAX_PATH] = "";
    // Also a folder that does not exist yet (Startup, before anything is in it).
    SHGetFolderPathA(nullptr, csidl | CSIDL_FLAG_DONT_VERIFY, nullptr, SHGFP_TYPE_CURRENT, path);
    return path;
}

bool IsFolder(const std::string& path) {
    const DWORD a = GetFileAttributesA(path.c_str());
    // INVALID_FILE_ATTRIBUTES has every bit set, so without the first comparison a missing path
    // would pass as a folder.
    return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
}

// The command line is taken by value because CreateProcessA wants a writable buffer.
int RunCommand(std::string commandLine, DWORD timeoutMs) {
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    if (!CreateProcessA(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &info))
        return -1;
    CloseHandle(info.hThread);
    auto code = driver::WaitForExit(info.hProcess, timeoutMs);
    // A program that outlasts the timeout is killed with code 1, yet the caller gets -1, as when
    // it never started.
    if (!code) TerminateProcess(info.hProcess, 1);
    CloseHandle(info.hProcess);
    return code ? static_cast<int>(*code) : -1;
}

Shortcut ReadShortcut(const std::string& path) {
    Shortcut out;
    IShellLinkA* link = nullptr;
    if (FAILED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkA,
                                reinterpret_cast<void**>(&link))))
        return out;
    IPersistFile* file = nullptr;
    if (SUCCEEDED(link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file)))) {
        wchar_t wide[MAX_PATH] = L"";
        MultiByteToWideChar(CP_ACP, 0, path.c_str(), -1, wide, MAX_PATH);
        if (SUCCEEDED(file->Load(wide, STGM_READ))) {
            char text[MAX_PATH] = "";
            WIN32_FIND_DATAA found{};
            if (SUCCEEDED(link->GetPath(text, MAX_PATH, &found, SLGP_RAWPATH))) out.target = text;
            text[0] = '\0';
            if (SUCCEEDED(link->GetWorkingDirectory(text, MAX_PATH))) out.workingFolder = text;
            // Set once the file loads, even if a getter failed and left its field empty.
            out.loaded = true;
        }
        file->Release();
    }
    link->Release();
    return out;
}

std::string RegistryText(HKEY root, const char* key, const char* name) {
    // Holds 520 bytes with the terminator; a longer value makes RegGetValueA fail and reads as "".
    char value[MAX_PATH * 2] = "";
    DWORD size = sizeof value;
    if (RegGetValueA(root, key, name, RRF_RT_REG_SZ, nullptr, value, &size) != ERROR_SUCCESS) return {};
    return value;
}

bool RegistryKeyExists(HKEY root, const char* key) {
    HKEY opened = nullptr;
    if (RegOpenKeyExA(root, key, 0, KEY_READ | KEY_WOW64_32KEY, &opened) != ERROR_SUCCESS) return false;
    RegCloseKey(opened);
    return true;
}

bool RegistryValueExists(HKEY root, const char* key, const char* name) {
    return RegGetValueA(root, key, name, RRF_RT_ANY, nullptr, nullptr, nullptr) == ERROR_SUCCESS;
}

}  // namespace pelvar::test
