// A plain blocking TCP client to 127.0.0.1 for tests that talk to a server byte by
// byte. Every read gives up after a time-out (5 s by default), so a test never hangs.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace pelvar::test {

class LoopbackClient {
public:
    explicit LoopbackClient(std::uint16_t port, int timeout_ms = 5000);
    ~LoopbackClient();
    LoopbackClient(const LoopbackClient&) = delete;
    LoopbackClient& operator=(const LoopbackClient&) = delete;

    bool Connected() const { return socket_ != kNoSocket; }
    bool Send(const std::string& bytes);
    // Sends text and CR LF.
    bool SendLine(const std::string& text) { return Send(text + "\r\n"); }
    // The bytes up to and including the next LF; what came before a close or a
    // time-out when no LF came (then Closed() or TimedOut() tells which).
    std::string ReadLine();
    // The status line, and when it is positive and multiline, the lines up to and
    // including ".\r\n"; each with its line end.
    std::vector<std::string> ReadReply(bool multiline);
    // Everything until the server closes or the time-out.
    std::string ReadAll();
    // Exactly n bytes, fewer at a close or time-out.
    std::string ReadBytes(std::size_t n);
    void ShutdownSend();

    bool Closed() const { return closed_; }       // the server closed the connection
    bool TimedOut() const { return timed_out_; }  // the last read gave up waiting

    static constexpr std::intptr_t kNoSocket = -1;

private:
    // Fills the buffer with what arrives next; false at a close or time-out.
    bool Receive();

    std::intptr_t socket_ = kNoSocket;
    std::string buffer_;
    bool closed_ = false;
    bool timed_out_ = false;
};

namespace detail {
// The platform's sockets: a connected blocking socket with a receive time-out, or
// kNoSocket; recv gives the count, 0 at a close, -1 on time-out or error.
std::intptr_t RawConnect(std::uint16_t port, int timeout_ms);
bool RawSendAll(std::intptr_t s, const std::string& bytes);
int RawRecv(std::intptr_t s, char* buffer, int size);
void RawShutdownSend(std::intptr_t s);
void RawClose(std::intptr_t s);
}  // namespace detail

}  // namespace pelvar::test
