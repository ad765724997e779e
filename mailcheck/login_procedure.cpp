#include "mailcheck/login_procedure.h"

#include "base/base64.h"
#include "base/md5.h"
#include "base/secure_wipe.h"
#include "mailcheck/pop3_limits.h"
#include "mailcheck/pop3_session.h"
#include "mailcheck/sasl_oauth.h"

namespace pelvar {

std::size_t FindApopTimestamp(std::string_view greeting) {
    const std::size_t open = greeting.rfind('<');
    if (open == std::string_view::npos) return open;
    const std::size_t at = greeting.find('@', open + 1);
    if (at == std::string_view::npos) return at;
    if (greeting.find('>', at + 1) == std::string_view::npos) return std::string_view::npos;
    return open;
}

CheckFailure ArgumentFailure(std::string_view text, FailureCode tooLong, FailureCode lineBreak) {
    if (text.size() > kMaxCredentialLength) return {tooLong};
    if (HasLineBreak(text)) return {lineBreak};
    return {};
}

CheckFailure TlsCheckFailure(TlsFailure failure) {
    switch (failure) {
    case TlsFailure::kNone:
    case TlsFailure::kHandshake: break;
    case TlsFailure::kUnavailable: return {FailureCode::TlsUnavailable};
    case TlsFailure::kUntrustedRoot: return {FailureCode::CertUntrustedRoot};
    case TlsFailure::kPartialChain: return {FailureCode::CertPartialChain};
    case TlsFailure::kNameMismatch: return {FailureCode::CertNameMismatch};
    case TlsFailure::kExpired: return {FailureCode::CertExpired};
    case TlsFailure::kNotYetValid: return {FailureCode::CertNotYetValid};
    case TlsFailure::kWrongUsage: return {FailureCode::CertWrongUsage};
    case TlsFailure::kChainError: return {FailureCode::CertChainError};
    case TlsFailure::kNoCertificate: return {FailureCode::CertMissing};
    case TlsFailure::kPinChanged: return {FailureCode::CertPinChanged};
    case TlsFailure::kRecord: return {FailureCode::TlsRecord};
    case TlsFailure::kNoStls: return {FailureCode::NoStls};
    case TlsFailure::kStlsRefused: return {FailureCode::StlsRefused};
    case TlsFailure::kInjected: return {FailureCode::StlsInjected};
    case TlsFailure::kHandshakeClosed: return {FailureCode::TlsHandshakeClosed};
    case TlsFailure::kHandshakeTimeout: return {FailureCode::TlsHandshakeTimeout};
    case TlsFailure::kProtocolTooOld: return {FailureCode::TlsTooOld};
    }
    return {FailureCode::TlsHandshake};
}

void LoginProcedure::Start(LoginMethod login) {
    login_ = login;
    session().receiveBuffer().Reset();
    if (login_ == LoginMethod::OAuth && session().security() == 0) {
        // The token would cross the network in the clear.
        Fail("OAuth 2.0 needs a secure connection (Security 1 or 2): nothing sent", FailureCode::OAuthNeedsTls);
        return;
    }
    if (session().security() == 2) {
        BeginTls();
        return;
    }
    state_ = WaitGreeting;
    session().StartReceiveTimeout(kReplyTimeoutSeconds);
}

void LoginProcedure::BeginTls() {
    // Whatever the server sent behind its +OK to STLS came in the clear, where
    // anybody could have put it.
    if (session().receiveBuffer().length() > 0) {
        FailTls(TlsFailure::kInjected);
        return;
    }
    if (!session().StartSessionTls()) {
        const TlsLayer* tls = session().tls();
        session().NoteFailure(TlsCheckFailure(
            tls != nullptr && tls->failure() != TlsFailure::kNone ? tls->failure() : TlsFailure::kUnavailable));
        Report(SessionLoginError, tls != nullptr ? tls->FailureText().c_str() : "TLS: TLS not available");
        Report(SessionLoginFailed);
        state_ = Idle;
        return;
    }
    state_ = WaitHandshake;
    session().StartReceiveTimeout(kReplyTimeoutSeconds);
}

int LoginProcedure::OnHandshake(int event, int /*value*/) {
    switch (event) {
    case NetTlsUp: {
        const TlsLayer& tls = *session().tls();
        const TlsPeerFacts& f = tls.facts();
        std::string text = f.protocol + ", " + (f.cipher.empty() ? "cipher not told" : f.cipher) + ", certificate " +
                           (tls.pinned() ? "pinned " + ShowFingerprint(f.fingerprint) : "verified");
        Report(SessionTlsUp, text.c_str());
        if (session().security() == 2) {
            state_ = WaitGreeting;
            session().StartReceiveTimeout(kReplyTimeoutSeconds);
        } else {
            SendCapa();
        }
        return 1;
    }
    case NetTlsFailed: {
        session().NoteFailure(TlsCheckFailure(session().tls()->failure()));
        const std::string text = session().tls()->FailureText();
        Report(SessionLoginError, text.c_str());
        if (session().tls()->handshakeDone() && !session().tls()->facts().fingerprint.empty()) {
            const std::string shown = "SHA-256 " + ShowFingerprint(session().tls()->facts().fingerprint);
            Report(SessionLoginError, shown.c_str());
        }
        Report(SessionLoginFailed);
        state_ = Idle;
        return 1;
    }
    case NetTimeout: FailTls(TlsFailure::kHandshakeTimeout); return 1;
    case NetClosed: FailTls(TlsFailure::kHandshakeClosed); return 1;
    default: return 0;
    }
}

void LoginProcedure::FailTls(TlsFailure failure, const std::string& detail) {
    std::string text = std::string("TLS: ") + TlsFailureText(failure);
    if (!detail.empty()) text += " - " + detail;
    session().NoteTlsFailure(failure);
    session().Close();
    Fail(text.c_str(), TlsCheckFailure(failure));
}

int LoginProcedure::HandleEvent(int event, int value) {
    int handled = 0;
    switch (state_) {
    case WaitGreeting: handled = OnGreeting(event); break;
    case WaitCapaReply: handled = OnCapaReply(event); break;
    case WaitCapaList: handled = OnCapaList(event); break;
    case WaitStlsReply: handled = OnStlsReply(event); break;
    case WaitHandshake: return OnHandshake(event, value);
    case WaitApopReply:
    case WaitPassReply: handled = OnFinalReply(event); break;
    case WaitUserReply: handled = OnUserReply(event); break;
    case WaitAuthContinue: handled = OnAuthContinue(event); break;
    case WaitAuthReply: handled = OnAuthReply(event); break;
    case WaitAuthEnd: handled = OnAuthEnd(event); break;
    default:
        session().NoteFailure({FailureCode::Unexpected});
        Report(SessionLoginFailed);
        state_ = Idle;
        return 1;
    }
    if (handled) return handled;
    if (event != NetTimeout && event != NetClosed) return 0;
    CheckFailure reason = session().LinkFailure(event);
    if (state_ == WaitGreeting && reason.code != FailureCode::LineTooLong)
        reason = {event == NetTimeout ? FailureCode::NoGreeting : FailureCode::ClosedBeforeGreeting};
    session().NoteFailure(reason);
    Report(SessionLoginError, event == NetTimeout ? "Network error : RX timeout" : "Network error : socket closed");
    Report(SessionLoginFailed);
    state_ = Idle;
    return 1;
}

int LoginProcedure::OnGreeting(int event) {
    if (event != NetLine) return 0;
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
        greeting_ = line;
    }
    SendCapa();
    return 1;
}

void LoginProcedure::SendCapa() {
    capabilities_.clear();
    session().SetCapabilities({});
    if (!session().SendCommand(CMD_CAPA)) {
        FailSend("Network error : CAPA TX fail", {FailureCode::CapaNotSent, session().LastSendError()});
        return;
    }
    state_ = WaitCapaReply;
    session().StartReceiveTimeout(kReplyTimeoutSeconds);
}

int LoginProcedure::OnCapaReply(int event) {
    if (event != NetLine) return 0;
    const std::string line = session().receiveBuffer().TakeLineAlloc().value_or("");
    if (!IsPositiveReply(line)) {
        AfterCapa();
        return 1;
    }
    state_ = WaitCapaList;
    session().StartReceiveTimeout(kReplyTimeoutSeconds);
    return 1;
}

int LoginProcedure::OnCapaList(int event) {
    if (event != NetLine) return 0;
    std::string line = session().receiveBuffer().TakeLineAlloc().value_or("");
    if (line == ".") {
        session().SetCapabilities(std::move(capabilities_));
        capabilities_.clear();
        AfterCapa();
        return 1;
    }
    if (capabilities_.size() >= kMaxCapabilityLines) {
        Fail("Network error : CAPA listing too long", FailureCode::CapaTooLong);
        return 1;
    }
    if (!line.empty() && line[0] == '.') line.erase(0, 1);
    // An over-long line is still counted, so the bound holds.
    capabilities_.push_back(line.size() <= kMaxCapabilityLength ? std::move(line) : std::string());
    return 1;
}

void LoginProcedure::AfterCapa() {
    if (session().security() != 1 || session().TlsUp()) {
        SendCredentials();
        return;
    }
    if (!session().HasCapability("STLS")) {
        FailTls(TlsFailure::kNoStls);
        return;
    }
    if (!session().SendCommand(CMD_STLS)) {
        FailSend("Network error : STLS TX fail", {FailureCode::StlsNotSent, session().LastSendError()});
        return;
    }
    state_ = WaitStlsReply;
    session().StartReceiveTimeout(kReplyTimeoutSeconds);
}

int LoginProcedure::OnStlsReply(int event) {
    if (event != NetLine) return 0;
    const std::string line = session().receiveBuffer().TakeLineAlloc().value_or("");
    if (!IsPositiveReply(line)) {
        FailTls(TlsFailure::kStlsRefused, line);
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
    if (!session().SendTextCommand(CMD_USER, session().userName())) {
        CheckFailure reason =
            ArgumentFailure(session().userName(), FailureCode::UserNameTooLong, FailureCode::UserNameLineBreak);
        if (!reason.failed()) reason = {FailureCode::UserNotSent, session().LastSendError()};
        FailSend("Network error : USER TX fail", reason);
        return;
    }
    state_ = WaitUserReply;
    session().StartReceiveTimeout(kReplyTimeoutSeconds);
}

void LoginProcedure::SendApop(const std::string& greeting, std::size_t timestampStart) {
    const std::string_view tail = std::string_view(greeting).substr(timestampStart);
    // The timestamp runs from the last '<' to the last '>' of the line.
    const std::string_view timestamp = tail.substr(0, tail.rfind('>') + 1);
    std::string text(timestamp);
    text += session().password();
    // Too long for the APOP buffer: refused, never cut into a wrong digest.
    const bool fits = FitsApopText(tail) && FitsApopText(text);
    const std::string digest = fits ? Md5Hex(text) : std::string();
    WipeText(text);
    if (!fits || !session().SendApopCommand(CMD_APOP, session().userName(), digest)) {
        CheckFailure reason =
            ArgumentFailure(session().userName(), FailureCode::UserNameTooLong, FailureCode::UserNameLineBreak);
        if (!reason.failed() && session().password().size() > kMaxCredentialLength)
            reason = {FailureCode::PasswordTooLong};
        if (!reason.failed() && !fits) reason = {FailureCode::ApopTextTooLong};
        if (!reason.failed()) reason = {FailureCode::ApopNotSent, session().LastSendError()};
        FailSend("Network error : APOP TX fail", reason);
        return;
    }
    state_ = WaitApopReply;
    session().StartReceiveTimeout(kReplyTimeoutSeconds);
}

int LoginProcedure::OnUserReply(int event) {
    if (event != NetLine) return 0;
    const std::string line = session().receiveBuffer().TakeLineAlloc().value_or("");
    if (!IsPositiveReply(line)) {
        Fail(line.c_str(), FailureCode::UserRefused);
        return 1;
    }
    if (!session().SendTextCommand(CMD_PASS, session().password())) {
        CheckFailure reason =
            ArgumentFailure(session().password(), FailureCode::PasswordTooLong, FailureCode::PasswordLineBreak);
        if (!reason.failed()) reason = {FailureCode::PassNotSent, session().LastSendError()};
        FailSend("Network error : PASS TX fail", reason);
        return 1;
    }
    state_ = WaitPassReply;
    session().StartReceiveTimeout(kReplyTimeoutSeconds);
    return 1;
}

int LoginProcedure::OnFinalReply(int event) {
    if (event != NetLine) return 0;
    const std::string line = session().receiveBuffer().TakeLineAlloc().value_or("");
    if (!IsPositiveReply(line)) {
        Fail(line.c_str(), state_ == WaitApopReply ? FailureCode::ApopRefused : FailureCode::LoginRefused);
        return 1;
    }
    Report(SessionLoggedIn);
    state_ = Idle;
    return 1;
}

void LoginProcedure::SendOAuth() {
    SaslOAuthMechanism mechanism = SaslOAuthMechanism::XOAuth2;
    if (session().HasSaslMechanism("XOAUTH2")) {
    } else if (session().HasSaslMechanism("OAUTHBEARER")) {
        mechanism = SaslOAuthMechanism::OAuthBearer;
    } else {
        Fail("Server does not offer SASL XOAUTH2 or OAUTHBEARER", FailureCode::OAuthNotOffered);
        return;
    }
    std::string response =
        SaslOAuthResponse(mechanism, session().userName(), session().host(), session().port(), session().password());
    if (response.empty()) {
        Fail("OAuth login: no access token, or a user name or token that can't be sent", FailureCode::OAuthNoToken);
        return;
    }
    pendingResponse_ = EncodeBase64(response);
    WipeText(response);
    std::string command = std::string("AUTH ") + SaslMechanismName(mechanism);
    int sent = 0;
    if (command.size() + 1 + pendingResponse_.size() <= kMaxAuthCommand) {
        command += ' ';
        command += pendingResponse_;
        WipeText(pendingResponse_);
        sent = session().SendAuthLine(command);
        WipeText(command);
        state_ = WaitAuthReply;
    } else {
        sent = session().SendAuthLine(command);
        state_ = WaitAuthContinue;
    }
    if (!sent) {
        WipeText(pendingResponse_);
        FailSend("Network error : AUTH TX fail", CheckFailure{FailureCode::AuthNotSent});
        return;
    }
    session().StartReceiveTimeout(kReplyTimeoutSeconds);
}

int LoginProcedure::OnAuthContinue(int event) {
    if (event != NetLine) return 0;
    const std::string line = session().receiveBuffer().TakeLineAlloc().value_or("");
    if (line.empty() || line[0] != '+' || line.compare(0, 3, "+OK") == 0) {
        WipeText(pendingResponse_);
        FailOAuth(line, nullptr);
        return 1;
    }
    const int sent = session().SendAuthLine(pendingResponse_);
    WipeText(pendingResponse_);
    if (!sent) {
        FailSend("Network error : AUTH TX fail", CheckFailure{FailureCode::AuthNotSent});
        return 1;
    }
    state_ = WaitAuthReply;
    session().StartReceiveTimeout(kReplyTimeoutSeconds);
    return 1;
}

int LoginProcedure::OnAuthReply(int event) {
    if (event != NetLine) return 0;
    const std::string line = session().receiveBuffer().TakeLineAlloc().value_or("");
    if (line.compare(0, 3, "+OK") == 0) {
        Report(SessionLoggedIn);
        state_ = Idle;
        return 1;
    }
    if (line.compare(0, 2, "+ ") == 0 || line == "+") {
        // The error challenge (RFC 7628, 3.2.3): an empty response ends the
        // exchange, and the server's -ERR follows.
        SaslOAuthError challenge;
        challengeStatus_ = ReadSaslOAuthChallenge(line.size() > 2 ? line.substr(2) : std::string(), challenge)
                               ? challenge.status
                               : std::string();
        if (!session().SendAuthLine("")) {
            FailSend("Network error : AUTH TX fail", CheckFailure{FailureCode::AuthNotSent});
            return 1;
        }
        state_ = WaitAuthEnd;
        session().StartReceiveTimeout(kReplyTimeoutSeconds);
        return 1;
    }
    FailOAuth(line, nullptr);
    return 1;
}

int LoginProcedure::OnAuthEnd(int event) {
    if (event != NetLine) return 0;
    const std::string line = session().receiveBuffer().TakeLineAlloc().value_or("");
    SaslOAuthError challenge;
    challenge.status = challengeStatus_;
    // Whatever the server says now, the exchange has failed.
    FailOAuth(line, &challenge);
    return 1;
}

void LoginProcedure::FailOAuth(const std::string& reply, const SaslOAuthError* challenge) {
    CheckFailure failure{FailureCode::OAuthRefused};
    failure.serverReason = SaslOAuthServerReason(reply, challenge);
    Fail(SaslOAuthFailureText(reply, challenge).c_str(), failure);
}

void LoginProcedure::Fail(const char* text, FailureCode reason) { Fail(text, CheckFailure{reason}); }

void LoginProcedure::Fail(const char* text, const CheckFailure& reason) {
    session().NoteFailure(reason);
    Report(SessionLoginError, text);
    Report(SessionLoginFailed);
    state_ = Idle;
}

void LoginProcedure::FailSend(const char* text, const CheckFailure& reason) {
    session().NoteFailure(reason);
    Report(SessionLoginError, text);
    const int error = session().LastSendError();
    if (error != 0) {
        const std::string socketText = SocketsErrorText(error);
        Report(SessionLoginError, socketText.c_str());
    }
    Report(SessionLoginFailed);
    state_ = Idle;
}

}  // namespace pelvar
