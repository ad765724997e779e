// MD5 (RFC 1321), for checking APOP digests. Kept apart from the program's own
// digest so that the server checks the client against an independent one.
#pragma once

#include <string>
#include <string_view>

namespace pop3d {

// The digest of data as 32 lower-case hexadecimal digits.
std::string Md5Hex(std::string_view data);

}  // namespace pop3d
