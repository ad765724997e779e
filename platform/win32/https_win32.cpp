#include "platform/https.h"

#include <windows.h>

#include <winhttp.h>

#include <string>
#include <vector>

#include "base/secure_wipe.h"
#include "platform/win32/wide_text_win32.h"
#include "pelvar_version.h"

namespace pelvar {

namespace {

struct Handle {
    HINTERNET h = nullptr;
    explicit Handle(HINTERNET handle) : h(handle) {}
    ~Handle() {
        if (h) WinHttpCloseHandle(h);
    }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
};

// Puts GetLastError's number into the text, so it belongs directly after the failed call, before
// another can overwrite that number.
bool Fail(HttpsReply& reply, const char* what) {
    reply.body.clear();
    reply.failure = std::string(what) + " (" + std::to_string(GetLastError()) + ")";
    return false;
}

}  // namespace

bool PostForm(const HttpsRequest& request, HttpsReply& reply) {
    reply = HttpsReply{};
    if (request.url.compare(0, 8, "https://") != 0) {
        reply.failure = "not an https address";
        return false;
    }
    std::wstring url = WideFromUtf8(request.url);
    URL_COMPONENTS parts{};
    parts.dwStructSize = sizeof parts;
    parts.dwHostNameLength = static_cast<DWORD>(-1);
    parts.dwUrlPathLength = static_cast<DWORD>(-1);
    parts.dwExtraInfoLength = static_cast<DWORD>(-1);
    if (url.empty() || !WinHttpCrackUrl(url.c_str(), static_cast<DWORD>(url.size()), 0, &parts) ||
        parts.nScheme != INTERNET_SCHEME_HTTPS)
        return Fail(reply, "not an https address");
    const std::wstring host(parts.lpszHostName, parts.dwHostNameLength);
    std::wstring path(parts.lpszUrlPath, parts.dwUrlPathLength);
    if (parts.lpszExtraInfo) path.append(parts.lpszExtraInfo, parts.dwExtraInfoLength);
    if (path.empty()) path = L"/";

    // The user's proxy settings (automatic where Windows can find them).
    Handle session(WinHttpOpen(L"Pelvar LL/" PELVAR_VERSION, WINHTTP_ACCESS_TYPE_DEFAULT_PROXY, WINHTTP_NO_PROXY_NAME,
                               WINHTTP_NO_PROXY_BYPASS, 0));
    if (!session.h) return Fail(reply, "HTTPS unavailable");
    const int ms = static_cast<int>(request.timeoutSeconds * 1000u);
    WinHttpSetTimeouts(session.h, ms, ms, ms, ms);
    DWORD protocols = WINHTTP_FLAG_SECURE_PROTOCOL_TLS1_2;
#ifdef WINHTTP_FLAG_SECURE_PROTOCOL_TLS1_3
    protocols |= WINHTTP_FLAG_SECURE_PROTOCOL_TLS1_3;
#endif
    if (!WinHttpSetOption(session.h, WINHTTP_OPTION_SECURE_PROTOCOLS, &protocols, sizeof protocols)) {
        protocols = WINHTTP_FLAG_SECURE_PROTOCOL_TLS1_2;
        WinHttpSetOption(session.h, WINHTTP_OPTION_SECURE_PROTOCOLS, &protocols, sizeof protocols);
    }
    Handle connection(WinHttpConnect(session.h, host.c_str(), parts.nPort, 0));
    if (!connection.h) return Fail(reply, "could not connect");
    Handle http(WinHttpOpenRequest(connection.h, L"POST", path.c_str(), nullptr, WINHTTP_NO_REFERER,
                                   WINHTTP_DEFAULT_ACCEPT_TYPES, WINHTTP_FLAG_SECURE));
    if (!http.h) return Fail(reply, "could not connect");
    DWORD redirects = WINHTTP_DISABLE_REDIRECTS;
    WinHttpSetOption(http.h, WINHTTP_OPTION_DISABLE_FEATURE, &redirects, sizeof redirects);
    static const wchar_t kHeaders[] =
        L"Content-Type: application/x-www-form-urlencoded\r\nAccept: application/json\r\n";
    if (!WinHttpSendRequest(http.h, kHeaders, static_cast<DWORD>(-1), const_cast<char*>(request.form.data()),
                            static_cast<DWORD>(request.form.size()), static_cast<DWORD>(request.form.size()), 0))
        return Fail(reply, "the request could not be sent");
    if (!WinHttpReceiveResponse(http.h, nullptr)) return Fail(reply, "no answer");
    DWORD status = 0;
    DWORD size = sizeof status;
    if (!WinHttpQueryHeaders(http.h, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                             WINHTTP_HEADER_NAME_BY_INDEX, &status, &size, WINHTTP_NO_HEADER_INDEX))
        return Fail(reply, "no answer");
    // The body's room at once, and the block wiped: neither leaves parts of
    // the answer's tokens behind in memory given back.
    std::vector<char> buffer(8192);
    struct WipedBlock {
        std::vector<char>& block;
        ~WipedBlock() { WipeBytes(block.data(), block.size()); }
    } wiped{buffer};
    reply.body.reserve(kMaxHttpsBody);
    for (;;) {
        DWORD got = 0;
        if (!WinHttpReadData(http.h, buffer.data(), static_cast<DWORD>(buffer.size()), &got))
            return Fail(reply, "the answer broke off");
        if (got == 0) break;
        if (reply.body.size() + got > kMaxHttpsBody) return Fail(reply, "the answer is too long");
        reply.body.append(buffer.data(), got);
    }
    reply.status = static_cast<long>(status);
    return true;
}

}  // namespace pelvar
