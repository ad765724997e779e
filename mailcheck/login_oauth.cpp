// The OAuth 2.0 part of the login: AUTH with SASL XOAUTH2 or OAUTHBEARER
// (RFC 7628) over TLS, the access token as the session's password; the
// answers are read by sasl_oauth.
#include "mailcheck/login_procedure.h"

#include "base/base64.h"
#include "base/secure_wipe.h"
#include "base/text_bound.h"
#include "mailcheck/pop3_session.h"
#include "mailcheck/sasl_oauth.h"

namespace pelvar {

static_assert(kMaxTokenLength == 16 * 1024, "the refusal's texts name the token's bound");

// Builds the token response and sends it in one of two ways: on the AUTH line itself, with
// OnAuthReply reading the verdict, or held in pendingResponse_ until OnAuthContinue sees the
// server ask for it.
void LoginProcedure::SendOAuth() {
    SaslOAuthMechanism mechanism = SaslOAuthMechanism::XOAuth2;
    // The empty branch keeps the default, so XOAUTH2 wins when the server offers both.
    if (session().HasSaslMechanism("XOAUTH2")) {
    } else if (session().HasSaslMechanism("OAUTHBEARER")) {
        mechanism = SaslOAuthMechanism::OAuthBearer;
    } else {
        Fail("Server does not offer SASL XOAUTH2 or OAUTHBEARER", FailureCode::OAuthNotOffered);
        return;
    }
    if (session().password().size() > kMaxTokenLength) {
        Fail("OAuth login: access token over 16 KiB: nothing sent", FailureCode::OAuthTokenTooLong);
        return;
    }
    std::string response =
        SaslOAuthResponse(mechanism, session().userName(), session().host(), session().port(), session().password());
    if (response.empty()) {
        Fail("OAuth login: no access token, or a user name or token that can't be sent", FailureCode::OAuthNoToken);
        return;
    }
    // The encoded copy outlives this call when the command goes out alone; the plain one is done
    // with here.
    pendingResponse_ = EncodeBase64(response);
    WipeText(response);
    std::string command = std::string("AUTH ") + SaslMechanismName(mechanism);
    int sent = 0;
    // The 1 is the blank between command and response. Base64 makes 4 characters of every 3 bytes,
    // so a 300-byte response adds 400: after a 12-character command, 413 is compared with the
    // bound.
    if (command.size() + 1 + pendingResponse_.size() <= kMaxAuthCommand) {
        command += ' ';
        command += pendingResponse_;
        WipeText(pendingResponse_);
        sent = session().SendAuthLine(command);
        WipeText(command);
        state_ = State::WaitAuthReply;
    } else {
        sent = session().SendAuthLine(command);
        state_ = State::WaitAuthContinue;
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
    // A reply of "+OK" also starts with a plus but is no request for the response, so it is
    // refused before the token goes out. A missing line reads as empty and fails too.
    if (line.empty() || line[0] != '+' || line.compare(0, 3, "+OK") == 0) {
        WipeText(pendingResponse_);
        FailOAuth(line, nullptr);
        return 1;
    }
    const int sent = session().SendAuthLine(pendingResponse_);
    // Wiped before the result is looked at, so a failed send leaves no token behind either.
    WipeText(pendingResponse_);
    if (!sent) {
        FailSend("Network error : AUTH TX fail", CheckFailure{FailureCode::AuthNotSent});
        return 1;
    }
    state_ = State::WaitAuthReply;
    session().StartReceiveTimeout(kReplyTimeoutSeconds);
    return 1;
}

int LoginProcedure::OnAuthReply(int event) {
    if (event != NetLine) return 0;
    const std::string line = session().receiveBuffer().TakeLineAlloc().value_or("");
    if (line.compare(0, 3, "+OK") == 0) {
        Report(SessionLoggedIn);
        state_ = State::Idle;
        return 1;
    }
    // The "+OK" test above has to come first. A bare "+" is a challenge without data: the size
    // test below keeps substr(2) from throwing on that one-character line.
    if (line.compare(0, 2, "+ ") == 0 || line == "+") {
        // The error challenge (RFC 7628, 3.2.3): an empty response ends the
        // exchange, and the server's -ERR follows.
        SaslOAuthError challenge;
        // Kept in a member because the failure is reported only from OnAuthEnd, one server line
        // later; an unreadable challenge leaves it empty.
        challengeStatus_ = ReadSaslOAuthChallenge(line.size() > 2 ? line.substr(2) : std::string(), challenge)
                               ? challenge.status
                               : std::string();
        if (!session().SendAuthLine("")) {
            FailSend("Network error : AUTH TX fail", CheckFailure{FailureCode::AuthNotSent});
            return 1;
        }
        state_ = State::WaitAuthEnd;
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

// The challenge is null when the server refused without sending one, and then the reply alone
// supplies both the reason and the text.
void LoginProcedure::FailOAuth(const std::string& reply, const SaslOAuthError* challenge) {
    CheckFailure failure{FailureCode::OAuthRefused};
    failure.serverReason = SaslOAuthServerReason(reply, challenge);
    Fail(SaslOAuthFailureText(reply, challenge).c_str(), failure);
}

}  // namespace pelvar
