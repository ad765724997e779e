// minimal-pop3: the least a check has to do on the wire, as a yardstick for
// pelvar-check. Blocking, sequential, nothing kept: log in, UIDL to ".", one
// TOP n 0 for each of the last K listed messages read to ".", QUIT.
//
//   minimal-pop3 --port N [--user NAME] [--password TEXT] [--top-last K]
//
// Prints "listed=N topped=K" on success, exit 0; any refusal or a lost
// connection: a line on stderr, exit 1.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace {

class Connection {
public:
    explicit Connection(int fd) : fd_(fd), buffer_(1 << 16) {}
    ~Connection() { close(fd_); }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // The next line without its CR LF; false when the peer closed first.
    bool Line(std::string_view& line) {
        for (;;) {
            const char* from = buffer_.data() + start_;
            const void* lf = std::memchr(from, '\n', end_ - start_);
            if (lf != nullptr) {
                std::size_t length = static_cast<const char*>(lf) - from;
                start_ += length + 1;
                if (length > 0 && from[length - 1] == '\r') --length;
                line = std::string_view(from, length);
                return true;
            }
            if (start_ > 0) {
                std::memmove(buffer_.data(), from, end_ - start_);
                end_ -= start_;
                start_ = 0;
            }
            if (end_ == buffer_.size()) buffer_.resize(buffer_.size() * 2);
            const ssize_t got = recv(fd_, buffer_.data() + end_, buffer_.size() - end_, 0);
            if (got <= 0) return false;
            end_ += static_cast<std::size_t>(got);
        }
    }

    bool Send(const std::string& command) {
        const std::string line = command + "\r\n";
        return send(fd_, line.data(), line.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(line.size());
    }

    // Sends the command and takes its status line; true for "+".
    bool Ask(const std::string& command) {
        std::string_view reply;
        return Send(command) && Line(reply) && !reply.empty() && reply[0] == '+';
    }

    // Reads the lines of a multi-line answer up to its ".".
    bool SkipToDot(std::vector<int>* numbers) {
        std::string_view line;
        while (Line(line)) {
            if (line == ".") return true;
            if (numbers != nullptr) numbers->push_back(std::atoi(std::string(line.substr(0, 12)).c_str()));
        }
        return false;
    }

private:
    int fd_;
    std::vector<char> buffer_;
    std::size_t start_ = 0;
    std::size_t end_ = 0;
};

int Fail(const char* what) {
    std::fprintf(stderr, "minimal-pop3: %s\n", what);
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    int port = 0;
    long topLast = 0;
    std::string user = "alice", password = "secret";
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string name = argv[i];
        if (name == "--port")
            port = std::atoi(argv[i + 1]);
        else if (name == "--user")
            user = argv[i + 1];
        else if (name == "--password")
            password = argv[i + 1];
        else if (name == "--top-last")
            topLast = std::atol(argv[i + 1]);
        else
            return Fail("usage: --port N [--user NAME] [--password TEXT] [--top-last K]");
    }
    if (port <= 0) return Fail("usage: --port N [--user NAME] [--password TEXT] [--top-last K]");

    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) return Fail("socket");
    Connection c(fd);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<unsigned short>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return Fail("connect");

    std::string_view greeting;
    if (!c.Line(greeting) || greeting.empty() || greeting[0] != '+') return Fail("greeting");
    if (!c.Ask("USER " + user) || !c.Ask("PASS " + password)) return Fail("login");
    std::vector<int> numbers;
    if (!c.Ask("UIDL") || !c.SkipToDot(&numbers)) return Fail("UIDL");
    const std::size_t first = topLast < static_cast<long>(numbers.size()) ? numbers.size() - topLast : 0;
    for (std::size_t i = first; i < numbers.size(); ++i) {
        if (!c.Ask("TOP " + std::to_string(numbers[i]) + " 0") || !c.SkipToDot(nullptr)) return Fail("TOP");
    }
    if (!c.Ask("QUIT")) return Fail("QUIT");
    std::printf("listed=%zu topped=%zu\n", numbers.size(), numbers.size() - first);
    return 0;
}
