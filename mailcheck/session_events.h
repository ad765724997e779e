// What a POP3 session reports to its owner: WM_SESSION_EVENT with the code in
// wParam and, for the codes that carry one, a zero-terminated text or path in
// lParam (const char*), valid while the sent event is being handled.
#pragma once

#include <cstdint>
#include <string>

#include "base/message_numbers.h"
#include "platform/events.h"

namespace pelvar {

// WM_SESSION_EVENT and the SessionEvent codes are in base/message_numbers.h.

// The code's name ("SessionConnected"), or "SessionUnknown".
const char* SessionEventName(int code);

// "(Sockets error = %d)"
std::string SocketsErrorText(int error);

// The text of an event's lParam, or null for one that carries none.
inline const char* SessionEventText(std::intptr_t lParam) { return reinterpret_cast<const char*>(lParam); }

}  // namespace pelvar
