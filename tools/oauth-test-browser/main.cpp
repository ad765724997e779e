// pelvar-test-browser URL: a stand-in for the user's browser in the sign-in
// tests, a user who clicks "Allow". It GETs the authorize URL of the mock
// authorization server (HTTPS), takes the redirect it answers with, and
// follows it to the program's loopback listener, only ever to 127.0.0.1.
//
//   PELVAR_TEST_BROWSER_CAFILE  the CA the mock's certificate is trusted by
//   PELVAR_TEST_BROWSER_PAGE    a file for what the listener answered:
//                               its status on the first line, then the page
//   PELVAR_TEST_BROWSER_LOG     a file for the addresses visited (appended)
//   PELVAR_TEST_BROWSER_AWAY    set: a user who is away; the address is only
//                               logged, nothing visited
#include <curl/curl.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

namespace {

std::size_t Collect(char* data, std::size_t size, std::size_t count, void* out) {
    auto& body = *static_cast<std::string*>(out);
    if (body.size() < 64 * 1024) body.append(data, size * count);
    return size * count;
}

struct Answer {
    long status = 0;
    std::string location;
    std::string body;
};

bool Get(const std::string& url, Answer& answer) {
    CURL* curl = curl_easy_init();
    if (!curl) return false;
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(curl, CURLOPT_NOPROXY, "*");
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, 20L);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, Collect);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &answer.body);
    if (const char* ca = std::getenv("PELVAR_TEST_BROWSER_CAFILE")) curl_easy_setopt(curl, CURLOPT_CAINFO, ca);
    const CURLcode rc = curl_easy_perform(curl);
    if (rc == CURLE_OK) {
        curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &answer.status);
        char* location = nullptr;
        curl_easy_getinfo(curl, CURLINFO_REDIRECT_URL, &location);
        if (location) answer.location = location;
    } else {
        std::fprintf(stderr, "pelvar-test-browser: %s\n", curl_easy_strerror(rc));
    }
    curl_easy_cleanup(curl);
    return rc == CURLE_OK;
}

void Note(const char* variable, const std::string& text) {
    const char* file = std::getenv(variable);
    if (!file) return;
    std::ofstream out(file, std::ios::app);
    out << text;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: pelvar-test-browser URL\n");
        return 2;
    }
    curl_global_init(CURL_GLOBAL_DEFAULT);
    const std::string authorize = argv[1];
    Note("PELVAR_TEST_BROWSER_LOG", authorize + "\n");
    if (std::getenv("PELVAR_TEST_BROWSER_AWAY")) return 0;
    Answer first;
    if (authorize.rfind("https://", 0) != 0 || !Get(authorize, first)) return 1;
    if (first.status != 302 || first.location.rfind("http://127.0.0.1:", 0) != 0) {
        std::fprintf(stderr, "pelvar-test-browser: the authorize endpoint answered %ld, no loopback redirect\n",
                     first.status);
        return 1;
    }
    Note("PELVAR_TEST_BROWSER_LOG", first.location + "\n");
    Answer page;
    if (!Get(first.location, page)) return 1;
    if (const char* file = std::getenv("PELVAR_TEST_BROWSER_PAGE")) {
        std::ofstream out(file, std::ios::trunc);
        out << page.status << "\n" << page.body;
    }
    curl_global_cleanup();
    return 0;
}
