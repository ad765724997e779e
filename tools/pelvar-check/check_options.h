// The command line of pelvar-check.
#pragma once

#include <string>

namespace pelvar::check {

struct CheckOptions {
    std::string server;
    int port = 110;
    std::string user;
    std::string password;  // from --password-file or PELVAR_PASSWORD, never the command line
    bool apop = false;
    bool loginOnly = false;
    bool trace = false;
    bool help = false;
    // --ini FILE: the account from that settings file (explicit options win)
    std::string iniFile;
    std::string uidlFile;  // the file's UIDLFile, for a scan
};

// Fills options from argv; on a usage error gives false and a one-line message.
bool ParseCheckOptions(int argc, char** argv, CheckOptions& options, std::string& error);

const char* CheckUsage();

}  // namespace pelvar::check
