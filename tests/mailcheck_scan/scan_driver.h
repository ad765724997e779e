// Runs one Pop3Session through connect, login, scan and quit, playing the
// check controller's part, and handles each new message as the application
// does: the item file is read (and, unless told otherwise, deleted) before
// the report returns. Records the reports, the files and the seen file as
// each report arrived.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "mailcheck/pop3_session.h"
#include "platform/events.h"

namespace pelvar::test {

struct ScanAccount {
    int port = 110;
    std::string user = "alice";
    std::string password = "secret";
    std::string seenFile;
    std::string directory;
    bool deleteItems = true;
};

struct RetrievedItem {
    std::string path;
    std::string content;      // the file as it was when reported
    std::string seenAtReport; // the seen file's bytes at that moment
};

class ScanDriver : public EventReceiver {
public:
    ScanDriver();
    ~ScanDriver() override;

    // Gives true when the session finished within maxMilliseconds of the loop's clock.
    bool Run(const ScanAccount& account, std::uint64_t maxMilliseconds = 300000);

    // "Name" or "Name text"; a retrieved item as "SessionItemRetrieved" and its file name.
    const std::vector<std::string>& reports() const { return reports_; }
    const std::vector<RetrievedItem>& items() const { return items_; }
    std::uint64_t TimeOf(const std::string& name) const;
    // Whether the scan still held an open item file when the session finished.
    bool itemFileOpenAtEnd() const { return itemFileOpenAtEnd_; }

    bool OnEvent(unsigned message, std::uintptr_t wParam, std::intptr_t lParam,
                 std::intptr_t& result) override;

private:
    Target target_ = nullptr;
    ScanAccount account_;
    std::unique_ptr<Pop3Session> session_;
    bool finished_ = false;
    bool itemFileOpenAtEnd_ = false;
    std::vector<std::string> reports_;
    std::vector<std::uint64_t> times_;
    std::vector<RetrievedItem> items_;
};

// The file name part of a path (after the last '/' or '\').
std::string BaseName(const std::string& path);

}  // namespace pelvar::test
