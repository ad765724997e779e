// Resolves the host and connects; reports SessionConnected, or
// SessionConnectError and SessionConnectFailed.
#pragma once

#include "mailcheck/session_procedure.h"

namespace pelvar {

class ConnectProcedure : public SessionProcedure {
public:
    static constexpr int Connecting = 1;

    using SessionProcedure::SessionProcedure;
    void Start();
    int HandleEvent(int event, int value) override;
};

}  // namespace pelvar
