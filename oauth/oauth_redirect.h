// The loopback redirect of the sign-in (RFC 8252, 7.3): a listener on
// 127.0.0.1 with a port the system chose, on the program's event loop, that
// takes the browser's one redirect, checks its state, keeps its code (or the
// provider's error), and answers with a page telling the user they may close
// the tab.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/network.h"

namespace pelvar {

// The longest request head read; a longer one is refused.
constexpr std::size_t kMaxRedirectRequest = 16 * 1024;

enum class RedirectKind {
    Code,         // code holds the authorization code
    Denied,       // the provider sent error (held in error)
    WrongState,   // not the answer to this sign-in
    NotRedirect,  // another request (e.g. "/favicon.ico"): not ours to take
    Malformed,
};

// Reads a request head ("GET /?code=...&state=... HTTP/1.1" and its header
// lines, up to the empty line) against the state this sign-in sent.
RedirectKind ReadRedirectRequest(std::string_view head, std::string_view state, std::string& code, std::string& error);

// Browsers open speculative connections that may stay silent: a few are
// served side by side, so that one of them cannot hold up the redirect, and
// each is closed this long after it was taken, answered or not, so that idle
// ones can't hold every place until the sign-in's end.
constexpr std::size_t kMaxRedirectConnections = 6;
constexpr unsigned kRedirectConnectionMilliseconds = 10 * 1000;

class RedirectListener final : private NetSink {
public:
    struct Outcome {
        enum class Kind { Waiting, Code, Denied, WrongState, TimedOut, Failed } kind = Kind::Waiting;
        std::string code;    // wiped with the listener
        std::string reason;  // in words; never holds the code
    };

    explicit RedirectListener(Target parent = nullptr);
    ~RedirectListener() override;
    RedirectListener(const RedirectListener&) = delete;
    RedirectListener& operator=(const RedirectListener&) = delete;

    // Listens for the redirect that carries state, for timeoutMilliseconds of
    // the loop's clock. Gives the port, or 0 with outcome() Failed. A request
    // with another state (or none) is answered 400 and the wait goes on; only
    // the answer with this state ends it (when the time runs out after such a
    // request, the outcome is WrongState).
    std::uint16_t Start(std::string state, unsigned timeoutMilliseconds);
    // The outcome is known and its page has gone out.
    bool Finished() const;
    // Posts message (wParam and lParam 0) to target once Finished() turns
    // true, so that the owner can end the sign-in outside the listener's own
    // handling.
    void NotifyWhenFinished(Target target, unsigned message) {
        notifyTarget_ = target;
        notifyMessage_ = message;
    }
    Outcome& outcome() { return outcome_; }
    // The pages answered so far (each closes its connection).
    unsigned Answered() const { return answered_; }

    struct Connection;

private:
    friend struct Connection;

    // The listener's accepts, and the time-out on the timer channel.
    void OnNotice(NetNotice notice, NetError error) override;
    void OnHostResolved(NetError, const std::vector<SocketAddress>&) override {}
    void OnReceiveTimer() override;

    void TakeWaiting();
    void OnRequest(Connection& connection);
    void Finish(Outcome::Kind kind, std::string reason);
    void Dropped();
    void NoteIfFinished();

    Target parent_;
    NetListener listener_;
    NetChannel timer_;
    // Reused, never destroyed while the loop may still deliver to them.
    std::vector<std::unique_ptr<Connection>> connections_;
    std::string state_;
    unsigned answered_ = 0;
    bool wrongStateSeen_ = false;
    Outcome outcome_;
    Target notifyTarget_ = nullptr;
    unsigned notifyMessage_ = 0;
    bool notified_ = false;
};

}  // namespace pelvar
