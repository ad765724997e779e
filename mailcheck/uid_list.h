// The seen-message store: POP3 unique-ids in insertion order, duplicates kept,
// optionally bound to the seen-message file.
//
// File format, all integers 32-bit little-endian: the number of entries N, then
// N records of a length L and L bytes of unique-id (no terminator).
//
// A unique-id is a text: it ends at its first zero byte, wherever it came from.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <memory>
#include <vector>

#include "platform/files.h"

namespace pelvar {

class UidList;

// An entry lives in a block of its list's entries and its text in a block of
// the list's texts: no heap block of its own.
class UidEntry {
public:
    UidEntry(const UidEntry&) = delete;
    UidEntry& operator=(const UidEntry&) = delete;

    UidEntry* previous() const { return previous_; }
    UidEntry* next() const { return next_; }
    std::int32_t newFlag() const { return newFlag_; }
    void SetNewFlag(std::int32_t flag) { newFlag_ = flag; }
    std::string_view uid() const { return std::string_view(text_, length_); }
    std::int32_t number() const { return number_; }

private:
    friend class UidList;
    UidEntry() = default;

    UidEntry* previous_ = nullptr;
    UidEntry* next_ = nullptr;
    // The next entry with the same unique-id in list order; the last one's
    // is the first (a ring).
    UidEntry* nextSame_ = nullptr;
    const char* text_ = nullptr;
    std::uint32_t length_ = 0;
    std::int32_t newFlag_ = 0;
    std::int32_t number_ = 0;
};

class UidList {
public:
    UidList() = default;
    ~UidList();
    UidList(const UidList&) = delete;
    UidList& operator=(const UidList&) = delete;

    // Frees every entry; the file path stays.
    void Clear();
    // Links a new entry after the last one and gives it.
    UidEntry* AddEntry(std::string_view uid, std::int32_t number, std::int32_t newFlag);
    // Unlinks and frees the entry; nothing for null.
    void Remove(UidEntry* entry);
    // The first entry whose unique-id equals uid byte for byte, or null.
    UidEntry* FindByUid(std::string_view uid) const;
    // 1-based; 0 and 1 both give the first entry; null past the end or when
    // empty. Walking positions in order is linear, but prefer First/next().
    UidEntry* EntryAt(int position) const;
    // Sets the flag of EntryAt(position), when there is one, and gives it.
    UidEntry* SetNewFlagAt(int position, std::int32_t flag);
    int Count() const { return count_; }

    UidEntry* First() const { return first_; }
    UidEntry* Last() const { return last_; }

    // Appends the entries of the file at path and binds the list to path,
    // whether or not it could be read. Nothing at all for a null or empty path.
    // A record the file does not hold in full ends the reading; the entries
    // before it are kept. A file that is not the user's own (natively: a link
    // in its place, another owner's) is not read, and loadRefused() says so.
    void Load(const char* path);
    bool loadRefused() const { return loadRefused_; }
    // Writes the whole list to the bound file through a new file beside it that
    // then replaces it, so a failure midway leaves the old file. Nothing when
    // unbound. Gives 1 when the file now holds the list.
    int Save();
    // For entries only added since the file last held the list: appends their
    // records and rewrites the count in place, leaving the file exactly as Save
    // would write it. Falls back to Save when the file is not known to hold the
    // rest of the list. The file stays open for the next append until the list
    // is cleared, loaded, saved whole or destroyed. Gives 1 when the file now
    // holds the list.
    int SaveAppended();

    const std::string& filePath() const { return filePath_; }
    // The longest run of taken slots in the index: the most a look-up walks.
    std::size_t LongestIndexRun() const;

private:
    void ForgetFileState();
    int AppendToFile();
    UidEntry* NewEntry();
    void Link(UidEntry* entry);
    const char* StoreText(std::string_view text);
    // The index: open addressing with linear probing over the last entry of
    // each unique-id; a slot is null when free.
    std::size_t SlotOf(std::string_view uid) const;
    void GrowIndex(std::size_t atLeast);
    void EraseSlot(std::size_t slot);

    UidEntry* first_ = nullptr;
    UidEntry* last_ = nullptr;
    std::string filePath_;
    bool loadRefused_ = false;
    int count_ = 0;
    // Entries in blocks that never move; freed ones wait in a chain for reuse.
    std::vector<std::unique_ptr<UidEntry[]>> entryBlocks_;
    std::size_t entriesUsed_ = 0;  // in the last block
    UidEntry* freeEntries_ = nullptr;
    // Texts: the loaded file whole, then blocks that never move.
    std::vector<std::unique_ptr<char[]>> textBlocks_;
    std::size_t textRoom_ = 0;  // free bytes at the end of the last block
    char* textNext_ = nullptr;
    std::vector<UidEntry*> index_;
    std::size_t indexed_ = 0;  // unique-ids in the index
    // The last position EntryAt reached, so a walk by position is linear.
    mutable int cursorPosition_ = 0;
    mutable UidEntry* cursor_ = nullptr;
    // What the bound file is known to hold: the list up to savedLast_ (null:
    // no entry) in savedBytes_ bytes. savedValid_ false: not known.
    bool savedValid_ = false;
    UidEntry* savedLast_ = nullptr;
    long savedBytes_ = 0;
    // The bound file, kept open from the first append while savedValid_.
    PlacedWriteFile appendFile_;
};

}  // namespace pelvar
