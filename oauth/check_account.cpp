#include "oauth/check_account.h"

#include "oauth/oauth_access.h"
#include "settings/settings_store.h"

namespace pelvar {

CheckAccount ReadCheckAccount(const std::string& settingsFile) {
    SettingsStore store;
    store.OpenSettings(kSettingsSection, settingsFile.c_str(), kMachineDefaultsKey, kPolicyKey);
    return ReadCheckAccount(store);
}

CheckAccount ReadCheckAccount(SettingsStore& store) {
    CheckAccount account;
    auto read = [&](SettingId id) {
        SettingValue v = store.Read(id);
        account.sources.push_back({Row(id).key, v.source});
        return v;
    };
    account.server = read(SettingId::Server).text;
    account.port = read(SettingId::Port).number;
    account.username = read(SettingId::Username).text;
    account.password = read(SettingId::Password).text;
    read(SettingId::UseAPOP);  // for the trace; the login is the store's choice below
    account.uidlFile = read(SettingId::UIDLFile).text;
    account.security = read(SettingId::Security).number;
    account.trustedCertificate = read(SettingId::TrustedCertificate).text;
    account.login = store.EffectiveAuthMethod();
    if (account.login == LoginMethod::OAuth) account.oauthClient = OAuthClientFrom(store);
    return account;
}

std::string MissingAccountKeys(const std::string& server, const std::string& username, const std::string& password) {
    std::string missing;
    auto note = [&missing](bool absent, const char* key) {
        if (!absent) return;
        if (!missing.empty()) missing += ", ";
        missing += key;
    };
    note(server.empty(), "Server");
    note(username.empty(), "Username");
    note(password.empty(), "Password");
    return missing;
}

}  // namespace pelvar
