// What the portable application core shows to the user, as views it calls.
// The Windows program gives the real tray icon and New mail dialog; the POSIX
// build gives recording views for tests and console tools.
#pragma once

#include <functional>
#include <string>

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
};

using DialogAction = std::function<void()>;

class NewMailView {
public:
    virtual ~NewMailView() = default;
    // Opens the New mail dialog, or only replaces the actions of an open one.
    virtual void OpenNewMailDialog(Target owner, DialogAction readNow, DialogAction later) = 0;
    // Decodes both texts in place (encoded words) and adds the row at the top.
    virtual void AddNewMailRow(char* from, char* subject) = 0;
};

}  // namespace pelvar
