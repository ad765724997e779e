/*
 * Zeroes secrets in place; WipeText wipes before clear(), because afterwards the length to wipe
 * would be lost.
 */
#include "base/secure_wipe.h"

namespace pelvar {

void WipeBytes(void* bytes, std::size_t n) {
    volatile unsigned char* p = static_cast<volatile unsigned char*>(bytes);
    while (n--) *p++ = 0;
}

void WipeText(std::string& text) {
    WipeBytes(text.data(), text.size());
    text.clear();
}

}  // namespace pelvar
