#include "mailcheck/session_procedure.h"

#include "mailcheck/session_events.h"

namespace pelvar {

std::intptr_t SessionProcedure::Report(int code, const char* text) {
    // The owner destroys the session on this event, so it must wait in the queue until the calling
    // procedure has returned; sent directly, it could delete the procedure while its code still
    // runs.
    if (code == SessionFinished) {
        PostEvent(reportTarget_, WM_SESSION_EVENT, static_cast<std::uintptr_t>(code), 0);
        return 0;
    }
    // The receiver has finished when this returns, so text may point into a caller's local string.
    return SendEvent(reportTarget_, WM_SESSION_EVENT, static_cast<std::uintptr_t>(code),
                     reinterpret_cast<std::intptr_t>(text));
}

std::string SocketsErrorText(int error) { return "(Sockets error = " + std::to_string(error) + ")"; }

const char* SessionEventName(int code) {
    switch (code) {
    case SessionConnected: return "SessionConnected";
    case SessionConnectError: return "SessionConnectError";
    case SessionConnectFailed: return "SessionConnectFailed";
    case SessionLoggedIn: return "SessionLoggedIn";
    case SessionLoginError: return "SessionLoginError";
    case SessionLoginFailed: return "SessionLoginFailed";
    case SessionScanDone: return "SessionScanDone";
    case SessionItemRetrieved: return "SessionItemRetrieved";
    case SessionScanFailed: return "SessionScanFailed";
    case SessionScanLinkLost: return "SessionScanLinkLost";
    case SessionQuitDone: return "SessionQuitDone";
    case SessionTlsUp: return "SessionTlsUp";
    case SessionConnectTried: return "SessionConnectTried";
    case SessionFinished: return "SessionFinished";
    default: return "SessionUnknown";
    }
}

}  // namespace pelvar
