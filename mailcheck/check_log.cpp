/*
 * Composes the check's log lines and appends them to one file. The path is a single string shared
 * by the whole process and doubles as the switch: while it is empty the logging functions return
 * before building any text. The functions for particular events word their line and hand it to
 * LogStep, which adds the time.
 */
#include "mailcheck/check_log.h"

#include "mailcheck/check_controller.h"
#include "mailcheck/login_procedure.h"
#include "base/text_bound.h"
#include "platform/log.h"

namespace pelvar {
namespace {

std::string& LogPath() {
    static std::string path;
    return path;
}

}  // namespace

void SetCheckLogFile(std::string_view path) { LogPath() = BoundedText(path); }

bool CheckLogEnabled() { return !LogPath().empty(); }

void LogStep(std::string_view text) {
    if (!CheckLogEnabled()) return;
    std::string line = LocalTimestamp();
    line += ' ';
    // Without the cast, bytes from 0x80 up would be negative where char is signed and would be
    // blanked as control characters.
    for (char c : text) line += static_cast<unsigned char>(c) < 0x20 || c == 0x7F ? ' ' : c;
    // A log that can't be written takes nothing from the check.
    AppendLogLine(LogPath(), line);
}

void LogCheckStarted(const CheckRequest& request) {
    if (!CheckLogEnabled()) return;
    LogStep("check started: " + BoundedText(request.server) + " port " + std::to_string(request.port) +
            (request.login == LoginMethod::OAuth  ? ", OAuth"
             : request.login == LoginMethod::Apop ? ", APOP"
                                                  : ", USER-PASS"));
}

void LogListing(std::size_t listed, std::size_t fresh) {
    if (!CheckLogEnabled()) return;
    LogStep("listing: " + std::to_string(listed) + (listed == 1 ? " message, " : " messages, ") +
            std::to_string(fresh) + " new");
}

void LogNewMessages(int reported) {
    if (!CheckLogEnabled()) return;
    LogStep(std::to_string(reported) + (reported == 1 ? " new message reported" : " new messages reported"));
}

void LogFailure(const CheckFailure& failure) {
    if (!CheckLogEnabled()) return;
    // Text() and not Shown(), which could add the server's own words.
    LogStep("failed: " + failure.Text());
}

void LogCheckEnded(const CheckFailure& failure, std::uint64_t milliseconds) {
    if (!CheckLogEnabled()) return;
    LogStep(std::string(failure.failed() ? "check failed" : "check done") + " in " + std::to_string(milliseconds) +
            " ms");
}

}  // namespace pelvar
