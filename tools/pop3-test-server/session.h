// One POP3 connection: the command reader and the protocol steps. Replies go out
// through the ReplyWriter.
#pragma once

#include <openssl/ssl.h>

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tools/pop3-test-server/faults.h"
#include "tools/pop3-test-server/mailbox.h"
#include "tools/pop3-test-server/reply.h"

namespace pop3d {

struct Options {
    std::string mailbox;
    std::string user = "alice";
    std::string password = "secret";
    std::string greeting;  // whole line; empty: the default
    bool no_timestamp = false;
    // The CAPA answer's lines; unset: the default list.
    std::optional<std::vector<std::string>> capabilities;
    int port = 0;
    std::string port_file;
    std::string transcript;
    std::string stop_file;
    int sessions = 0;
    double lifetime = 0;  // seconds; 0: none
    int chunk_pause_ms = 2;
    std::vector<Fault> faults;
    // TLS: none, from the first byte, or after STLS; the context holds the
    // server's certificate and key.
    enum class TlsMode { kNone, kImplicit, kStls } tls = TlsMode::kNone;
    SSL_CTX* tls_context = nullptr;
    // AUTH XOAUTH2 and OAUTHBEARER: the access tokens taken, one a line, read
    // afresh at each AUTH (a mock authorization server rewrites it); empty: no
    // SASL. Listed in the default CAPA answer when set.
    std::string oauth_tokens;
};

// The transcript file: every client line, written at once.
class Transcript {
public:
    explicit Transcript(int fd) : fd_(fd) {}
    void Record(const std::string& line);

private:
    int fd_;  // -1: no transcript
};

class Session {
public:
    Session(int fd, int number, const Options& options, Transcript& transcript);
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    int fd() const { return fd_; }
    // The poll events wanted now.
    short Events(Clock::time_point now) const;
    // When the session wants to run although no event came (a chunk pause ends).
    std::optional<Clock::time_point> Wakeup() const { return writer_.NextWrite(); }
    // Handles what poll reported (possibly nothing) and writes what may be written.
    void Service(short revents, Clock::time_point now);
    bool Ended() const { return ended_; }

private:
    enum class Step { kAuthorization, kPassword, kSaslResponse, kSaslEnd, kTransaction, kQuitting };
    void OnAuth(const std::string& arg, const ReplyId& id);
    void CheckSasl(const std::string& mechanism, const std::string& response, const ReplyId& id);
    std::string sasl_mechanism_;

    // Command reader.
    void Read();
    void TakeLines();
    void RunCommands();
    void OnCommand(const std::string& line);
    void OnAuthorization(const std::string& verb, const std::string& arg, const ReplyId& id);
    void OnPassword(const std::string& verb, const std::string& arg, const ReplyId& id);
    void OnTransaction(const std::string& verb, const std::string& arg, const ReplyId& id);
    void Quit(const ReplyId& id);
    void LogIn(const ReplyId& id);

    // TLS.
    void BeginHandshake();
    void Handshake();
    void ReadTls();
    long WriteTls(const char* data, std::size_t size);

    // Replies.
    void Greet();
    void SendCapa(const ReplyId& id);
    void SendUidl(const ReplyId& id);
    void SendTop(const std::string& arg, const ReplyId& id);
    void Send(const ReplyId& id, std::vector<std::string> lines, bool multiline, bool close_after = false,
              std::function<std::string(long long)> endless = {});
    void SendLine(const ReplyId& id, std::string line, bool close_after = false) {
        Send(id, {std::move(line)}, false, close_after);
    }

    int fd_;
    int number_;
    const Options& options_;
    Transcript& transcript_;
    FaultSet faults_;
    ReplyWriter writer_;
    Step step_ = Step::kAuthorization;
    std::string timestamp_;  // APOP timestamp of the greeting; empty: APOP refused
    std::vector<MailboxEntry> mailbox_;
    std::string input_;
    std::deque<std::string> commands_;
    bool peer_closed_ = false;
    bool deaf_ = false;
    bool hold_open_ = false;  // QUIT answered under noclose
    bool ended_ = false;
    // kPending: +OK to STLS is going out in the clear, nothing is read meanwhile.
    enum class Tls { kOff, kPending, kHandshake, kOn, kFaulted } tls_ = Tls::kOff;
    struct SslFree {
        void operator()(SSL* s) const { SSL_free(s); }
    };
    std::unique_ptr<SSL, SslFree> ssl_;
    const Fault* tls_fault_ = nullptr;
};

}  // namespace pop3d
