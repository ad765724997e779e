// Settings, paths and values shown to the user are at most 259 characters:
// what a 260-byte buffer with its terminator holds. The bound is applied here.
#pragma once

#include <cstddef>
#include <string>

namespace pelvar {

constexpr std::size_t kMaxTextLength = 259;

// Cuts the text to kMaxTextLength characters.
inline void CutToTextLimit(std::string& text) {
    if (text.size() > kMaxTextLength) text.resize(kMaxTextLength);
}

}  // namespace pelvar
