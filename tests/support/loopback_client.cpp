/*
 * A blocking client whose reads all draw on one buffer: Receive appends what the socket delivers,
 * and the Read methods cut their part off the front, so bytes beyond one reply wait for the next
 * call. closed_ stays set once the connection ends, while timed_out_ is cleared as each read
 * begins.
 */
#include "tests/support/loopback_client.h"

namespace pelvar::test {

LoopbackClient::LoopbackClient(std::uint16_t port, int timeout_ms) : socket_(detail::RawConnect(port, timeout_ms)) {}

LoopbackClient::~LoopbackClient() {
    if (Connected()) detail::RawClose(socket_);
}

bool LoopbackClient::Send(const std::string& bytes) { return Connected() && detail::RawSendAll(socket_, bytes); }

bool LoopbackClient::Receive() {
    if (!Connected()) closed_ = true;
    if (closed_) return false;
    char chunk[16384];
    const int n = detail::RawRecv(socket_, chunk, sizeof chunk);
    if (n > 0) {
        buffer_.append(chunk, std::size_t(n));
        return true;
    }
    // Zero means the peer closed; a negative result of whatever cause counts as a timeout.
    if (n == 0)
        closed_ = true;
    else
        timed_out_ = true;
    return false;
}

std::string LoopbackClient::ReadLine() {
    timed_out_ = false;
    std::size_t lf;
    while ((lf = buffer_.find('\n')) == std::string::npos) {
        if (!Receive()) {
            // No line end came: hands out the partial line, or an empty string.
            std::string rest;
            rest.swap(buffer_);
            return rest;
        }
    }
    std::string line = buffer_.substr(0, lf + 1);
    buffer_.erase(0, lf + 1);
    return line;
}

std::vector<std::string> LoopbackClient::ReadReply(bool multiline) {
    std::vector<std::string> lines = {ReadLine()};
    if (!multiline || !lines[0].starts_with("+")) return lines;
    while (true) {
        lines.push_back(ReadLine());
        // After a close or timeout the last entry may be partial or empty.
        if (lines.back() == ".\r\n" || closed_ || timed_out_) return lines;
    }
}

std::string LoopbackClient::ReadAll() {
    timed_out_ = false;
    while (Receive()) {}
    std::string all;
    all.swap(buffer_);
    return all;
}

std::string LoopbackClient::ReadBytes(std::size_t n) {
    timed_out_ = false;
    while (buffer_.size() < n && Receive()) {}
    std::string bytes = buffer_.substr(0, n);
    buffer_.erase(0, bytes.size());
    return bytes;
}

void LoopbackClient::ShutdownSend() {
    if (Connected()) detail::RawShutdownSend(socket_);
}

}  // namespace pelvar::test
