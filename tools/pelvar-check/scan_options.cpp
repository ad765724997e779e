/*
 * Splits the command line before the login options are parsed: the scan's own options are taken
 * out and the rest is left for ParseCheckOptions. The seen-message file is chosen separately, once
 * the settings are known.
 */
#include "tools/pelvar-check/scan_options.h"

#include "settings/settings_store.h"

namespace pelvar::check {

bool TakeScanOptions(int argc, char** argv, ScanOptions& options, std::vector<char*>& rest, std::string& error) {
    rest.clear();
    for (int i = 0; i < argc; ++i) {
        const std::string arg = argv[i];
        if (i == 0 || (arg != "--seen" && arg != "--dir")) {
            rest.push_back(argv[i]);
            continue;
        }
        // An empty value counts as missing, so --dir "" is a usage error.
        if (i + 1 >= argc || argv[i + 1][0] == '\0') {
            error = arg + " needs a value";
            return false;
        }
        (arg == "--seen" ? options.seenFile : options.directory) = argv[++i];
    }
    return true;
}

std::string SeenFileFor(const ScanOptions& options, const std::string& uidlFileFromSettings) {
    if (!options.seenFile.empty()) return options.seenFile;
    if (!uidlFileFromSettings.empty()) return uidlFileFromSettings;
    std::string user;
    SettingsStore::GetLogonUserName(user);
    return "./" + user + ".uidl";
}

}  // namespace pelvar::check
