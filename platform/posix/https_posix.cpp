/*
 * Posts a form over HTTPS through libcurl, which is loaded at run time. PostForm refuses other
 * addresses, gets the bound functions from LoadCurl, sets up one easy handle and runs the transfer
 * in the calling thread, while Collect gathers the body into the reply. A false return comes with
 * a text in reply.failure; true means only that the transfer ended well, so the caller must still
 * look at reply.status.
 */
#include "platform/https.h"

#include <curl/curl.h>

#include <memory>

#include "platform/posix/system_library_posix.h"

namespace pelvar {

namespace {

// libcurl's few entry points, opened on the first request: a check without
// the sign-in never loads it. Each has its header's type.
struct Curl {
    SystemLibrary library{"libcurl.so.4"};
    decltype(&curl_global_init) global_init = nullptr;
    decltype(&curl_easy_init) easy_init = nullptr;
    decltype(&curl_easy_cleanup) easy_cleanup = nullptr;
    decltype(&curl_easy_setopt) easy_setopt = nullptr;
    decltype(&curl_easy_perform) easy_perform = nullptr;
    decltype(&curl_easy_getinfo) easy_getinfo = nullptr;
    decltype(&curl_easy_strerror) easy_strerror = nullptr;
    decltype(&curl_slist_append) slist_append = nullptr;
    decltype(&curl_slist_free_all) slist_free_all = nullptr;
    bool ready = false;

    Curl() {
        // The chain stops at the first name that does not bind, and global_init runs only once all
        // are bound, so ready means that every pointer can be called.
        const bool bound =
            library.Bind("curl_global_init", global_init) && library.Bind("curl_easy_init", easy_init) &&
            library.Bind("curl_easy_cleanup", easy_cleanup) && library.Bind("curl_easy_setopt", easy_setopt) &&
            library.Bind("curl_easy_perform", easy_perform) && library.Bind("curl_easy_getinfo", easy_getinfo) &&
            library.Bind("curl_easy_strerror", easy_strerror) && library.Bind("curl_slist_append", slist_append) &&
            library.Bind("curl_slist_free_all", slist_free_all);
        ready = bound && global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
    }
};

const Curl* LoadCurl() {
    // Built once, even with several threads calling, and a failed load is remembered too, not
    // tried again.
    static const Curl curl;
    return curl.ready ? &curl : nullptr;
}

struct CurlDeleter {
    // The deleters carry the table because the freeing functions are known only at run time.
    const Curl* api;
    void operator()(CURL* c) const { api->easy_cleanup(c); }
};
struct ListDeleter {
    const Curl* api;
    void operator()(curl_slist* l) const { api->slist_free_all(l); }
};

std::size_t Collect(char* data, std::size_t size, std::size_t count, void* user) {
    auto* body = static_cast<std::string*>(user);
    const std::size_t n = size * count;
    // Taking fewer bytes than were offered makes curl fail the transfer with a write error.
    if (body->size() + n > kMaxHttpsBody) return 0;  // ends the transfer
    // Room for the longest answer at once: a growing body would leave parts
    // of its tokens behind in blocks given back unwiped.
    if (body->capacity() < kMaxHttpsBody) body->reserve(kMaxHttpsBody);
    body->append(data, n);
    return n;
}

// The comparison is exact, so a scheme in capitals is refused too.
bool StartsWithHttps(const std::string& url) { return url.compare(0, 8, "https://") == 0; }

}  // namespace

bool PostForm(const HttpsRequest& request, HttpsReply& reply) {
    reply = HttpsReply{};
    if (!StartsWithHttps(request.url)) {
        reply.failure = "not an https address";
        return false;
    }
    const Curl* api = LoadCurl();
    if (api == nullptr) {
        reply.failure = "HTTPS unavailable";
        return false;
    }
    std::unique_ptr<CURL, CurlDeleter> curl(api->easy_init(), CurlDeleter{api});
    if (!curl) {
        reply.failure = "HTTPS unavailable";
        return false;
    }
    curl_slist* list = api->slist_append(nullptr, "Content-Type: application/x-www-form-urlencoded");
    if (list) {
        // A failed append gives null and leaves the old list as it was, so list is replaced only
        // on success and is still freed otherwise.
        if (curl_slist* more = api->slist_append(list, "Accept: application/json")) list = more;
    }
    std::unique_ptr<curl_slist, ListDeleter> headers(list, ListDeleter{api});
    CURL* c = curl.get();
    api->easy_setopt(c, CURLOPT_URL, request.url.c_str());
    api->easy_setopt(c, CURLOPT_PROTOCOLS_STR, "https");
    // A redirect is not followed, so the form is not sent on to another address; the caller sees
    // the 3xx status.
    api->easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
    api->easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
    api->easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
    api->easy_setopt(c, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
    if (!request.caFile.empty()) {
        // Replaces the default bundle, and no directory of authorities is consulted beside it.
        api->easy_setopt(c, CURLOPT_CAINFO, request.caFile.c_str());
        api->easy_setopt(c, CURLOPT_CAPATH, nullptr);
    }
    // Keeps curl from using signals for its timeouts, which does not go with several threads.
    api->easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    api->easy_setopt(c, CURLOPT_TIMEOUT, static_cast<long>(request.timeoutSeconds));
    api->easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
    // curl keeps only the pointer, so request.form must stay unchanged until the transfer ends.
    // The size goes with it, so a zero byte does not cut the form short.
    api->easy_setopt(c, CURLOPT_POSTFIELDS, request.form.c_str());
    api->easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.form.size()));
    api->easy_setopt(c, CURLOPT_WRITEFUNCTION, Collect);
    api->easy_setopt(c, CURLOPT_WRITEDATA, &reply.body);
    const CURLcode result = api->easy_perform(c);
    if (result != CURLE_OK) {
        // What arrived before the failure is not handed out as an answer.
        reply.body.clear();
        reply.failure = api->easy_strerror(result);
        return false;
    }
    api->easy_getinfo(c, CURLINFO_RESPONSE_CODE, &reply.status);
    return true;
}

}  // namespace pelvar
