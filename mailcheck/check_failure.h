// Why a check failed: a code and a short text, handed to the application
// with CheckFailed and CheckScanFailed, printed by pelvar-check --trace,
// shown in the tray tip and written to the log.
//
// Each row of PELVAR_CHECK_FAILURES is one reason: its code's name and its
// text. A reason that has a number to give (a Winsock error) carries it as
// its detail, shown after the text: "connection refused (10061)". Texts stay
// within kMaxFailureTextLength, so the tray tip shows them whole.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>

namespace pelvar {

// clang-format off
// clang-format off
#define PELVAR_CHECK_FAILURES(X)                                        \
    /* connect */                                                       \
    X(HostNotFound,        "host not found")                            \
    X(ConnectionRefused,   "connection refused")                        \
    X(ConnectTimedOut,     "connection timed out")                      \
    X(NetworkUnreachable,  "network unreachable")                       \
    X(ConnectFailed,       "unable to connect")                         \
    /* login */                                                         \
    X(NoGreeting,          "no answer to the greeting")                 \
    X(ClosedBeforeGreeting, "closed before the greeting")               \
    X(GreetingRefused,     "greeting refused")                          \
    X(ApopNotOffered,      "APOP not offered by the server")            \
    X(CapaNotSent,         "CAPA not sent")                             \
    X(CapaTooLong,         "CAPA listing too long")                     \
    X(UserNameTooLong,     "user name over 199 characters")             \
    X(PasswordTooLong,     "password over 199 characters")              \
    X(UserNameLineBreak,   "line break in the user name")               \
    X(PasswordLineBreak,   "line break in the password")                \
    X(ApopTextTooLong,     "APOP text over 127 characters")             \
    X(UserRefused,         "user name refused")                         \
    X(LoginRefused,        "USER-PASS login fail")                      \
    X(ApopRefused,         "APOP login fail")                           \
    X(UserNotSent,         "USER not sent")                             \
    X(PassNotSent,         "PASS not sent")                             \
    X(ApopNotSent,         "APOP not sent")                             \
    X(OAuthNeedsTls,       "OAuth 2.0 needs TLS")                       \
    X(OAuthNotOffered,     "SASL XOAUTH2 not offered")                  \
    X(OAuthNoToken,        "no OAuth access token")                     \
    X(OAuthTokenTooLong,   "OAuth access token over 16 KiB")            \
    X(OAuthRefused,        "OAuth login fail")                          \
    X(OAuthSignedOut,      "OAuth sign-in expired")                     \
    X(OAuthTokenFailed,    "OAuth token request failed")                \
    X(AuthNotSent,         "AUTH not sent")                             \
    /* TLS */                                                           \
    X(TlsUnavailable,      "TLS not available")                         \
    X(TlsHandshake,        "TLS handshake failed")                      \
    X(TlsHandshakeClosed,  "closed in the TLS handshake")               \
    X(TlsHandshakeTimeout, "TLS handshake time-out")                    \
    X(TlsRecord,           "bad TLS record")                            \
    X(TlsTooOld,           "TLS older than 1.2")                        \
    X(CertUntrustedRoot,   "certificate: untrusted root")               \
    X(CertPartialChain,    "certificate: partial chain")                \
    X(CertNameMismatch,    "certificate name mismatch")                 \
    X(CertExpired,         "certificate expired")                       \
    X(CertNotYetValid,     "certificate not yet valid")                 \
    X(CertWrongUsage,      "certificate: wrong usage")                  \
    X(CertChainError,      "certificate chain error")                   \
    X(CertMissing,         "no certificate")                            \
    X(CertPinChanged,      "pinned fingerprint changed")                \
    X(CertRevoked,         "certificate revoked")                       \
    X(NoStls,              "STLS not offered")                          \
    X(StlsRefused,         "STLS refused")                              \
    X(StlsNotSent,         "STLS not sent")                             \
    X(StlsInjected,        "plain bytes after STLS")                    \
    /* the connection, at any step */                                   \
    X(ReceiveTimeout,      "receive time-out")                          \
    X(ConnectionClosed,    "connection closed by the server")           \
    X(LineTooLong,         "line over 32 MiB")                          \
    /* scan */                                                          \
    X(UidlNotSent,         "UIDL not sent")                             \
    X(UidlRefused,         "UIDL refused")                              \
    X(ListingTooLong,      "listing over 1,000,000 lines")              \
    X(ListingTooBig,       "listing over 64 MiB")                       \
    X(ItemPathTooLong,     "mail item folder too long")                 \
    X(ItemFileNotCreated,  "mail item file not created")                \
    X(ItemFileNotWritten,  "mail item file not written")                \
    X(TopNotSent,          "TOP not sent")                              \
    X(TopRefused,          "TOP refused")                               \
    X(HeadTooLong,         "head over 256 MiB")                         \
    X(HeldTooLong,         "answers ahead over 64 MiB")                 \
    X(SeenFileNotOwn,      "seen file not the user's own")              \
    /* the program itself */                                            \
    X(CheckNotStarted,     "check could not start")                     \
    X(Unexpected,          "unexpected event")                          \
    /* the account's settings, before anything is sent */              \
    X(SecurityNotUnderstood, "security setting not understood")         \
    X(LoginNotUnderstood,  "sign-in method not understood")             \
    X(PinNotUnderstood,    "certificate pin not understood")            \
    /* connect: a name with no address of the family asked for */      \
    X(NoAddress,           "no address for the name")
// clang-format on
// clang-format on

enum class FailureCode : std::int32_t {
    None = 0,
#define PELVAR_FAILURE_CODE(name, text) name,
    PELVAR_CHECK_FAILURES(PELVAR_FAILURE_CODE)
#undef PELVAR_FAILURE_CODE
};

// The tray tip "Pelvar LL - last check failed: " leaves this much of its 63
// characters to the reason.
constexpr std::size_t kMaxFailureTextLength = 32;

struct CheckFailure {
    CheckFailure() = default;
    CheckFailure(FailureCode code_, std::int32_t detail_ = 0, std::string serverReason_ = {})
        : code(code_), detail(detail_), serverReason(std::move(serverReason_)) {}

    FailureCode code = FailureCode::None;
    std::int32_t detail = 0;  // a Winsock error number, or 0
    // The addresses of the name that failed alike, when more than one: the
    // text says "at N addresses".
    std::int32_t addresses = 0;
    // The server's own words where they are the reason (a refused OAuth
    // login: "invalid token"), printable ASCII; for the tray tip only, never
    // written to the check's log.
    std::string serverReason;

    bool failed() const { return code != FailureCode::None; }
    // The reason's text, with the detail in brackets when there is one.
    std::string Text() const;
    // Text() and ": " and the server's reason, held to kMaxFailureTextLength
    // (the tip's room); Text() alone without one.
    std::string Shown() const;
};

// The row's text ("receive time-out"); "" for None.
const char* FailureCodeText(FailureCode code);
// The code's name ("ReceiveTimeout"); "None" for None.
const char* FailureCodeName(FailureCode code);

// The reason of a connection attempt that ended with a Winsock error, at
// that many addresses of the name.
CheckFailure ConnectFailure(int error, int addresses = 1);

// The failure a check notification carries in its lParam: CheckFailed and
// CheckScanFailed give a const CheckFailure*, valid while the notification is
// handled; null for any other.
inline const CheckFailure* CheckFailureOf(std::intptr_t lParam) {
    return reinterpret_cast<const CheckFailure*>(lParam);
}

}  // namespace pelvar
