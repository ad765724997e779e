/*
 * Formats the local time and appends single lines to a log file, which is opened and closed again
 * for each line.
 */
#include "platform/log.h"

#include <windows.h>

#include <cstdio>

#include "platform/win32/handles_win32.h"

namespace pelvar {

std::string LocalTimestamp() {
    SYSTEMTIME now{};
    GetLocalTime(&now);
    char text[96];
    std::snprintf(text, sizeof text, "%04u-%02u-%02u %02u:%02u:%02u.%03u", now.wYear, now.wMonth, now.wDay, now.wHour,
                  now.wMinute, now.wSecond, now.wMilliseconds);
    return text;
}

bool AppendLogLine(const std::string& path, std::string_view line) {
    // FILE_APPEND_DATA alone: every write goes to the end, whoever else
    // has the file open.
    HANDLE opened = CreateFileA(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    // Tested before UniqueHandle takes it, since that knows only null as empty and would close
    // INVALID_HANDLE_VALUE.
    if (opened == INVALID_HANDLE_VALUE) return false;
    const UniqueHandle file(opened);
    std::string whole(line);
    // Joined to the line first, so that one write carries both and another writer's line cannot
    // fall between them.
    whole += "\r\n";
    DWORD written = 0;
    const BOOL ok = WriteFile(file.get(), whole.data(), static_cast<DWORD>(whole.size()), &written, nullptr);
    return ok && written == whole.size();
}

}  // namespace pelvar
