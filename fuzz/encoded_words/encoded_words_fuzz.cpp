// Input: a header value (up to its first zero byte). Decoding in place, in a
// block of exactly its size, never writes past it and never makes the text
// longer; the string form gives the same; the Q and B decoders give at most
// as many bytes as the encoded text has.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "fuzz/fuzz_support.h"
#include "mailitem/encoded_words.h"

namespace {

using pelvar::fuzz::Check;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // Long B texts write their diagnostic for every extra character.
    std::freopen("/dev/null", "w", stdout);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);
    text.resize(std::strlen(text.c_str()));

    std::unique_ptr<char[]> block(new char[text.size() + 1]);
    std::memcpy(block.get(), text.c_str(), text.size() + 1);
    pelvar::DecodeEncodedWords(block.get());
    const std::string decoded(block.get());
    Check(decoded.size() <= text.size());

    std::string same = text;
    pelvar::DecodeEncodedWords(same);
    Check(same == decoded);

    const std::size_t end = text.find("?=");
    const std::size_t encodedLength = end == std::string::npos ? text.size() : end;
    Check(pelvar::DecodeQText(text.c_str()).size() <= encodedLength);
    Check(pelvar::DecodeBText(text.c_str()).size() <= encodedLength);
    return 0;
}
