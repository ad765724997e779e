// What the pages of one Setup sheet share while it is open: the account's
// port, which the Setup page shows in its server box ("host:port") and the
// Connection page changes with the security choice. Only one page is active
// at a time, so the active page's view of the port is the one that counts:
// the Setup page hands its box's port over when it is left and takes the
// shared port back when it is shown again, and OK stores the shared one.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>

namespace pelvar {

struct SetupSheetState {
    // Unset until the Setup page has loaded (then the stored port).
    std::optional<std::int32_t> port;
    // Whether OK may store the port (the Setup page's rule); a page that
    // can't store it must not offer to change it.
    bool portOpen = false;
    // Whether the sheet shows the OAuth 2.0 login (AuthMethod 2): unset until
    // the Setup page has loaded, then the stored login until the Connection
    // page's box changes it. The password and APOP are closed while it is.
    std::optional<bool> oauth;
    // Called after a sign-in from the Connection page has stored its refresh
    // token (the tray program forgets the access token it holds).
    std::function<void()> signedIn;
};

}  // namespace pelvar
