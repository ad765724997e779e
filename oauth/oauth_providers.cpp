#include "oauth/oauth_providers.h"

#include <string_view>

namespace pelvar {

namespace {

// Where a provider's address names its tenant ("common" when filled in).
constexpr std::string_view kMicrosoftHost = "https://login.microsoftonline.com/";
constexpr std::string_view kTenantPlaceholder = "common";

// The same address, or a Microsoft address that differs only in its tenant
// (one path segment of its own).
bool SameEndpoint(std::string_view stored, std::string_view known) {
    if (stored == known) return true;
    if (known.substr(0, kMicrosoftHost.size()) != kMicrosoftHost ||
        stored.substr(0, kMicrosoftHost.size()) != kMicrosoftHost)
        return false;
    const std::string_view knownRest = known.substr(kMicrosoftHost.size());
    const std::string_view storedRest = stored.substr(kMicrosoftHost.size());
    if (knownRest.substr(0, kTenantPlaceholder.size()) != kTenantPlaceholder) return false;
    const std::string_view path = knownRest.substr(kTenantPlaceholder.size());  // "/oauth2/v2.0/..."
    const std::size_t slash = storedRest.find('/');
    return slash != 0 && slash != std::string_view::npos && storedRest.substr(slash) == path;
}

}  // namespace

const std::vector<OAuthProvider>& OAuthProviders() {
    // The Microsoft identity platform (v2.0 endpoints, any account's tenant)
    // with Exchange Online's POP3 permission; Google's OAuth 2.0 for
    // installed applications with its one mail scope.
    static const std::vector<OAuthProvider> providers = {
        {"Microsoft 365", "https://login.microsoftonline.com/common/oauth2/v2.0/authorize",
         "https://login.microsoftonline.com/common/oauth2/v2.0/token",
         "https://outlook.office.com/POP.AccessAsUser.All offline_access"},
        {"Google", "https://accounts.google.com/o/oauth2/v2/auth", "https://oauth2.googleapis.com/token",
         "https://mail.google.com/"},
    };
    return providers;
}

const OAuthProvider* FindOAuthProvider(const std::string& name) {
    for (const OAuthProvider& p : OAuthProviders())
        if (name == p.name) return &p;
    return nullptr;
}

const OAuthProvider* ProviderOfEndpoints(const std::string& authorizeUrl, const std::string& tokenUrl) {
    for (const OAuthProvider& p : OAuthProviders())
        if (SameEndpoint(authorizeUrl, p.authorizeUrl) && SameEndpoint(tokenUrl, p.tokenUrl)) return &p;
    return nullptr;
}

}  // namespace pelvar
