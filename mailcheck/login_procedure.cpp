/*
 * Drives a POP3 login as a state machine: HandleEvent passes an event to the handler of the
 * current state, which reads the reply, sends the next command and sets the state that waits for
 * its answer. Control runs from Start through greeting, CAPA and, where asked for, the TLS
 * handshake to SendCredentials. The greeting and its timestamp offset are kept across these steps,
 * because the APOP digest is built last. The receive buffer, the credentials and the sending
 * belong to the session. A failure leaves its reason in the session before the reports go out, and
 * the state returns to Idle.
 */
#include "mailcheck/login_procedure.h"

#include "base/md5.h"
#include "base/secure_wipe.h"
#include "mailcheck/pop3_limits.h"
#include "mailcheck/pop3_session.h"

namespace pelvar {

// Gives an offset, not the text. In "+OK ready <1.2@h>" the last '<' is at 10, the '@' at 14 and
// the '>' at 16, so the result is 10. A greeting whose last '<' has no '@' and '>' after it, in
// that order, gives npos, even if an earlier pair was complete.
std::size_t FindApopTimestamp(std::string_view greeting) {
    const std::size_t open = greeting.rfind('<');
    if (open == std::string_view::npos) return open;
    const std::size_t at = greeting.find('@', open + 1);
    if (at == std::string_view::npos) return at;
    if (greeting.find('>', at + 1) == std::string_view::npos) return std::string_view::npos;
    return open;
}

// Applies the same two tests as IsSendableArgument, so a refusal by the session can be given its
// cause afterwards. Length is tested first: a text that is both too long and holds a line break is
// reported as too long.
CheckFailure ArgumentFailure(std::string_view text, FailureCode tooLong, FailureCode lineBreak) {
    if (text.size() > kMaxCredentialLength) return {tooLong};
    if (HasLineBreak(text)) return {lineBreak};
    return {};
}

void LoginProcedure::Start(LoginMethod login) {
    login_ = login;
    session().receiveBuffer().Reset();
    if (login_ == LoginMethod::OAuth && session().security() == 0) {
        // The token would cross the network in the clear.
        Fail("OAuth 2.0 needs a secure connection (Security 1 or 2): nothing sent", FailureCode::OAuthNeedsTls);
        return;
    }
    // With TLS from the first byte the greeting arrives inside the encrypted stream, so the
    // handshake comes first and OnHandshake starts the wait for the greeting.
    if (session().security() == 2) {
        BeginTls();
        return;
    }
    state_ = State::WaitGreeting;
    session().StartReceiveTimeout(kReplyTimeoutSeconds);
}

// Reached from Start, where the buffer was just reset, and from OnStlsReply, where the +OK line
// has already been taken. In the second case any length left is therefore data that followed the
// reply, and the login ends before the handshake begins.
void LoginProcedure::BeginTls() {
    // Whatever the server sent behind its +OK to STLS came in the clear, where
    // anybody could have put it.
    if (session().receiveBuffer().length() > 0) {
        FailTls(FailureCode::StlsInjected);
        return;
    }
    if (!session().StartSessionTls()) {
        const TlsLayer* tls = session().tls();
        // The layer's own failure is the more exact reason. TlsUnavailable stands in when there is
        // no layer, or when it names no failure.
        session().NoteFailure(tls != nullptr && tls->failure() != FailureCode::None ? tls->failure()
                                                                                    : FailureCode::TlsUnavailable);
        Report(SessionLoginError, tls != nullptr ? tls->FailureText().c_str() : "TLS: TLS not available");
        Report(SessionLoginFailed);
        state_ = State::Idle;
        return;
    }
    state_ = State::WaitHandshake;
    session().StartReceiveTimeout(kReplyTimeoutSeconds);
}

// Takes timeouts and closes itself, unlike the line handlers, so that they are recorded as TLS
// failures and not as plain link failures.
int LoginProcedure::OnHandshake(int event, int /*value*/) {
    switch (event) {
    case NetTlsUp: {
        const TlsLayer& tls = *session().tls();
        const TlsPeerFacts& f = tls.facts();
        std::string text = f.protocol + ", " + (f.cipher.empty() ? "cipher not told" : f.cipher) + ", certificate " +
                           (tls.pinned() ? "pinned " + ShowFingerprint(f.fingerprint) : "verified");
        Report(SessionTlsUp, text.c_str());
        // Under security 2 the greeting is still to come. Under security 1 it was read before STLS
        // and is not sent again, so waiting for it would end in a timeout; CAPA is asked anew
        // instead.
        if (session().security() == 2) {
            state_ = State::WaitGreeting;
            session().StartReceiveTimeout(kReplyTimeoutSeconds);
        } else {
            SendCapa();
        }
        return 1;
    }
    case NetTlsFailed: {
        const FailureCode failure = session().tls()->failure();
        session().NoteFailure(failure != FailureCode::None ? failure : FailureCode::TlsHandshake);
        const std::string text = session().tls()->FailureText();
        Report(SessionLoginError, text.c_str());
        // A handshake can finish and the connection still be refused. The fingerprint of the
        // certificate is then known and is reported as a second error text; if the handshake broke
        // off earlier, this text is left out.
        if (session().tls()->handshakeDone() && !session().tls()->facts().fingerprint.empty()) {
            const std::string shown = "SHA-256 " + ShowFingerprint(session().tls()->facts().fingerprint);
            Report(SessionLoginError, shown.c_str());
        }
        Report(SessionLoginFailed);
        state_ = State::Idle;
        return 1;
    }
    case NetTimeout: FailHandshake(FailureCode::TlsHandshakeTimeout); return 1;
    case NetClosed: FailHandshake(FailureCode::TlsHandshakeClosed); return 1;
    default: return 0;
    }
}

// The failure is noted twice: as the session's TLS failure, which tlsFailure() prefers to the
// layer's own, and through FailTls as the reason of the failed login.
void LoginProcedure::FailHandshake(FailureCode failure) {
    session().NoteTlsFailure(failure);
    FailTls(failure);
}

// Closes the connection before reporting, so no later command can go out on a link whose TLS
// failed. A detail is appended to the text after " - ", as with the server's refusal of STLS.
void LoginProcedure::FailTls(FailureCode failure, const std::string& detail) {
    std::string text = std::string("TLS: ") + FailureCodeText(failure);
    if (!detail.empty()) text += " - " + detail;
    session().Close();
    Fail(text.c_str(), failure);
}

int LoginProcedure::HandleEvent(int event, int value) {
    int handled = 0;
    switch (state_) {
    case State::WaitGreeting: handled = OnGreeting(event); break;
    case State::WaitCapaReply: handled = OnCapaReply(event); break;
    case State::WaitCapaList: handled = OnCapaList(event); break;
    case State::WaitStlsReply: handled = OnStlsReply(event); break;
    // Returns directly, past the common timeout and close handling below, because OnHandshake
    // reports those two itself.
    case State::WaitHandshake: return OnHandshake(event, value);
    case State::WaitApopReply:
    case State::WaitPassReply: handled = OnFinalReply(event); break;
    case State::WaitUserReply: handled = OnUserReply(event); break;
    case State::WaitAuthContinue: handled = OnAuthContinue(event); break;
    case State::WaitAuthReply: handled = OnAuthReply(event); break;
    case State::WaitAuthEnd: handled = OnAuthEnd(event); break;
    // Idle ends up here too: an event that arrives before the start or after the end is reported
    // as a failed login with the reason Unexpected.
    default:
        session().NoteFailure({FailureCode::Unexpected});
        Report(SessionLoginFailed);
        state_ = State::Idle;
        return 1;
    }
    if (handled) return handled;
    // A handler that gave 0 did not take the event. A timeout or a close then ends the login here,
    // whatever the state; other events are handed back as not handled.
    if (event != NetTimeout && event != NetClosed) return 0;
    CheckFailure reason = session().LinkFailure(event);
    // While the greeting is awaited, the general link reason is replaced by one that says no
    // greeting came. LineTooLong is kept, since the server did send something: a line too long to
    // hold.
    if (state_ == State::WaitGreeting && reason.code != FailureCode::LineTooLong)
        reason = {event == NetTimeout ? FailureCode::NoGreeting : FailureCode::ClosedBeforeGreeting};
    session().NoteFailure(reason);
    Report(SessionLoginError, event == NetTimeout ? "Network error : RX timeout" : "Network error : socket closed");
    Report(SessionLoginFailed);
    state_ = State::Idle;
    return 1;
}

int LoginProcedure::OnGreeting(int event) {
    if (event != NetLine) return 0;
    // If no line can be taken, the empty text stands in for it. IsPositiveReply gives 0 for that,
    // so it counts as a refusal.
    const std::string line = session().receiveBuffer().TakeLineAlloc().value_or("");
    if (!IsPositiveReply(line)) {
        Fail(line.c_str(), FailureCode::GreetingRefused);
        return 1;
    }
    if (login_ == LoginMethod::Apop) {
        // Refused before anything is sent.
        timestamp_ = FindApopTimestamp(line);
        if (timestamp_ == std::string::npos) {
            Report(SessionLoginError, "Server does not support required APOP command");
            Fail(line.c_str(), FailureCode::ApopNotOffered);
            return 1;
        }
        // The offset in timestamp_ indexes exactly this string, so the two must be set together.
        // SendApop needs them after CAPA, and under security 1 after the handshake too, when the
        // greeting can't be asked for again.
        greeting_ = line;
    }
    SendCapa();
    return 1;
}

// Empties both the list being gathered and the session's finished one before asking. If the server
// refuses CAPA, HasCapability then finds nothing left from an earlier answer.
void LoginProcedure::SendCapa() {
    capabilities_.clear();
    session().SetCapabilities({});
    if (!session().SendCapa()) {
        FailSend("Network error : CAPA TX fail", {FailureCode::CapaNotSent, session().LastSendError()});
        return;
    }
    state_ = State::WaitCapaReply;
    session().StartReceiveTimeout(kReplyTimeoutSeconds);
}

int LoginProcedure::OnCapaReply(int event) {
    if (event != NetLine) return 0;
    const std::string line = session().receiveBuffer().TakeLineAlloc().value_or("");
    // A refusal is no error here. AfterCapa sees an empty list, which stops a login that still
    // needs STLS and lets the others go on.
    if (!IsPositiveReply(line)) {
        AfterCapa();
        return 1;
    }
    state_ = State::WaitCapaList;
    session().StartReceiveTimeout(kReplyTimeoutSeconds);
    return 1;
}

// Called once for each line of the listing and stays in the same state until the lone "." arrives.
// The session gets the list only then, so a listing that breaks off is never taken for a whole
// one.
int LoginProcedure::OnCapaList(int event) {
    if (event != NetLine) return 0;
    std::string line = session().receiveBuffer().TakeLineAlloc().value_or("");
    if (line == ".") {
        session().SetCapabilities(std::move(capabilities_));
        capabilities_.clear();
        AfterCapa();
        return 1;
    }
    // The end mark is tested before this bound, so 1000 lines followed by "." pass, while a 1001st
    // capability line ends the login.
    if (capabilities_.size() >= kMaxCapabilityLines) {
        Fail("Network error : CAPA listing too long", FailureCode::CapaTooLong);
        return 1;
    }
    // POP3 doubles a dot at the start of a listing line to tell it from the end mark: "..X" stands
    // for ".X". The dot must go before the length is measured below.
    if (!line.empty() && line[0] == '.') line.erase(0, 1);
    // An over-long line is still counted, so the bound holds.
    capabilities_.push_back(line.size() <= kMaxCapabilityLength ? std::move(line) : std::string());
    return 1;
}

// Under security 1 this runs twice: first with TLS down, which leads to STLS, then after the
// second CAPA with TLS up, which leads to the login. With security 0 or 2 the credentials follow
// at once.
void LoginProcedure::AfterCapa() {
    if (session().security() != 1 || session().TlsUp()) {
        SendCredentials();
        return;
    }
    if (!session().HasCapability("STLS")) {
        FailTls(FailureCode::NoStls);
        return;
    }
    if (!session().SendStls()) {
        FailSend("Network error : STLS TX fail", {FailureCode::StlsNotSent, session().LastSendError()});
        return;
    }
    state_ = State::WaitStlsReply;
    session().StartReceiveTimeout(kReplyTimeoutSeconds);
}

int LoginProcedure::OnStlsReply(int event) {
    if (event != NetLine) return 0;
    const std::string line = session().receiveBuffer().TakeLineAlloc().value_or("");
    if (!IsPositiveReply(line)) {
        FailTls(FailureCode::StlsRefused, line);
        return 1;
    }
    BeginTls();
    return 1;
}

void LoginProcedure::SendCredentials() {
    if (login_ == LoginMethod::OAuth) {
        SendOAuth();
        return;
    }
    if (login_ == LoginMethod::Apop) {
        SendApop(greeting_, timestamp_);
        return;
    }
    if (!session().SendUser(session().userName())) {
        // SendUser gives 0 both for a name it refuses and for a failed send. The name is tested
        // first, so the send error is used as the reason only when the name itself was sendable.
        CheckFailure reason =
            ArgumentFailure(session().userName(), FailureCode::UserNameTooLong, FailureCode::UserNameLineBreak);
        if (!reason.failed()) reason = {FailureCode::UserNotSent, session().LastSendError()};
        FailSend("Network error : USER TX fail", reason);
        return;
    }
    state_ = State::WaitUserReply;
    session().StartReceiveTimeout(kReplyTimeoutSeconds);
}

// The caller must pass an offset that FindApopTimestamp found in this greeting: substr throws
// beyond the end. The digest is MD5 over the timestamp, angle brackets included, with the password
// straight after it. With the limit of 127, a timestamp of 30 characters leaves 97 for the
// password.
void LoginProcedure::SendApop(const std::string& greeting, std::size_t timestampStart) {
    const std::string_view tail = std::string_view(greeting).substr(timestampStart);
    // The timestamp runs from the last '<' to the last '>' of the line.
    const std::string_view timestamp = tail.substr(0, tail.rfind('>') + 1);
    std::string text(timestamp);
    text += session().password();
    // Too long for the APOP buffer: refused, never cut into a wrong digest.
    const bool fits = FitsApopText(tail) && FitsApopText(text);
    const std::string digest = fits ? Md5Hex(text) : std::string();
    // The text holds the password in the clear and is not needed once the digest exists, so it is
    // wiped before anything is sent.
    WipeText(text);
    // When the text does not fit, the left side decides and SendApop is not called, so the empty
    // digest never reaches the server.
    if (!fits || !session().SendApop(session().userName(), digest)) {
        CheckFailure reason =
            ArgumentFailure(session().userName(), FailureCode::UserNameTooLong, FailureCode::UserNameLineBreak);
        // The causes are tried from the most exact to the most general. An over-long password also
        // makes the APOP text too long, so it must be tested before ApopTextTooLong to be named as
        // the cause.
        if (!reason.failed() && session().password().size() > kMaxCredentialLength)
            reason = {FailureCode::PasswordTooLong};
        if (!reason.failed() && !fits) reason = {FailureCode::ApopTextTooLong};
        if (!reason.failed()) reason = {FailureCode::ApopNotSent, session().LastSendError()};
        FailSend("Network error : APOP TX fail", reason);
        return;
    }
    state_ = State::WaitApopReply;
    session().StartReceiveTimeout(kReplyTimeoutSeconds);
}

// The password goes out only after the server has accepted the user name.
int LoginProcedure::OnUserReply(int event) {
    if (event != NetLine) return 0;
    const std::string line = session().receiveBuffer().TakeLineAlloc().value_or("");
    if (!IsPositiveReply(line)) {
        Fail(line.c_str(), FailureCode::UserRefused);
        return 1;
    }
    if (!session().SendPass(session().password())) {
        CheckFailure reason =
            ArgumentFailure(session().password(), FailureCode::PasswordTooLong, FailureCode::PasswordLineBreak);
        if (!reason.failed()) reason = {FailureCode::PassNotSent, session().LastSendError()};
        FailSend("Network error : PASS TX fail", reason);
        return 1;
    }
    state_ = State::WaitPassReply;
    session().StartReceiveTimeout(kReplyTimeoutSeconds);
    return 1;
}

int LoginProcedure::OnFinalReply(int event) {
    if (event != NetLine) return 0;
    const std::string line = session().receiveBuffer().TakeLineAlloc().value_or("");
    if (!IsPositiveReply(line)) {
        // APOP and PASS share this handler; the state tells which command was refused. It is read
        // while the arguments are built, before Fail sets it to Idle.
        Fail(line.c_str(), state_ == State::WaitApopReply ? FailureCode::ApopRefused : FailureCode::LoginRefused);
        return 1;
    }
    Report(SessionLoggedIn);
    state_ = State::Idle;
    return 1;
}

void LoginProcedure::Fail(const char* text, FailureCode reason) { Fail(text, CheckFailure{reason}); }

void LoginProcedure::Fail(const char* text, const CheckFailure& reason) {
    session().NoteFailure(reason);
    Report(SessionLoginError, text);
    Report(SessionLoginFailed);
    state_ = State::Idle;
}

void LoginProcedure::FailSend(const char* text, const CheckFailure& reason) {
    session().NoteFailure(reason);
    Report(SessionLoginError, text);
    const int error = session().LastSendError();
    // Zero means the session refused the command itself, so there is no socket error to describe
    // and the system's text is left out.
    if (error != 0) {
        const std::string socketText = SocketsErrorText(error);
        Report(SessionLoginError, socketText.c_str());
    }
    Report(SessionLoginFailed);
    state_ = State::Idle;
}

}  // namespace pelvar
