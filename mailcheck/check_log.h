// The check's log: one line per step of a check (started, connected, login
// accepted or refused, the listing's size, the new messages, why it failed,
// how long it took), each behind the local time, appended to the file that
// the LogFile setting names. With no file named, nothing is written at all.
//
// Only what these functions compose goes in: fixed words, numbers, the
// server's name and port, the failure's text. Never a password, a user name,
// a reply of the server, a unique-id or anything of a message.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "mailcheck/check_failure.h"

namespace pelvar {

struct CheckRequest;

// Names the log file; empty turns the log off. Read afresh for every check.
void SetCheckLogFile(std::string_view path);
bool CheckLogEnabled();

// One line: the local time, a blank, the text; control characters in the
// text become blanks, so a line stays one line.
void LogStep(std::string_view text);

void LogCheckStarted(const CheckRequest& request);
void LogListing(std::size_t listed, std::size_t fresh);
void LogNewMessages(int reported);
void LogFailure(const CheckFailure& failure);
void LogCheckEnded(const CheckFailure& failure, std::uint64_t milliseconds);

}  // namespace pelvar
