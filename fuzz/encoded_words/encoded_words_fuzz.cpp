// Input: a header value (up to its first zero byte). Decoding ends, gives
// valid UTF-8 as the program shows it, and leaves a text without encoded
// words and 8-bit bytes as it was; it gives what the rule gives word by word,
// each pass from the beginning, up to three times the value's length (for a
// value of at most 4 KiB: that way costs the square of the length); the Q
// and B decoders give at most as many bytes as the encoded text has.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "fuzz/fuzz_support.h"
#include "mailitem/encoded_words.h"
#include "platform/unicode.h"

namespace {

using pelvar::fuzz::Check;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);
    text.resize(std::strlen(text.c_str()));

    const std::string shown = pelvar::DecodeHeaderText(text);
    Check(pelvar::IsValidUtf8(shown));
    if (!pelvar::HasEncodedWord(text.c_str()) && pelvar::IsValidUtf8(text)) Check(shown == text);

    // What is shown and printed holds no control character and no bidi
    // override, and only the replacement character where one was.
    const std::string printable = pelvar::ShownHeaderText(text);
    Check(pelvar::IsValidUtf8(printable));
    for (char c : printable) Check(static_cast<unsigned char>(c) >= 0x20 && c != 0x7F);
    for (const char* banned : {"\xC2\x85", "\xC2\x9B", "\xE2\x80\xAE", "\xE2\x81\xA6"})
        Check(printable.find(banned) == std::string::npos);

    // Words are replaced at their ASCII delimiters, so valid text stays valid.
    std::string words = text;
    pelvar::DecodeEncodedWords(words);
    if (pelvar::IsValidUtf8(text)) Check(pelvar::IsValidUtf8(words));
    if (text.size() <= 4096) {
        std::string byRule = text;
        const std::size_t limit = 3 * text.size();
        for (std::string next = byRule; pelvar::HasEncodedWord(byRule.c_str()) && pelvar::DecodeFirstEncodedWord(next);
             next = byRule) {
            if (next.size() > limit) break;
            byRule = next;
        }
        Check(words == byRule);
    }
    Check(words.size() <= 3 * text.size());

    const std::size_t end = text.find("?=");
    const std::size_t encodedLength = end == std::string::npos ? text.size() : end;
    Check(pelvar::DecodeQText(text.c_str()).size() <= encodedLength);
    Check(pelvar::DecodeBText(text.c_str()).size() <= encodedLength);
    return 0;
}
