// The loopback redirect of the sign-in (RFC 8252, 7.3): a listener on
// 127.0.0.1 with a port the system chose, on the program's event loop, that
// takes the browser's one redirect, checks its state, keeps its code (or the
// provider's error), and answers with a page telling the user they may close
// the tab.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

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
RedirectKind ReadRedirectRequest(std::string_view head, std::string_view state, std::string& code,
                                 std::string& error);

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
    // the loop's clock. Gives the port, or 0 with outcome() Failed.
    std::uint16_t Start(std::string state, unsigned timeoutMilliseconds);
    bool Finished() const { return outcome_.kind != Outcome::Kind::Waiting && !sending_; }
    Outcome& outcome() { return outcome_; }
    // The pages answered so far (each closes its connection).
    unsigned Answered() const { return answered_; }

private:
    void OnSocketNotify(int fdEvent, int error) override;
    void OnHostResolved(int, std::uint32_t) override {}
    void OnReceiveTimer() override;

    void OnRequest();
    void Answer(int status, std::string_view text);
    void Flush();
    void Drop();
    void Finish(Outcome::Kind kind, std::string reason);

    NetListener listener_;
    NetChannel connection_;
    std::string state_;
    std::string head_;
    std::string output_;
    bool sending_ = false;
    unsigned answered_ = 0;
    Outcome outcome_;
};

}  // namespace pelvar
