// The reply writer: turns replies into bytes on the socket, piece by piece, so that
// endless and huge replies cost no memory, and applies the faults that act on the
// bytes (cuts, chunks).
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tools/pop3-test-server/faults.h"

namespace pop3d {

using Clock = std::chrono::steady_clock;

// A reply as a sequence of pieces (one line each, with its line end).
class ReplySource {
public:
    virtual ~ReplySource() = default;
    // Sets piece to the next piece; false when the reply is complete.
    virtual bool Next(std::string& piece) = 0;
};

// A status line, and for a multi-line reply its lines (dot-stuffed), optionally an
// endless tail of generated lines, then ".".
class LineReply : public ReplySource {
public:
    LineReply(std::vector<std::string> lines, bool multiline, std::string eol)
        : lines_(std::move(lines)), multiline_(multiline), eol_(std::move(eol)) {}
    // Lines made by make(1), make(2), ... after the given ones, for ever.
    void SetEndless(std::function<std::string(long long)> make) { endless_ = std::move(make); }
    bool Next(std::string& piece) override;

private:
    std::vector<std::string> lines_;
    bool multiline_;
    std::string eol_;
    std::function<std::string(long long)> endless_;
    std::size_t next_ = 0;
    long long generated_ = 0;
    bool terminated_ = false;
};

// Bytes sent as they are, in pieces that end at each LF (so that #LINES counts them).
class RawReply : public ReplySource {
public:
    explicit RawReply(std::string bytes) : bytes_(std::move(bytes)) {}
    bool Next(std::string& piece) override;

private:
    std::string bytes_;
    std::size_t pos_ = 0;
};

struct ReplyPlan {
    std::unique_ptr<ReplySource> source;
    const Fault* cut = nullptr;    // a close or stall fault with its point
    std::size_t chunk = 0;         // bytes per write; 0: as many as the socket takes
    const Fault* split = nullptr;  // a chunk fault with a point: one pause there
    bool close_after = false;      // close the connection once the reply is sent
};

class ReplyWriter {
public:
    enum class End { kNone, kClose, kStall };

    ReplyWriter(int fd, std::chrono::milliseconds chunk_pause) : fd_(fd), pause_(chunk_pause) {}
    // Where the bytes go from now on in place of send() (TLS); gives what send() would.
    void SetSink(std::function<long(const char*, std::size_t)> sink) { sink_ = std::move(sink); }

    // Starts a reply; the previous one must be complete (ReplyActive() false).
    void Start(ReplyPlan plan);
    // True while a reply still has pieces to produce.
    bool ReplyActive() const { return plan_.source != nullptr; }
    // True while bytes wait for the socket.
    bool HasOutput() const { return sent_ < out_.size(); }
    // When the next write may happen (chunk pauses); nullopt when there is nothing to write.
    std::optional<Clock::time_point> NextWrite() const;
    // Writes what may be written now; false when the socket failed.
    bool Write(Clock::time_point now);
    // What the connection must do once the output has drained.
    End end() const { return end_; }

private:
    void Fill();
    void Finish(End end);

    int fd_;
    std::function<long(const char*, std::size_t)> sink_;
    std::chrono::milliseconds pause_;
    ReplyPlan plan_;
    long long lines_ = 0;  // pieces of the current reply produced
    long long bytes_ = 0;  // bytes of the current reply produced
    std::string out_;
    std::size_t sent_ = 0;
    std::size_t chunk_ = 0;                 // of the reply whose bytes are in out_
    std::size_t hold_ = std::string::npos;  // index in out_ where writing pauses once
    Clock::time_point not_before_{};
    End end_ = End::kNone;
};

}  // namespace pop3d
