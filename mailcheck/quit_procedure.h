// Sends QUIT when the connection stands, half-closes after the reply and waits
// for the server to close (60 s at most); always ends with SessionQuitDone and
// the posted SessionFinished.
#pragma once

#include "mailcheck/session_procedure.h"

namespace pelvar {

class QuitProcedure : public SessionProcedure {
public:
    static constexpr int WaitQuitReply = 1;
    static constexpr int WaitClose = 2;

    using SessionProcedure::SessionProcedure;
    void Start();
    int HandleEvent(int event, int value) override;

private:
    void CloseDown();
};

}  // namespace pelvar
