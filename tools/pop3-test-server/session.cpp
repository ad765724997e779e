/*
 * Runs one POP3 connection as a state machine driven by poll. Service reads what has come, in the
 * clear or through TLS, splits it into lines and queues them; the queue is answered one command at
 * a time while the writer is free, and the output is written last. step_ says which commands are
 * valid, tls_ says who owns the incoming bytes, and both change while commands run. Replies are
 * built as lines and pass through Send, which turns the faults matching the reply into a plan for
 * the writer. ended_ is how the session reports that it is over; the socket itself is closed by
 * the destructor.
 */
#include "tools/pop3-test-server/session.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <ctime>

#include <openssl/err.h>

#include "tools/pop3-test-server/md5.h"

namespace pop3d {
namespace {

constexpr const char kProduct[] = "pelvar-test-pop3d";
// Holds a NUL, as do the two arrays below, so the users pass sizeof - 1 as the length instead of
// relying on the terminator.
constexpr const char kGarbage[] = "\x16\x03\x01 garbage \x00\xff";
constexpr const char kBinaryBytes[] = "\x00\x80\xe9\xff";
// The literal is split because b is a hex digit: unsplit, "\x00b" would be read as one escape.
constexpr const char kBinaryHeader[] =
    "X-Binary: a\x00"
    "b\x80\xe9\xff end";

std::string Upper(std::string s) {
    // The cast matters: toupper is undefined for the negative values a plain char may have.
    for (auto& c : s) c = char(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// A decimal number that is the whole text.
std::optional<long> Number(std::string_view text) {
    long n = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
    // Empty text, trailing characters ("12a") and a value too large for long all give nullopt.
    if (text.empty() || ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return n;
}

// Names the reply that a command will get, so that faults can be matched to it. The verb must
// already be in upper case; an unlisted one gets the default id.
ReplyId IdOf(const std::string& verb, const std::string& arg) {
    if (verb == "USER") return {ReplyKind::kUser};
    if (verb == "PASS") return {ReplyKind::kPass};
    if (verb == "APOP") return {ReplyKind::kApop};
    if (verb == "UIDL") return {ReplyKind::kUidl};
    if (verb == "QUIT") return {ReplyKind::kQuit};
    if (verb == "CAPA") return {ReplyKind::kCapa};
    if (verb == "STLS") return {ReplyKind::kStls};
    // "TOP 3 0" gives message number 3; an argument that does not start with a number gives 0.
    if (verb == "TOP") return {ReplyKind::kTop, Number(arg.substr(0, arg.find(' '))).value_or(0)};
    return {};
}

// The APOP timestamp of a greeting: from its last "<" to its last ">".
std::string TimestampOf(const std::string& greeting) {
    const auto open = greeting.rfind('<');
    const auto close = greeting.rfind('>');
    if (open == std::string::npos || close == std::string::npos || close < open) return {};
    return greeting.substr(open, close - open + 1);
}

}  // namespace

// Short and interrupted writes are continued. After any other error the rest of the line is
// dropped and the session goes on.
void Transcript::Record(const std::string& line) {
    if (fd_ < 0) return;
    const std::string text = line + "\n";
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t w = ::write(fd_, text.data() + done, text.size() - done);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return;
        done += std::size_t(w);
    }
}

Session::Session(int fd, int number, const Options& options, Transcript& transcript)
    : fd_(fd),
      number_(number),
      options_(options),
      transcript_(transcript),
      faults_(options.faults, number),
      writer_(fd, std::chrono::milliseconds(options.chunk_pause_ms)) {
    deaf_ = faults_.Has(FaultAction::kDeaf);
    tls_fault_ = faults_.Find(FaultAction::kTls, {});
    if (options_.tls == Options::TlsMode::kImplicit) {
        BeginHandshake();  // the greeting follows the handshake
        return;
    }
    Greet();
}

Session::~Session() {
    // Unread input would make close() send a reset, which can destroy the last reply
    // before the client has read it.
    char sink[4096];
    while (::recv(fd_, sink, sizeof sink, MSG_DONTWAIT) > 0) {}
    ::close(fd_);
}

short Session::Events(Clock::time_point now) const {
    short events = 0;
    // During kPending the client's first TLS bytes must stay in the socket for OpenSSL, so nothing
    // is asked for. A deaf session asks only for the peer's hangup and never reads. After the peer
    // has closed, POLLIN would fire again and again.
    if (!peer_closed_ && tls_ != Tls::kPending) events |= deaf_ ? POLLRDHUP : POLLIN;
    // During a chunk pause POLLOUT is left out, since a writable socket would wake poll at once;
    // Wakeup gives the time to come back.
    if (auto when = writer_.NextWrite(); when && *when <= now) events |= POLLOUT;
    return events;
}

// The order matters: input first, so that new commands are queued, then the commands, so that
// their replies are ready, then the write.
void Session::Service(short revents, Clock::time_point now) {
    if (revents & POLLIN) Read();
    if (deaf_ && (revents & POLLRDHUP)) peer_closed_ = true;
    if (revents & (POLLERR | POLLNVAL)) ended_ = true;
    // When POLLIN comes along with the hangup, the last input is still read and handled first.
    if ((revents & POLLHUP) && !(revents & POLLIN)) ended_ = true;
    if (ended_) return;

    RunCommands();
    if (!writer_.Write(now)) {
        ended_ = true;
        return;
    }
    // +OK to STLS has gone out whole: from here on the bytes are TLS.
    if (tls_ == Tls::kPending && !writer_.ReplyActive() && !writer_.HasOutput() &&
        writer_.end() == ReplyWriter::End::kNone) {
        BeginHandshake();
        if (ended_) return;
    }
    const bool writing = writer_.ReplyActive() || writer_.HasOutput();
    // A close waits until the output has drained. A stall has no such line: the connection stays
    // open until the peer goes.
    if (writer_.end() == ReplyWriter::End::kClose && !writer_.HasOutput()) ended_ = true;
    // A peer that closed only its sending side still gets the replies in progress. After a QUIT
    // under noclose its close does not end the session.
    if (peer_closed_ && !writing && !hold_open_) ended_ = true;
}

// ---- Command reader ----

void Session::Read() {
    // During a handshake, readable bytes belong to OpenSSL or to the fault, not to the command
    // reader.
    if (tls_ == Tls::kHandshake || tls_ == Tls::kFaulted) return Handshake();
    if (tls_ == Tls::kOn) return ReadTls();
    char buffer[16384];
    while (true) {
        const ssize_t n = ::recv(fd_, buffer, sizeof buffer, MSG_DONTWAIT);
        if (n > 0) {
            input_.append(buffer, std::size_t(n));
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
        peer_closed_ = true;  // end of stream, or an error
        break;
    }
    TakeLines();
}

// Moves the complete lines from input_ to commands_, without their line ends. After "CAPA\r\nUI",
// CAPA is queued and "UI" stays until the rest arrives.
void Session::TakeLines() {
    std::size_t start = 0;
    for (std::size_t lf; (lf = input_.find('\n', start)) != std::string::npos; start = lf + 1) {
        std::string line = input_.substr(start, lf - start);
        // What came through TLS is marked, so tests can tell it from the clear.
        const std::string mark = tls_ == Tls::kOn ? " [tls]" : "";
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
            transcript_.Record(line + mark);
        } else {
            transcript_.Record(line + " [bare LF]" + mark);
        }
        commands_.push_back(std::move(line));
    }
    input_.erase(0, start);
    if (peer_closed_ && !input_.empty()) {
        // A last line without its LF is recorded but never run as a command.
        transcript_.Record(input_ + " [no line end]");
        input_.clear();
    }
}

// Commands are answered one after the other: the next waits until the reply before it
// has been produced.
void Session::RunCommands() {
    // A short reply is produced whole inside Start, so several pipelined commands can be answered
    // in one pass; a long or endless one stops the loop here.
    while (!commands_.empty() && !writer_.ReplyActive() && writer_.end() == ReplyWriter::End::kNone &&
           step_ != Step::kQuitting) {
        std::string line = std::move(commands_.front());
        commands_.pop_front();
        OnCommand(line);
    }
    // Commands sent after QUIT or after a cut reply will never be answered, so they are dropped.
    if (step_ == Step::kQuitting || writer_.end() != ReplyWriter::End::kNone) commands_.clear();
}

void Session::OnCommand(const std::string& line) {
    const auto blank = line.find(' ');
    const std::string verb = Upper(line.substr(0, blank));
    const std::string arg = blank == std::string::npos ? "" : line.substr(blank + 1);
    const ReplyId id = IdOf(verb, arg);

    // This comes before all state handling, so a refused command has no effect: after a refused
    // PASS the session still waits for PASS. QUIT is the exception, as it ends the session even
    // when refused.
    if (const Fault* err = faults_.Find(FaultAction::kErr, id)) {
        const bool quit = id.kind == ReplyKind::kQuit;
        if (quit) step_ = Step::kQuitting;
        SendLine(id, "-ERR " + (err->value.empty() ? "refused by test" : err->value), quit);
        return;
    }
    if (verb == "STLS" && arg.empty() && step_ == Step::kAuthorization && options_.tls == Options::TlsMode::kStls &&
        tls_ == Tls::kOff) {
        // Set before the reply is sent, so that Events stops asking for input; Service starts the
        // handshake once the +OK has left.
        tls_ = Tls::kPending;
        if (tls_fault_ && tls_fault_->value == "inject") {
            // A man in the middle's line, in the same write as the +OK.
            return Send(id, {"+OK begin TLS", "+OK injected"}, false);
        }
        return SendLine(id, "+OK begin TLS");
    }
    // In the SASL steps the whole line is data, so it is taken before it could be read as a
    // command.
    if (step_ == Step::kSaslResponse) {
        // Reset first, because CheckSasl then sets the step that follows: kTransaction on success,
        // kSaslEnd on failure.
        step_ = Step::kAuthorization;
        return CheckSasl(sasl_mechanism_, line, id);
    }
    if (step_ == Step::kSaslEnd) {
        // The client's answer to the error challenge.
        step_ = Step::kAuthorization;
        return SendLine(id, line.empty() ? "-ERR [AUTH] invalid token" : "-ERR [AUTH] expected an empty line");
    }
    // CAPA is answered in every state (RFC 2449).
    if (verb == "CAPA" && arg.empty() && step_ != Step::kQuitting) return SendCapa(id);
    switch (step_) {
    case Step::kAuthorization: OnAuthorization(verb, arg, id); break;
    case Step::kPassword: OnPassword(verb, arg, id); break;
    case Step::kTransaction: OnTransaction(verb, arg, id); break;
    case Step::kSaslResponse:
    case Step::kSaslEnd:
    case Step::kQuitting: break;
    }
}

void Session::OnAuthorization(const std::string& verb, const std::string& arg, const ReplyId& id) {
    if (verb == "USER") {
        if (arg != options_.user) return SendLine(id, "-ERR no such user");
        step_ = Step::kPassword;
        return SendLine(id, "+OK send PASS");
    }
    if (verb == "APOP") {
        const auto blank = arg.find(' ');
        const std::string name = arg.substr(0, blank);
        const std::string digest = blank == std::string::npos ? "" : arg.substr(blank + 1);
        if (timestamp_.empty()) return SendLine(id, "-ERR APOP not available");
        // The digest is the hex MD5 of the timestamp, angle brackets included, directly followed
        // by the password.
        if (name != options_.user || digest != Md5Hex(timestamp_ + options_.password)) {
            return SendLine(id, "-ERR authentication failed");
        }
        return LogIn(id);
    }
    if (verb == "AUTH") return OnAuth(arg, id);
    if (verb == "QUIT") return Quit(id);
    SendLine(id, "-ERR not allowed before login");
}

namespace {

// Decodes base64 and reports through ok whether the text was valid. Empty text is valid and gives
// an empty string.
std::string FromBase64(const std::string& text, bool& ok) {
    static const std::string kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    ok = text.size() % 4 == 0;
    unsigned bits = 0;
    int count = 0;
    for (std::size_t i = 0; ok && i < text.size(); ++i) {
        if (text[i] == '=') {
            // Padding may stand only in the last two places.
            ok = i + 2 >= text.size();
            continue;
        }
        const auto v = kAlphabet.find(text[i]);
        if (v == std::string::npos) return ok = false, std::string();
        bits = (bits << 6) | static_cast<unsigned>(v);
        // Each character adds 6 bits, and a byte is taken once 8 are there. For "TW", 19 and 22
        // make 1238 in 12 bits; shifted right by the 4 left over that is 77, "M". Older bits
        // remain in the variable but are masked off.
        if ((count += 6) >= 8) {
            count -= 8;
            out += static_cast<char>((bits >> count) & 0xFF);
        }
    }
    return out;
}

std::string ToBase64(const std::string& bytes) {
    static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        // Three bytes become 24 bits and then four characters, with "=" for missing bytes: a lone
        // "M" (77) gives the indexes 19 and 16, so "TQ==".
        unsigned n = static_cast<unsigned char>(bytes[i]) << 16;
        if (i + 1 < bytes.size()) n |= static_cast<unsigned char>(bytes[i + 1]) << 8;
        if (i + 2 < bytes.size()) n |= static_cast<unsigned char>(bytes[i + 2]);
        out += kAlphabet[(n >> 18) & 63];
        out += kAlphabet[(n >> 12) & 63];
        out += i + 1 < bytes.size() ? kAlphabet[(n >> 6) & 63] : '=';
        out += i + 2 < bytes.size() ? kAlphabet[n & 63] : '=';
    }
    return out;
}

// The file is read at each call, so a token added or removed counts from the next AUTH on. A file
// that cannot be opened lists no token.
bool TokenListed(const std::string& file, const std::string& token) {
    std::FILE* f = std::fopen(file.c_str(), "rb");
    if (!f) return false;
    std::string text;
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;) text.append(buffer, n);
    std::fclose(f);
    for (std::size_t start = 0; start < text.size();) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        // The whole line must match, so a CR before the LF would count as part of the token. The
        // empty token is excluded, or a blank line would let it in.
        if (!token.empty() && text.compare(start, end - start, token) == 0) return true;
        start = end + 1;
    }
    return false;
}

}  // namespace

void Session::OnAuth(const std::string& arg, const ReplyId& id) {
    const auto blank = arg.find(' ');
    const std::string mechanism = Upper(arg.substr(0, blank));
    if (options_.oauth_tokens.empty() || (mechanism != "XOAUTH2" && mechanism != "OAUTHBEARER")) {
        return SendLine(id, "-ERR unsupported mechanism");
    }
    // Without an initial response the client is prompted with an empty challenge. The mechanism is
    // kept because the next line holds only the response.
    if (blank == std::string::npos) {
        sasl_mechanism_ = mechanism;
        step_ = Step::kSaslResponse;
        return SendLine(id, "+ ");
    }
    CheckSasl(mechanism, arg.substr(blank + 1), id);
}

void Session::CheckSasl(const std::string& mechanism, const std::string& response, const ReplyId& id) {
    bool ok = false;
    const std::string text = FromBase64(response, ok);
    std::string user, token;
    // XOAUTH2: user=U^Aauth=Bearer T^A^A. OAUTHBEARER: n,a=U,^Ahost=..^Aport=..^Aauth=Bearer T^A^A.
    std::vector<std::string> parts;
    // The <= lets a trailing separator yield a last empty part: "a^A^A" gives "a", "" and "". It
    // also ends the loop, as start goes one past the size.
    for (std::size_t start = 0; start <= text.size();) {
        std::size_t end = text.find('\x01', start);
        if (end == std::string::npos) end = text.size();
        parts.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    for (const std::string& p : parts) {
        if (p.rfind("auth=Bearer ", 0) == 0) token = p.substr(12);
        if (mechanism == "XOAUTH2" && p.rfind("user=", 0) == 0) user = p.substr(5);
        // Drops "n,a=" in front and the comma at the end: "n,a=alice," has 10 characters, so 5 are
        // taken from index 4. The size check keeps the subtraction from wrapping around.
        if (mechanism == "OAUTHBEARER" && p.rfind("n,a=", 0) == 0) user = p.substr(4, p.size() > 5 ? p.size() - 5 : 0);
    }
    const bool ends = text.size() >= 2 && text.compare(text.size() - 2, 2, "\x01\x01") == 0;
    if (ok && ends && user == options_.user && TokenListed(options_.oauth_tokens, token)) return LogIn(id);
    // The refusal takes two steps: the error goes out as a challenge, and -ERR follows only after
    // the client's next line.
    step_ = Step::kSaslEnd;
    SendLine(id, "+ " + ToBase64(R"({"status":"401","schemes":"bearer","scope":"pop"})"));
}

void Session::OnPassword(const std::string& verb, const std::string& arg, const ReplyId& id) {
    if (verb == "PASS") {
        if (arg == options_.password) return LogIn(id);
        // A wrong password also forgets the USER, so the client has to start again with USER.
        step_ = Step::kAuthorization;
        return SendLine(id, "-ERR authentication failed");
    }
    if (verb == "QUIT") return Quit(id);
    step_ = Step::kAuthorization;
    SendLine(id, "-ERR PASS expected");
}

void Session::OnTransaction(const std::string& verb, const std::string& arg, const ReplyId& id) {
    if (verb == "UIDL" && arg.empty()) return SendUidl(id);
    if (verb == "TOP") return SendTop(arg, id);
    if (verb == "QUIT") return Quit(id);
    SendLine(id, "-ERR unknown command");
}

void Session::LogIn(const ReplyId& id) {
    // The list is read once at login. Message numbers in UIDL and TOP are positions in it plus
    // one, so they hold for the whole session.
    mailbox_ = ReadMailbox(options_.mailbox);
    step_ = Step::kTransaction;
    SendLine(id, "+OK " + std::to_string(mailbox_.size()) + " messages");
}

void Session::Quit(const ReplyId& id) {
    // From here RunCommands takes no further command, whether the connection is then closed or
    // held open.
    step_ = Step::kQuitting;
    hold_open_ = faults_.Find(FaultAction::kNoClose, id) != nullptr;
    SendLine(id, "+OK bye", !hold_open_);
}

// ---- TLS ----

void Session::BeginHandshake() {
    const std::string fault = tls_fault_ ? tls_fault_->value : "";
    if (fault == "close" || fault == "stall" || fault == "garbage") {
        tls_ = Tls::kFaulted;  // the client's hello is read, and never answered properly
        return;
    }
    // Nothing is exchanged yet: SSL_accept runs from Handshake when the client's bytes arrive.
    ssl_.reset(SSL_new(options_.tls_context));
    if (!ssl_ || SSL_set_fd(ssl_.get(), fd_) != 1) {
        ended_ = true;
        return;
    }
    // Partial writes fit the writer, which goes on from the count it gets back. The moving buffer
    // is needed because out_ can be reallocated between a blocked write and its retry, which
    // OpenSSL would otherwise refuse.
    SSL_set_mode(ssl_.get(), SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
    SSL_set_accept_state(ssl_.get());
    tls_ = Tls::kHandshake;
    // The sink can be set before the handshake is done, as WriteTls reports a full socket until
    // then.
    writer_.SetSink([this](const char* data, std::size_t size) { return WriteTls(data, size); });
}

// Called each time input arrives until the handshake is complete. Under a fault no SSL object
// exists, and the bytes are read and thrown away.
void Session::Handshake() {
    if (tls_ == Tls::kFaulted) {
        char sink[16384];
        const ssize_t n = ::recv(fd_, sink, sizeof sink, MSG_DONTWAIT);
        if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
            peer_closed_ = true;
            ended_ = true;
            return;
        }
        if (n < 0) return;
        const std::string fault = tls_fault_->value;
        if (fault == "close") {
            ended_ = true;
        } else if (fault == "garbage") {
            static const char kNotTls[] = "this is not TLS at all\r\n";
            ::send(fd_, kNotTls, sizeof kNotTls - 1, MSG_NOSIGNAL);
            tls_fault_ = nullptr;  // once; then it stalls
            static const Fault kStall{.action = FaultAction::kTls, .value = "stall"};
            // With the value now "stall", later input matches neither branch above and is dropped
            // without an answer.
            tls_fault_ = &kStall;
        }
        return;
    }
    // SSL_get_error also looks at the thread's error queue, so an entry left by an earlier call
    // would make a mere wait for data look like a failure.
    ERR_clear_error();
    const int r = SSL_accept(ssl_.get());
    if (r == 1) {
        tls_ = Tls::kOn;
        // With implicit TLS the client has seen no greeting yet; after STLS it got one in the
        // clear, and no second one is sent.
        if (options_.tls == Options::TlsMode::kImplicit) Greet();
        // Commands may have come along with the end of the handshake. Bytes already inside the SSL
        // object would not make poll report the socket again.
        ReadTls();
        return;
    }
    const int error = SSL_get_error(ssl_.get(), r);
    if (error != SSL_ERROR_WANT_READ && error != SSL_ERROR_WANT_WRITE) ended_ = true;
}

void Session::ReadTls() {
    char buffer[16384];
    // Reads until OpenSSL wants more from the socket, because decrypted data left inside it is
    // invisible to poll.
    while (true) {
        std::size_t got = 0;
        ERR_clear_error();
        if (SSL_read_ex(ssl_.get(), buffer, sizeof buffer, &got) == 1) {
            input_.append(buffer, got);
            continue;
        }
        const int error = SSL_get_error(ssl_.get(), 0);
        // An orderly TLS shutdown and a real error are treated alike: no more input will come.
        if (error != SSL_ERROR_WANT_READ && error != SSL_ERROR_WANT_WRITE) peer_closed_ = true;
        break;
    }
    TakeLines();
}

// Behaves like send() for the writer: a count, or -1 with errno set. EAGAIN makes it try again
// later; EPIPE makes Write return false, which ends the session.
long Session::WriteTls(const char* data, std::size_t size) {
    if (tls_ != Tls::kOn) {
        errno = EAGAIN;
        return -1;
    }
    std::size_t written = 0;
    ERR_clear_error();
    if (SSL_write_ex(ssl_.get(), data, size, &written) == 1) return long(written);
    const int error = SSL_get_error(ssl_.get(), 0);
    errno = error == SSL_ERROR_WANT_READ || error == SSL_ERROR_WANT_WRITE ? EAGAIN : EPIPE;
    return -1;
}

// ---- Replies ----

void Session::Greet() {
    const ReplyId id{ReplyKind::kGreeting};
    std::string greeting = options_.greeting;
    if (greeting.empty()) {
        greeting = std::string("+OK ") + kProduct + " ready";
        if (!options_.no_timestamp) {
            // Process id, session number and time make the timestamp differ between connections,
            // which APOP relies on against replayed digests.
            greeting += " <" + std::to_string(::getpid()) + "." + std::to_string(number_) + "." +
                        std::to_string(std::time(nullptr)) + "@pelvar.test>";
        }
    }
    // Taken from the greeting before an err fault can replace it. A configured greeting without
    // angle brackets leaves it empty, and APOP is refused.
    if (!options_.no_timestamp) timestamp_ = TimestampOf(greeting);

    std::vector<std::string> lines;
    // The garbage is a line of its own before the status line; Send relies on the status being
    // last in a greeting.
    if (faults_.Has(FaultAction::kGarbage)) lines.emplace_back(kGarbage, sizeof kGarbage - 1);
    if (const Fault* err = faults_.Find(FaultAction::kErr, id)) {
        greeting = "-ERR " + (err->value.empty() ? "refused by test" : err->value);
    }
    lines.push_back(greeting);
    Send(id, std::move(lines), false);
}

void Session::SendCapa(const ReplyId& id) {
    std::vector<std::string> lines = {"+OK capability list follows"};
    // A configured list replaces the default one entirely, so STLS and SASL appear only if it
    // names them.
    if (options_.capabilities) {
        lines.insert(lines.end(), options_.capabilities->begin(), options_.capabilities->end());
    } else {
        lines.insert(lines.end(), {"TOP", "UIDL", "USER", "PIPELINING", std::string("IMPLEMENTATION ") + kProduct});
        // Offered only while the connection is still in the clear.
        if (options_.tls == Options::TlsMode::kStls && tls_ == Tls::kOff) lines.push_back("STLS");
        if (!options_.oauth_tokens.empty()) lines.push_back("SASL XOAUTH2 OAUTHBEARER");
    }
    std::function<std::string(long long)> endless;
    if (faults_.Find(FaultAction::kEndless, id)) {
        endless = [](long long k) { return "X-ENDLESS-" + std::to_string(k); };
    }
    Send(id, std::move(lines), true, false, std::move(endless));
}

void Session::SendUidl(const ReplyId& id) {
    const Fault* lengthen = faults_.Find(FaultAction::kLong, id);
    const bool binary = faults_.Find(FaultAction::kBinary, id) != nullptr;
    std::vector<std::string> lines = {"+OK unique-id listing follows"};
    for (std::size_t i = 0; i < mailbox_.size(); ++i) {
        std::string uid = mailbox_[i].uid;
        if (i == 0 && lengthen) {
            const std::size_t want = std::stoul(lengthen->value);
            // Only the first id is padded: "abc" with a wanted size of 8 becomes "abcxxxxx". One
            // that is already long enough stays as it is.
            if (uid.size() < want) uid.append(want - uid.size(), 'x');
        }
        if (binary) uid.append(kBinaryBytes, sizeof kBinaryBytes - 1);
        lines.push_back(std::to_string(i + 1) + " " + uid);
    }
    std::function<std::string(long long)> endless;
    if (faults_.Find(FaultAction::kEndless, id)) {
        const long long base = static_cast<long long>(mailbox_.size());
        // The numbering goes on after the real messages: with 3 of them, the first generated line
        // is "4 uid-4". base is captured by value because the writer calls this long after
        // SendUidl has returned.
        endless = [base](long long k) { return std::to_string(base + k) + " uid-" + std::to_string(base + k); };
    }
    Send(id, std::move(lines), true, false, std::move(endless));
}

void Session::SendTop(const std::string& arg, const ReplyId& id) {
    const auto blank = arg.find(' ');
    const auto number = Number(arg.substr(0, blank));
    const auto count = blank == std::string::npos ? std::nullopt : Number(arg.substr(blank + 1));
    // Both numbers are required, and trailing text makes the second invalid, so "TOP 2" and "TOP 2
    // 5 x" are both refused.
    if (!number || !count || *count < 0) return SendLine(id, "-ERR usage: TOP msg n");
    // Checked while still signed, so that 0 or a negative number cannot turn into a huge index
    // below.
    if (*number < 1 || std::size_t(*number) > mailbox_.size()) return SendLine(id, "-ERR no such message");
    const auto message = ReadMessage(mailbox_[std::size_t(*number - 1)].path);
    if (!message) return SendLine(id, "-ERR cannot read message");

    std::vector<std::string> lines = {"+OK head follows"};
    if (const Fault* lengthen = faults_.Find(FaultAction::kLong, id)) {
        std::string line = "X-Long: ";
        const std::size_t want = std::stoul(lengthen->value);
        if (line.size() < want) line.append(want - line.size(), 'x');
        lines.push_back(line);
    }
    if (faults_.Find(FaultAction::kBinary, id)) {
        lines.emplace_back(kBinaryHeader, sizeof kBinaryHeader - 1);
    }
    lines.insert(lines.end(), message->head.begin(), message->head.end());
    if (faults_.Find(FaultAction::kEndless, id)) {
        // The generated headers go on for ever, so neither the blank line nor the body is ever
        // reached.
        return Send(id, std::move(lines), true, false,
                    [](long long k) { return "X-Endless-" + std::to_string(k) + ": more to come"; });
    }
    // The empty line that separates the head from the body.
    lines.emplace_back();
    const bool full = faults_.Find(FaultAction::kFull, id) != nullptr;
    // A count larger than the body gives the whole body; the full fault ignores the count.
    const std::size_t body = full ? message->body.size() : std::min(message->body.size(), std::size_t(*count));
    lines.insert(lines.end(), message->body.begin(), message->body.begin() + long(body));
    Send(id, std::move(lines), true);
}

// Every reply leaves through here, where the faults that act on its bytes are applied.
void Session::Send(const ReplyId& id, std::vector<std::string> lines, bool multiline, bool close_after,
                   std::function<std::string(long long)> endless) {
    ReplyPlan plan;
    plan.close_after = close_after;
    if (faults_.Find(FaultAction::kPlus, id) && !lines.empty()) {
        // The status line is the last of the greeting's lines (garbage may come first)
        // and the first of any other reply.
        std::string& status = id.kind == ReplyKind::kGreeting ? lines.back() : lines.front();
        if (status.starts_with("+")) status = "+";
    }
    // The file's bytes take the place of the whole reply, so line ends, dot-stuffing and an
    // endless tail no longer apply. Cuts, chunks and close_after still do.
    if (const Fault* raw = faults_.Find(FaultAction::kRaw, id)) {
        auto bytes = ReadBytes(raw->value);
        plan.source = std::make_unique<RawReply>(bytes ? *bytes : "-ERR cannot read " + raw->value + "\r\n");
    } else {
        std::string eol = "\r\n";
        if (const Fault* f = faults_.Find(FaultAction::kEol, id)) eol = f->value == "lf" ? "\n" : "\r";
        auto source = std::make_unique<LineReply>(std::move(lines), multiline, eol);
        if (endless) source->SetEndless(std::move(endless));
        plan.source = std::move(source);
    }
    plan.cut = faults_.Find(FaultAction::kClose, id);
    // A plan has room for one cut, so a close fault wins over a stall fault for the same reply.
    if (!plan.cut) plan.cut = faults_.Find(FaultAction::kStall, id);
    if (const Fault* chunk = faults_.Find(FaultAction::kChunk, id)) {
        // A chunk fault with a point means a single pause there; without one, its value is the
        // size of each write.
        if (chunk->cut != Fault::Cut::kNone) {
            plan.split = chunk;
        } else {
            plan.chunk = std::stoul(chunk->value);
        }
    }
    // The writer must be idle here. The greeting is the first reply, and RunCommands starts a
    // command only when no reply is active.
    writer_.Start(std::move(plan));
}

}  // namespace pop3d
