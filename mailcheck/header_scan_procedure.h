// The mailbox scan: lists the mailbox with UIDL, picks the messages whose
// unique-ids are not in the seen-message file, prunes that file to what is
// still on the server, and stores the head of each new message (TOP n 0) in a
// mail item file, reporting each one. A message is recorded as seen only once
// its report has returned, so one the owner never got is fetched next time.
//
// Reports: SessionItemRetrieved (the item file's path) once per new message in
// listing order, then SessionScanDone; or SessionScanFailed, just after a
// SessionScanLinkLost text when the connection was lost or timed out; the
// session's failure() says why. A listing past kMaxListingLines lines or
// kMaxListingBytes bytes fails the scan. Of a head, the first
// kMaxHeadWriteBytes bytes are written. A head past a bound of its own (a TOP
// answer past kMaxHeadBytes, a line the socket client gives up on) is
// reported as far as it was written and recorded as seen, so that it never
// stands in the way of the messages after it; the connection, in the middle
// of that answer, can't go on, so the scan then fails for that reason.
//
// The owner's handling of SessionItemRetrieved may run a message loop that
// dispatches socket events to the scan. Those do not touch its state: a line
// (nothing has been asked for) is taken and dropped, a lost connection is
// kept and acted on once the report has returned and the message is recorded
// as seen. The receive time-out is stopped for as long as that handling lasts:
// the server has nothing to send meanwhile.
#pragma once

#include <cstdint>
#include <cstdio>
#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/unique_file.h"
#include "mailcheck/check_failure.h"
#include "mailcheck/session_procedure.h"
#include "mailcheck/uid_list.h"
#include "platform/files.h"

namespace pelvar {

// One line of a UIDL listing: a message number, a blank and the unique-id,
// which is everything after the first blank. The number is read as strtol
// reads it; a number of 0 makes the reading start again one character on,
// until it finds a number (the line counts) or a blank (the line is ignored).
// Gives false for an ignored line. Time linear in the line's length.
bool ParseListingLine(std::string_view line, std::int32_t& number, std::string_view& uid);

// The account text of mail item names: user name, "@", host, at most 259
// characters.
std::string MailItemAccountText(std::string_view userName, std::string_view host);

class HeaderScanProcedure : public SessionProcedure {
public:
    // Idle before the start and once the procedure has ended.
    enum class State { Idle, WaitUidlReply, ReadUidlListing, WaitTopReply, ReadHead };

    using SessionProcedure::SessionProcedure;
    ~HeaderScanProcedure() override;

    // Loads the seen list from seenFile and sends UIDL.
    void Start(const char* seenFile);
    int HandleEvent(int event, int value) override;

    const UidList& seenList() const { return seen_; }
    // The new messages, in listing order, once the listing is complete.
    const UidList& pendingList() const { return pending_; }
    const std::string& itemPath() const { return itemPath_; }
    bool holdsItemFile() const { return itemFile_.IsOpen(); }
    // Inside the report of a retrieved item.
    bool reporting() const { return reporting_; }
    // Whether the TOPs of the heads are sent ahead (the server lists PIPELINING).
    bool pipelined() const { return pipelined_; }
    // Lines of later heads that arrived in a report, waiting for its end.
    std::size_t linesHeld() const { return held_.size(); }
    // A lost connection met in that report, not yet acted on.
    bool holdsLinkLoss() const { return heldLoss_ != kNoLoss; }
    // The lines dropped in those reports.
    std::size_t linesDropped() const { return linesDropped_; }

private:
    State state_ = State::Idle;
    int HoldEvent(int event);
    int OnUidlReply(int event);
    int OnListingLine(int event);
    int OnHeadEvent(int event);
    void OnHeadStreamLine(const std::string& line);
    void DrainHeld();
    bool SendAhead();
    void SelectNewMessages();
    void FetchNextHead();
    // Closes and reports the item and records it as seen; then the next head,
    // or, when after says so, the end of the scan for that reason.
    void HeadDone(const CheckFailure& after = {});
    // Writes what still fits under kMaxHeadWriteBytes of the bytes given.
    void WriteHead(const char* data, std::size_t size);
    // Writes the buffered bytes to the item file.
    void FlushItemFile();
    // Closes the item file; false when what was written did not all reach it.
    bool CloseItemFile();
    void LinkLost(int event);
    void FailScan(const CheckFailure& reason);
    void EndScan();

    // The listing's lines from the first that does not run along the seen
    // list entry for entry (of a mailbox that only grew at its end, the new
    // messages alone). Their unique-ids lie end to end in listing_, so a
    // listing of any length costs no allocation per line.
    struct Listed {
        std::int32_t number;
        std::int32_t newFlag;
        std::size_t offset;
        std::size_t length;
    };
    std::string_view ListedUid(const Listed& listed) const {
        return std::string_view(listing_).substr(listed.offset, listed.length);
    }
    // Whether the seen list is already, entry for entry, the listed messages
    // it holds, in listing order (the run along it, then listed_).
    bool SeenMatchesKept() const;

    UidList seen_;
    UidList pending_;
    // The run of listed lines that are, in order, the seen list's first
    // entries: alongLines_ of them, up to the entry along_ (null: all).
    UidEntry* along_ = nullptr;
    std::size_t alongLines_ = 0;
    std::vector<Listed> listed_;
    std::string listing_;
    // The lines and line bytes taken from the listing so far.
    std::size_t listingLines_ = 0;
    std::size_t listingBytes_ = 0;
    // The bytes of the current TOP answer taken, and written to the item file.
    std::size_t headBytes_ = 0;
    std::size_t headWritten_ = 0;
    std::string itemPath_;
    // The item file and the bytes for it not yet written, kept for the scan:
    // no allocation per message.
    static constexpr std::size_t kItemBufferSize = 16 * 1024;
    std::unique_ptr<char[]> itemBuffer_;
    std::size_t itemBuffered_ = 0;
    bool itemWriteFailed_ = false;
    NewFile itemFile_;
    static constexpr int kNoLoss = -1;
    bool reporting_ = false;
    int heldLoss_ = kNoLoss;  // NetClosed or NetTimeout
    std::size_t linesDropped_ = 0;
    // Pipelining (RFC 2449), when the server lists it: the TOPs of up to
    // kPipelineWindow heads are on the way at once. A window of short
    // commands always fits the socket's send buffer, so sending never waits
    // on a server that is busy writing its answers.
    static constexpr int kPipelineWindow = 32;
    bool pipelined_ = false;
    const UidEntry* ahead_ = nullptr;  // the first pending entry not yet asked for
    int outstanding_ = 0;              // TOPs sent whose head is not yet done
    // Lines of heads sent ahead that arrived inside a report, in order.
    static constexpr std::size_t kMaxHeldBytes = std::size_t{64} << 20;
    std::deque<std::string> held_;
    std::size_t heldBytes_ = 0;
    bool heldOverflow_ = false;
    bool draining_ = false;
};

}  // namespace pelvar
