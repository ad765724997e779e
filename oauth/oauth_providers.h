// The mail services whose OAuth 2.0 endpoints and POP3 scope the Connection
// page fills in, as each documents them. The client id is never among them:
// it is the organization's (or the user's) own registration.
#pragma once

#include <string>
#include <vector>

namespace pelvar {

struct OAuthProvider {
    const char* name;  // as the page lists it
    const char* authorizeUrl;
    const char* tokenUrl;
    const char* scope;
};

// "Other": the user's own endpoints, nothing filled in.
constexpr char kOtherProviderName[] = "Other";

// Microsoft 365 and Google, in the order the page lists them.
const std::vector<OAuthProvider>& OAuthProviders();

// The provider of that name; null for "Other" and any other name.
const OAuthProvider* FindOAuthProvider(const std::string& name);

// The provider whose endpoints these are; null when they are none's. A
// Microsoft tenant of its own ("contoso.onmicrosoft.com" or its id in place
// of "common") is still Microsoft 365.
const OAuthProvider* ProviderOfEndpoints(const std::string& authorizeUrl, const std::string& tokenUrl);

}  // namespace pelvar
