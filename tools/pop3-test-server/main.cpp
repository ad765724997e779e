// pelvar-test-pop3d: a POP3 server for tests, with faults on request (README.md).
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "tools/pop3-test-server/faults.h"
#include "tools/pop3-test-server/session.h"

namespace pop3d {
namespace {

// The handler does nothing but set this flag, since little else may be done inside a signal
// handler; Run reads it at the top of each round and then shuts down in the normal way.
volatile std::sig_atomic_t g_stop = 0;
void OnSignal(int) { g_stop = 1; }

// The 2 it returns goes back through ParseOptions and becomes the program's exit status, apart
// from the 1 that Run gives when setup fails.
int Usage(const std::string& problem) {
    std::fprintf(stderr, "pelvar-test-pop3d: %s\n(see tools/pop3-test-server/README.md)\n", problem.c_str());
    return 2;
}

// Takes a whole decimal text from 0 to 1000000000. An empty text fails because end stays at text,
// "12x" because end stops at the x, and a number too big for long because strtol clamps it and the
// bound refuses it. The bound also keeps the cast to int exact; out is untouched on failure.
bool ParseInt(const char* text, int& out) {
    char* end = nullptr;
    const long v = std::strtol(text, &end, 10);
    if (end == text || *end != '\0' || v < 0 || v > 1000000000) return false;
    out = int(v);
    return true;
}

struct TlsFiles {
    std::string cert;  // PEM: the server's certificate, then the chain it sends
    std::string key;
    std::string max;     // the newest version offered: "1.0", "1.2", "1.3"
    std::string status;  // DER: the OCSP answer stapled for a client that asks (status_request)
    // The content of the status file, read once by MakeTlsContext, so changing the file later has
    // no effect on a running server.
    std::string statusBytes;
};
// Shared by the whole file: ParseOptions fills in the names, MakeTlsContext loads what they name,
// and StapleStatus reads statusBytes during handshakes.
TlsFiles tls;

// The stapled answer, for each handshake whose client asked for one.
int StapleStatus(SSL* ssl, void*) {
    // NOACK lets the handshake go on without a stapled answer.
    if (tls.statusBytes.empty()) return SSL_TLSEXT_ERR_NOACK;
    // OpenSSL takes ownership of the buffer and frees it itself, so each handshake needs its own
    // copy from OpenSSL's allocator; handing over the string's own bytes would corrupt the heap.
    auto* copy = static_cast<unsigned char*>(OPENSSL_malloc(tls.statusBytes.size()));
    if (copy == nullptr) return SSL_TLSEXT_ERR_ALERT_FATAL;
    std::memcpy(copy, tls.statusBytes.data(), tls.statusBytes.size());
    SSL_set_tlsext_status_ocsp_resp(ssl, copy, static_cast<long>(tls.statusBytes.size()));
    return SSL_TLSEXT_ERR_OK;
}

// Gives 0, or the exit status for a bad command line.
int ParseOptions(int argc, char** argv, Options& o) {
    for (int i = 1; i < argc; ++i) {
        const std::string_view name = argv[i];
        // The one option without a value, so it must be handled before the next argument is taken
        // as one.
        if (name == "--no-timestamp") {
            o.no_timestamp = true;
            continue;
        }
        if (i + 1 >= argc) return Usage("missing value for " + std::string(name));
        // The next argument is taken whatever it looks like: "--user --port" makes "--port" the
        // user name.
        const char* value = argv[++i];
        bool ok = true;
        if (name == "--mailbox")
            o.mailbox = value;
        else if (name == "--user")
            o.user = value;
        else if (name == "--password")
            o.password = value;
        else if (name == "--greeting")
            o.greeting = value;
        else if (name == "--tls") {
            const std::string_view mode = value;
            ok = mode == "implicit" || mode == "stls";
            // An unknown mode lands on kStls here, but ok is then false and the check at the end
            // of the loop refuses it.
            o.tls = mode == "implicit" ? Options::TlsMode::kImplicit : Options::TlsMode::kStls;
        } else if (name == "--tls-cert")
            tls.cert = value;
        else if (name == "--tls-key")
            tls.key = value;
        else if (name == "--tls-status")
            tls.status = value;
        else if (name == "--tls-max") {
            tls.max = value;
            ok = tls.max == "1.0" || tls.max == "1.2" || tls.max == "1.3";
        } else if (name == "--capa") {
            // Comma-separated; an empty text: a CAPA answer that lists nothing.
            std::vector<std::string> lines;
            // "USER,UIDL" gives two lines and "A,,B" gives three, the middle one empty; a comma at
            // the very end adds nothing, as the rest is then empty and the loop stops.
            for (std::string_view rest = value; !rest.empty();) {
                const auto comma = rest.find(',');
                lines.emplace_back(rest.substr(0, comma));
                rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
            }
            // Setting the optional matters even when the list is empty, because an unset one means
            // the default list.
            o.capabilities = std::move(lines);
        } else if (name == "--oauth-tokens")
            o.oauth_tokens = value;
        else if (name == "--port-file")
            o.port_file = value;
        else if (name == "--transcript")
            o.transcript = value;
        else if (name == "--stop-file")
            o.stop_file = value;
        else if (name == "--port")
            ok = ParseInt(value, o.port) && o.port < 65536;
        else if (name == "--sessions")
            ok = ParseInt(value, o.sessions);
        else if (name == "--chunk-pause")
            ok = ParseInt(value, o.chunk_pause_ms);
        else if (name == "--lifetime") {
            char* end = nullptr;
            // Fractions are allowed, so 0.5 is half a second; 0 means no limit.
            o.lifetime = std::strtod(value, &end);
            ok = end != value && *end == '\0' && o.lifetime >= 0;
        } else if (name == "--fault") {
            std::string error;
            auto fault = ParseFault(value, error);
            if (!fault) return Usage("bad fault '" + std::string(value) + "': " + error);
            // The option may be repeated; the faults are kept in command-line order.
            o.faults.push_back(*fault);
        } else {
            return Usage("unknown option " + std::string(name));
        }
        if (!ok) return Usage("bad value for " + std::string(name));
    }
    // Checked after the loop so that the three TLS options may come in any order.
    if (o.tls != Options::TlsMode::kNone && (tls.cert.empty() || tls.key.empty()))
        return Usage("--tls needs --tls-cert FILE and --tls-key FILE");
    return 0;
}

// The caller owns the context given. Null means that something could not be loaded, and a context
// already made has then been freed.
SSL_CTX* MakeTlsContext() {
    SSL_CTX* ctx = SSL_CTX_new(TLS_server_method());
    if (!ctx) return nullptr;
    if (tls.max == "1.0") {
        // An old server: TLS 1.0 alone, with what it needs of old algorithms.
        SSL_CTX_set_security_level(ctx, 0);
        SSL_CTX_set_min_proto_version(ctx, TLS1_VERSION);
        SSL_CTX_set_max_proto_version(ctx, TLS1_VERSION);
        SSL_CTX_set_cipher_list(ctx, "DEFAULT:@SECLEVEL=0");
    } else if (tls.max == "1.2") {
        // Only the upper limit is set; the lower one stays as the library has it. For "1.3" or no
        // --tls-max both limits are left alone.
        SSL_CTX_set_max_proto_version(ctx, TLS1_2_VERSION);
    }
    // The certificate goes first, so that loading the key also checks that the two belong
    // together.
    if (SSL_CTX_use_certificate_chain_file(ctx, tls.cert.c_str()) != 1 ||
        SSL_CTX_use_PrivateKey_file(ctx, tls.key.c_str(), SSL_FILETYPE_PEM) != 1) {
        SSL_CTX_free(ctx);
        return nullptr;
    }
    if (!tls.status.empty()) {
        std::ifstream in(tls.status, std::ios::binary);
        tls.statusBytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        if (!in.good() && !in.eof()) tls.statusBytes.clear();
        // An unreadable or empty status file stops the start, rather than leaving a server that
        // silently staples nothing.
        if (tls.statusBytes.empty()) {
            SSL_CTX_free(ctx);
            return nullptr;
        }
        SSL_CTX_set_tlsext_status_cb(ctx, StapleStatus);
    }
    return ctx;
}

// A socket listening on 127.0.0.1; -1 on failure. Sets port to the one it got.
int Listen(int& port) {
    // Non-blocking, because Run accepts until accept4 fails; a blocking socket would hang there
    // once the queue was empty.
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    // Lets a restarted server bind a fixed port while old connections on it are still in
    // TIME_WAIT.
    const int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(std::uint16_t(port));
    socklen_t len = sizeof addr;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 64) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
        ::close(fd);
        return -1;
    }
    // With port 0 the system picks a free one, and getsockname has just read it back into addr.
    port = ntohs(addr.sin_port);
    return fd;
}

// Written aside and renamed, so that a reader never sees half a number.
bool WritePortFile(const std::string& path, int port) {
    // In the same folder as the target, so the rename stays within one file system and replaces
    // the old file in one step.
    const std::string aside = path + ".tmp";
    FILE* f = std::fopen(aside.c_str(), "w");
    if (!f) return false;
    const bool written = std::fprintf(f, "%d\n", port) > 0;
    // The text may reach the disk only at fclose, so its result counts too; it is called first so
    // that the file is closed even after a failed write.
    if (std::fclose(f) != 0 || !written) return false;
    return std::rename(aside.c_str(), path.c_str()) == 0;
}

bool Exists(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
}

// Sets up TLS, transcript, listener and port file in that order, then serves all connections from
// one thread. The port file comes after listen has succeeded, so whoever reads it can connect at
// once.
int Run(Options& options) {
    if (options.tls != Options::TlsMode::kNone) {
        options.tls_context = MakeTlsContext();
        if (!options.tls_context) {
            std::fprintf(stderr, "pelvar-test-pop3d: cannot load the certificate or key\n");
            return 1;
        }
    }
    int transcript_fd = -1;
    if (!options.transcript.empty()) {
        // Appends, so an existing transcript is kept and added to.
        transcript_fd = ::open(options.transcript.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
        if (transcript_fd < 0) {
            std::perror("pelvar-test-pop3d: transcript");
            return 1;
        }
    }
    Transcript transcript(transcript_fd);
    int port = options.port;
    int listener = Listen(port);
    if (listener < 0) {
        std::perror("pelvar-test-pop3d: listen");
        return 1;
    }
    if (!options.port_file.empty() && !WritePortFile(options.port_file, port)) {
        std::perror("pelvar-test-pop3d: port file");
        return 1;
    }

    const auto start = Clock::now();
    const auto deadline =
        start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(options.lifetime));
    // Held by pointer because a Session can be neither copied nor moved, which the vector needs
    // when it grows or erases.
    std::vector<std::unique_ptr<Session>> sessions;
    int accepted = 0;
    while (!g_stop) {
        auto now = Clock::now();
        if (options.lifetime > 0 && now >= deadline) break;
        if (!options.stop_file.empty() && Exists(options.stop_file)) break;
        // The listener is closed once the --sessions count is reached; the server then ends with
        // its last session.
        if (listener < 0 && sessions.empty()) break;

        // The loop wakes at least every 50 ms to look at the clock, the stop file and signals.
        auto wake = now + std::chrono::milliseconds(50);
        std::vector<pollfd> fds;
        // The listener keeps slot 0 even when closed, since poll skips a negative descriptor. So
        // sessions[i] matches fds[i + 1] throughout.
        fds.push_back({listener, short(listener >= 0 ? POLLIN : 0), 0});
        for (const auto& s : sessions) {
            fds.push_back({s->fd(), s->Events(now), 0});
            if (auto when = s->Wakeup()) wake = std::min(wake, *when);
        }
        // A wake time already past would give a negative wait, which poll takes as "no time
        // limit"; Run therefore raises it to 0.
        const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(wake - now).count();
        ::poll(fds.data(), fds.size(), int(std::max<long long>(wait, 0)));

        // Read again because poll may have slept, and the sessions time their chunk pauses by it.
        now = Clock::now();
        if (listener >= 0 && (fds[0].revents & POLLIN)) {
            while (true) {
                const int fd = ::accept4(listener, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
                if (fd < 0) break;
                // Without Nagle's delay small writes go out at once, instead of being held back
                // and joined.
                const int one = 1;
                ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
                // Connections are numbered from 1 in the order accepted; this is the number that a
                // fault's session and modulus are compared with.
                sessions.push_back(std::make_unique<Session>(fd, ++accepted, options, transcript));
                if (options.sessions > 0 && accepted >= options.sessions) {
                    ::close(listener);
                    listener = -1;
                    break;
                }
            }
        }
        // Sessions accepted just now have no entry in fds; they are served next round.
        for (std::size_t i = 0; i < sessions.size(); ++i) {
            // With two sessions polled fds has three entries, so a third session (i = 2) finds no
            // entry and gets 0. Service copes with no events and may still write.
            const short revents = i + 1 < fds.size() ? fds[i + 1].revents : 0;
            sessions[i]->Service(revents, now);
        }
        // Erased only after the loop, as removing one earlier would shift the later sessions away
        // from their fds entries.
        std::erase_if(sessions, [](const auto& s) { return s->Ended(); });
    }
    // Sessions refer to the transcript and the options, so they go before the descriptor and the
    // TLS context are released.
    sessions.clear();
    if (listener >= 0) ::close(listener);
    if (!options.port_file.empty()) std::remove(options.port_file.c_str());
    if (transcript_fd >= 0) ::close(transcript_fd);
    if (options.tls_context) SSL_CTX_free(options.tls_context);
    return 0;
}

}  // namespace
}  // namespace pop3d

int main(int argc, char** argv) {
    pop3d::Options options;
    if (int bad = pop3d::ParseOptions(argc, argv, options)) return bad;
    struct sigaction sa {};
    sa.sa_handler = pop3d::OnSignal;
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGINT, &sa, nullptr);
    // Writing to a connection the client has closed then gives an error for that session, instead
    // of ending the whole server.
    std::signal(SIGPIPE, SIG_IGN);
    return pop3d::Run(options);
}
