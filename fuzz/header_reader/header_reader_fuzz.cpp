// Input: the bytes of a mail item file. The reader holds at most 128 fields of
// at most 8191 characters; a stored field is text without tabs, line feeds or
// zero bytes that ends in a character above 32; every value found lies inside
// its field.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "fuzz/fuzz_support.h"
#include "mailitem/header_reader.h"

namespace {

using pelvar::fuzz::Check;

std::string FilePath() { return pelvar::fuzz::ScratchFolder("head") + "/[ann_40pop1]X_2E7.rfc822"; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string path = FilePath();
    std::FILE* f = std::fopen(path.c_str(), "wb");
    Check(f != nullptr);
    Check(std::fwrite(data, 1, size, f) == size);
    Check(std::fclose(f) == 0);

    pelvar::HeaderReader reader(path.c_str());
    Check(reader.fieldCount() >= 0 && reader.fieldCount() <= pelvar::HeaderReader::kMaxFields);
    for (int i = 0; i < reader.fieldCount(); ++i) {
        const std::string& field = reader.fieldAt(i);
        Check(!field.empty() && field.size() <= pelvar::HeaderReader::kMaxFieldLength);
        Check(field.find_first_of(std::string("\t\n\0", 3)) == std::string::npos);
        Check(static_cast<unsigned char>(field.back()) > 32);
    }
    for (int kind = -1; kind <= pelvar::HeaderKindCount; ++kind) {
        for (int n = 0; n < 3; ++n) {
            const char* value = reader.FindHeader(kind, n);
            if (!value) break;
            bool inside = false;
            for (int i = 0; i < reader.fieldCount() && !inside; ++i) {
                const std::string& field = reader.fieldAt(i);
                inside = value > field.c_str() && value <= field.c_str() + field.size();
            }
            Check(inside);
            Check(std::strlen(value) < pelvar::HeaderReader::kMaxFieldLength);
        }
    }
    return 0;
}
