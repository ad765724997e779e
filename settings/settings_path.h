// The names of the per-user files: the settings file that start-up picks and
// the user-name part of the default seen-message file.
#pragma once

#include <string>

namespace pelvar {

// The user name as the file names take it: "default" when it is empty (it
// could not be had) or longer than 259 characters.
std::string UserNameOrDefault(const std::string& userName);

// The settings file for the program's command line (the text after the
// program's name). A command line that contains ".ini" (with that case) is the
// path, whole and unchanged, when it is at most 259 characters; otherwise the
// per-user file in the current directory: ".\PelvarLL_<user>.ini" (on POSIX
// "./"), cut to 259 characters.
std::string SettingsFileFromCommandLine(const std::string& commandLine, const std::string& userName);

}  // namespace pelvar
