// pelvar-test-oauthd: a mock OAuth 2.0 authorization server for tests, over
// HTTPS on 127.0.0.1 (README.md).
#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <openssl/sha.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace {

// The handler does nothing but set this flag, because little else is allowed inside a signal
// handler. Run looks at it between connections and then leaves its loop in the ordinary way, so
// the port file is still removed.
volatile std::sig_atomic_t g_stop = 0;
void OnSignal(int) { g_stop = 1; }

// Filled by main before Run starts and only read afterwards. An empty tokensFile, stateFile or
// logFile means that file is not written, and an empty clientSecret means the token endpoint does
// not ask for one.
struct Options {
    std::string portFile, cert, key, clientId = "pelvar-test", clientSecret;
    std::string tokensFile, stateFile, logFile;
    long accessLife = 3600;
    long accessSize = 2400;  // characters of each access token
    double lifetime = 120;
    std::set<std::string> faults;
    int delay = 0;           // seconds before each token answer
    int tokensStatus = 200;  // of every answer that issues tokens
};
Options o;

int Usage(const std::string& problem) {
    std::fprintf(stderr, "pelvar-test-oauthd: %s\n(see tools/oauth-test-server/README.md)\n", problem.c_str());
    return 2;
}

// Only names in the known list in main get into o.faults, so a new fault has to be added there as
// well as tested for here.
bool Fault(const char* name) { return o.faults.count(name) != 0; }

// The 18 random bytes become 36 hex digits after the prefix. Those characters need no escaping, so
// Authorize and Issue put codes and refresh tokens into a URL, JSON or a line of a file as they
// are. Without random bytes the process aborts rather than issue a predictable token.
std::string RandomText(const char* prefix) {
    unsigned char bytes[18];
    if (RAND_bytes(bytes, sizeof bytes) != 1) std::abort();
    static const char hex[] = "0123456789abcdef";
    std::string text = prefix;
    for (unsigned char b : bytes) {
        text += hex[b >> 4];
        text += hex[b & 15];
    }
    return text;
}

std::string Base64Url(const unsigned char* data, std::size_t n) {
    // Four characters for every three bytes begun, and one more for the NUL that EVP_EncodeBlock
    // writes at the end. For a 32-byte digest that is 45, of which 44 are text; dropping the one
    // padding sign below leaves 43.
    std::string b64(4 * ((n + 2) / 3) + 1, '\0');
    const int len = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(b64.data()), data, int(n));
    b64.resize(std::size_t(len));
    while (!b64.empty() && b64.back() == '=') b64.pop_back();
    for (char& c : b64) c = c == '+' ? '-' : c == '/' ? '_' : c;
    return b64;
}

// An access token shaped as the large providers issue theirs, a signed JWT
// (RFC 7519): header, claims and signature, each Base64url, joined by dots,
// of exactly o.accessSize characters. Every token starts with the same
// header; its claims and signature are its own.
std::string AccessToken() {
    static const std::string header = [] {
        const std::string json = R"({"alg":"RS256","typ":"JWT","kid":"pelvar-test"})";
        return Base64Url(reinterpret_cast<const unsigned char*>(json.data()), json.size());
    }();
    // A 2048-bit RSA signature is 342 characters; one more when the claims
    // would otherwise need a length Base64 never has.
    std::size_t signature = 342;
    // With the default 2400 and a header of 63 characters this gives 2400 - 63 - 342 - 2 = 1993.
    // That leaves remainder 1 when divided by 4, so the signature becomes 343 and the claims 1992,
    // and the sum is unchanged.
    std::size_t claims = std::size_t(o.accessSize) - header.size() - signature - 2;
    if (claims % 4 == 1) {
        ++signature;
        --claims;
    }
    const std::time_t now = std::time(nullptr);
    // The random jti is what makes the claims of two tokens issued in the same second differ.
    std::string json = R"({"iss":"https://localhost/pelvar-test-oauthd","aud":"pop","sub":"alice","iat":)" +
                       std::to_string(now) + R"(,"exp":)" + std::to_string(now + o.accessLife) + R"(,"jti":")" +
                       RandomText("") + R"(","pad":")";
    const std::size_t bytes = claims * 3 / 4;  // what Base64url makes claims characters of
    // The 2 is for the closing quote and brace. For 1992 characters the JSON must be exactly 1494
    // bytes. The subtraction is unsigned and must not go below zero; the minimum size checked in
    // main leaves 462 bytes, well above what the fixed claims take.
    json.append(bytes - json.size() - 2, 'x');
    json += "\"}";
    // Random bytes stand in for a signature, so nobody can verify it. 342 characters come from 256
    // bytes and 343 from 257, the division rounding down in both cases.
    std::vector<unsigned char> sealed(signature * 3 / 4);
    if (RAND_bytes(sealed.data(), int(sealed.size())) != 1) std::abort();
    return header + "." + Base64Url(reinterpret_cast<const unsigned char*>(json.data()), json.size()) + "." +
           Base64Url(sealed.data(), sealed.size());
}

// The PKCE transformation: Token applies it to the verifier and compares the result with the
// challenge kept in the Grant. The result is always 43 characters, the least Authorize accepts as
// a challenge.
std::string S256(const std::string& verifier) {
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(verifier.data()), verifier.size(), digest);
    return Base64Url(digest, sizeof digest);
}

int Hex(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Undoes form encoding: a plus is a space, and %2F becomes 2 * 16 + 15 = 47, a slash. A percent
// sign without two hex digits after it is kept as it stands instead of failing the request.
std::string Decode(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '+') {
            out += ' ';
        } else if (text[i] == '%' && i + 2 < text.size() && Hex(text[i + 1]) >= 0 && Hex(text[i + 2]) >= 0) {
            out += char(Hex(text[i + 1]) * 16 + Hex(text[i + 2]));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

std::string Encode(std::string_view text) {
    std::string out;
    static const char hex[] = "0123456789ABCDEF";
    // The unsigned type matters: a negative char would be invalid for isalnum and would give a
    // wrong index into hex.
    for (unsigned char c : text) {
        if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
            out += char(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

// Splits a query string or form body into decoded names and values. The split comes before the
// decoding, so an encoded & or = inside a value does not cut it. The callers read with operator[],
// which makes a parameter that was not sent look like an empty one.
std::map<std::string, std::string> Form(std::string_view text) {
    std::map<std::string, std::string> form;
    while (!text.empty()) {
        const std::size_t amp = text.find('&');
        const std::string_view pair = text.substr(0, amp);
        const std::size_t eq = pair.find('=');
        // A piece without = is ignored, and when a name comes twice the last value stays.
        if (eq != std::string_view::npos) form[Decode(pair.substr(0, eq))] = Decode(pair.substr(eq + 1));
        if (amp == std::string_view::npos) break;
        text.remove_prefix(amp + 1);
    }
    return form;
}

// Writes beside the file and then renames over it, so a test that polls the path sees the old
// content or the complete new one, never a part. The aside file lies in the same directory because
// rename can't cross file systems.
bool WriteAside(const std::string& path, const std::string& text) {
    const std::string aside = path + ".tmp";
    FILE* f = std::fopen(aside.c_str(), "w");
    if (!f) return false;
    const bool written = std::fwrite(text.data(), 1, text.size(), f) == text.size();
    if (std::fclose(f) != 0 || !written) return false;
    return std::rename(aside.c_str(), path.c_str()) == 0;
}

// A file that can't be opened gives no lines, so a first run without a state file simply starts
// with no refresh tokens. Empty lines are skipped.
std::vector<std::string> ReadLines(const std::string& path) {
    std::vector<std::string> lines;
    FILE* f = std::fopen(path.c_str(), "r");
    if (!f) return lines;
    std::string line;
    for (int c; (c = std::fgetc(f)) != EOF;) {
        if (c != '\n') {
            line += char(c);
            continue;
        }
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (!line.empty()) lines.push_back(line);
        line.clear();
    }
    if (!line.empty()) lines.push_back(line);
    std::fclose(f);
    return lines;
}

// Opened and closed for each line, so a test can read the entry while the server is still running.
void Log(const std::string& line) {
    if (o.logFile.empty()) return;
    if (FILE* f = std::fopen(o.logFile.c_str(), "a")) {
        std::fprintf(f, "%s\n", line.c_str());
        std::fclose(f);
    }
}

// What Authorize saw and Token must see again: the redirect and client must be equal, and the
// verifier must hash to the challenge.
struct Grant {
    std::string challenge, redirect, clientId;
};
// These three are shared by the endpoint functions without a lock, which holds only because Run
// serves one connection at a time on one thread.
std::map<std::string, Grant> g_codes;         // issued, not yet exchanged
std::set<std::string> g_refresh;              // refresh tokens in force (also in the state file)
std::map<std::string, std::time_t> g_access;  // access tokens and when they end

// Rewrites both files whole from memory. The state file has one refresh token a line, the form
// ReadLines takes back at the next start; the tokens file lists the access tokens not yet ended at
// the moment of writing.
void SaveState() {
    if (!o.stateFile.empty()) {
        std::string text;
        for (const auto& t : g_refresh) text += t + "\n";
        WriteAside(o.stateFile, text);
    }
    if (!o.tokensFile.empty()) {
        const std::time_t now = std::time(nullptr);
        std::string text;
        for (const auto& [t, end] : g_access)
            if (end > now) text += t + "\n";
        WriteAside(o.tokensFile, text);
    }
}

struct Answer {
    int status = 200;
    std::string type = "application/json";
    std::string body;
    std::string location;
};

Answer Json(int status, const std::string& body) { return Answer{status, "application/json", body, ""}; }
Answer Error(int status, const std::string& error) {
    return Json(status, "{\"error\":\"" + error + "\",\"error_description\":\"refused by the test server\"}");
}

// Answers at once with the redirect, as if the user had agreed. A malformed request gets a plain
// 400 and no redirect, since its redirect address may be the very part that is wrong.
Answer Authorize(const std::string& query) {
    auto q = Form(query);
    if (q["response_type"] != "code" || q["client_id"] != o.clientId || q["code_challenge_method"] != "S256" ||
        q["code_challenge"].size() < 43 || q["state"].empty() || q["redirect_uri"].rfind("http://127.0.0.1:", 0) != 0)
        return Answer{400, "text/plain", "bad authorization request\n", ""};
    const std::string& redirect = q["redirect_uri"];
    // A redirect address that already has a query gets its further parameters after &, not after a
    // second question mark.
    const char join = redirect.find('?') == std::string::npos ? '?' : '&';
    Answer a{302, "text/plain", "redirecting\n", ""};
    // Returns before a code is made or the log line written, so the log shows only granted
    // requests.
    if (Fault("deny")) {
        a.location = redirect + join + "error=access_denied&state=" + Encode(q["state"]);
        return a;
    }
    const std::string code = RandomText("code-");
    g_codes[code] = Grant{q["code_challenge"], redirect, q["client_id"]};
    const std::string state = Fault("wrong-state") ? q["state"] + "x" : q["state"];
    a.location = redirect + join + "code=" + code + "&state=" + Encode(state);
    Log("authorize");
    return a;
}

// Makes and records an access token for both grants. The refresh token goes into the answer only
// when it is new to the client; otherwise the client keeps using the one it sent.
Answer Issue(const std::string& refresh, bool newRefresh) {
    const std::string access = AccessToken();
    g_access[access] = std::time(nullptr) + o.accessLife;
    std::string body =
        "{\"access_token\":\"" + access + "\",\"token_type\":\"Bearer\",\"expires_in\":" + std::to_string(o.accessLife);
    if (newRefresh) body += ",\"refresh_token\":\"" + refresh + "\"";
    body += ",\"scope\":\"pop\"}";
    // Before the answer goes out, so a client's token is in the tokens file by the time the client
    // can use it. It is recorded even when tokensStatus makes the answer look like a failure.
    SaveState();
    return Json(o.tokensStatus, body);
}

// The order of the checks decides what a fault leaves behind: malformed, server-error and
// refuse-client all answer before any code or refresh token is touched, so the same one can be
// tried again.
Answer Token(const std::string& body) {
    auto f = Form(body);
    const std::string grant = f["grant_type"];
    // Logged before the delay and the faults, so a test can see that a request arrived while its
    // answer is still held back. The sleep holds up every other connection too.
    Log("token " + grant);
    if (o.delay > 0) std::this_thread::sleep_for(std::chrono::seconds(o.delay));
    if (Fault("malformed")) return Json(200, "{\"access_token\":");
    if (Fault("server-error")) return Answer{500, "text/html", "<html>oops</html>", ""};
    if (f["client_id"] != o.clientId || (!o.clientSecret.empty() && f["client_secret"] != o.clientSecret) ||
        Fault("refuse-client"))
        return Error(401, "invalid_client");
    if (grant == "authorization_code") {
        const auto it = g_codes.find(f["code"]);
        if (it == g_codes.end() || Fault("refuse-code")) return Error(400, "invalid_grant");
        // A copy, because the erase on the next line ends the life of the stored entry. Erasing
        // before the comparisons means that a wrong verifier or redirect also uses the code up.
        const Grant g = it->second;
        g_codes.erase(it);  // a code is good once
        if (g.redirect != f["redirect_uri"] || g.clientId != f["client_id"]) return Error(400, "invalid_grant");
        if (S256(f["code_verifier"]) != g.challenge) return Error(400, "invalid_grant");
        const std::string refresh = RandomText("rt-");
        g_refresh.insert(refresh);
        return Issue(refresh, true);
    }
    if (grant == "refresh_token") {
        const std::string& refresh = f["refresh_token"];
        // The token is withdrawn just before it is looked up, so the check below answers
        // invalid_grant, and the saved state keeps it withdrawn after a restart.
        if (Fault("revoke")) {
            g_refresh.erase(refresh);
            SaveState();
        }
        if (!g_refresh.count(refresh)) return Error(400, "invalid_grant");
        // The old token is gone as soon as the new one exists; Issue saves both changes in one
        // write. A client that goes on sending the old one gets invalid_grant.
        if (Fault("rotate")) {
            g_refresh.erase(refresh);
            const std::string fresh = RandomText("rt-");
            g_refresh.insert(fresh);
            return Issue(fresh, true);
        }
        return Issue(refresh, false);
    }
    return Error(400, "unsupported_grant_type");
}

// One request on a TLS connection: the request line, headers, and a body of
// Content-Length bytes. False when it can't be read.
bool ReadRequest(SSL* ssl, std::string& method, std::string& target, std::string& body) {
    std::string data;
    char buffer[4096];
    std::size_t headEnd;
    while ((headEnd = data.find("\r\n\r\n")) == std::string::npos) {
        const int n = SSL_read(ssl, buffer, sizeof buffer);
        if (n <= 0 || data.size() > 65536) return false;
        data.append(buffer, std::size_t(n));
    }
    const std::string head = data.substr(0, headEnd);
    // The reads that found the end of the headers may have brought the start of the body along; it
    // must be kept, as it won't come again.
    body = data.substr(headEnd + 4);
    // For "POST /token HTTP/1.1" the spaces are at 4 and 11, so the target starts at 5 and is 11 -
    // 4 - 1 = 6 characters long.
    const std::size_t sp1 = head.find(' ');
    const std::size_t sp2 = head.find(' ', sp1 + 1);
    if (sp1 == std::string::npos || sp2 == std::string::npos) return false;
    method = head.substr(0, sp1);
    target = head.substr(sp1 + 1, sp2 - sp1 - 1);
    std::size_t length = 0;
    for (std::size_t at = head.find("\r\n"); at != std::string::npos; at = head.find("\r\n", at + 2)) {
        std::string line = head.substr(at + 2, head.find("\r\n", at + 2) - at - 2);
        // Header names are the same in any case, so only the part before the colon is lowered;
        // "content-length:" is the 15 characters skipped below. Without this header the length
        // stays 0 and the body ends up empty.
        for (std::size_t i = 0; i < line.size() && line[i] != ':'; ++i) line[i] = char(std::tolower(line[i]));
        if (line.rfind("content-length:", 0) == 0) length = std::strtoul(line.c_str() + 15, nullptr, 10);
    }
    if (length > 65536) return false;
    while (body.size() < length) {
        const int n = SSL_read(ssl, buffer, sizeof buffer);
        if (n <= 0) return false;
        body.append(buffer, std::size_t(n));
    }
    body.resize(length);
    return true;
}

// Handles one connection from handshake to close and owns fd. If the handshake or the reading
// fails, the client gets no HTTP answer, only the closed connection.
void Serve(SSL_CTX* ctx, int fd) {
    // Five seconds for each read or write on the socket, so that a silent client can't hold up the
    // single-threaded loop for good.
    timeval tv{5, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
    SSL* ssl = SSL_new(ctx);
    SSL_set_fd(ssl, fd);
    std::string method, target, body;
    if (SSL_accept(ssl) == 1 && ReadRequest(ssl, method, target, body)) {
        const std::size_t question = target.find('?');
        const std::string path = target.substr(0, question);
        const std::string query = question == std::string::npos ? "" : target.substr(question + 1);
        Answer a;
        if (method == "GET" && path == "/authorize")
            a = Authorize(query);
        else if (method == "POST" && path == "/token")
            a = Token(body);
        else
            a = Answer{404, "text/plain", "not found\n", ""};
        const char* reason = a.status == 200   ? "OK"
                             : a.status == 302 ? "Found"
                             : a.status == 404 ? "Not Found"
                                               : "Error";
        std::string reply = "HTTP/1.1 " + std::to_string(a.status) + " " + reason + "\r\nContent-Type: " + a.type +
                            "\r\nContent-Length: " + std::to_string(a.body.size()) + "\r\nCache-Control: no-store\r\n";
        if (!a.location.empty()) reply += "Location: " + a.location + "\r\n";
        reply += "Connection: close\r\n\r\n" + a.body;
        SSL_write(ssl, reply.data(), int(reply.size()));
        SSL_shutdown(ssl);
    }
    // SSL_set_fd leaves the descriptor with the caller, so freeing the SSL object does not close
    // it and the close below is still needed.
    SSL_free(ssl);
    ::close(fd);
}

int Run() {
    SSL_CTX* ctx = SSL_CTX_new(TLS_server_method());
    if (!ctx || SSL_CTX_use_certificate_chain_file(ctx, o.cert.c_str()) != 1 ||
        SSL_CTX_use_PrivateKey_file(ctx, o.key.c_str(), SSL_FILETYPE_PEM) != 1) {
        std::fprintf(stderr, "pelvar-test-oauthd: cannot load the certificate or key\n");
        SSL_CTX_free(ctx);
        return 1;
    }
    // Loaded before the port is known to anyone, so the first request already finds the refresh
    // tokens of the earlier run.
    for (const auto& t : ReadLines(o.stateFile)) g_refresh.insert(t);
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int one = 1;
    ::setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    // The port is left at 0, so the system picks a free one and getsockname fills it in. Several
    // servers can therefore run side by side.
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (listener < 0 || ::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(listener, 16) != 0 || ::getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
        std::perror("pelvar-test-oauthd: listen");
        return 1;
    }
    // Written only once the socket listens, so a test that waits for this file can connect as soon
    // as it appears.
    if (!WriteAside(o.portFile, std::to_string(ntohs(addr.sin_port)) + "\n")) {
        std::perror("pelvar-test-oauthd: port file");
        return 1;
    }
    // A server that a broken test leaves behind ends by itself. The steady clock keeps a change of
    // the system time from moving the deadline, which is looked at between connections.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(long(o.lifetime * 1000));
    while (!g_stop && std::chrono::steady_clock::now() < deadline) {
        pollfd p{listener, POLLIN, 0};
        // The 50 ms limit is how often the stop flag and the deadline are looked at when nobody
        // connects. A poll interrupted by a signal also lands here and goes back to the loop
        // condition.
        if (::poll(&p, 1, 50) <= 0) continue;
        const int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd >= 0) Serve(ctx, fd);
    }
    ::close(listener);
    std::remove(o.portFile.c_str());
    SSL_CTX_free(ctx);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        const std::string name = argv[i];
        // Every option takes a value, so this can be checked before the name is looked at.
        if (i + 1 >= argc) return Usage("missing value for " + name);
        const std::string value = argv[++i];
        if (name == "--port-file")
            o.portFile = value;
        else if (name == "--cert")
            o.cert = value;
        else if (name == "--key")
            o.key = value;
        else if (name == "--client-id")
            o.clientId = value;
        else if (name == "--client-secret")
            o.clientSecret = value;
        else if (name == "--tokens-file")
            o.tokensFile = value;
        else if (name == "--state-file")
            o.stateFile = value;
        else if (name == "--log")
            o.logFile = value;
        else if (name == "--access-life")
            o.accessLife = std::strtol(value.c_str(), nullptr, 10);
        else if (name == "--access-size")
            o.accessSize = std::strtol(value.c_str(), nullptr, 10);
        else if (name == "--lifetime")
            o.lifetime = std::strtod(value.c_str(), nullptr);
        else if (name == "--fault") {
            // A misspelt fault is refused, since a test would otherwise run against a server that
            // behaves normally. Faults add up over several --fault options; "delay:3" has its
            // number after 6 characters and "tokens-status:503" after 14.
            static const std::set<std::string> known = {"deny",   "wrong-state", "refuse-code", "refuse-client",
                                                        "revoke", "rotate",      "malformed",   "server-error"};
            if (value.rfind("delay:", 0) == 0)
                o.delay = std::atoi(value.c_str() + 6);
            else if (value.rfind("tokens-status:", 0) == 0)
                o.tokensStatus = std::atoi(value.c_str() + 14);
            else if (known.count(value))
                o.faults.insert(value);
            else
                return Usage("unknown fault " + value);
        } else {
            return Usage("unknown option " + name);
        }
    }
    if (o.portFile.empty() || o.cert.empty() || o.key.empty()) return Usage("needs --port-file, --cert and --key");
    // AccessToken relies on this lower limit for its subtractions.
    if (o.accessSize < 1024 || o.accessSize > 60000) return Usage("--access-size takes 1024 to 60000 characters");
    std::signal(SIGTERM, OnSignal);
    std::signal(SIGINT, OnSignal);
    // A client that hangs up early then makes the write fail instead of ending the whole server.
    std::signal(SIGPIPE, SIG_IGN);
    return Run();
}
