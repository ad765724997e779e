// The program's TCP client: resolves a host, connects to one server, sends
// command lines and cuts the replies into lines. It never blocks the thread
// while waiting for the network (only SendWithRetry pauses, and boundedly);
// everything that happens arrives as one call of OnNetEvent.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/message_numbers.h"
#include "mailcheck/line_buffer.h"
#include "mailcheck/tls_layer.h"
#include "platform/events.h"
#include "platform/network.h"

namespace pelvar {

// OnNetEvent's codes (NetEvent) are in base/message_numbers.h.

class SocketClient : private NetSink {
public:
    // parent: the target under which the client's own one is created.
    SocketClient(Target parent, const char* host, int port);
    ~SocketClient() override;
    SocketClient(const SocketClient&) = delete;
    SocketClient& operator=(const SocketClient&) = delete;

    // Resolves the host and connects; the outcome comes as NetConnectResult,
    // which a failing step raises from inside this call.
    void Connect();
    // The families the lookup gives; before Connect.
    void SetFamilies(FamilyChoice families) { families_ = families; }
    // Connects to one of the addresses (what Connect does once the name is
    // looked up). One address is connected to as it is; more race as Happy
    // Eyeballs has them (RFC 8305): interleaved by family, the first one's
    // family first, the next attempt started kAttemptDelayMs after the last
    // or at once when one fails; the first to connect wins and the others
    // are closed. NetConnectResult comes once: 0, or when every address
    // failed the first address's error.
    void ConnectToAddresses(const std::vector<SocketAddress>& addresses);
    // The address connected to (or tried last, while connecting).
    const SocketAddress& address() const { return address_; }
    // How many addresses failed with the error NetConnectResult gave (1 for
    // one address).
    int failedAddresses() const { return firstErrorCount_; }
    static constexpr unsigned kAttemptDelayMs = 250;
    // Arms the receive time-out: NetTimeout once the peer has sent nothing
    // for that long. Arriving data restart it; it ends when it fires.
    void StartReceiveTimeout(unsigned seconds);
    // Stops a running receive time-out; arriving data leave it stopped.
    void StopReceiveTimeout();
    bool receiveTimeoutRunning() const { return receiveTimeoutMs_ != 0; }
    // Closing a closed socket does nothing; nothing is raised after it.
    void Close();
    void ShutdownSend();
    // recv: bytes, 0 at the end of the stream, -1 on error.
    int Receive(char* buffer, int size);
    // One send of the block: 1 when it did not fail, else 0.
    int Send(const char* data, int length);
    // Sends the whole block, waiting out a full send queue in 100 ms pauses for
    // about 5 s at most. 1 when everything went, else 0 (LastSendError says why).
    int SendWithRetry(const char* data, int length);
    // The error number of the last failed SendWithRetry, 0 when none.
    int LastSendError() const { return lastSendError_; }
    // The connection was dropped because a line passed kMaxLineLength.
    bool droppedLongLine() const { return droppedLongLine_; }

    // From now on every byte on the connection is TLS: the client hello goes
    // out at once, NetTlsUp or NetTlsFailed follows, and only then do lines
    // and sends go on, through the layer. Bytes still in the receive buffer are
    // not the caller's to keep. False (nothing raised) when the hello could not
    // be sent; tls() says why.
    bool StartTls(const TlsSettings& settings, const CertificatePin& pin);
    // The layer once StartTls was called, else null.
    const TlsLayer* tls() const { return tls_.get(); }
    bool TlsUp() const { return tls_ && tls_->up(); }

    LineBuffer& receiveBuffer() { return receiveBuffer_; }
    const std::string& host() const { return host_; }
    int port() const { return port_; }
    Target target() const { return channel_->target(); }

    // The most one receive takes.
    static constexpr int kReceiveBlock = 64 * 1024;
    // The most the receive buffer holds (its block stays at twice that).
    static constexpr int kMaxReceiveLength = 32 << 20;
    // The longest unfinished line the client waits on, room for one more
    // block behind it: a peer that sends more without a CR LF never ends its
    // line, and its data keep the time-out from ever running out. The
    // connection is closed and NetClosed raised.
    static constexpr int kMaxLineLength = kMaxReceiveLength - kReceiveBlock;

    static constexpr unsigned kSendRetryPauseMs = 100;
    static constexpr unsigned kSendRetryLimitMs = 5000;

protected:
    virtual void OnNetEvent(int event, int value) = 0;
    // Each address tried and how it went (0: connected), before the
    // NetConnectResult it leads to; racing: the name had more than one.
    virtual void OnConnectAttempt(const SocketAddress& /*address*/, int /*error*/, bool /*racing*/) {}
    // Records a send failure that the socket layer did not cause.
    void SetLastSendError(int error) { lastSendError_ = error; }

private:
    struct Attempt;
    void ConnectStep();
    void StartNextAttempt();
    void OnAttemptConnect(Attempt& attempt, NetError error);
    void OnAttemptDelay(Attempt& attempt);
    void CloseAttempts();
    void NoteAttemptError(NetError error);
    void RaiseLines();
    // Appends what a receive gave and raises the complete lines; false when the
    // line that is left has grown past kMaxLineLength.
    bool TakeIn(const char* bytes, int count);
    // What a receive gave, with TLS on: handshake, decryption, then TakeIn.
    void TakeInTls(const char* bytes, int count);
    // The whole block, as it is, on the socket (SendWithRetry's waiting).
    int SendRaw(const char* data, int length);

    // NetSink
    void OnNotice(NetNotice notice, NetError error) override;
    void OnHostResolved(NetError error, const std::vector<SocketAddress>& addresses) override;
    void OnReceiveTimer() override;

    SocketAddress address_;
    bool skipFirstWrite_ = false;
    bool lookupRunning_ = false;
    int lastSendError_ = 0;
    bool droppedLongLine_ = false;
    void RestartReceiveTimeout();
    void ArmTimer(unsigned milliseconds);
    void DisarmTimer();

    unsigned receiveTimeoutMs_ = 0;      // the running receive time-out; 0: none
    std::uint64_t receiveDeadline_ = 0;  // on the loop's clock, while it runs
    // The channel's timer, which may stay armed past a stop or a restart.
    bool timerArmed_ = false;
    unsigned timerPeriodMs_ = 0;
    std::vector<char> receiveBlock_;
    LineBuffer receiveBuffer_{kMaxReceiveLength};
    std::unique_ptr<TlsLayer> tls_;
    std::string host_;
    int port_;
    Target parent_;
    FamilyChoice families_ = FamilyChoice::Any;
    // The race of more than one address: the attempts started, and the
    // addresses still to try in order.
    std::vector<std::unique_ptr<Attempt>> attempts_;
    std::vector<SocketAddress> pending_;
    NetError firstError_ = NetError::None;
    int firstErrorCount_ = 0;
    // The lookup, the receive timer and the connection; a won attempt's
    // channel takes its place.
    std::unique_ptr<NetChannel> channel_;
};

}  // namespace pelvar
