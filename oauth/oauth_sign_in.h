// One sign-in (RFC 8252): PKCE and a state made afresh, the loopback listener
// on the event loop, the browser sent to the authorize address, and once the
// browser's answer is in, the code exchanged for tokens and the refresh token
// kept for the settings file. pelvar-check --sign-in waits for it on its own
// loop; the Connection page of Setup inside the sheet's modal loop.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "oauth/oauth_flow.h"
#include "oauth/oauth_redirect.h"
#include "platform/events.h"

namespace pelvar {

class OAuthSignIn final : private EventReceiver {
public:
    // signedIn, or why not in words (never holding a token or code).
    using Finished = std::function<void(bool signedIn, const std::string& reason)>;

    OAuthSignIn() = default;
    ~OAuthSignIn() override;
    OAuthSignIn(const OAuthSignIn&) = delete;
    OAuthSignIn& operator=(const OAuthSignIn&) = delete;

    // Starts waiting for the browser's answer for timeoutMilliseconds; false
    // with the reason when it can't (finished is then never called). The
    // browser is started with the authorize address; when it can't be,
    // BrowserOpened() is false and the user opens AuthorizeAddress() by hand.
    // finished is called from the loop once; it must not destroy this object.
    bool Start(const OAuthClient& client, const std::string& settingsFile, unsigned timeoutMilliseconds,
               Finished finished, std::string& reason);
    bool Waiting() const { return waiting_; }
    bool BrowserOpened() const { return browserOpened_; }
    const std::string& AuthorizeAddress() const { return url_; }
    // The browser again with the same address (its tab was closed): the same
    // listener goes on waiting.
    bool OpenBrowserAgain();
    // Ends a wait without a word: the listener is closed, finished is not called.
    void Cancel();

private:
    bool OnEvent(unsigned message, std::uintptr_t wParam, std::intptr_t lParam, std::intptr_t& result) override;
    void Wipe();

    Target target_ = nullptr;
    std::unique_ptr<RedirectListener> listener_;
    OAuthClient client_;
    std::string settingsFile_;
    Pkce pkce_;
    std::string redirect_;
    std::string url_;
    Finished finished_;
    bool waiting_ = false;
    bool browserOpened_ = false;
};

}  // namespace pelvar
