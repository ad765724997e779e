// The options of a whole check that the login options don't know: where the
// seen-message file is and where mail item files go.
#pragma once

#include <string>
#include <vector>

namespace pelvar::check {

struct ScanOptions {
    std::string seenFile;         // --seen FILE; empty: the settings' UIDLFile
    std::string directory = ".";  // --dir DIR
};

// Takes --seen FILE and --dir DIR out of argv; the other arguments, argv[0]
// first, go to rest in their order. False with a one-line message on a
// usage error.
bool TakeScanOptions(int argc, char** argv, ScanOptions& options, std::vector<char*>& rest, std::string& error);

// The seen-message file of a check: --seen, else the settings file's UIDLFile,
// else the settings' default "./" + logon user name + ".uidl".
std::string SeenFileFor(const ScanOptions& options, const std::string& uidlFileFromSettings);

}  // namespace pelvar::check
