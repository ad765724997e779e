// pelvar-check: connects to a POP3 server, logs in and quits, through the
// same core and seams as the tray program.
#include <cstdio>
#include <string>

#include "mailcheck/pop3_session.h"
#include "tools/pelvar-check/check_options.h"
#include "tools/pelvar-check/session_runner.h"

int main(int argc, char** argv) {
    using namespace pelvar::check;
    CheckOptions options;
    std::string error;
    if (!ParseCheckOptions(argc, argv, options, error)) {
        std::fprintf(stderr, "pelvar-check: %s\n", error.c_str());
        return kExitUsage;
    }
    if (options.help) {
        std::fputs(CheckUsage(), stdout);
        return kExitLoggedIn;
    }
    int status = kExitFailed;
    {
        SessionRunner runner(options);
        status = runner.Run();
    }
    pelvar::WipeText(options.password);
    return status;
}
