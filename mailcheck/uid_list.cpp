#include "mailcheck/uid_list.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "base/unique_file.h"
#include "platform/file_replace.h"

namespace pelvar {
namespace {

// Longer reads go in steps, so a length the file cannot back costs no more
// memory than the bytes that are really there.
constexpr std::size_t kReadStep = 64 * 1024;

std::string_view AsText(std::string_view bytes) {
    return bytes.substr(0, std::min(bytes.size(), bytes.find('\0')));
}

void PutInt32(std::string& out, std::uint32_t value) {
    out.push_back(static_cast<char>(value & 0xFF));
    out.push_back(static_cast<char>((value >> 8) & 0xFF));
    out.push_back(static_cast<char>((value >> 16) & 0xFF));
    out.push_back(static_cast<char>((value >> 24) & 0xFF));
}

bool ReadInt32(std::FILE* file, std::int32_t& value) {
    unsigned char b[4];
    if (std::fread(b, 1, 4, file) != 4) return false;
    const std::uint32_t u = static_cast<std::uint32_t>(b[0]) | (static_cast<std::uint32_t>(b[1]) << 8) |
                            (static_cast<std::uint32_t>(b[2]) << 16) |
                            (static_cast<std::uint32_t>(b[3]) << 24);
    value = static_cast<std::int32_t>(u);
    return true;
}

bool ReadBytes(std::FILE* file, std::size_t length, std::string& out) {
    out.clear();
    while (out.size() < length) {
        const std::size_t step = std::min(kReadStep, length - out.size());
        const std::size_t had = out.size();
        out.resize(had + step);
        const std::size_t got = std::fread(out.data() + had, 1, step, file);
        if (got != step) return false;
    }
    return true;
}

// The record of one entry; false when its length does not fit the format.
bool AppendRecord(std::string& out, const std::string& uid) {
    if (uid.size() > static_cast<std::size_t>(INT32_MAX)) return false;
    PutInt32(out, static_cast<std::uint32_t>(uid.size()));
    out.append(uid);
    return true;
}

bool WriteAll(std::FILE* file, const std::string& bytes) {
    return std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
}

bool WriteInPlace(const std::string& path, const std::string& bytes) {
    UniqueFile file(std::fopen(path.c_str(), "wb"));
    if (!file) return false;
    const bool written = WriteAll(file.get(), bytes);
    return CloseChecked(file) && written;
}

}  // namespace

UidList::~UidList() { Clear(); }

void UidList::ForgetFileState() {
    appendFile_.Close();
    savedValid_ = false;
    savedLast_ = nullptr;
    savedBytes_ = 0;
}

void UidList::Clear() {
    UidEntry* entry = first_;
    while (entry) {
        UidEntry* next = entry->next_;
        delete entry;
        entry = next;
    }
    first_ = last_ = nullptr;
    count_ = 0;
    index_.clear();
    cursor_ = nullptr;
    cursorPosition_ = 0;
    ForgetFileState();
}

UidEntry* UidList::AddEntry(std::string_view uid, std::int32_t number, std::int32_t newFlag) {
    std::unique_ptr<UidEntry> made(new UidEntry(AsText(uid), number, newFlag));
    UidEntry* entry = made.get();
    auto [it, inserted] = index_.try_emplace(std::string_view(entry->uid_), Chain{entry, entry});
    made.release();
    if (!inserted) {
        entry->previousSame_ = it->second.last;
        it->second.last->nextSame_ = entry;
        it->second.last = entry;
    }
    entry->previous_ = last_;
    if (last_) {
        last_->next_ = entry;
    } else {
        first_ = entry;
    }
    last_ = entry;
    ++count_;
    return entry;
}

void UidList::Remove(UidEntry* entry) {
    if (!entry) return;

    if (entry->previousSame_) {
        entry->previousSame_->nextSame_ = entry->nextSame_;
    }
    if (entry->nextSame_) {
        entry->nextSame_->previousSame_ = entry->previousSame_;
    }
    auto it = index_.find(entry->uid_);
    if (it != index_.end()) {
        Chain& chain = it->second;
        if (chain.first == entry && !entry->nextSame_) {
            index_.erase(it);
        } else {
            if (chain.last == entry) chain.last = entry->previousSame_;
            if (chain.first == entry) {
                // The key points into the text of the first entry: move it on.
                UidEntry* heir = entry->nextSame_;
                auto node = index_.extract(it);
                node.key() = std::string_view(heir->uid_);
                node.mapped().first = heir;
                index_.insert(std::move(node));
            }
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
    delete entry;
}

UidEntry* UidList::FindByUid(std::string_view uid) const {
    auto it = index_.find(AsText(uid));
    return it == index_.end() ? nullptr : it->second.first;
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

// Room in the index for the count a file announces, as far as its size can
// back it (each record takes 4 bytes at least): a large list loads without
// growing the index step by step.
void UidList::ReserveIndex(std::FILE* file, std::int32_t count) {
    const long here = std::ftell(file);
    if (here < 0 || std::fseek(file, 0, SEEK_END) != 0) return;
    const long end = std::ftell(file);
    if (std::fseek(file, here, SEEK_SET) != 0 || end < here) return;
    const long records = std::min<long>(count, (end - here) / 4);
    index_.reserve(index_.size() + static_cast<std::size_t>(records));
}

void UidList::Load(const char* path) {
    if (!path || !*path) return;
    const bool wasEmpty = count_ == 0;
    ForgetFileState();
    filePath_ = path;

    UniqueFile file(std::fopen(path, "rb"));
    if (!file) return;

    // clean: the file is exactly what Save would write for what was read.
    bool clean = false;
    long long bytes = 4;
    std::int32_t count = 0;
    if (ReadInt32(file.get(), count) && count >= 0) {
        clean = true;
        ReserveIndex(file.get(), count);
        std::string record;
        for (std::int32_t i = 0; i < count; ++i) {
            std::int32_t length = 0;
            if (!ReadInt32(file.get(), length) || length < 0 ||
                !ReadBytes(file.get(), static_cast<std::size_t>(length), record)) {
                clean = false;
                break;
            }
            if (record.find('\0') != std::string::npos) clean = false;
            AddEntry(record, 0, 0);
            bytes += 4 + static_cast<long long>(length);
        }
        if (clean && std::fgetc(file.get()) != EOF) clean = false;
    }
    if (clean && wasEmpty && bytes <= LONG_MAX) {
        savedValid_ = true;
        savedLast_ = last_;
            savedBytes_ = static_cast<long>(bytes);
    }
}

int UidList::Save() {
    if (filePath_.empty()) return 0;
    ForgetFileState();

    std::string bytes;
    PutInt32(bytes, static_cast<std::uint32_t>(count_));
    for (const UidEntry* e = first_; e; e = e->next_) {
        if (!AppendRecord(bytes, e->uid_)) return 0;
    }
    if (bytes.size() > static_cast<std::size_t>(LONG_MAX)) return 0;

    // The new file goes beside the old one and replaces it only once it is
    // complete and on disk: a crash or a full disk leaves the old file, not
    // a truncated one that would make every message new again.
    const std::string temporary = filePath_ + ".new";
    UniqueFile file(std::fopen(temporary.c_str(), "wb"));
    if (!file) {
        // No room for even an empty file: keep the old one. Any other reason
        // (a folder we may not create in, a name too long for the system)
        // still lets the file itself be rewritten in place.
        const int reason = errno;
        if (reason == ENOSPC) return 0;
#ifdef EDQUOT
        if (reason == EDQUOT) return 0;
#endif
        if (!WriteInPlace(filePath_, bytes)) return 0;
    } else {
        const bool written = WriteAll(file.get(), bytes) && SyncFileToDisk(file.get());
        const bool closed = CloseChecked(file);
        if (!written || !closed) {
            std::remove(temporary.c_str());
            return 0;
        }
        if (!MoveFileOver(temporary.c_str(), filePath_.c_str())) {
            // Another program holding the file open keeps it from being
            // replaced on Windows; writing into it is still better than
            // reporting the same messages again.
            std::remove(temporary.c_str());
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
        if (!AppendRecord(records, e->uid_)) return 0;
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
    if (!appendFile_.WriteAt(at, records.data(), records.size()) || !appendFile_.WriteAt(0, count, 4)) {
        ForgetFileState();
        return 0;
    }
    savedLast_ = last_;
    savedBytes_ = static_cast<long>(newSize);
    return 1;
}

}  // namespace pelvar
