// Input: a charset name and bytes. The first byte picks a known label (below
// 0xC0) or says that a name of that many bytes (its low five bits) follows.
// Every reading gives valid UTF-8, whatever the name and the bytes; a cut
// never leaves half a character of valid text.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/fuzz_support.h"
#include "mailitem/charsets.h"
#include "platform/charset_fallback.h"
#include "platform/unicode.h"

namespace {

using pelvar::fuzz::Check;

constexpr const char* kLabels[] = {
    "us-ascii",
    "utf-8",
    "UTF-16",
    "utf-16be",
    "utf-16le",
    "utf-7",
    "iso-8859-1",
    "latin2",
    "iso-8859-3",
    "iso-8859-4",
    "cyrillic",
    "iso-8859-6-i",
    "greek",
    "iso-8859-8-i",
    "latin5",
    "iso-8859-10",
    "iso-8859-11",
    "iso-8859-13",
    "iso-8859-14",
    "latin9",
    "iso-8859-16",
    "cp1250",
    "windows-1251",
    "windows-1252",
    "cp1253",
    "cp1254",
    "cp1255",
    "cp1256",
    "cp1257",
    "windows-1258",
    "cp874",
    "tis-620",
    "koi8-r",
    "koi8-u",
    "ibm866",
    "gb2312",
    "gbk",
    "gb18030",
    "big5",
    "x-sjis",
    "euc-jp",
    "iso-2022-jp",
    "ks_c_5601-1987",
    "utf-8*de",
    "x-unknown",
    "",
};
constexpr std::size_t kLabelCount = sizeof kLabels / sizeof kLabels[0];

void CheckCut(std::string_view text) {
    for (std::size_t limit : {std::size_t{0}, std::size_t{1}, text.size() / 2, text.size() - (text.size() > 0)}) {
        const std::string_view cut = pelvar::CutAtCharacter(text, limit);
        Check(cut.size() <= limit && limit - cut.size() <= 3);
        Check(text.substr(0, cut.size()) == cut);
        if (pelvar::IsValidUtf8(text)) Check(pelvar::IsValidUtf8(cut));
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    std::string_view label, bytes;
    if (data[0] < 0xC0) {
        label = kLabels[data[0] % kLabelCount];
        bytes = input.substr(1);
    } else {
        const std::size_t n = data[0] & 0x1F;
        label = input.substr(1, n);
        bytes = input.substr(std::min(size, 1 + n));
    }

    const std::string read = pelvar::CharsetToUtf8(label, bytes);
    Check(pelvar::IsValidUtf8(read));
    // No reading gives more than one character for a byte, each at most four bytes.
    Check(read.size() <= 4 * bytes.size() + 3);
    const std::string header = pelvar::HeaderBytesToUtf8(bytes);
    Check(pelvar::IsValidUtf8(header));
    if (pelvar::IsValidUtf8(bytes)) Check(header == bytes);
    Check(pelvar::RepairUtf8(read) == read);
    Check(pelvar::IsValidUtf8(pelvar::RepairUtf8(bytes)));
    CheckCut(bytes);
    CheckCut(read);

    // The Windows side's own readings.
    const std::string euc = pelvar::Iso2022JpAsEucJp(bytes);
    Check(euc.size() <= bytes.size());
    for (std::size_t at = 0; at + 4 <= bytes.size() && at < 64; ++at) {
        const char32_t c = pelvar::Gb18030Supplementary(bytes.substr(at, 4));
        Check(c == 0 || (c >= 0x10000 && c <= 0x10FFFF));
    }
    for (int part : {10, 11, 14, 16}) {
        for (const char b : bytes.substr(0, 64)) {
            const char32_t c = pelvar::Iso8859Character(part, static_cast<unsigned char>(b));
            Check(c < 0xD800 || (c > 0xDFFF && c < 0xFFFE));
        }
    }
    return 0;
}
