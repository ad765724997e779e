// Overwriting secrets (passwords, the commands and digests that carry them)
// before their memory is given back or reused.
#pragma once

#include <cstddef>
#include <string>

namespace pelvar {

// Zeroes n bytes through volatile writes, which the optimiser may not drop
// even when the memory is never read again.
void WipeBytes(void* bytes, std::size_t n);

// Zeroes the text's characters, then empties it (its storage is kept).
void WipeText(std::string& text);

}  // namespace pelvar
