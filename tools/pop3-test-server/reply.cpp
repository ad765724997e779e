/*
 * Produces a reply piece by piece and writes it to the socket, or to the sink set in its place.
 * Start takes a plan and fills the output; Write sends what the pauses allow and calls Fill again
 * when the output has run dry. The sources know nothing of faults: cuts, splits and chunk sizes
 * are applied here, from the running counts of pieces and bytes. Once end_ is set it stays set,
 * but what was produced before the cut still goes out.
 */
#include "tools/pop3-test-server/reply.h"

#include <sys/socket.h>

#include <algorithm>
#include <cerrno>

namespace pop3d {

bool LineReply::Next(std::string& piece) {
    auto stuffed = [this](const std::string& line) { return (line.starts_with(".") ? "." + line : line) + eol_; };
    if (next_ < lines_.size()) {
        // The status line goes out unstuffed; a later line that begins with a dot gets a second
        // one, so ".a" becomes "..a".
        piece = next_ == 0 ? lines_[0] + eol_ : stuffed(lines_[next_]);
        ++next_;
        return true;
    }
    if (!multiline_ || terminated_) return false;
    if (endless_) {
        piece = stuffed(endless_(++generated_));
        return true;
    }
    piece = "." + eol_;
    terminated_ = true;
    return true;
}

bool RawReply::Next(std::string& piece) {
    if (pos_ >= bytes_.size()) return false;
    const auto lf = bytes_.find('\n', pos_);
    const std::size_t end = lf == std::string::npos ? bytes_.size() : lf + 1;
    piece = bytes_.substr(pos_, end - pos_);
    pos_ = end;
    return true;
}

void ReplyWriter::Start(ReplyPlan plan) {
    if (end_ != End::kNone) return;  // cut off: nothing more is ever sent
    plan_ = std::move(plan);
    lines_ = 0;
    bytes_ = 0;
    Fill();
}

std::optional<Clock::time_point> ReplyWriter::NextWrite() const {
    if (!HasOutput()) return std::nullopt;
    return not_before_;
}

void ReplyWriter::Finish(End end) {
    end_ = end;
    plan_ = ReplyPlan{};
}

// Moves pieces of the reply into the output until enough wait, the reply ends or a
// cut point is reached.
void ReplyWriter::Fill() {
    constexpr std::size_t kEnough = 64 * 1024;
    if (sent_ == out_.size()) {
        // hold_ is an index into out_, so it must move down with the bytes dropped here.
        if (hold_ != std::string::npos) hold_ -= sent_;
        out_.clear();
        sent_ = 0;
    }
    while (plan_.source && out_.size() - sent_ < kEnough) {
        if (chunk_ != plan_.chunk && HasOutput()) return;  // one chunk size at a time
        chunk_ = plan_.chunk;
        const Fault* cut = plan_.cut;
        // A point without #/@ is #0, before the first byte.
        if (cut && cut->cut != Fault::Cut::kBytes && lines_ >= cut->cut_at) {
            Finish(cut->action == FaultAction::kClose ? End::kClose : End::kStall);
            return;
        }
        std::string piece;
        if (!plan_.source->Next(piece)) {
            const bool close = plan_.close_after;
            plan_ = ReplyPlan{};
            if (close) end_ = End::kClose;
            return;
        }
        if (const Fault* split = plan_.split) {
            const long long size = static_cast<long long>(piece.size());
            const bool here = split->cut == Fault::Cut::kLines
                                  ? lines_ == split->cut_at
                                  : bytes_ <= split->cut_at && split->cut_at < bytes_ + size;
            if (here) {
                // With 10 bytes produced, a 20-byte piece and a split at byte 15, writing pauses 5
                // bytes into this piece.
                hold_ = out_.size() + std::size_t(split->cut == Fault::Cut::kBytes ? split->cut_at - bytes_ : 0);
                plan_.split = nullptr;
            }
        }
        if (cut && cut->cut == Fault::Cut::kBytes && bytes_ + static_cast<long long>(piece.size()) >= cut->cut_at) {
            // With 10 bytes produced and a cut at 12, two bytes of this piece still go out. A cut
            // exactly at the piece's end is taken here too.
            out_.append(piece, 0, std::size_t(cut->cut_at - bytes_));
            Finish(cut->action == FaultAction::kClose ? End::kClose : End::kStall);
            return;
        }
        out_ += piece;
        bytes_ += static_cast<long long>(piece.size());
        ++lines_;
    }
}

bool ReplyWriter::Write(Clock::time_point now) {
    while (true) {
        if (!HasOutput()) {
            Fill();
            if (!HasOutput()) return true;
        }
        if (now < not_before_) return true;
        if (hold_ == sent_) {
            // Cleared before the pause; otherwise the next call would stop at the same index
            // again.
            hold_ = std::string::npos;
            not_before_ = now + pause_;
            return true;
        }
        std::size_t n = out_.size() - sent_;
        if (chunk_ > 0) n = std::min(n, chunk_);
        if (hold_ != std::string::npos) n = std::min(n, hold_ - sent_);
        const ssize_t w = sink_ ? sink_(out_.data() + sent_, n) : ::send(fd_, out_.data() + sent_, n, MSG_NOSIGNAL);
        // A full or interrupted socket is no failure: nothing was sent, and the same bytes are
        // tried again later.
        if (w < 0) return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
        sent_ += std::size_t(w);
        if (chunk_ > 0) {
            not_before_ = now + pause_;
            return true;
        }
        if (std::size_t(w) < n) return true;  // the socket is full
    }
}

}  // namespace pop3d
