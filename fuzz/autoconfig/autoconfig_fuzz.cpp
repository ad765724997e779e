// Input: a prefs.js text; its first line is also taken as a Eudora POPAccount
// value. The values found must fit the record's fields, come from the text
// itself, and a split account must join back to the value.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "fuzz/fuzz_support.h"
#include "setup/autoconfig.h"

namespace {

using pelvar::fuzz::Check;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);

    pelvar::PrefsText lines(text);
    std::string line;
    std::size_t total = 0;
    while (lines.Next(line)) {
        Check(!line.empty() && line.size() <= pelvar::kPrefsLineLength);
        Check(line.find('\n') == std::string::npos || line.find('\n') == line.size() - 1);
        total += line.size();
        std::string field;
        if (pelvar::ScanPrefsLine(line, "mail.pop_name", pelvar::kAutoconfigUsernameBytes, field)) {
            Check(!field.empty() && field.size() < pelvar::kAutoconfigUsernameBytes);
            Check(line.find(field) != std::string::npos && field.find('"') == std::string::npos);
        }
    }
    Check(total == text.size());

    std::string server, username;
    pelvar::ScanNetscapePrefs(lines, server, username);
    Check(server.size() < pelvar::kAutoconfigServerBytes && username.size() < pelvar::kAutoconfigUsernameBytes);
    Check(server.empty() || text.find(server) != std::string::npos);
    Check(username.empty() || text.find(username) != std::string::npos);

    const std::string account = text.substr(0, text.find('\n'));
    std::string accountServer, accountUsername;
    if (pelvar::SplitEudoraAccount(account, accountServer, accountUsername)) {
        Check(accountUsername.find('@') == std::string::npos);
        Check(accountUsername + "@" + accountServer == account.substr(0, account.find('\0')));
        Check(accountServer.size() < pelvar::kAutoconfigServerBytes &&
              accountUsername.size() < pelvar::kAutoconfigUsernameBytes);
    }
    return 0;
}
