#include "oauth/check_account.h"

#include "oauth/oauth_access.h"
#include "settings/settings_store.h"

namespace pelvar {

namespace {

std::string Lower(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
}

}  // namespace

std::string TrustBinding(const std::string& server, std::int32_t port) {
    return Lower(server) + ":" + std::to_string(port);
}

std::string UserTrustBinding(SettingsStore& store) {
    const SettingValue pin = store.Read(SettingId::TrustedCertificate);
    if (pin.source != SettingSource::File || pin.text.empty()) return {};
    // Only the user's own file binds the user's trust.
    const SettingValue bound = store.Read(SettingId::TrustedCertificateServer);
    if (bound.source == SettingSource::File && !bound.text.empty()) return Lower(bound.text);
    return TrustBinding(store.GetServer(), store.GetPort());
}

CertificateTrust TrustForServer(SettingsStore& store, const std::string& server, std::int32_t port) {
    const SettingValue pin = store.Read(SettingId::TrustedCertificate);
    CertificateTrust trust;
    if (pin.text.empty()) return trust;
    if (pin.source == SettingSource::Policy || pin.source == SettingSource::MachineWide) {
        trust.fingerprint = pin.text;
        trust.administrator = true;
        return trust;
    }
    if (TrustBinding(server, port) == UserTrustBinding(store)) trust.fingerprint = pin.text;
    return trust;
}

void StoreUserTrust(SettingsStore& store, const std::string& fingerprint, const std::string& server,
                    std::int32_t port) {
    store.SetTrustedCertificateServer(TrustBinding(server, port));
    store.SetTrustedCertificate(fingerprint);
}

void ForgetTrustOfOtherServer(SettingsStore& store, const std::string& bound) {
    if (bound.empty() || bound == TrustBinding(store.GetServer(), store.GetPort())) return;
    store.SetTrustedCertificate("");
    store.SetTrustedCertificateServer("");
}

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
    account.logFile = read(SettingId::LogFile).text;
    const CertificateTrust trust = TrustForServer(store, account.server, account.port);
    account.trustStrict = trust.administrator;
    account.trustBinding = trust.administrator ? std::string() : UserTrustBinding(store);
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
