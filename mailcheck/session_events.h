// What a POP3 session reports to its owner: WM_SESSION_EVENT with the code in
// wParam and, for the codes that carry one, a zero-terminated text or path in
// lParam (const char*), valid while the sent event is being handled.
#pragma once

#include <cstdint>
#include <string>

#include "platform/events.h"

namespace pelvar {

constexpr unsigned WM_SESSION_EVENT = kUserMessage + 2;  // 1026

enum SessionEvent : int {
    SessionConnected = 1,
    SessionConnectError = 2,   // "(Sockets error = %d)"
    SessionConnectFailed = 3,
    SessionLoggedIn = 4,
    SessionLoginError = 5,     // a text
    SessionLoginFailed = 6,
    SessionScanDone = 10,
    SessionItemRetrieved = 11, // path of a mail item file
    SessionScanFailed = 13,
    SessionScanLinkLost = 18,  // a text
    SessionQuitDone = 23,
    SessionTlsUp = 24,         // "TLS 1.3, <cipher>, certificate verified"

    SessionFinished = 0xFF00,  // posted, never sent
};

// The code's name ("SessionConnected"), or "SessionUnknown".
const char* SessionEventName(int code);

// "(Sockets error = %d)"
std::string SocketsErrorText(int error);

// The text of an event's lParam, or null for one that carries none.
inline const char* SessionEventText(std::intptr_t lParam) {
    return reinterpret_cast<const char*>(lParam);
}

}  // namespace pelvar
