// The base of the session's procedures (connect, login, scan, quit): small
// state machines that take the socket events, send commands, take reply lines
// and report to the owner's target.
#pragma once

#include <cstdint>

#include "platform/events.h"

namespace pelvar {

class Pop3Session;

class SessionProcedure {
public:
    SessionProcedure(Target reportTarget, Pop3Session& session) : reportTarget_(reportTarget), session_(session) {}
    virtual ~SessionProcedure() = default;
    SessionProcedure(const SessionProcedure&) = delete;
    SessionProcedure& operator=(const SessionProcedure&) = delete;

    // Gives 1 when the procedure handled the event, 0 when not.
    virtual int HandleEvent(int event, int value) = 0;

protected:
    // Sends WM_SESSION_EVENT and gives the receiver's answer; SessionFinished
    // is posted instead (with lParam 0) and gives 0. The receiver may start the
    // next procedure inside a sent report, so after one a procedure only sets
    // its own state.
    std::intptr_t Report(int code, const char* text = nullptr);

    Pop3Session& session() { return session_; }

private:
    Target reportTarget_;
    Pop3Session& session_;
};

}  // namespace pelvar
