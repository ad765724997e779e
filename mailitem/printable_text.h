// Text that came from a sender or a server, made safe to show or print: no
// character of it can end a line, move a terminal's cursor, start an escape
// sequence or turn the order of what follows it around.
#pragma once

#include <string>
#include <string_view>

namespace pelvar {

// The UTF-8 text with each C0 control (U+0000-001F, TAB and LF included),
// DEL, each C1 control (U+0080-009F) and each bidirectional embedding,
// override and isolate (U+202A-202E, U+2066-2069) replaced with U+FFFD; an
// ill-formed part becomes U+FFFD as RepairUtf8 makes it. Linear in the text.
std::string PrintableText(std::string_view utf8);

}  // namespace pelvar
