#include "oauth/oauth_token_store.h"

#include <string_view>

#include "base/base64.h"
#include "base/secure_wipe.h"
#include "oauth/oauth_flow.h"
#include "platform/files.h"
#include "platform/storage.h"
#include "settings/settings_store.h"

namespace pelvar {

namespace {

constexpr const char kTokenSection[] = "OAuth";
constexpr const char kTokenFileKey[] = "RefreshToken";
// The protected form of the longest token, in base64, with room to spare.
constexpr std::size_t kMaxStoredLength = 4 * kMaxTokenLength;

bool Begins(std::string_view text, std::string_view marker) { return text.substr(0, marker.size()) == marker; }

}  // namespace

std::string RefreshTokenFile(const std::string& settingsFile) { return settingsFile + ".token"; }

bool SaveRefreshToken(const std::string& settingsFile, const std::string& token) {
    if (!IsTokenText(token)) return false;
    if (!HasUserProtection()) {
        // The file is made for its owner only when it is new.
        return WriteProfileText(RefreshTokenFile(settingsFile), kTokenSection, kTokenFileKey, token);
    }
    std::string sealed;
    if (!ProtectForUser(token, sealed)) return false;
    const std::string stored = kProtectedTokenMarker + EncodeBase64(sealed);
    return WriteProfileText(settingsFile, kSettingsSection, kRefreshTokenKey, stored);
}

bool LoadRefreshToken(const std::string& settingsFile, std::string& token) {
    token.clear();
    std::string stored;
    if (!HasUserProtection()) {
        if (!ReadProfileText(RefreshTokenFile(settingsFile), kTokenSection, kTokenFileKey, kMaxTokenLength + 1, stored))
            return false;
        if (!IsTokenText(stored)) {
            WipeText(stored);
            return false;
        }
        token = std::move(stored);
        return true;
    }
    if (!ReadProfileText(settingsFile, kSettingsSection, kRefreshTokenKey, kMaxStoredLength, stored)) return false;
    constexpr std::string_view marker = kProtectedTokenMarker;
    std::string sealed;
    // Another user's or a damaged value reads as none: the user signs in again.
    if (!Begins(stored, marker) || !DecodeBase64(std::string_view(stored).substr(marker.size()), sealed) ||
        !UnprotectForUser(sealed, token) || !IsTokenText(token)) {
        WipeText(token);
        return false;
    }
    return true;
}

void ForgetRefreshToken(const std::string& settingsFile) {
    if (!HasUserProtection()) {
        const std::string file = RefreshTokenFile(settingsFile);
        DeleteFileAt(file.c_str());
        return;
    }
    std::string stored;
    if (ReadProfileText(settingsFile, kSettingsSection, kRefreshTokenKey, kMaxStoredLength, stored))
        WriteProfileText(settingsFile, kSettingsSection, kRefreshTokenKey, "");
}

int IsAccountComplete(SettingsStore& settings) {
    if (settings.HasAccountSettings() == 0) return 0;
    if (settings.EffectiveAuthMethod() != LoginMethod::OAuth) return 1;
    std::string token;
    const bool signedIn = LoadRefreshToken(settings.SettingsFile(), token);
    WipeText(token);
    return signedIn ? 1 : 0;
}

}  // namespace pelvar
