// Resolves the host and connects; reports SessionConnected, or
// SessionConnectError and SessionConnectFailed.
#pragma once

#include "mailcheck/session_procedure.h"

namespace pelvar {

class ConnectProcedure : public SessionProcedure {
public:
    // Idle before the start and once the procedure has ended.
    enum class State { Idle, Connecting };

    using SessionProcedure::SessionProcedure;
    void Start();
    int HandleEvent(int event, int value) override;

private:
    State state_ = State::Idle;
};

}  // namespace pelvar
