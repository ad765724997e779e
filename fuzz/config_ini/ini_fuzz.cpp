// Input: an initialization file's text, optionally followed by "\x01" section
// "\x01" key "\x01" value for a write. Reads must give one-line values; a
// write must be read back as written (blanks dropped, cut at a line break),
// leave the other keys as they were, and a base64 value decode only to what
// encodes back to it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "base/base64.h"
#include "base/ini_file.h"
#include "fuzz/fuzz_support.h"

namespace {

using pelvar::ini::FindValue;

std::string_view Trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

bool Plain(std::string_view name, std::string_view forbidden) {
    return !name.empty() && Trim(name) == name && name.front() != '[' && name.front() != ';' &&
           name.find_first_of(forbidden) == std::string_view::npos;
}

using pelvar::fuzz::Check;

void CheckValue(const std::optional<std::string>& value) {
    if (!value) return;
    Check(value->find_first_of(std::string_view("\n\0", 2)) == std::string::npos);
    std::string bytes;
    if (pelvar::DecodeBase64(*value, bytes)) Check(pelvar::EncodeBase64(bytes) == *value);
    std::uint32_t number = 0;
    pelvar::ini::ParseNumber(*value, number);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const std::size_t a = input.find('\x01');
    const std::string_view text = input.substr(0, a);
    std::string_view section = "Pelvar Lite LAN", key = "Password", value;
    bool write = false;
    if (a != std::string_view::npos) {
        const std::size_t b = input.find('\x01', a + 1);
        const std::size_t c = b == std::string_view::npos ? b : input.find('\x01', b + 1);
        if (c != std::string_view::npos) {
            section = input.substr(a + 1, b - a - 1);
            key = input.substr(b + 1, c - b - 1);
            value = input.substr(c + 1);
            write = true;
        }
    }

    for (std::string_view k : {"Server", "Password", "CheckFreq"}) CheckValue(FindValue(text, "Pelvar Lite LAN", k));
    const std::optional<std::string> before = FindValue(text, section, key);
    CheckValue(before);

    if (!write || !Plain(section, std::string_view("\r\n\0]", 4)) || !Plain(key, std::string_view("\r\n\0=", 4)))
        return 0;
    const std::string after = pelvar::ini::SetValue(text, section, key, value);
    std::string_view expected = value.substr(0, value.find_first_of(std::string_view("\r\n\0", 3)));
    const std::optional<std::string> read = FindValue(after, section, key);
    Check(read && *read == Trim(expected));
    // Another key of the section, and the same key in another section, stay.
    const std::string other = std::string(key) + "x";
    Check(FindValue(after, section, other) == FindValue(text, section, other));
    const std::string otherSection = std::string(section) + "x";
    Check(FindValue(after, otherSection, key) == FindValue(text, otherSection, key));
    return 0;
}
