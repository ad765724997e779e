// Writes settings through the store's own setters, as Setup's apply step does:
//   settings-write FILE Key=Value...
// for the twelve keys that Setup writes. "Password" alone takes the password
// from the environment variable PELVAR_PASSWORD, so that it is not on a
// command line. Exit status 0, or 2 for a key Setup does not write.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "settings/settings_store.h"

namespace {

using pelvar::SettingsStore;

bool Set(SettingsStore& store, const std::string& key, const std::string& value) {
    const std::int32_t n = static_cast<std::int32_t>(std::strtol(value.c_str(), nullptr, 10));
    if (key == "Server") return store.SetServer(value);
    if (key == "Port") return store.SetPort(n);
    if (key == "Username") return store.SetUsername(value);
    if (key == "Password") return store.SetPassword(value);
    if (key == "UseAPOP") return store.SetUseAPOP(n);
    if (key == "ClientName") return store.SetClientName(value);
    if (key == "ClientFile") return store.SetClientFile(value);
    if (key == "AltClientFile") return store.SetAltClientFile(value);
    if (key == "NotifyDisDialog") return store.SetNotifyDisDialog(n);
    if (key == "NotifyAlarm") return store.SetNotifyAlarm(n);
    if (key == "NotifyVoice") return store.SetNotifyVoice(n);
    if (key == "CheckFreq") return store.SetCheckFreq(n);
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fputs("usage: settings-write FILE Key=Value... (Password alone: from PELVAR_PASSWORD)\n", stderr);
        return 2;
    }
    SettingsStore store;
    store.OpenSettings(pelvar::kSettingsSection, argv[1], nullptr);
    for (int i = 2; i < argc; ++i) {
        std::string arg = argv[i], key = arg, value;
        const std::size_t eq = arg.find('=');
        if (eq != std::string::npos) {
            key = arg.substr(0, eq);
            value = arg.substr(eq + 1);
        } else if (const char* env = std::getenv("PELVAR_PASSWORD"); key == "Password" && env) {
            value = env;
        }
        if (!Set(store, key, value)) {
            std::fprintf(stderr, "settings-write: Setup does not write %s\n", key.c_str());
            return 2;
        }
    }
    return 0;
}
