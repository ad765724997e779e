// What the check's log needs of the system: the local time, and a line
// appended to a file in one write. What goes into the log, and whether
// anything does, is decided above (mailcheck/check_log.h).
#pragma once

#include <string>
#include <string_view>

namespace pelvar {

// "YYYY-MM-DD hh:mm:ss.mmm", local time.
std::string LocalTimestamp();

// Appends line and the system's line end to the file at path, creating it
// (readable by its owner only, where the system has such modes). The file is
// open only for this call. Gives false when nothing could be written.
bool AppendLogLine(const std::string& path, std::string_view line);

}  // namespace pelvar
