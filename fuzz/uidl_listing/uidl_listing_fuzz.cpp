// Input: the lines of a UIDL listing, CR LF apart. A listed line must give a
// number other than 0 and, as unique-id, everything after its first blank.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "mailcheck/header_scan_procedure.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view listing(reinterpret_cast<const char*>(data), size);
    std::size_t from = 0;
    while (from <= listing.size()) {
        std::size_t end = listing.find("\r\n", from);
        if (end == std::string_view::npos) end = listing.size();
        const std::string_view line = listing.substr(from, end - from);
        std::int32_t number = 0;
        std::string_view uid;
        if (pelvar::ParseListingLine(line, number, uid)) {
            const std::size_t blank = line.find(' ');
            if (number == 0 || blank == std::string_view::npos) std::abort();
            if (uid.data() != line.data() + blank + 1 || uid.size() != line.size() - blank - 1) std::abort();
        }
        from = end + 2;
    }
    return 0;
}
