// Sends QUIT when the connection stands, half-closes after the reply and waits
// for the server to close (60 s at most); always ends with SessionQuitDone and
// the posted SessionFinished.
#pragma once

#include "mailcheck/session_procedure.h"

namespace pelvar {

class QuitProcedure : public SessionProcedure {
public:
    // Idle before the start and once the procedure has ended.
    enum class State { Idle, WaitQuitReply, WaitClose };

    using SessionProcedure::SessionProcedure;
    void Start();
    int HandleEvent(int event, int value) override;

private:
    State state_ = State::Idle;
    void CloseDown();
};

}  // namespace pelvar
