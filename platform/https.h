// One HTTPS request of the sign-in: a form posted to a token endpoint, the
// answer's status and body. The peer's certificate is always verified (the
// system's store, or only the CA file given); no redirect is followed, so a
// form never goes anywhere but where the settings say.
// POSIX: libcurl with OpenSSL. Windows: WinHTTP with the user's proxy
// settings.
#pragma once

#include <cstddef>
#include <string>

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

}  // namespace pelvar
