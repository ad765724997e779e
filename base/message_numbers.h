// The program's own window message numbers, timer ids and notification codes,
// each with its number: one list, so no two of them meet by chance where they
// must not. Windows' own numbers the core needs (WM_TIMER, WM_USER = 1024,
// WM_DESTROY) are in platform/events.h.
#pragma once

#include <cstdint>

namespace pelvar {

// --- Window messages, by the window that receives them ----------------------
// Main window "APPCLASS": a CheckNotifyCode in wParam, from the check controller.
constexpr unsigned WM_CHECK_NOTIFY = 1024;
// Main window: the shell's mouse events on the tray icon (wParam the icon's
// id, lParam the mouse message).
constexpr unsigned WM_TRAY_CALLBACK = 1124;
// Main window: the computer's network may have changed (platform/network.h).
constexpr unsigned WM_NETWORK_CHANGED = 1125;
// Controller window "CHECKCLASS": a SessionEvent in wParam, from the POP3 session.
constexpr unsigned WM_SESSION_EVENT = 1026;
// Socket window "NETCLASS": Winsock's socket events (WSAAsyncSelect) and the
// answer of the host look-up (WSAAsyncGetHostByName). 1024 again: that
// window hears nothing else of ours.
constexpr unsigned WM_SOCKET_NOTIFY = 1024;
constexpr unsigned WM_HOST_RESOLVED = 1025;
// HTTPS window "HTTPSCLASS" (platform/https.h, one per request): the request's
// thread has ended (wParam the request's serial).
constexpr unsigned WM_HTTPS_DONE = 1024;

// Sign-in window "SIGNINCLASS": posted by its redirect listener once the
// browser's answer is in (or the wait ended).
constexpr unsigned WM_SIGN_IN_ANSWERED = 1024;

// --- Timer ids, by the window that owns them ---------------------------------
constexpr unsigned TIMER_CHECK = 1;    // main window: the next check, CheckFreq ms
constexpr unsigned TIMER_BLINK = 2;    // main window: the blinking icon, 500 ms
constexpr unsigned TIMER_ALARM = 3;    // main window: the alarm sound, AlarmPeriod ms
constexpr unsigned TIMER_RESUME = 4;   // main window: the check after a wake-up, 30 s
constexpr unsigned TIMER_ONLINE = 5;   // main window: the check once the network is back, 3 s
constexpr unsigned TIMER_RECEIVE = 0;  // socket window: the receive time-out, 60 s

// The id of the program's one tray icon.
constexpr unsigned kTrayIconId = 32517;

// --- Notification codes ---------------------------------------------------------
// WM_CHECK_NOTIFY: what the check controller tells the application.
enum CheckNotifyCode : std::int32_t {
    CheckStarted = 1,     // lParam 0: the session exists and is about to connect
    CheckNewItem = 2,     // lParam: const char* path of a mail item file; read and delete it
    CheckScanFailed = 3,  // lParam: const CheckFailure*, why (mailcheck/check_failure.h)
    CheckFailed = 4,      // lParam: const CheckFailure*: no connection, or the login failed
    CheckScanDone = 5,    // lParam 0
    CheckFinished = 6,    // lParam 0, posted: the controller may be destroyed now
};

// WM_SESSION_EVENT: what a POP3 session reports to its owner.
enum SessionEvent : int {
    SessionConnected = 1,
    SessionConnectError = 2,  // "(Sockets error = %d)"
    SessionConnectFailed = 3,
    SessionLoggedIn = 4,
    SessionLoginError = 5,  // a text
    SessionLoginFailed = 6,
    SessionScanDone = 10,
    SessionItemRetrieved = 11,  // path of a mail item file
    SessionScanFailed = 13,
    SessionScanLinkLost = 18,  // a text
    SessionQuitDone = 23,
    SessionTlsUp = 24,  // "TLS 1.3, <cipher>, certificate verified"
    // One address of a name that has more than one, as its attempt ended:
    // "::1 connected", "::1 (Sockets error = 10061)".
    SessionConnectTried = 25,
    SessionFinished = 0xFF00,  // 65280, posted, never sent
};

// What the socket client hands to OnNetEvent.
enum NetEvent : int {
    NetTimeout = 0,        // the receive time-out ran out; the socket is already closed
    NetLine = 1,           // a complete line is at the front of the receive buffer
    NetWritable = 3,       // FD_WRITE, except the first one after connecting
    NetConnectResult = 5,  // value: 0 connected, else a Winsock error number
    NetClosed = 6,         // the peer closed, or a receive gave no data
    NetTlsUp = 7,          // the TLS handshake is over and the certificate accepted
    NetTlsFailed = 8,      // value: the FailureCode; the socket is already closed
    NetConnectTried = 9,   // value: 0 or the error of triedAddress(), in a race of addresses only
};

}  // namespace pelvar
