// Waits for the greeting, asks for the server's capabilities (CAPA, RFC 2449),
// then logs in with APOP or with USER and PASS; reports SessionLoggedIn, or
// SessionLoginError texts and SessionLoginFailed. The use-APOP choice alone
// decides: there is no fall-back either way. A server that refuses CAPA has no
// capabilities, and the login goes on.
//
// With TLS: the handshake comes first (security 2), or after CAPA has listed
// STLS and STLS was answered +OK (security 1); then CAPA again, the earlier
// answer forgotten. Any failure of TLS ends the login: nothing falls back.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/login_method.h"
#include "mailcheck/check_failure.h"
#include "mailcheck/session_procedure.h"
#include "mailcheck/tls_layer.h"

namespace pelvar {

struct SaslOAuthError;

class LoginProcedure : public SessionProcedure {
public:
    // Idle before the start and once the procedure has ended.
    enum class State {
        Idle,
        WaitGreeting,
        WaitApopReply,
        WaitUserReply,
        WaitPassReply,
        WaitCapaReply,
        WaitCapaList,
        WaitStlsReply,
        WaitHandshake,
        WaitAuthContinue,
        WaitAuthReply,
        WaitAuthEnd
    };

    // RFC 5034: an initial response that makes AUTH longer than this goes on
    // a line of its own after the server's "+".
    static constexpr std::size_t kMaxAuthCommand = 255;

    // A capability list longer than this never ends (RFC 2449 servers list a
    // dozen); a longer line than this is not kept (the RFC allows 512).
    static constexpr std::size_t kMaxCapabilityLines = 1000;
    static constexpr std::size_t kMaxCapabilityLength = 512;

    using SessionProcedure::SessionProcedure;
    // USER/PASS, APOP, or OAuth 2.0, where the session's password is the
    // access token and SASL XOAUTH2 or OAUTHBEARER (RFC 7628) carries it,
    // over TLS only.
    void Start(LoginMethod login);
    int HandleEvent(int event, int value) override;

private:
    State state_ = State::Idle;
    int OnGreeting(int event);
    int OnCapaReply(int event);
    int OnCapaList(int event);
    int OnStlsReply(int event);
    int OnHandshake(int event, int value);
    // The handshake, on a connection whose plain part is over.
    void BeginTls();
    // What the capabilities lead to: STLS, or the login commands.
    void AfterCapa();
    // The connection's end for a failure of TLS or of STLS, as the login's
    // own failure.
    void FailTls(FailureCode failure, const std::string& detail = {});
    // A handshake the server never finished: the session's TLS failure too.
    void FailHandshake(FailureCode failure);
    void SendCapa();
    // Once the capabilities are known: the login commands.
    void SendCredentials();
    int OnUserReply(int event);
    int OnFinalReply(int event);
    void SendApop(const std::string& greeting, std::size_t timestampStart);
    // The server's refusal (or any other text) ends the login, for reason.
    void Fail(const char* text, FailureCode reason);
    void Fail(const char* text, const CheckFailure& reason);
    // A refused OAuth login, with the server's reason for the tip.
    void FailOAuth(const std::string& reply, const SaslOAuthError* challenge);
    void FailSend(const char* text, const CheckFailure& reason);
    void SendOAuth();
    int OnAuthContinue(int event);
    int OnAuthReply(int event);
    int OnAuthEnd(int event);

    LoginMethod login_ = LoginMethod::Password;
    std::string pendingResponse_;  // base64, holds the token: wiped once sent
    std::string challengeStatus_;
    std::string greeting_;
    std::size_t timestamp_ = std::string::npos;
    std::vector<std::string> capabilities_;
};

// The APOP timestamp's start in a greeting: the last '<', with an '@' after it
// and a '>' after that. npos when the greeting has none.
std::size_t FindApopTimestamp(std::string_view greeting);

// Why a user name or password can't go into a command: too long for the
// session's buffers or holding a line break; None when it can.
CheckFailure ArgumentFailure(std::string_view text, FailureCode tooLong, FailureCode lineBreak);

}  // namespace pelvar
