// One HTTPS request of the sign-in: a form posted to a token endpoint, the
// answer's status and body. The peer's certificate is always verified (the
// system's store, or only the CA file given); no redirect is followed, so a
// form never goes anywhere but where the settings say.
// POSIX: libcurl with OpenSSL. Windows: WinHTTP with the user's proxy
// settings.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "platform/events.h"

namespace pelvar {

struct HttpsRequest {
    std::string url;     // https:// only; anything else is refused unsent
    std::string form;    // application/x-www-form-urlencoded
    std::string caFile;  // PEM: trust only this CA (tests); empty: the system's store
    unsigned timeoutSeconds = 30;
};

struct HttpsReply {
    long status = 0;      // the HTTP status; 0 when no answer came
    std::string body;     // at most kMaxHttpsBody bytes
    std::string failure;  // why no answer came (never holds the form)
};

// An answer longer than this is not a token answer.
constexpr std::size_t kMaxHttpsBody = 64 * 1024;

// Blocking. True when an answer (of any status) came.
bool PostForm(const HttpsRequest& request, HttpsReply& reply);

// PostForm on a thread of its own, so that the program's thread goes on (the
// tray answers its menu) while an endpoint is slow; one post at a time. done
// runs on the program's thread, from its event loop, with PostForm's result
// and reply (whose body is wiped after done). The form is wiped once sent.
// Dropping a post under way (Drop, or the object going) drops its reply: a
// thread that has ended is joined; one still waiting for its answer keeps
// only its own copies and ends by the request's time-out or with the
// process, so shutting down never waits for an endpoint.
class HttpsPost : private EventReceiver {
public:
    using Done = std::function<void(bool answered, HttpsReply& reply)>;

    HttpsPost() = default;
    ~HttpsPost() override;
    HttpsPost(const HttpsPost&) = delete;
    HttpsPost& operator=(const HttpsPost&) = delete;

    // parent: where its hidden target lives (the main window); may be null.
    // False when a post is under way or none could be started (done is then
    // never called).
    bool Start(Target parent, HttpsRequest request, Done done);
    bool Pending() const { return shared_ != nullptr; }
    void Drop();
    // The posts whose threads have not ended yet, dropped ones too (a test
    // waits for them before its process ends).
    static int Running();

    struct Shared;  // between the thread and the object

private:
    bool OnEvent(unsigned message, std::uintptr_t wParam, std::intptr_t lParam, std::intptr_t& result) override;

    Target target_ = nullptr;
    std::shared_ptr<Shared> shared_;
    std::thread thread_;
    Done done_;
    std::uintptr_t serial_ = 0;  // of the post under way; a dropped one's end is ignored
    bool handling_ = false;      // done is running
};

}  // namespace pelvar
