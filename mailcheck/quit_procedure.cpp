#include "mailcheck/quit_procedure.h"

#include "mailcheck/pop3_session.h"

namespace pelvar {

void QuitProcedure::Start() {
    session().receiveBuffer().Reset();
    if (session().connected()) {
        state_ = State::WaitQuitReply;
        session().StartReceiveTimeout(kReplyTimeoutSeconds);
        if (session().SendQuit()) return;
    }
    CloseDown();
}

int QuitProcedure::HandleEvent(int event, int /*value*/) {
    switch (state_) {
    case State::WaitQuitReply:
        if (event == NetLine) {
            // What the reply says changes nothing.
            char reply[1024];
            session().receiveBuffer().TakeLine(reply, sizeof reply);
            state_ = State::WaitClose;
            session().StartReceiveTimeout(kReplyTimeoutSeconds);
            session().ShutdownSend();
            session().receiveBuffer().Reset();
            return 1;
        }
        CloseDown();
        return 1;
    case State::WaitClose: CloseDown(); return 1;
    default: return 0;
    }
}

void QuitProcedure::CloseDown() {
    Report(SessionQuitDone);
    session().Close();
    session().receiveBuffer().Reset();
    state_ = State::Idle;
    Report(SessionFinished);
}

}  // namespace pelvar
