#include "mailcheck/uid_list.h"

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>

#include "platform/file_replace.h"
#include "platform/files.h"

namespace pelvar {
namespace {

// Longer reads go in steps, so a length the file cannot back costs no more
// memory than the bytes that are really there.
constexpr std::size_t kReadStep = 64 * 1024;

std::string_view AsText(std::string_view bytes) { return bytes.substr(0, std::min(bytes.size(), bytes.find('\0'))); }

void PutInt32(std::string& out, std::uint32_t value) {
    out.push_back(static_cast<char>(value & 0xFF));
    out.push_back(static_cast<char>((value >> 8) & 0xFF));
    out.push_back(static_cast<char>((value >> 16) & 0xFF));
    out.push_back(static_cast<char>((value >> 24) & 0xFF));
}

// The record of one entry; false when its length does not fit the format.
bool AppendRecord(std::string& out, std::string_view uid) {
    if (uid.size() > static_cast<std::size_t>(INT32_MAX)) return false;
    PutInt32(out, static_cast<std::uint32_t>(uid.size()));
    out.append(uid);
    return true;
}

// The seen file rewritten where it is: the new bytes over the old ones, then
// cut to their size (the bytes behind a count Load never reaches, should
// the cut fail). Made anew when it is not there.
bool WriteInPlace(const std::string& path, const std::string& bytes) {
    PlacedWriteFile file;
    if (file.Open(path.c_str()))
        return file.WriteAt(0, bytes.data(), bytes.size()) && file.Truncate(static_cast<std::int64_t>(bytes.size()));
    NewFile created;
    if (!created.Create(path.c_str())) return false;
    const bool written = created.Write(bytes.data(), bytes.size());
    return created.Close() && written;
}

}  // namespace

UidList::~UidList() { Clear(); }

namespace {

constexpr std::size_t kFirstEntryBlock = 16;
constexpr std::size_t kLargestEntryBlock = 8192;
constexpr std::size_t kFirstTextBlock = 256;
constexpr std::size_t kLargestTextBlock = 64 * 1024;
// A text this long gets a block of its own.
constexpr std::size_t kOwnTextBlock = 16 * 1024;

// The index's hash is keyed with random bits of the process (SipHash-1-3):
// unique-ids come from the server, and with a hash anyone can compute, a
// listing can be made whose ids all fall on one slot, each look-up then
// walking past all the ids before it.
struct HashKey {
    std::uint64_t k0 = 0, k1 = 0;
};

const HashKey& TheHashKey() {
    static const HashKey key = [] {
        HashKey made;
        try {
            std::random_device device;
            made.k0 = std::uint64_t{device()} << 32 | device();
            made.k1 = std::uint64_t{device()} << 32 | device();
        } catch (...) {
            // No source of random bits: the clock and where the program sits.
            made.k0 = static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
            made.k1 = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(&made));
        }
        return made;
    }();
    return key;
}

std::uint64_t Rotate(std::uint64_t x, int bits) { return x << bits | x >> (64 - bits); }

struct SipState {
    std::uint64_t v0, v1, v2, v3;
    void Round() {
        v0 += v1;
        v1 = Rotate(v1, 13) ^ v0;
        v0 = Rotate(v0, 32);
        v2 += v3;
        v3 = Rotate(v3, 16) ^ v2;
        v0 += v3;
        v3 = Rotate(v3, 21) ^ v0;
        v2 += v1;
        v1 = Rotate(v1, 17) ^ v2;
        v2 = Rotate(v2, 32);
    }
    void Take(std::uint64_t m) {
        v3 ^= m;
        Round();
        v0 ^= m;
    }
};

std::size_t HashOf(std::string_view uid) {
    const HashKey& key = TheHashKey();
    SipState s{key.k0 ^ 0x736f6d6570736575ULL, key.k1 ^ 0x646f72616e646f6dULL, key.k0 ^ 0x6c7967656e657261ULL,
               key.k1 ^ 0x7465646279746573ULL};
    const auto* bytes = reinterpret_cast<const unsigned char*>(uid.data());
    const std::size_t whole = uid.size() / 8 * 8;
    for (std::size_t at = 0; at < whole; at += 8) {
        std::uint64_t m = 0;
        for (int i = 7; i >= 0; --i) m = m << 8 | bytes[at + static_cast<std::size_t>(i)];
        s.Take(m);
    }
    std::uint64_t last = static_cast<std::uint64_t>(uid.size()) << 56;
    for (std::size_t i = whole; i < uid.size(); ++i) last |= std::uint64_t{bytes[i]} << (8 * (i - whole));
    s.Take(last);
    s.v2 ^= 0xFF;
    s.Round();
    s.Round();
    s.Round();
    return static_cast<std::size_t>(s.v0 ^ s.v1 ^ s.v2 ^ s.v3);
}

std::int32_t Int32At(const char* p) {
    const auto* b = reinterpret_cast<const unsigned char*>(p);
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(b[0]) | (static_cast<std::uint32_t>(b[1]) << 8) |
                                     (static_cast<std::uint32_t>(b[2]) << 16) |
                                     (static_cast<std::uint32_t>(b[3]) << 24));
}

}  // namespace

void UidList::ForgetFileState() {
    appendFile_.Close();
    savedValid_ = false;
    savedLast_ = nullptr;
    savedBytes_ = 0;
}

void UidList::Clear() {
    first_ = last_ = nullptr;
    count_ = 0;
    std::vector<std::unique_ptr<UidEntry[]>>().swap(entryBlocks_);
    entriesUsed_ = 0;
    freeEntries_ = nullptr;
    std::vector<std::unique_ptr<char[]>>().swap(textBlocks_);
    textRoom_ = 0;
    textNext_ = nullptr;
    std::vector<UidEntry*>().swap(index_);
    indexed_ = 0;
    cursor_ = nullptr;
    cursorPosition_ = 0;
    ForgetFileState();
}

UidEntry* UidList::NewEntry() {
    if (freeEntries_) {
        UidEntry* entry = freeEntries_;
        freeEntries_ = entry->next_;
        entry->next_ = nullptr;
        return entry;
    }
    const std::size_t blockSize =
        std::min(kLargestEntryBlock, kFirstEntryBlock << std::min<std::size_t>(entryBlocks_.size(), 16));
    if (entryBlocks_.empty() || entriesUsed_ == blockSize) {
        const std::size_t size =
            std::min(kLargestEntryBlock, kFirstEntryBlock << std::min<std::size_t>(entryBlocks_.size() + 1, 16));
        entryBlocks_.emplace_back(new UidEntry[size]);
        entriesUsed_ = 0;
    }
    return &entryBlocks_.back()[entriesUsed_++];
}

const char* UidList::StoreText(std::string_view text) {
    if (text.empty()) return "";
    if (text.size() >= kOwnTextBlock) {
        // The block being filled stays the one to fill.
        textBlocks_.emplace_back(new char[text.size()]);
        std::memcpy(textBlocks_.back().get(), text.data(), text.size());
        return textBlocks_.back().get();
    }
    if (textRoom_ < text.size()) {
        const std::size_t size = std::max(
            text.size(), std::min(kLargestTextBlock, kFirstTextBlock << std::min<std::size_t>(textBlocks_.size(), 16)));
        textBlocks_.emplace_back(new char[size]);
        textNext_ = textBlocks_.back().get();
        textRoom_ = size;
    }
    char* at = textNext_;
    std::memcpy(at, text.data(), text.size());
    textNext_ += text.size();
    textRoom_ -= text.size();
    return at;
}

std::size_t UidList::SlotOf(std::string_view uid) const {
    const std::size_t mask = index_.size() - 1;
    std::size_t slot = HashOf(uid) & mask;
    while (index_[slot] && index_[slot]->uid() != uid) slot = (slot + 1) & mask;
    return slot;
}

// Kept at most four fifths full.
void UidList::GrowIndex(std::size_t atLeast) {
    std::size_t size = index_.empty() ? 16 : index_.size();
    while (atLeast * 5 > size * 4) size *= 2;
    if (size == index_.size()) return;
    std::vector<UidEntry*> old(size, nullptr);
    old.swap(index_);
    for (UidEntry* entry : old)
        if (entry) index_[SlotOf(entry->uid())] = entry;
}

// Linear probing: the entries behind the freed slot that would no longer be
// found move up into it.
void UidList::EraseSlot(std::size_t slot) {
    const std::size_t mask = index_.size() - 1;
    std::size_t hole = slot;
    for (std::size_t at = (hole + 1) & mask; index_[at]; at = (at + 1) & mask) {
        const std::size_t home = HashOf(index_[at]->uid()) & mask;
        const bool stays = hole <= at ? (hole < home && home <= at) : (hole < home || home <= at);
        if (stays) continue;
        index_[hole] = index_[at];
        hole = at;
    }
    index_[hole] = nullptr;
    --indexed_;
}

// The index holds the last entry of each unique-id; their nextSame_ run in
// a ring from the first to the last and back to the first, so the first is
// found and an entry added or the first removed without a walk.
void UidList::Link(UidEntry* entry) {
    GrowIndex(indexed_ + 1);
    const std::size_t slot = SlotOf(entry->uid());
    if (UidEntry* last = index_[slot]) {
        entry->nextSame_ = last->nextSame_;
        last->nextSame_ = entry;
    } else {
        entry->nextSame_ = entry;
        ++indexed_;
    }
    index_[slot] = entry;
    entry->previous_ = last_;
    if (last_) {
        last_->next_ = entry;
    } else {
        first_ = entry;
    }
    last_ = entry;
    ++count_;
}

UidEntry* UidList::AddEntry(std::string_view uid, std::int32_t number, std::int32_t newFlag) {
    uid = AsText(uid);
    uid = uid.substr(0, std::min<std::size_t>(uid.size(), UINT32_MAX));
    UidEntry* entry = NewEntry();
    entry->text_ = StoreText(uid);
    entry->length_ = static_cast<std::uint32_t>(uid.size());
    entry->number_ = number;
    entry->newFlag_ = newFlag;
    Link(entry);
    return entry;
}

void UidList::Remove(UidEntry* entry) {
    if (!entry) return;

    if (!index_.empty()) {
        const std::size_t slot = SlotOf(entry->uid());
        UidEntry* last = index_[slot];
        if (last && entry->nextSame_ == entry) {
            EraseSlot(slot);
        } else if (last) {
            // The one before it in the ring: the last for the first (the
            // scan takes new messages off the front, however often a server
            // lists one unique-id), else found by a walk.
            UidEntry* before = last->nextSame_ == entry ? last : entry;
            while (before->nextSame_ != entry) before = before->nextSame_;
            before->nextSame_ = entry->nextSame_;
            if (last == entry) index_[slot] = before;
        }
    }

    if (entry->previous_) {
        entry->previous_->next_ = entry->next_;
    } else {
        first_ = entry->next_;
    }
    if (entry->next_) {
        entry->next_->previous_ = entry->previous_;
    } else {
        last_ = entry->previous_;
    }
    --count_;
    cursor_ = nullptr;
    cursorPosition_ = 0;
    ForgetFileState();
    entry->previous_ = entry->nextSame_ = nullptr;
    entry->text_ = nullptr;
    entry->length_ = 0;
    entry->number_ = entry->newFlag_ = 0;
    entry->next_ = freeEntries_;
    freeEntries_ = entry;
}

std::size_t UidList::LongestIndexRun() const {
    std::size_t longest = 0, run = 0;
    // Twice round, so that a run across the end is counted whole.
    for (std::size_t i = 0; i < 2 * index_.size(); ++i) {
        run = index_[i % index_.size()] ? run + 1 : 0;
        longest = std::max(longest, std::min(run, index_.size()));
    }
    return longest;
}

UidEntry* UidList::FindByUid(std::string_view uid) const {
    if (index_.empty()) return nullptr;
    const UidEntry* last = index_[SlotOf(AsText(uid))];
    return last ? last->nextSame_ : nullptr;
}

UidEntry* UidList::EntryAt(int position) const {
    if (!first_) return nullptr;
    if (position <= 1) return first_;
    if (position > count_) return nullptr;

    // Start from whichever known place is nearest: the first, the last or
    // where the previous call ended.
    UidEntry* entry = first_;
    int at = 1;
    if (count_ - position < position - at) {
        entry = last_;
        at = count_;
    }
    if (cursor_ && std::abs(position - cursorPosition_) < std::abs(position - at)) {
        entry = cursor_;
        at = cursorPosition_;
    }
    while (at < position) {
        entry = entry->next_;
        ++at;
    }
    while (at > position) {
        entry = entry->previous_;
        --at;
    }
    cursor_ = entry;
    cursorPosition_ = at;
    return entry;
}

UidEntry* UidList::SetNewFlagAt(int position, std::int32_t flag) {
    UidEntry* entry = EntryAt(position);
    if (entry) entry->newFlag_ = flag;
    return entry;
}

void UidList::Load(const char* path) {
    if (!path || !*path) return;
    const bool wasEmpty = count_ == 0;
    ForgetFileState();
    filePath_ = path;
    loadRefused_ = false;

    SequentialReadFile file;
    if (!file.OpenOwn(path)) {
        loadRefused_ = file.refused();
        return;
    }

    // The whole file in one block, which the entries' texts then point into.
    // Read in steps, so a size the file does not back costs nothing more.
    const std::int64_t size = file.Size();
    std::size_t room = size > 0 && static_cast<std::uint64_t>(size) < SIZE_MAX / 2 ? static_cast<std::size_t>(size) : 0;
    std::unique_ptr<char[]> block(new char[room + 1]);
    std::size_t held = 0;
    for (;;) {
        if (held == room) {
            // At the size it had, or it grew meanwhile: read on to its end.
            char more = 0;
            if (file.ReadSome(&more, 1) == 0) break;
            const std::size_t grown = room + std::max(room, kReadStep);
            std::unique_ptr<char[]> larger(new char[grown + 1]);
            std::memcpy(larger.get(), block.get(), held);
            block = std::move(larger);
            room = grown;
            block[held++] = more;
        }
        const std::size_t step = std::min(kReadStep, room - held);
        const std::size_t got = file.ReadSome(block.get() + held, step);
        held += got;
        if (got != step) break;
    }
    file.Close();
    const char* bytes = block.get();
    textBlocks_.push_back(std::move(block));

    // clean: the file is exactly what Save would write for what was read.
    bool clean = false;
    std::size_t at = 4;
    if (held >= 4 && Int32At(bytes) >= 0) {
        const std::int32_t count = Int32At(bytes);
        clean = true;
        // Room for the count the file announces, as far as its size can back
        // it (each record takes 4 bytes at least).
        GrowIndex(indexed_ + std::min<std::size_t>(static_cast<std::size_t>(count), (held - 4) / 4));
        for (std::int32_t i = 0; i < count; ++i) {
            if (held - at < 4) {
                clean = false;
                break;
            }
            const std::int32_t length = Int32At(bytes + at);
            if (length < 0 || static_cast<std::size_t>(length) > held - at - 4) {
                clean = false;
                break;
            }
            const std::string_view record(bytes + at + 4, static_cast<std::size_t>(length));
            const std::string_view uid = AsText(record);
            if (uid.size() != record.size()) clean = false;
            UidEntry* entry = NewEntry();
            entry->text_ = uid.empty() ? "" : uid.data();
            entry->length_ = static_cast<std::uint32_t>(uid.size());
            Link(entry);
            at += 4 + static_cast<std::size_t>(length);
        }
        if (clean && at != held) clean = false;
    }
    if (clean && wasEmpty && at <= static_cast<std::size_t>(LONG_MAX)) {
        savedValid_ = true;
        savedLast_ = last_;
        savedBytes_ = static_cast<long>(at);
    }
}

int UidList::Save() {
    if (filePath_.empty()) return 0;
    ForgetFileState();

    std::string bytes;
    PutInt32(bytes, static_cast<std::uint32_t>(count_));
    for (const UidEntry* e = first_; e; e = e->next_) {
        if (!AppendRecord(bytes, e->uid())) return 0;
    }
    if (bytes.size() > static_cast<std::size_t>(LONG_MAX)) return 0;

    // The new file goes beside the old one and replaces it only once it is
    // complete and on disk: a crash or a full disk leaves the old file, not
    // a truncated one that would make every message new again.
    const std::string temporary = filePath_ + ".new";
    NewFile file;
    if (!file.Create(temporary.c_str())) {
        // No room for even an empty file: keep the old one. Any other reason
        // (a folder we may not create in, a name too long for the system)
        // still lets the file itself be rewritten in place.
        if (file.diskFull()) return 0;
        if (!WriteInPlace(filePath_, bytes)) return 0;
    } else {
        // On disk before it replaces the old file: a crash after the move
        // must not leave a name over bytes that never got there.
        const bool written = file.Write(bytes.data(), bytes.size()) && file.Sync();
        const bool closed = file.Close();
        if (!written || !closed) {
            DeleteFileAt(temporary.c_str());
            return 0;
        }
        if (!MoveFileOver(temporary.c_str(), filePath_.c_str())) {
            // Another program holding the file open keeps it from being
            // replaced on Windows; writing into it is still better than
            // reporting the same messages again.
            DeleteFileAt(temporary.c_str());
            if (!WriteInPlace(filePath_, bytes)) return 0;
        }
    }

    savedValid_ = true;
    savedLast_ = last_;
    savedBytes_ = static_cast<long>(bytes.size());
    return 1;
}

int UidList::SaveAppended() {
    if (filePath_.empty()) return 0;
    if (!savedValid_) return Save();
    if (savedLast_ == last_) return 1;
    if (AppendToFile()) return 1;
    return Save();
}

// The records go first and the count after them. Killed in between, the file
// still starts with the old count in front of exactly the old records, and
// the new records behind them are bytes a Load never reaches: the old list
// loads. Count first, the file would claim records it may not hold yet.
int UidList::AppendToFile() {
    const UidEntry* from = savedLast_ ? savedLast_->next_ : first_;
    std::string records;
    for (const UidEntry* e = from; e; e = e->next_) {
        if (!AppendRecord(records, e->uid())) return 0;
    }
    const long long newSize = static_cast<long long>(savedBytes_) + static_cast<long long>(records.size());
    if (newSize > LONG_MAX) return 0;

    // Opened at the first append and kept for the next ones.
    if (!appendFile_.IsOpen()) {
        if (!appendFile_.Open(filePath_.c_str())) return 0;
        // Changed behind our back: only a full Save can be trusted.
        if (appendFile_.Size() != savedBytes_) {
            appendFile_.Close();
            return 0;
        }
    }
    const long at = savedBytes_;
    unsigned char count[4];
    const auto n = static_cast<std::uint32_t>(count_);
    for (int i = 0; i < 4; ++i) count[i] = static_cast<unsigned char>((n >> (8 * i)) & 0xFF);
    if (!appendFile_.WriteAt(at, records.data(), records.size())) {
        ForgetFileState();
        return 0;
    }
    if (!appendFile_.WriteAt(0, count, 4)) {
        // The old count still stands in front of the old records: the records
        // behind them go, so the file is as it was before, byte for byte.
        appendFile_.Truncate(at);
        ForgetFileState();
        return 0;
    }
    savedLast_ = last_;
    savedBytes_ = static_cast<long>(newSize);
    return 1;
}

}  // namespace pelvar
