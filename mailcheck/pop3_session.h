// One POP3 session (RFC 1939) over one connection: the account details of one
// check, the command channel, and the procedures that run the protocol.
//
// The owner creates the session, calls StartConnect, and starts the next
// procedure from inside its handling of each report that ends one (connected,
// logged in, scan done, any failure), so an idle procedure never receives lines.
// After StartQuit the session always ends with SessionFinished, posted; the
// owner destroys it then, never from inside a report.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/login_method.h"
#include "mailcheck/check_failure.h"
#include "mailcheck/pop3_limits.h"
#include "mailcheck/session_events.h"
#include "mailcheck/session_procedure.h"
#include "mailcheck/socket_client.h"

namespace pelvar {

class ConnectProcedure;
class LoginProcedure;
class HeaderScanProcedure;  // the mailbox scan, in header_scan_procedure.*
class QuitProcedure;

// Seconds the session waits for the first data after each command.
constexpr unsigned kReplyTimeoutSeconds = 60;

// 1 when the reply's first character is '+'.
int IsPositiveReply(std::string_view line);

class Pop3Session : public SocketClient {
public:
    // reportParent: the owner's target, parent of the socket's own target.
    Pop3Session(Target reportParent, const char* host, int port, const char* userName, const char* password,
                const char* directory);
    ~Pop3Session() override;

    // Each destroys the previous procedure of its kind, makes a new one the
    // current procedure, reporting to window, and starts it.
    void StartConnect(Target window);
    void StartLogin(Target window, LoginMethod login);
    // Defined with the scan procedure.
    void StartHeaderScan(Target window, const char* seenFile);
    void StartQuit(Target window);

    // Command channel. Each gives 1 when the command was sent, else 0.
    // A command line holding CR or LF is never sent.
    int SendCommandLine(std::string_view command);
    int SendCapa() { return SendCommandLine("CAPA"); }
    int SendStls() { return SendCommandLine("STLS"); }
    int SendUidl() { return SendCommandLine("UIDL"); }
    int SendQuit() { return SendCommandLine("QUIT"); }
    // USER and PASS: text must pass IsSendableArgument, and once TLS was
    // asked for, TLS must be up, or nothing is sent.
    int SendUser(std::string_view text) { return SendCredential("USER ", text); }
    int SendPass(std::string_view text) { return SendCredential("PASS ", text); }
    // APOP: name and digest as USER's text.
    int SendApop(std::string_view name, std::string_view digest);
    // "TOP %d %d".
    int SendTop(int message, int lines);
    // "TOP %d %d" for each message, all in one send (pipelining).
    int SendTops(const std::vector<std::int32_t>& messages, int lines);

    // 0: plain POP3; 1: STLS before the login (RFC 2595); 2: TLS from the first
    // byte (RFC 8314). Once not 0, no login command is ever sent in the clear.
    // pin: a SHA-256 fingerprint trusted in place of the chain (any form
    // NormaliseFingerprint takes); caFile: the one CA to trust, or empty.
    void SetSecurity(int security, const std::string& pin, const std::string& caFile);
    // The pin is the administrator's: no other certificate is accepted.
    void SetPinStrict(bool strict) { pinStrict_ = strict; }
    int security() const { return security_; }
    // The handshake on this connection, with the host as the name to check.
    bool StartSessionTls();
    // Why TLS failed on this session: a handshake the server left unfinished,
    // as the login noted it, else the layer's failure.
    FailureCode tlsFailure() const;
    void NoteTlsFailure(FailureCode failure) { tlsFailure_ = failure; }

    const std::string& userName() const { return userName_; }
    const std::string& password() const { return password_; }
    const std::string& directory() const { return directory_; }
    bool connected() const { return connected_; }
    // The command line last sent, with its CR LF.
    const std::string& lastCommand() const { return commandBuffer_; }

    // Why the last SessionConnectFailed, SessionLoginFailed or
    // SessionScanFailed came: set by the procedure just before it reports.
    const CheckFailure& failure() const { return failure_; }
    void NoteFailure(const CheckFailure& failure) { failure_ = failure; }
    // The reason of a lost connection (NetTimeout or NetClosed).
    CheckFailure LinkFailure(int event) const;

    // The server's answer to CAPA (RFC 2449), one capability line each, as the
    // login last heard it; empty when CAPA was refused or not yet asked.
    const std::vector<std::string>& capabilities() const { return capabilities_; }
    // Whether a capability of that tag ("PIPELINING", "STLS") was listed;
    // letter case ignored, arguments after the tag not looked at.
    bool HasCapability(std::string_view tag) const;
    // Whether the SASL capability lists that mechanism (letter case ignored).
    bool HasSaslMechanism(std::string_view mechanism) const;
    // A line of a SASL exchange (AUTH and its responses, which carry an access
    // token): sent only over TLS, never holding CR or LF, at most
    // kMaxAuthLine characters. 1 when sent.
    static constexpr std::size_t kMaxAuthLine = kMaxSaslLine;
    int SendAuthLine(std::string_view line);
    void SetCapabilities(std::vector<std::string> lines) { capabilities_ = std::move(lines); }

    SessionProcedure* currentProcedure() const { return current_; }
    ConnectProcedure* connectProcedure() const;
    LoginProcedure* loginProcedure() const;
    SessionProcedure* scanProcedure() const { return scan_.get(); }
    QuitProcedure* quitProcedure() const;

    enum class Slot { Connect, Login, Scan, Quit };
    // Replaces the procedure of the slot and makes it current; gives it.
    SessionProcedure& InstallProcedure(Slot slot, std::unique_ptr<SessionProcedure> procedure);

    // The address of the last NetConnectTried.
    const SocketAddress& triedAddress() const { return tried_; }

protected:
    void OnNetEvent(int event, int value) override;
    void OnConnectAttempt(const SocketAddress& address, int error, bool racing) override;

private:
    int SendCredential(std::string_view verb, std::string_view text);
    SocketAddress tried_;
    std::unique_ptr<SessionProcedure>& SlotOf(Slot slot);

    std::unique_ptr<SessionProcedure> connect_;
    std::unique_ptr<SessionProcedure> login_;
    std::unique_ptr<SessionProcedure> scan_;
    std::unique_ptr<SessionProcedure> quit_;
    SessionProcedure* current_ = nullptr;
    std::string directory_;
    std::string userName_;
    std::string password_;
    std::string commandBuffer_;
    std::vector<std::string> capabilities_;
    int security_ = 0;
    FailureCode tlsFailure_ = FailureCode::None;
    std::string pin_;
    bool pinStrict_ = false;
    std::string caFile_;
    bool connected_ = false;
    CheckFailure failure_;
};

}  // namespace pelvar
