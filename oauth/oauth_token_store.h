// The refresh token of the signed-in account, kept for the user who signed
// in: protected for that user (DPAPI) in the settings file on Windows; where
// the platform has no such protection, in the clear in a file of its own
// beside the settings file, readable by its owner only. Never in the clear in
// the settings file.
#pragma once

#include <string>

namespace pelvar {

class SettingsStore;

// The settings-file key of the protected form, and the marker it begins with.
constexpr const char kRefreshTokenKey[] = "OAuthRefreshToken";
constexpr const char kProtectedTokenMarker[] =
    "\xA7"
    "DPAPI:";

// The owner-only file: the settings file's path + ".token".
std::string RefreshTokenFile(const std::string& settingsFile);

// False when the token is no token (IsTokenText) or could not be kept.
bool SaveRefreshToken(const std::string& settingsFile, const std::string& token);
// False, with token empty, when none is kept or it can't be read back.
bool LoadRefreshToken(const std::string& settingsFile, std::string& token);
// Signs the account out: the token is gone from wherever it was kept.
void ForgetRefreshToken(const std::string& settingsFile);

// 1 when the account can be checked: its settings are all there
// (SettingsStore::HasAccountSettings) and, with OAuth 2.0, a refresh token is
// kept for the user; else 0.
int IsAccountComplete(SettingsStore& settings);

}  // namespace pelvar
