#include "mailcheck/header_scan_procedure.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <optional>

#include "base/text_bound.h"
#include "mailcheck/check_log.h"
#include "mailcheck/pop3_limits.h"
#include "mailcheck/pop3_session.h"
#include "mailcheck/session_events.h"
#include "mailcheck/socket_client.h"
#include "mailitem/mail_item_name.h"

namespace pelvar {
namespace {

bool IsCSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

// strtol's reading in base 10, held to 32 bits: white space, a sign, digits.
// end: where the reading stopped.
std::int32_t ReadDecimal(std::string_view text, std::size_t& end) {
    std::size_t i = 0;
    while (i < text.size() && IsCSpace(text[i])) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    std::int64_t value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        value = value * 10 + (text[i] - '0');
        if (value > static_cast<std::int64_t>(INT32_MAX) + 1) value = static_cast<std::int64_t>(INT32_MAX) + 1;
    }
    end = i;
    if (negative) value = -value;
    if (value > INT32_MAX) value = INT32_MAX;
    if (value < INT32_MIN) value = INT32_MIN;
    return static_cast<std::int32_t>(value);
}

std::optional<std::string> TakeLine(Pop3Session& session) { return session.receiveBuffer().TakeLineAlloc(); }

// Sets a flag for its lifetime.
class FlagScope {
public:
    explicit FlagScope(bool& flag) : flag_(flag) { flag_ = true; }
    ~FlagScope() { flag_ = false; }
    FlagScope(const FlagScope&) = delete;
    FlagScope& operator=(const FlagScope&) = delete;

private:
    bool& flag_;
};

}  // namespace

bool ParseListingLine(std::string_view line, std::int32_t& number, std::string_view& uid) {
    const std::size_t blank = line.find(' ');
    if (blank == std::string_view::npos) return false;
    // The search goes on one character at a time up to a blank after the
    // first character (or the line's end). A reading of 0 went through white
    // space, a sign and zeros only: one started at any of them reads those
    // same characters on to the same stop, and gives 0 too. So the search
    // goes on from that stop, and each character is read once.
    const std::size_t stop = std::min(line.find(' ', 1), line.size());
    std::size_t at = 0;
    std::size_t end = 0;
    std::int32_t read = ReadDecimal(line, end);
    while (read == 0) {
        at += std::max<std::size_t>(end, 1);
        if (at >= stop) return false;
        read = ReadDecimal(line.substr(at), end);
    }
    number = read;
    uid = line.substr(blank + 1);
    return true;
}

std::string MailItemAccountText(std::string_view userName, std::string_view host) {
    std::string account;
    account.reserve(userName.size() + 1 + host.size());
    account.append(userName);
    account += '@';
    account.append(host);
    CutToTextLimit(account);
    return account;
}

HeaderScanProcedure::~HeaderScanProcedure() { CloseItemFile(); }

void HeaderScanProcedure::Start(const char* seenFile) {
    // UIDL goes out first: the seen list loads while the server makes its
    // listing (of a large mailbox, a good part of the check's time), and no
    // line of it is taken before the load has ended.
    state_ = State::WaitUidlReply;
    session().StartReceiveTimeout(kReplyTimeoutSeconds);
    const bool sent = session().SendUidl() != 0;
    seen_.Clear();
    seen_.Load(seenFile);
    pending_.Clear();
    listed_.clear();
    listing_.clear();
    along_ = seen_.First();
    alongLines_ = 0;
    listingLines_ = 0;
    listingBytes_ = 0;
    CloseItemFile();
    if (!sent) {
        FailScan({FailureCode::UidlNotSent, session().LastSendError()});
        return;
    }
    // Another user's file, or a link to one, would decide what is new: never
    // read, never written.
    if (seen_.loadRefused()) FailScan({FailureCode::SeenFileNotOwn});
}

int HeaderScanProcedure::HandleEvent(int event, int /*value*/) {
    if (reporting_) return HoldEvent(event);
    int handled = 0;
    switch (state_) {
    case State::WaitUidlReply: handled = OnUidlReply(event); break;
    case State::ReadUidlListing: handled = OnListingLine(event); break;
    case State::WaitTopReply:
    case State::ReadHead: handled = OnHeadEvent(event); break;
    default: FailScan({FailureCode::Unexpected}); return 1;
    }
    if (handled) return handled;
    if (event != NetTimeout && event != NetClosed) return 0;
    if ((state_ == State::WaitTopReply || state_ == State::ReadHead) && session().droppedLongLine()) {
        // A line of this message's answer that never ends: its own bound.
        HeadDone({FailureCode::LineTooLong});
        return 1;
    }
    LinkLost(event);
    return 1;
}

int HeaderScanProcedure::HoldEvent(int event) {
    switch (event) {
    case NetLine: {
        std::optional<std::string> line = TakeLine(session());
        if (outstanding_ > 1 && line) {
            // The answers to TOP commands sent ahead: kept in order for after
            // the report, up to a bound a server can't push us past.
            heldBytes_ += line->size() + 2;
            if (heldBytes_ > kMaxHeldBytes) {
                heldOverflow_ = true;
                held_.clear();
            }
            if (!heldOverflow_) held_.push_back(std::move(*line));
            return 1;
        }
        // The head has ended and nothing else was asked for.
        ++linesDropped_;
        return 1;
    }
    case NetClosed:
    case NetTimeout:
        if (heldLoss_ == kNoLoss) heldLoss_ = event;
        return 1;
    default: return 0;
    }
}

int HeaderScanProcedure::OnUidlReply(int event) {
    if (event != NetLine) return 0;
    const std::string line = TakeLine(session()).value_or("");
    if (!IsPositiveReply(line)) {
        FailScan({FailureCode::UidlRefused});
        return 1;
    }
    state_ = State::ReadUidlListing;
    session().StartReceiveTimeout(kReplyTimeoutSeconds);
    return 1;
}

int HeaderScanProcedure::OnListingLine(int event) {
    if (event != NetLine) return 0;
    const std::optional<std::string> line = TakeLine(session());
    if (!line) return 1;
    if (*line == ".") {
        SelectNewMessages();
        return 1;
    }
    ++listingLines_;
    listingBytes_ += line->size();
    if (listingLines_ > kMaxListingLines || listingBytes_ > kMaxListingBytes) {
        listed_ = {};
        listing_ = {};
        FailScan({listingLines_ > kMaxListingLines ? FailureCode::ListingTooLong : FailureCode::ListingTooBig});
        return 1;
    }
    std::int32_t number = 0;
    std::string_view uid;
    if (ParseListingLine(*line, number, uid)) {
        // A unique-id is a text: it ends at its first zero byte.
        uid = uid.substr(0, uid.find('\0'));
        if (listed_.empty() && along_ && along_->uid() == uid) {
            // Still running along the seen list entry for entry: the line is
            // known to be there, and the seen list holds its unique-id.
            along_ = along_->next();
            ++alongLines_;
            return 1;
        }
        listed_.push_back({number, 0, listing_.size(), uid.size()});
        listing_.append(uid);
    }
    return 1;
}

// The seen list becomes the listed messages it held, in listing order; the
// pending list the others. A mailbox that only grew at its end (the usual
// case) leaves the loaded seen list as it is, so it is not rebuilt.
void HeaderScanProcedure::SelectNewMessages() {
    // The lines after the run along the seen list are looked up.
    for (Listed& l : listed_) l.newFlag = seen_.FindByUid(ListedUid(l)) ? 0 : 1;
    // A seen file that already holds the list, byte for byte, is left alone.
    const bool kept = SeenMatchesKept();
    if (!kept) {
        // The run's unique-ids live only in the seen list: copied out before
        // it is cleared.
        std::string runText;
        std::vector<std::size_t> runLengths;
        runLengths.reserve(alongLines_);
        for (const UidEntry* e = seen_.First(); e != along_; e = e->next()) {
            runText.append(e->uid());
            runLengths.push_back(e->uid().size());
        }
        seen_.Clear();
        std::size_t at = 0;
        for (const std::size_t length : runLengths) {
            seen_.AddEntry(std::string_view(runText).substr(at, length), 0, 0);
            at += length;
        }
        for (const Listed& l : listed_)
            if (l.newFlag == 0) seen_.AddEntry(ListedUid(l), 0, 0);
    }
    along_ = nullptr;
    std::size_t fresh = 0;
    for (const Listed& l : listed_) {
        if (l.newFlag == 0) continue;
        pending_.AddEntry(ListedUid(l), l.number, 1);
        ++fresh;
    }
    LogListing(alongLines_ + listed_.size(), fresh);
    listed_ = {};
    listing_ = {};
    if (kept)
        seen_.SaveAppended();
    else
        seen_.Save();
    pipelined_ = session().HasCapability("PIPELINING");
    ahead_ = pending_.First();
    outstanding_ = 0;
    FetchNextHead();
}

bool HeaderScanProcedure::SeenMatchesKept() const {
    const UidEntry* entry = along_;
    for (const Listed& l : listed_) {
        if (l.newFlag != 0) continue;
        if (!entry || entry->uid() != ListedUid(l)) return false;
        entry = entry->next();
    }
    return entry == nullptr;
}

void HeaderScanProcedure::FetchNextHead() {
    const UidEntry* next = pending_.First();
    if (!next) {
        Report(SessionScanDone);
        EndScan();
        return;
    }
    std::string path;
    {
        const MailItemDirectory directory(session().directory());
        path = directory.MakeMailItemName(MailItemAccountText(session().userName(), session().host()), next->uid());
    }
    if (path.empty()) {
        FailScan({FailureCode::ItemPathTooLong});
        return;
    }
    if (!itemFile_.Create(path.c_str())) {
        FailScan({FailureCode::ItemFileNotCreated});
        return;
    }
    if (!itemBuffer_) itemBuffer_ = std::make_unique<char[]>(kItemBufferSize);
    itemBuffered_ = 0;
    itemWriteFailed_ = false;
    itemPath_ = path;
    headBytes_ = 0;
    headWritten_ = 0;
    state_ = State::WaitTopReply;
    if (!SendAhead()) {
        FailScan({FailureCode::TopNotSent, session().LastSendError()});
        return;
    }
}

// Sequentially, the TOP of the head to read next. Pipelined, the TOPs of the
// next heads up to the window, sent together once half of it has been read.
bool HeaderScanProcedure::SendAhead() {
    const int window = pipelined_ ? kPipelineWindow : 1;
    if (outstanding_ > 0 && (window == 1 || outstanding_ > window / 2)) return true;
    std::vector<std::int32_t> numbers;
    for (; ahead_ && outstanding_ + static_cast<int>(numbers.size()) < window; ahead_ = ahead_->next())
        numbers.push_back(ahead_->number());
    if (numbers.empty()) return true;
    const int sent = numbers.size() == 1 ? session().SendTop(numbers[0], 0) : session().SendTops(numbers, 0);
    if (!sent) return false;
    outstanding_ += static_cast<int>(numbers.size());
    session().StartReceiveTimeout(kReplyTimeoutSeconds);
    return true;
}

int HeaderScanProcedure::OnHeadEvent(int event) {
    if (event != NetLine) return 0;
    std::optional<std::string> line = TakeLine(session());
    if (!line) return 1;
    if (!held_.empty()) {
        // Lines held in a report come first.
        held_.push_back(std::move(*line));
        DrainHeld();
        return 1;
    }
    OnHeadStreamLine(*line);
    return 1;
}

void HeaderScanProcedure::DrainHeld() {
    if (draining_) return;
    const FlagScope draining(draining_);
    while (!held_.empty() && (state_ == State::WaitTopReply || state_ == State::ReadHead)) {
        const std::string line = std::move(held_.front());
        held_.pop_front();
        OnHeadStreamLine(line);
    }
    if (state_ != State::WaitTopReply && state_ != State::ReadHead) held_.clear();
    if (held_.empty()) heldBytes_ = 0;
}

void HeaderScanProcedure::OnHeadStreamLine(const std::string& line) {
    if (state_ == State::WaitTopReply) {
        if (!IsPositiveReply(line)) {
            FailScan({FailureCode::TopRefused});
            return;
        }
        state_ = State::ReadHead;
        session().StartReceiveTimeout(kReplyTimeoutSeconds);
        return;
    }
    if (state_ != State::ReadHead) return;
    if (line == ".") {
        HeadDone();
        return;
    }
    headBytes_ += line.size() + 2;
    if (headBytes_ > kMaxHeadBytes) {
        HeadDone({FailureCode::HeadTooLong});
        return;
    }
    // Lines are written as received: a leading ".." keeps both dots.
    WriteHead(line.data(), line.size());
    WriteHead("\r\n", 2);
}

void HeaderScanProcedure::WriteHead(const char* data, std::size_t size) {
    if (!itemFile_.IsOpen() || headWritten_ >= kMaxHeadWriteBytes) return;
    std::size_t room = std::min(size, kMaxHeadWriteBytes - headWritten_);
    headWritten_ += room;
    while (room > 0) {
        if (itemBuffered_ == kItemBufferSize) FlushItemFile();
        const std::size_t step = std::min(room, kItemBufferSize - itemBuffered_);
        std::memcpy(itemBuffer_.get() + itemBuffered_, data, step);
        itemBuffered_ += step;
        data += step;
        room -= step;
    }
}

void HeaderScanProcedure::FlushItemFile() {
    if (itemBuffered_ > 0 && !itemWriteFailed_ && !itemFile_.Write(itemBuffer_.get(), itemBuffered_))
        itemWriteFailed_ = true;
    itemBuffered_ = 0;
}

void HeaderScanProcedure::HeadDone(const CheckFailure& after) {
    if (!CloseItemFile()) {
        // Not reported: the next check fetches it again.
        DeleteFileAt(itemPath_.c_str());
        FailScan({FailureCode::ItemFileNotWritten});
        return;
    }
    // However long the owner takes over the item, the server is not the one
    // keeping it waiting.
    const bool timing = session().receiveTimeoutRunning();
    session().StopReceiveTimeout();
    {
        const FlagScope reporting(reporting_);
        Report(SessionItemRetrieved, itemPath_.c_str());
    }
    if (timing) session().StartReceiveTimeout(kReplyTimeoutSeconds);
    const int lost = heldLoss_;
    heldLoss_ = kNoLoss;
    if (UidEntry* done = pending_.First()) {
        seen_.AddEntry(done->uid(), 0, 0);
        pending_.Remove(done);
    }
    seen_.SaveAppended();
    --outstanding_;
    if (after.failed()) {
        FailScan(after);
        return;
    }
    if (heldOverflow_) {
        FailScan({FailureCode::HeldTooLong});
        return;
    }
    if (lost != kNoLoss) {
        LinkLost(lost);
        return;
    }
    FetchNextHead();
    DrainHeld();
}

bool HeaderScanProcedure::CloseItemFile() {
    if (!itemFile_.IsOpen()) return true;
    FlushItemFile();
    const bool closed = itemFile_.Close();
    return closed && !itemWriteFailed_;
}

void HeaderScanProcedure::LinkLost(int event) {
    const CheckFailure reason = session().LinkFailure(event);
    Report(SessionScanLinkLost, event == NetTimeout ? "Network error : RX timeout" : "Network error : socket closed");
    FailScan(reason);
}

void HeaderScanProcedure::FailScan(const CheckFailure& reason) {
    session().NoteFailure(reason);
    Report(SessionScanFailed);
    EndScan();
}

void HeaderScanProcedure::EndScan() {
    state_ = State::Idle;
    held_.clear();
    heldBytes_ = 0;
    CloseItemFile();
}

}  // namespace pelvar
