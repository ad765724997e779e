/*
 * Ties the connection to the protocol procedures: network events enter through OnNetEvent and go
 * to the one current procedure, which answers through the Send methods. Those methods build the
 * line in commandBuffer_, add CR LF and hand it to SendWithRetry, after refusing arguments that
 * may not go out. Each kind of procedure has its own slot, so a finished one stays alive until its
 * kind is started again or the session ends. Security settings must be in place before StartLogin,
 * which reads them.
 */
#include "mailcheck/pop3_session.h"

#include <cstdio>
#include <optional>

#include "base/ascii_case.h"
#include "base/secure_wipe.h"
#include "base/text_bound.h"
#include "mailcheck/connect_procedure.h"
#include "mailcheck/header_scan_procedure.h"
#include "mailcheck/login_procedure.h"
#include "mailcheck/pop3_limits.h"
#include "mailcheck/quit_procedure.h"

namespace pelvar {

// Looks at the first character alone: "+OK" and a bare "+" give 1, "-ERR" and an empty line give
// 0.
int IsPositiveReply(std::string_view line) { return !line.empty() && line[0] == '+' ? 1 : 0; }

// Null texts become empty strings, so the rest of the class never meets a null pointer.
Pop3Session::Pop3Session(Target reportParent, const char* host, int port, const char* userName, const char* password,
                         const char* directory)
    : SocketClient(reportParent, host, port),
      directory_(directory != nullptr ? directory : ""),
      userName_(userName != nullptr ? userName : ""),
      password_(password != nullptr ? password : "") {}

// The current pointer goes first, so an event raised while the procedures are destroyed finds no
// receiver. The procedures refer back to this session and therefore go while its members still
// exist.
Pop3Session::~Pop3Session() {
    current_ = nullptr;
    connect_.reset();
    login_.reset();
    scan_.reset();
    quit_.reset();
    WipeText(commandBuffer_);
    WipeText(password_);
}

std::unique_ptr<SessionProcedure>& Pop3Session::SlotOf(Slot slot) {
    switch (slot) {
    case Slot::Connect: return connect_;
    case Slot::Login: return login_;
    case Slot::Scan: return scan_;
    case Slot::Quit: break;
    }
    return quit_;
}

// The pointer is cleared before the assignment destroys the old procedure, or it would dangle
// during that destruction. A procedure must not have its own slot replaced while one of its
// methods is still running.
SessionProcedure& Pop3Session::InstallProcedure(Slot slot, std::unique_ptr<SessionProcedure> procedure) {
    std::unique_ptr<SessionProcedure>& held = SlotOf(slot);
    if (current_ == held.get()) current_ = nullptr;
    held = std::move(procedure);
    current_ = held.get();
    return *held;
}

// These casts are unchecked: they hold as long as InstallProcedure is given an object of the
// slot's own type, as the Start methods do.
ConnectProcedure* Pop3Session::connectProcedure() const { return static_cast<ConnectProcedure*>(connect_.get()); }
LoginProcedure* Pop3Session::loginProcedure() const { return static_cast<LoginProcedure*>(login_.get()); }
QuitProcedure* Pop3Session::quitProcedure() const { return static_cast<QuitProcedure*>(quit_.get()); }

void Pop3Session::StartConnect(Target window) {
    auto& p = InstallProcedure(Slot::Connect, std::make_unique<ConnectProcedure>(window, *this));
    static_cast<ConnectProcedure&>(p).Start();
}

void Pop3Session::StartLogin(Target window, LoginMethod login) {
    // Set when the login is started, not when the connect procedure reports, so connected() stays
    // false until then.
    connected_ = true;
    auto& p = InstallProcedure(Slot::Login, std::make_unique<LoginProcedure>(window, *this));
    static_cast<LoginProcedure&>(p).Start(login);
}

void Pop3Session::StartHeaderScan(Target window, const char* seenFile) {
    auto& p = InstallProcedure(Slot::Scan, std::make_unique<HeaderScanProcedure>(window, *this));
    static_cast<HeaderScanProcedure&>(p).Start(seenFile);
}

void Pop3Session::StartQuit(Target window) {
    auto& p = InstallProcedure(Slot::Quit, std::make_unique<QuitProcedure>(window, *this));
    static_cast<QuitProcedure&>(p).Start();
}

CheckFailure Pop3Session::LinkFailure(int event) const {
    if (event == NetTimeout) return {FailureCode::ReceiveTimeout};
    return {droppedLongLine() ? FailureCode::LineTooLong : FailureCode::ConnectionClosed};
}

void Pop3Session::OnNetEvent(int event, int value) {
    // Counted, not measured: a message loop inside the handling may read more
    // into the buffer, so its length says nothing about what was taken.
    const unsigned takenBefore = receiveBuffer().takeCount();
    // The handling may install the next procedure and so change current_. The pointer is read once
    // here, so the new procedure does not get the same event.
    if (current_ != nullptr) current_->HandleEvent(event, value);
    // A line nobody took would be raised again and again: drop it.
    if (event == NetLine && receiveBuffer().takeCount() == takenBefore) receiveBuffer().TakeLineAlloc();
}

void Pop3Session::OnConnectAttempt(const SocketAddress& address, int error, bool racing) {
    if (!racing) return;  // one address: reported as it always was
    // Stored before the event is raised, because the event carries just the error; its receiver
    // gets the address from triedAddress().
    tried_ = address;
    OnNetEvent(NetConnectTried, error);
}

void Pop3Session::SetSecurity(int security, const std::string& pin, const std::string& caFile) {
    security_ = security == 1 || security == 2 ? security : 0;
    pin_ = NormaliseFingerprint(pin);
    caFile_ = caFile;
}

// A true result means no more than that the handshake has begun; its outcome comes later as
// NetTlsUp or NetTlsFailed. A host that is a name is passed on unchanged.
bool Pop3Session::StartSessionTls() {
    TlsSettings settings;
    // An address is judged as an address, in the form the TLS side reads:
    // no brackets, no zone.
    std::optional<SocketAddress> literal = NetChannel::ParseLiteral(host().c_str());
    if (literal) literal->scope = 0;
    settings.host = literal ? literal->Text() : host();
    settings.caFile = caFile_;
    return StartTls(settings, CertificatePin{pin_, pinStrict_});
}

FailureCode Pop3Session::tlsFailure() const {
    if (tlsFailure_ != FailureCode::None) return tlsFailure_;
    return tls() != nullptr ? tls()->failure() : FailureCode::None;
}

bool Pop3Session::HasCapability(std::string_view tag) const {
    // LoginProcedure keeps over-long capability lines as empty strings, and an empty tag would
    // match those.
    if (tag.empty()) return false;
    for (const std::string& line : capabilities_) {
        const std::string_view first = std::string_view(line).substr(0, line.find(' '));
        if (EqualsAsciiNoCase(first, tag)) return true;
    }
    return false;
}

// Walks the words after the tag. For "SASL PLAIN XOAUTH2" the first space is at 4; cutting 5
// characters leaves "PLAIN XOAUTH2", and cutting 6 more leaves "XOAUTH2", the last word compared.
// A bare "SASL" has no space, so the loop is not entered.
bool Pop3Session::HasSaslMechanism(std::string_view mechanism) const {
    for (const std::string& line : capabilities_) {
        std::string_view rest = line;
        std::size_t space = rest.find(' ');
        if (!EqualsAsciiNoCase(rest.substr(0, space), "SASL")) continue;
        while (space != std::string_view::npos) {
            rest.remove_prefix(space + 1);
            space = rest.find(' ');
            if (EqualsAsciiNoCase(rest.substr(0, space), mechanism)) return true;
        }
    }
    return false;
}

int Pop3Session::SendAuthLine(std::string_view line) {
    WipeText(commandBuffer_);
    if (!TlsUp() || HasLineBreak(line) || line.size() > kMaxAuthLine) {
        // A refusal clears the last send error, so that FailSend does not show a socket error from
        // an earlier command.
        SetLastSendError(0);
        return 0;
    }
    // Room for the CR LF is made beforehand. Otherwise appending it could move the text to a new
    // block and leave the token, not wiped, in the old one.
    commandBuffer_.reserve(line.size() + 2);
    commandBuffer_.assign(line);
    commandBuffer_ += "\r\n";
    const int sent = SendWithRetry(commandBuffer_.data(), static_cast<int>(commandBuffer_.size()));
    // The token does not stay behind in the last command.
    WipeText(commandBuffer_);
    return sent;
}

// The line stays in commandBuffer_ for lastCommand() until the next command; after a refusal the
// buffer is empty. The argument must not be a view of that buffer, which is wiped before the
// argument is read.
int Pop3Session::SendCommandLine(std::string_view command) {
    WipeText(commandBuffer_);
    if (HasLineBreak(command) || command.size() > kMaxTextLength) {
        SetLastSendError(0);
        return 0;
    }
    commandBuffer_.reserve(command.size() + 2);
    commandBuffer_.assign(command);
    commandBuffer_ += "\r\n";
    return SendWithRetry(commandBuffer_.data(), static_cast<int>(commandBuffer_.size()));
}

namespace {

// A command argument that may not go on the wire: nothing is sent.
int Refuse(std::string& command) {
    WipeText(command);
    return 0;
}

}  // namespace

int Pop3Session::SendCredential(std::string_view verb, std::string_view text) {
    std::string command;
    // With security 1 or 2 the credential is held back until TLS is up, whatever state the caller
    // believes it is in. With 0 this test does not apply.
    if (!IsSendableArgument(text) || (security_ != 0 && !TlsUp())) {
        SetLastSendError(0);
        return Refuse(command);
    }
    command = verb;
    command += text;
    const int sent = SendCommandLine(command);
    WipeText(command);
    return sent;
}

int Pop3Session::SendApop(std::string_view name, std::string_view digest) {
    std::string command;
    // The same TLS rule as for USER and PASS, although a digest travels here and not the password.
    if (!IsSendableArgument(name) || !IsSendableArgument(digest) || (security_ != 0 && !TlsUp())) {
        SetLastSendError(0);
        return Refuse(command);
    }
    command = "APOP ";
    command += name;
    command += ' ';
    command += digest;
    return SendCommandLine(command);
}

// Sends on its own, since SendCommandLine refuses text with line breaks inside. Messages 3 and 4
// with 0 lines give "TOP 3 0" and "TOP 4 0", each with its CR LF, in one buffer. The longest
// command needs 30 bytes with its end mark, so 64 are enough.
int Pop3Session::SendTops(const std::vector<std::int32_t>& messages, int lines) {
    WipeText(commandBuffer_);
    for (const std::int32_t message : messages) {
        char command[64];
        std::snprintf(command, sizeof command, "TOP %d %d\r\n", static_cast<int>(message), lines);
        commandBuffer_ += command;
    }
    return SendWithRetry(commandBuffer_.data(), static_cast<int>(commandBuffer_.size()));
}

int Pop3Session::SendTop(int message, int lines) {
    char command[64];
    // No CR LF in this format: SendCommandLine adds it and would refuse a line that already had
    // one.
    std::snprintf(command, sizeof command, "TOP %d %d", message, lines);
    return SendCommandLine(command);
}

}  // namespace pelvar
