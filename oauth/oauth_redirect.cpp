/*
 * Serves the browser's redirect on a loopback port and turns it into one outcome. Start opens the
 * port and the overall time-out; TakeWaiting puts each accepted browser connection into a reusable
 * slot, which collects the request head and passes it to OnRequest. ReadRedirectRequest classifies
 * the head, and Finish records the outcome only for a code or a denial with the right state, a
 * time-out or a failed start. The page goes out through Answer and Flush, and the notification is
 * posted once the outcome is known and no slot is still sending. Calls nest deeply here, so the
 * order of steps matters.
 */
#include "oauth/oauth_redirect.h"

#include <vector>

#include "base/secure_wipe.h"
#include "oauth/oauth_flow.h"
#include "platform/events.h"

namespace pelvar {

namespace {

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Form decoding ('+' a blank); false on a broken escape.
bool Unescape(std::string_view text, std::string& out) {
    out.clear();
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '+') {
            out += ' ';
        } else if (text[i] == '%') {
            // Two characters must follow the '%': in "%41" at i = 0 the size is 3 and 2 < 3
            // passes, while "%4" fails.
            if (i + 2 >= text.size()) return false;
            const int high = HexValue(text[i + 1]), low = HexValue(text[i + 2]);
            if (high < 0 || low < 0) return false;
            // "%2F" gives 2 * 16 + 15 = 47, a '/'. The loop's own ++i then steps over the last of
            // the three characters.
            out += static_cast<char>(high * 16 + low);
            i += 2;
        } else {
            out += text[i];
        }
    }
    return true;
}

// The same length compared whole, so that the time taken says nothing.
bool SameText(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    unsigned char diff = 0;
    // Differences are gathered with no early exit, so the loop runs the full length wherever the
    // first mismatch is. Only a difference in length returns early.
    for (std::size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
    return diff == 0;
}

// A text from the browser shown to the user: printable ASCII, bounded.
std::string Shown(std::string_view text) {
    std::string out;
    // '<', '>' and '&' are replaced as well because the text ends up inside the HTML page that
    // Answer builds.
    for (char c : text.substr(0, 100)) out += (c >= 0x20 && c < 0x7F && c != '<' && c != '>' && c != '&') ? c : '?';
    return out;
}

constexpr const char kClosePage[] = "You may close this tab and go back to Pelvar LL.";

}  // namespace

RedirectKind ReadRedirectRequest(std::string_view head, std::string_view state, std::string& code, std::string& error) {
    // code is cleared before any check, so it is filled only when the result is Code.
    WipeText(code);
    code.clear();
    error.clear();
    if (head.size() > kMaxRedirectRequest) return RedirectKind::Malformed;
    const std::size_t lineEnd = head.find("\r\n");
    if (lineEnd == std::string_view::npos) return RedirectKind::Malformed;
    std::string_view line = head.substr(0, lineEnd);
    if (line.substr(0, 4) != "GET ") return RedirectKind::Malformed;
    line.remove_prefix(4);
    const std::size_t blank = line.find(' ');
    if (blank == std::string_view::npos || line.substr(blank + 1).substr(0, 5) != "HTTP/")
        return RedirectKind::Malformed;
    std::string_view target = line.substr(0, blank);
    const std::size_t mark = target.find('?');
    // Without a '?' mark is npos and substr gives the whole target, so a plain "/" passes here and
    // ends as NotRedirect for lack of any known name.
    const std::string_view path = target.substr(0, mark);
    if (path != "/") return RedirectKind::NotRedirect;
    std::string_view query = mark == std::string_view::npos ? std::string_view() : target.substr(mark + 1);
    std::string gotState, gotCode, gotError;
    bool hasState = false, hasCode = false, hasError = false, broken = false;
    while (!query.empty()) {
        const std::size_t amp = query.find('&');
        const std::string_view pair = query.substr(0, amp);
        query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
        const std::size_t eq = pair.find('=');
        const std::string_view name = pair.substr(0, eq);
        const std::string_view value = eq == std::string_view::npos ? std::string_view() : pair.substr(eq + 1);
        // A name given twice makes the answer ambiguous.
        auto take = [&](bool& has, std::string& out) {
            std::string decoded;
            // A repeated name or a bad escape only sets a flag; the verdict waits until the whole
            // query is read. Other names are skipped without being decoded, so a broken escape in
            // one of them does no harm.
            if (has || !Unescape(value, decoded)) broken = true;
            has = true;
            out = std::move(decoded);
        };
        if (name == "state")
            take(hasState, gotState);
        else if (name == "code")
            take(hasCode, gotCode);
        else if (name == "error")
            take(hasError, gotError);
    }
    RedirectKind kind = RedirectKind::Malformed;
    // The order of these tests counts. The state is checked before error and code, so a denial
    // with a foreign state is WrongState and can't end the wait.
    if (!hasState && !hasCode && !hasError)
        kind = RedirectKind::NotRedirect;
    else if (broken)
        kind = RedirectKind::Malformed;
    else if (!hasState || !SameText(gotState, state))
        kind = RedirectKind::WrongState;
    else if (hasError && !gotError.empty()) {
        error = Shown(gotError);
        kind = RedirectKind::Denied;
    } else if (hasCode && IsTokenText(gotCode)) {
        code = gotCode;
        kind = RedirectKind::Code;
    }
    // code received a copy, so this one is wiped on every path that reaches the end.
    WipeText(gotCode);
    return kind;
}

// One browser connection: its request head read, its page sent.
struct RedirectListener::Connection final : NetSink {
    Connection(RedirectListener& o, Target parent) : owner(o), channel(*this, parent) {}
    ~Connection() override { WipeText(head); }

    void OnNotice(NetNotice notice, NetError) override {
        if (notice == NetNotice::Writable) {
            Flush();
        } else if (notice == NetNotice::DataWaiting && !sending) {
            char buffer[2048];
            const int n = channel.Receive(buffer, sizeof buffer);
            if (n > 0) {
                // The head may arrive in pieces, so the empty line is searched in all that has
                // come so far. OnRequest and Answer can end this connection and put the next one
                // into the same slot before they return; nothing of it may be touched after them.
                head.append(buffer, static_cast<std::size_t>(n));
                if (head.find("\r\n\r\n") != std::string::npos)
                    owner.OnRequest(*this);
                else if (head.size() > kMaxRedirectRequest)
                    Answer(431, "The request was too long.");
            } else if (n == 0) {
                Drop();
            }
        } else if (notice == NetNotice::Closed) {
            Drop();
        }
    }
    void OnHostResolved(NetError, const std::vector<SocketAddress>&) override {}
    // The connection's own deadline; a tick left from an earlier connection
    // of this slot finds the deadline still ahead.
    void OnReceiveTimer() override {
        if (channel.HasSocket() && NowMilliseconds() >= deadline) Drop();
    }

    void Taken() {
        // Each new connection moves the deadline on. If one is taken at 50000 ms its deadline is
        // 60000, and a tick at 52000 left from the one before is ignored.
        deadline = NowMilliseconds() + kRedirectConnectionMilliseconds;
        channel.StartReceiveTimer(kRedirectConnectionMilliseconds);
    }

    void Answer(int status, std::string_view text) {
        const char* word = status == 200   ? "OK"
                           : status == 404 ? "Not Found"
                           : status == 431 ? "Request Header Fields Too Large"
                                           : "Bad Request";
        // text goes into the page unescaped, so anything from outside has to pass through Shown
        // first, as the provider's error does.
        const std::string body =
            "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>Pelvar LL</title></head>"
            "<body><p>" +
            std::string(text) + "</p></body></html>\n";
        output = "HTTP/1.1 " + std::to_string(status) + " " + word +
                 "\r\nContent-Type: text/html; charset=utf-8\r\nCache-Control: no-store\r\nConnection: close\r\n"
                 "Content-Length: " +
                 std::to_string(body.size()) + "\r\n\r\n" + body;
        // From here on incoming data is ignored, so a connection gets one answer, and Finished()
        // waits for it.
        sending = true;
        Flush();
    }

    void Flush() {
        if (!sending) return;
        // The socket may take only part of the page. What it took is erased, and the next Writable
        // notice resumes with the rest.
        while (!output.empty()) {
            const int n = channel.Send(output.data(), static_cast<int>(output.size()));
            if (n < 0) {
                if (NetChannel::LastError() == NetError::WouldBlock) return;  // Writable comes back
                break;
            }
            output.erase(0, static_cast<std::size_t>(n));
        }
        channel.ShutdownSend();
        ++owner.answered_;
        Drop();
    }

    // Tells the owner nothing, unlike Drop. That lets Finish and the time-out call it while they
    // loop over connections_, which a TakeWaiting in between could enlarge.
    void Close() {
        channel.StopReceiveTimer();
        channel.CloseSocket();
        WipeText(head);
        head.clear();
        output.clear();
        sending = false;
    }

    // The socket must be closed before the owner hears of it, since TakeWaiting finds a free slot
    // by its missing socket. On return the slot may already serve another connection.
    void Drop() {
        Close();
        owner.Dropped();
    }

    RedirectListener& owner;
    NetChannel channel;
    std::string head;
    std::string output;
    bool sending = false;
    std::uint64_t deadline = 0;
};

RedirectListener::RedirectListener(Target parent) : parent_(parent), listener_(*this, parent), timer_(*this, parent) {}

RedirectListener::~RedirectListener() { WipeText(outcome_.code); }

bool RedirectListener::Finished() const {
    if (outcome_.kind == Outcome::Kind::Waiting) return false;
    // A known outcome isn't enough: the owner may destroy the listener once this is true, which
    // would cut off a page still being sent.
    for (const auto& c : connections_)
        if (c->sending) return false;
    return true;
}

std::uint16_t RedirectListener::Start(std::string state, unsigned timeoutMilliseconds) {
    state_ = std::move(state);
    outcome_ = Outcome{};
    // Lets a further Start post its own notification; the target and message set before stay in
    // force.
    notified_ = false;
    wrongStateSeen_ = false;
    const std::uint16_t port = listener_.ListenOnLoopback();
    if (port == 0) {
        // Finish runs inside Start here, so the notification may be posted before the caller sees
        // the 0.
        Finish(Outcome::Kind::Failed, "cannot listen for the sign-in's answer on 127.0.0.1 (Sockets error = " +
                                          std::to_string(NetErrorNumber(NetChannel::LastError())) + ")");
        return 0;
    }
    timer_.StartReceiveTimer(timeoutMilliseconds);
    return port;
}

void RedirectListener::OnNotice(NetNotice notice, NetError error) {
    if (notice == NetNotice::ConnectionWaiting && error == NetError::None) TakeWaiting();
}

// Takes a waiting connection into a free slot; with none free it waits until
// a connection ends (which also lets the next one be reported).
void RedirectListener::TakeWaiting() {
    if (outcome_.kind != Outcome::Kind::Waiting) return;
    Connection* free = nullptr;
    // A slot without a socket is free, and any free one will do, so the loop needn't stop at the
    // first.
    for (auto& c : connections_)
        if (!c->channel.HasSocket()) free = c.get();
    if (!free && connections_.size() < kMaxRedirectConnections) {
        // The slots are held by pointer, so growing the vector doesn't move a Connection that its
        // channel or a caller up the stack still refers to.
        connections_.push_back(std::make_unique<Connection>(*this, parent_));
        free = connections_.back().get();
    }
    if (free && listener_.Accept(free->channel)) free->Taken();
}

void RedirectListener::Dropped() {
    // A connection that found every slot in use is picked up now that one is free.
    if (outcome_.kind == Outcome::Kind::Waiting) TakeWaiting();
    NoteIfFinished();
}

void RedirectListener::NoteIfFinished() {
    // Called wherever the last condition may have come true, and posts once per Start. The target
    // has to be set before that moment, as NotifyWhenFinished itself posts nothing.
    if (notified_ || notifyTarget_ == nullptr || !Finished()) return;
    notified_ = true;
    PostEvent(notifyTarget_, notifyMessage_, 0, 0);
}

void RedirectListener::OnRequest(Connection& connection) {
    std::string error;
    // The parser writes straight into outcome_.code and clears it first. No code is lost by that:
    // once Finish has run, the silent connections are closed and the sending ones no longer read.
    const RedirectKind kind = ReadRedirectRequest(connection.head, state_, outcome_.code, error);
    WipeText(connection.head);
    connection.head.clear();
    // This one's page is still to go out when the outcome closes the others.
    connection.sending = true;
    switch (kind) {
    case RedirectKind::Code:
        // Finish comes before Answer. A short page may go out at once and drop the connection;
        // Dropped must then find the outcome known, so that it takes no further connection and
        // posts the notification.
        Finish(Outcome::Kind::Code, std::string());
        connection.Answer(200, std::string("Pelvar LL is signed in. ") + kClosePage);
        break;
    case RedirectKind::Denied:
        Finish(Outcome::Kind::Denied, "sign-in not allowed: " + error);
        connection.Answer(200, "The sign-in was not completed (" + error + "). " + kClosePage);
        break;
    case RedirectKind::WrongState:
        // Anyone on this computer can send one: it can't end the wait.
        wrongStateSeen_ = true;
        connection.Answer(
            400,
            std::string("The sign-in was refused: this answer does not belong to the sign-in Pelvar LL started. ") +
                kClosePage);
        break;
    // Neither this nor a malformed request ends the wait or sets wrongStateSeen_, so if nothing
    // else arrives the outcome is TimedOut.
    case RedirectKind::NotRedirect: connection.Answer(404, "Not found."); break;
    case RedirectKind::Malformed: connection.Answer(400, "The request was not understood."); break;
    }
}

void RedirectListener::OnReceiveTimer() {
    // Requests with a foreign state were only noted until now; this is where they decide the
    // outcome, in place of a plain time-out.
    if (outcome_.kind == Outcome::Kind::Waiting && wrongStateSeen_)
        Finish(Outcome::Kind::WrongState, "the sign-in's answer was refused: its state does not match");
    else if (outcome_.kind == Outcome::Kind::Waiting)
        Finish(Outcome::Kind::TimedOut, "no answer from the browser in time: the sign-in was given up");
    // Finish spares the connections that are sending; when the time is up they are closed too. Its
    // own check may have failed because of them, hence the second one below.
    for (auto& c : connections_) c->Close();
    NoteIfFinished();
}

// Once the outcome is known nothing more is taken: the listener and the
// connections still silent are closed; a page on its way is finished.
void RedirectListener::Finish(Outcome::Kind kind, std::string reason) {
    outcome_.kind = kind;
    outcome_.reason = std::move(reason);
    listener_.Close();
    timer_.StopReceiveTimer();
    // The connection being answered has set sending already and so survives this loop.
    for (auto& c : connections_)
        if (!c->sending) c->Close();
    NoteIfFinished();
}

}  // namespace pelvar
