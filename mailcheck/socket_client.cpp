#include "mailcheck/socket_client.h"

#include <optional>

namespace pelvar {

// One address of the race on a channel of its own, until it wins.
struct SocketClient::Attempt final : NetSink {
    Attempt(SocketClient& o, const SocketAddress& a, Target parent)
        : owner(o), address(a), channel(std::make_unique<NetChannel>(*this, parent)) {}

    void OnNotice(NetNotice notice, NetError error) override {
        if (notice == NetNotice::ConnectEnded) owner.OnAttemptConnect(*this, error);
    }
    void OnHostResolved(NetError, const std::vector<SocketAddress>&) override {}
    // The attempt's own receive timer is its delay before the next one.
    void OnReceiveTimer() override { owner.OnAttemptDelay(*this); }

    SocketClient& owner;
    SocketAddress address;
    std::unique_ptr<NetChannel> channel;
    bool done = false;
};

namespace {

// RFC 8305 section 4: the families alternate, starting with the first address's.
std::vector<SocketAddress> Interleave(const std::vector<SocketAddress>& addresses) {
    std::vector<SocketAddress> first, other, out;
    for (const SocketAddress& a : addresses) (a.family == addresses.front().family ? first : other).push_back(a);
    for (std::size_t i = 0; i < first.size() || i < other.size(); ++i) {
        if (i < first.size()) out.push_back(first[i]);
        if (i < other.size()) out.push_back(other[i]);
    }
    return out;
}

}  // namespace

SocketClient::SocketClient(Target parent, const char* host, int port)
    : receiveBlock_(kReceiveBlock),
      host_(host != nullptr ? host : ""),
      port_(port),
      parent_(parent),
      channel_(std::make_unique<NetChannel>(static_cast<NetSink&>(*this), parent)) {}

SocketClient::~SocketClient() {
    CloseAttempts();
    channel_->CloseSocket();
}

void SocketClient::Connect() {
    address_ = SocketAddress{};
    firstErrorCount_ = 0;
    attempts_.clear();
    pending_.clear();
    if (!channel_->Ready()) {
        const NetError error = NetChannel::LastError();
        OnNetEvent(NetConnectResult, NetErrorNumber(error != NetError::None ? error : NetError::NotInitialised));
        return;
    }
    if (std::optional<SocketAddress> literal = NetChannel::ParseLiteral(host_.c_str())) {
        ConnectToAddresses({*literal});
        return;
    }
    lookupRunning_ = true;
    if (!channel_->StartLookup(host_.c_str(), families_)) {
        lookupRunning_ = false;
        OnNetEvent(NetConnectResult, NetErrorNumber(NetChannel::LastError()));
    }
}

void SocketClient::OnHostResolved(NetError error, const std::vector<SocketAddress>& addresses) {
    if (!lookupRunning_) return;
    lookupRunning_ = false;
    if (error != NetError::None || addresses.empty()) {
        OnNetEvent(NetConnectResult, NetErrorNumber(error != NetError::None ? error : NetError::NoData));
        return;
    }
    ConnectToAddresses(addresses);
}

void SocketClient::ConnectToAddresses(const std::vector<SocketAddress>& addresses) {
    if (addresses.empty()) {
        OnNetEvent(NetConnectResult, NetErrorNumber(NetError::NoData));
        return;
    }
    if (addresses.size() == 1) {
        address_ = addresses.front();
        ConnectStep();
        return;
    }
    pending_ = Interleave(addresses);
    firstError_ = NetError::None;
    firstErrorCount_ = 0;
    StartNextAttempt();
}

void SocketClient::StartNextAttempt() {
    while (!pending_.empty()) {
        const SocketAddress next = pending_.front();
        pending_.erase(pending_.begin());
        address_ = next;
        auto attempt = std::make_unique<Attempt>(*this, next, parent_);
        NetChannel& c = *attempt->channel;
        if (!c.Ready() || !c.CreateSocket(next.family) || !c.Register()) {
            const NetError error =
                NetChannel::LastError() != NetError::None ? NetChannel::LastError() : NetError::NotInitialised;
            NoteAttemptError(error);
            OnConnectAttempt(next, NetErrorNumber(error), true);
            continue;
        }
        // The outcome arrives as FD_CONNECT, never from inside this call.
        c.Connect(next, static_cast<std::uint16_t>(port_ & 0xFFFF));
        c.StartReceiveTimer(kAttemptDelayMs);
        attempts_.push_back(std::move(attempt));
        return;
    }
    for (const auto& a : attempts_)
        if (!a->done) return;  // one still connecting may win
    OnNetEvent(NetConnectResult, NetErrorNumber(firstError_ != NetError::None ? firstError_ : NetError::NoData));
}

void SocketClient::OnAttemptDelay(Attempt& attempt) {
    attempt.channel->StopReceiveTimer();
    if (attempt.done || attempts_.empty() || attempts_.back().get() != &attempt) return;
    StartNextAttempt();
}

void SocketClient::OnAttemptConnect(Attempt& attempt, NetError error) {
    if (attempt.done || !attempt.channel) return;
    attempt.done = true;
    attempt.channel->StopReceiveTimer();
    OnConnectAttempt(attempt.address, NetErrorNumber(error), true);
    if (error != NetError::None) {
        attempt.channel->CloseSocket();
        NoteAttemptError(error);
        StartNextAttempt();
        return;
    }
    pending_.clear();
    for (const auto& other : attempts_) {
        if (other.get() == &attempt || !other->channel) continue;
        other->done = true;
        other->channel->StopReceiveTimer();
        other->channel->CloseSocket();
    }
    // The winner's channel becomes the connection, its queued FD_WRITE
    // included (skipped below as the direct path skips it).
    attempt.channel->SetSink(*this);
    channel_ = std::move(attempt.channel);
    address_ = attempt.address;
    OnNetEvent(NetConnectResult, 0);
    skipFirstWrite_ = true;
}

void SocketClient::NoteAttemptError(NetError error) {
    if (firstError_ == NetError::None) firstError_ = error;
    if (error == firstError_) ++firstErrorCount_;
}

void SocketClient::CloseAttempts() {
    pending_.clear();
    for (const auto& a : attempts_) {
        if (!a->channel) continue;
        a->done = true;
        a->channel->StopReceiveTimer();
        a->channel->CloseSocket();
    }
}

void SocketClient::ConnectStep() {
    const auto port = static_cast<std::uint16_t>(port_ & 0xFFFF);
    if (!channel_->CreateSocket(address_.family)) {
        OnNetEvent(NetConnectResult, NetErrorNumber(NetChannel::LastError()));
        return;
    }
    if (!channel_->Register()) {
        OnNetEvent(NetConnectResult, NetErrorNumber(NetChannel::LastError()));
        return;
    }
    // The outcome arrives as FD_CONNECT.
    channel_->Connect(address_, port);
    skipFirstWrite_ = false;
}

void SocketClient::RaiseLines() {
    // The handler takes the line (or empties the buffer); one left in place is
    // raised again.
    while (receiveBuffer_.HasLine()) OnNetEvent(NetLine, 0);
}

bool SocketClient::TakeIn(const char* bytes, int count) {
    if (!receiveBuffer_.Append(bytes, count)) return false;
    RaiseLines();
    return receiveBuffer_.length() <= kMaxLineLength;
}

void SocketClient::OnNotice(NetNotice notice, NetError error) {
    switch (notice) {
    case NetNotice::DataWaiting: {
        // Data restart a running time-out rather than end it: it bounds every
        // silence of the peer, so one that stops in the middle of a line or of
        // a listing can't hold the check open for ever.
        if (receiveTimeoutMs_ != 0) RestartReceiveTimeout();
        // As much as the socket holds, in large blocks: a long listing costs
        // a few receives rather than one per kilobyte. A short block means
        // the socket had no more; the next data bring a new FD_READ.
        for (bool first = true;; first = false) {
            const int got = channel_->Receive(receiveBlock_.data(), kReceiveBlock);
            if (got <= 0) {
                // Winsock posts FD_READ for data a previous receive already
                // took: finding none then is not a close. Later in the loop,
                // the end of the stream or an error comes again as FD_CLOSE.
                if (first && !(got < 0 && NetChannel::LastError() == NetError::WouldBlock)) OnNetEvent(NetClosed, 0);
                return;
            }
            if (tls_) {
                TakeInTls(receiveBlock_.data(), got);
                if (!channel_->HasSocket()) return;
                if (got < kReceiveBlock) return;
                continue;
            }
            // A handler may have closed the socket meanwhile: then nothing
            // more is raised.
            if (!TakeIn(receiveBlock_.data(), got)) {
                if (channel_->HasSocket()) {
                    droppedLongLine_ = true;
                    Close();
                    OnNetEvent(NetClosed, 0);
                }
                return;
            }
            if (got < kReceiveBlock || !channel_->HasSocket()) return;
        }
    }
    case NetNotice::Writable:
        if (skipFirstWrite_) {
            skipFirstWrite_ = false;
            return;
        }
        OnNetEvent(NetWritable, 0);
        return;
    case NetNotice::ConnectEnded:
        firstErrorCount_ = error != NetError::None ? 1 : 0;
        OnConnectAttempt(address_, NetErrorNumber(error), false);
        if (error == NetError::None) {
            OnNetEvent(NetConnectResult, 0);
            skipFirstWrite_ = true;
        } else {
            OnNetEvent(NetConnectResult, NetErrorNumber(error));
        }
        return;
    case NetNotice::Closed: {
        const int got = channel_->Receive(receiveBlock_.data(), kReceiveBlock);
        if (got > 0) {
            if (tls_) {
                TakeInTls(receiveBlock_.data(), got);
                if (!channel_->HasSocket()) return;  // already raised
            } else {
                TakeIn(receiveBlock_.data(), got);
            }
        }
        Close();
        OnNetEvent(NetClosed, 0);
        return;
    }
    default: return;
    }
}

bool SocketClient::StartTls(const TlsSettings& settings, const CertificatePin& pin) {
    tls_ = std::make_unique<TlsLayer>(settings, pin);
    std::string hello;
    if (!tls_->Start(hello)) return false;
    return SendRaw(hello.data(), static_cast<int>(hello.size())) == 1;
}

void SocketClient::TakeInTls(const char* bytes, int count) {
    std::string out, plain;
    const TlsLayer::Event event = tls_->Feed(bytes, static_cast<std::size_t>(count), out, plain);
    if (!out.empty() && SendRaw(out.data(), static_cast<int>(out.size())) == 0 && event != TlsLayer::kFailedNow) {
        Close();
        OnNetEvent(NetClosed, 0);
        return;
    }
    if (event == TlsLayer::kFailedNow) {
        Close();
        OnNetEvent(NetTlsFailed, static_cast<int>(tls_->failure()));
        return;
    }
    if (event == TlsLayer::kUp) {
        OnNetEvent(NetTlsUp, 0);
        if (!channel_->HasSocket()) return;
    }
    // Plain lines are bounded as a plain connection's are.
    if (!plain.empty() && !TakeIn(plain.data(), static_cast<int>(plain.size())) && channel_->HasSocket()) {
        Close();
        OnNetEvent(NetClosed, 0);
        return;
    }
    if (tls_->peerClosed() && channel_->HasSocket()) {
        Close();
        OnNetEvent(NetClosed, 0);
    }
}

void SocketClient::OnReceiveTimer() {
    if (receiveTimeoutMs_ == 0) {
        // Stopped since it was armed.
        DisarmTimer();
        return;
    }
    const std::uint64_t now = NowMilliseconds();
    if (now < receiveDeadline_) {
        // Restarted since it was armed: on to the deadline.
        ArmTimer(static_cast<unsigned>(receiveDeadline_ - now));
        return;
    }
    receiveTimeoutMs_ = 0;
    DisarmTimer();
    Close();
    OnNetEvent(NetTimeout, 0);
}

void SocketClient::StartReceiveTimeout(unsigned seconds) {
    receiveTimeoutMs_ = seconds * 1000u;
    RestartReceiveTimeout();
}

void SocketClient::StopReceiveTimeout() { receiveTimeoutMs_ = 0; }

// Restarting and stopping only move the deadline: the channel's timer is
// armed again only when it would fire after it, and finds out when it fires
// whether the time-out has run out. Under Wine every arming and killing of a
// timer is a call to the wineserver, and a check restarts the time-out a few
// times a message.
void SocketClient::RestartReceiveTimeout() {
    receiveDeadline_ = NowMilliseconds() + receiveTimeoutMs_;
    if (!timerArmed_ || timerPeriodMs_ > receiveTimeoutMs_) ArmTimer(receiveTimeoutMs_);
}

void SocketClient::ArmTimer(unsigned milliseconds) {
    channel_->StartReceiveTimer(milliseconds);
    timerArmed_ = true;
    timerPeriodMs_ = milliseconds;
}

void SocketClient::DisarmTimer() {
    channel_->StopReceiveTimer();
    timerArmed_ = false;
}

void SocketClient::Close() {
    CloseAttempts();
    channel_->CloseSocket();
}

void SocketClient::ShutdownSend() {
    if (!channel_->HasSocket()) return;
    if (TlsUp()) {
        std::string alert;
        tls_->CloseNotify(alert);
        if (!alert.empty()) SendRaw(alert.data(), static_cast<int>(alert.size()));
    }
    channel_->ShutdownSend();
}

int SocketClient::Receive(char* buffer, int size) { return channel_->Receive(buffer, size); }

int SocketClient::Send(const char* data, int length) { return channel_->Send(data, length) >= 0 ? 1 : 0; }

int SocketClient::SendWithRetry(const char* data, int length) {
    if (!tls_) return SendRaw(data, length);
    // Nothing of ours goes out in the clear once TLS was asked for, nor before
    // the handshake is over.
    std::string sealed;
    if (!tls_->Encrypt(std::string_view(data, static_cast<std::size_t>(length)), sealed)) {
        lastSendError_ = 0;
        return 0;
    }
    const int sent = SendRaw(sealed.data(), static_cast<int>(sealed.size()));
    return sent;
}

int SocketClient::SendRaw(const char* data, int length) {
    lastSendError_ = 0;
    if (!channel_->HasSocket()) {
        lastSendError_ = NetErrorNumber(NetError::NotSocket);
        return 0;
    }
    unsigned waited = 0;
    int sent = 0;
    while (sent < length) {
        const int n = channel_->Send(data + sent, length - sent);
        if (n > 0) {
            sent += n;
            continue;
        }
        // send() never gives 0 for a non-empty block on a stream socket; treat
        // it as a full queue all the same.
        const NetError error = n < 0 ? NetChannel::LastError() : NetError::WouldBlock;
        if (error != NetError::WouldBlock || waited >= kSendRetryLimitMs) {
            lastSendError_ = NetErrorNumber(error);
            return 0;
        }
        SleepMilliseconds(kSendRetryPauseMs);
        waited += kSendRetryPauseMs;
    }
    return 1;
}

}  // namespace pelvar
