/*
 * Gathers one account from a settings file into a struct that outlives the store it was read
 * through, and lists which of the three required texts are empty.
 */
#include "config/check_account.h"

#include "config/settings_store.h"

namespace pelvar {

CheckAccount ReadCheckAccount(const std::string& settingsFile) {
    SettingsStore store;
    store.OpenSettings(kSettingsSection, settingsFile.c_str(), kMachineDefaultsKey);
    CheckAccount account;
    // A text getter returns a reference to one shared buffer, so its value is copied before the
    // next text read replaces it.
    account.server = store.GetServer();
    account.port = store.GetPort();
    account.username = store.GetUsername();
    account.password = store.GetPassword();
    account.apop = store.GetUseAPOP() == 1;
    account.uidlFile = store.GetUIDLFile();
    account.security = store.GetSecurity();
    account.trustedCertificate = store.GetTrustedCertificate();
    return account;
}

std::string MissingAccountKeys(const std::string& server, const std::string& username,
                               const std::string& password) {
    std::string missing;
    auto note = [&missing](bool absent, const char* key) {
        if (!absent) return;
        // The separator comes only after an earlier key: an account with just a server gives
        // "Username, Password".
        if (!missing.empty()) missing += ", ";
        missing += key;
    };
    note(server.empty(), "Server");
    note(username.empty(), "Username");
    note(password.empty(), "Password");
    return missing;
}

}  // namespace pelvar
