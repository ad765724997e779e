/*
 * Opens the session's connection and turns the network events that follow into reports: a text for
 * each address tried, which leaves the state alone, then one result that ends the procedure.
 */
#include "mailcheck/connect_procedure.h"

#include <string>

#include "mailcheck/pop3_session.h"

namespace pelvar {

void ConnectProcedure::Start() {
    state_ = State::Connecting;
    // A step that fails at once reports from inside this call.
    session().Connect();
}

int ConnectProcedure::HandleEvent(int event, int value) {
    if (state_ == State::Connecting && event == NetConnectTried) {
        const std::string text =
            session().triedAddress().Text() + " " + (value == 0 ? std::string("connected") : SocketsErrorText(value));
        Report(SessionConnectTried, text.c_str());
        return 1;
    }
    if (state_ != State::Connecting || event != NetConnectResult) return 0;
    if (value == 0) {
        Report(SessionConnected);
    } else {
        // Noted before either report goes out, so an owner asking for the reason from inside one
        // finds it.
        session().NoteFailure(ConnectFailure(value, session().failedAddresses()));
        const std::string text = SocketsErrorText(value);
        Report(SessionConnectError, text.c_str());
        Report(SessionConnectFailed);
    }
    state_ = State::Idle;
    return 1;
}

}  // namespace pelvar
