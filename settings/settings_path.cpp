#include "settings/settings_path.h"

#include "base/text_bound.h"

namespace pelvar {

namespace {

#ifdef _WIN32
constexpr const char* kCurrentFolder = ".\\";
#else
constexpr const char* kCurrentFolder = "./";
#endif

}  // namespace

std::string UserNameOrDefault(const std::string& userName) {
    if (userName.empty() || userName.size() > kMaxTextLength) return "default";
    return userName;
}

std::string SettingsFileFromCommandLine(const std::string& commandLine, const std::string& userName) {
    // A longer command line is not cut down to a path: that would name some
    // other file, and a write there could spoil it.
    if (commandLine.find(".ini") != std::string::npos && commandLine.size() <= kMaxTextLength) return commandLine;
    std::string path = std::string(kCurrentFolder) + "PelvarLL_" + UserNameOrDefault(userName) + ".ini";
    CutToTextLimit(path);
    return path;
}

}  // namespace pelvar
