// What the portable application core shows to the user, as views it calls.
// The Windows program gives the real tray icon and New mail dialog; the POSIX
// build gives recording views for tests and console tools.
#pragma once

#include <string>

#include "mailcheck/tls_layer.h"
#include "mailitem/newmail/newmail_view.h"
#include "platform/events.h"

namespace pelvar {

// The five looks of the notification-area icon, in the order of their icons.
enum TrayState { TrayIdle = 0, TrayChecking = 1, TrayBlink = 2, TrayFailed = 3, TraySuspended = 4 };

class TrayView {
public:
    virtual ~TrayView() = default;
    // Updates the icon even when the state has not changed.
    virtual void ShowState(TrayState state) = 0;
    // Why the last check failed, for the tip while TrayFailed shows; empty
    // otherwise. Given just before each ShowState.
    virtual void ShowFailureReason(const std::string& reason) = 0;
    // No network, so scheduled checks wait: for the tip, after
    // ShowFailureReason, while TrayIdle shows.
    virtual void ShowOffline() {}
};

// A server's certificate that only the user's trust can let through.
struct CertificateQuestion {
    std::string server;
    FailureCode why = FailureCode::None;  // untrusted root, partial chain, pinned fingerprint changed
    TlsPeerFacts facts;
};

class TrustView {
public:
    virtual ~TrustView() = default;
    // Shows the certificate with "&Trust" and "Cancel"; true for "&Trust".
    // Runs a modal loop: checks and timers go on meanwhile.
    virtual bool AskToTrust(const CertificateQuestion& question) = 0;
};

}  // namespace pelvar
