/*
 * Parses a seen-message file independently of the program's UidList and then compares the two. The
 * layout is a 32-bit count followed by records, each a 32-bit length and that many bytes of id,
 * with all integers least significant byte first. SeenFileBytes writes the same layout, so tests
 * can make files that ReadSeenFile accepts.
 */
#include "tests/reliability_support/seen_file.h"

#include <algorithm>
#include <cstdint>
#include <filesystem>

#include "mailcheck/uid_list.h"
#include "tests/support/test_files.h"

namespace pelvar::test {
namespace {

// Bytes 05 01 00 00 give 261. The caller keeps at within bytes, since the unsigned subtraction
// would wrap otherwise; with fewer than four bytes left, at stays where it was.
bool TakeInt32(const std::string& bytes, std::size_t& at, std::int32_t& value) {
    if (bytes.size() - at < 4) return false;
    std::uint32_t u = 0;
    for (int i = 3; i >= 0; --i) u = (u << 8) | static_cast<unsigned char>(bytes[at + i]);
    value = static_cast<std::int32_t>(u);
    at += 4;
    return true;
}

void PutInt32(std::string& out, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

}  // namespace

// Stops at the first problem and leaves valid false; ids then holds what was read up to there.
SeenFile ReadSeenFile(const std::string& path, bool allowInterruptedAppend) {
    SeenFile file;
    file.exists = FileExists(path);
    if (!file.exists) {
        file.problem = "no file";
        return file;
    }
    const std::string bytes = ReadFile(path);
    std::size_t at = 0;
    std::int32_t count = 0;
    if (!TakeInt32(bytes, at, count)) {
        file.problem = "shorter than its count (" + std::to_string(bytes.size()) + " bytes)";
        return file;
    }
    if (count < 0) {
        file.problem = "negative count";
        return file;
    }
    for (std::int32_t i = 0; i < count; ++i) {
        std::int32_t length = 0;
        // The test for a negative length comes before the cast, which would turn it into a huge
        // size.
        if (!TakeInt32(bytes, at, length) || length < 0 || bytes.size() - at < static_cast<std::size_t>(length)) {
            file.problem = "record " + std::to_string(i + 1) + " of " + std::to_string(count) + " incomplete";
            return file;
        }
        file.ids.push_back(bytes.substr(at, static_cast<std::size_t>(length)));
        at += static_cast<std::size_t>(length);
        if (file.ids.back().find('\0') != std::string::npos) {
            file.problem = "a zero byte inside id " + std::to_string(i + 1);
            return file;
        }
    }
    file.trailingBytes = bytes.size() - at;
    if (file.trailingBytes > 0) {
        if (!allowInterruptedAppend) {
            file.problem = std::to_string(file.trailingBytes) + " bytes behind the last record";
            return file;
        }
        // Whole records, then possibly the start of one.
        while (at < bytes.size()) {
            std::int32_t length = 0;
            if (!TakeInt32(bytes, at, length)) break;
            if (length < 0) {
                file.problem = "a negative length behind the last record";
                return file;
            }
            // A record cut short moves at to the end: with 6 bytes left and a length of 10, at
            // goes on by 4, then by 2, and the loop ends.
            at += std::min(bytes.size() - at, static_cast<std::size_t>(length));
        }
    }

    UidList list;
    list.Load(path.c_str());
    std::vector<std::string> loaded;
    for (const UidEntry* e = list.First(); e; e = e->next()) loaded.push_back(std::string(e->uid()));
    // Compares order as well as content. The ids behind the count are not in file.ids, so UidList
    // must not load them either.
    if (loaded != file.ids) {
        file.problem = "UidList loads " + std::to_string(loaded.size()) + " ids, the format says " +
                       std::to_string(file.ids.size());
        return file;
    }
    file.valid = true;
    return file;
}

std::string SeenFileBytes(const std::vector<std::string>& ids) {
    std::string out;
    PutInt32(out, static_cast<std::uint32_t>(ids.size()));
    for (const std::string& id : ids) {
        PutInt32(out, static_cast<std::uint32_t>(id.size()));
        out += id;
    }
    return out;
}

std::vector<std::string> ItemFiles(const std::string& folder) {
    namespace fs = std::filesystem;
    std::vector<std::string> names;
    std::error_code ec;
    // A folder that cannot be opened sets ec and gives an empty list instead of an exception.
    for (const auto& entry : fs::directory_iterator(folder, ec)) {
        const std::string name = entry.path().filename().string();
        if (name.size() > 7 && name.compare(name.size() - 7, 7, ".rfc822") == 0) names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace pelvar::test
