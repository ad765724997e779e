// The seen-message file as the tests read it: strictly, byte by byte, and
// again through UidList, which must agree.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace pelvar::test {

struct SeenFile {
    bool exists = false;
    // The count, exactly that many whole records, ids without a zero byte,
    // nothing behind them (or only an interrupted append, when allowed), and
    // UidList loads the same ids.
    bool valid = false;
    std::vector<std::string> ids;
    // Bytes behind the records that the count names.
    std::size_t trailingBytes = 0;
    std::string problem;  // why it is not valid
};

// allowInterruptedAppend: bytes behind the counted records are accepted when
// they are whole records, or whole records and the start of one, which is what
// a process killed while appending (records first, the count after) leaves.
SeenFile ReadSeenFile(const std::string& path, bool allowInterruptedAppend = false);

// The file's bytes for the ids.
std::string SeenFileBytes(const std::vector<std::string>& ids);

// Names of the mail item files ("*.rfc822") in the folder, sorted.
std::vector<std::string> ItemFiles(const std::string& folder);

}  // namespace pelvar::test
