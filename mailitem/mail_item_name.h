// Where a mail item file lies and how it is named: the folder, then
// "[" escaped account text "]" escaped unique-id ".rfc822".
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "base/text_bound.h"

namespace pelvar {

#ifdef _WIN32
constexpr char kMailItemSeparator = '\\';
#else
constexpr char kMailItemSeparator = '/';
#endif

// The lock every copy of the program reads mail item files under.
constexpr const char* kMailItemLockName = "MAILITEMREAD";

// Paths of mail item files are held in 260-byte buffers.
constexpr std::size_t kMaxMailItemPath = kMaxTextLength;

// Letters and digits stay; every other byte becomes "_" and its value in two
// upper-case hexadecimal characters, right-aligned ("_ 9" for 9). The text
// ends at its first zero byte.
std::string EscapeNamePart(std::string_view text);

class MailItemDirectory {
public:
    // The folder, with the separator appended unless it ends in one already;
    // an empty folder is the current one.
    explicit MailItemDirectory(std::string_view folder);

    const std::string& path() const { return path_; }

    // The full path of the mail item file for the account text (user name,
    // "@", host name) and the unique-id, at most 259 characters. When the
    // plain name would be longer, both escaped parts are cut and the name ends
    // in "-" and 16 hexadecimal characters of a digest of the full account
    // text and unique-id, so that different unique-ids still get different
    // names and the same one always the same name. Empty when the folder
    // leaves no room for a name at all.
    std::string MakeMailItemName(std::string_view account, std::string_view uid) const;

private:
    std::string path_;
};

}  // namespace pelvar
