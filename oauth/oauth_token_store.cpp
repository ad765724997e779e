#include "oauth/oauth_token_store.h"

#include <optional>
#include <string_view>

#include "base/base64.h"
#include "base/ini_file.h"
#include "base/secure_wipe.h"
#include "oauth/oauth_flow.h"
#include "platform/file_replace.h"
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

// The token file whole: a new file beside it, on disk, then moved over it, so
// a crash or a second copy never leaves half a token; the new file is made
// exclusively, for its owner only.
bool WriteTokenFile(const std::string& path, const std::string& token) {
    std::string text = ini::SetValue("", kTokenSection, kTokenFileKey, token);
    const std::string fresh = path + ".new";
    NewFile file;
    bool written = file.Create(fresh.c_str()) && file.Write(text.data(), text.size()) && file.Sync();
    written = file.Close() && written;
    WipeText(text);
    if (written && MoveFileOver(fresh.c_str(), path.c_str())) return true;
    DeleteFileAt(fresh.c_str());
    return false;
}

// The token from the file, when it is the user's own plain file.
bool ReadTokenFile(const std::string& path, std::string& token) {
    SequentialReadFile file;
    if (!file.OpenOwn(path.c_str())) return false;
    std::string text;
    char block[4096];
    // A token and a little more: a longer file holds no token of ours.
    constexpr std::size_t kMaxFile = kMaxTokenLength + 256;
    for (std::size_t got; text.size() <= kMaxFile && (got = file.ReadSome(block, sizeof block)) > 0;)
        text.append(block, got);
    WipeBytes(block, sizeof block);
    std::optional<std::string> found;
    if (text.size() <= kMaxFile) found = ini::FindValue(text, kTokenSection, kTokenFileKey);
    WipeText(text);
    if (!found) return false;
    token = std::move(*found);
    return true;
}

}  // namespace

std::string RefreshTokenFile(const std::string& settingsFile) { return settingsFile + ".token"; }

bool SaveRefreshToken(const std::string& settingsFile, const std::string& token) {
    if (!IsTokenText(token)) return false;
    if (!HasUserProtection()) {
        return WriteTokenFile(RefreshTokenFile(settingsFile), token);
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
        if (!ReadTokenFile(RefreshTokenFile(settingsFile), stored)) return false;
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
