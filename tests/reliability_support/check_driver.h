// Runs whole checks in-process through the real CheckController, playing the
// application core's part: each new item's From and Subject are read with the
// HeaderReader and its file deleted before the notification returns. One
// driver serves any number of checks in a row, one at a time.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "mailcheck/check_controller.h"
#include "platform/events.h"

namespace pelvar::test {

struct ReportedItem {
    std::string path;
    std::string from;
    std::string subject;
    bool existed = false;   // the file was there when the notification came
    std::size_t bytes = 0;  // the file's size then
};

struct CheckRun {
    bool finished = false;  // CheckFinished came within the time allowed
    // "CheckStarted", "CheckNewItem", "CheckFailed USER-PASS login fail",
    // "CheckScanFailed UIDL refused", ...: a failure with its reason's text.
    std::vector<std::string> notifications;
    std::vector<ReportedItem> items;
    std::uint64_t milliseconds = 0;  // of the loop's clock, Start to CheckFinished
};

class CheckDriver : private EventReceiver {
public:
    CheckDriver();
    ~CheckDriver() override;
    CheckDriver(const CheckDriver&) = delete;
    CheckDriver& operator=(const CheckDriver&) = delete;

    // One check of request, mail item files in directory, until CheckFinished,
    // maxMilliseconds of the loop's clock, or realMilliseconds of real time
    // (virtual time stands still while data keep arriving).
    CheckRun Run(const CheckRequest& request, const std::string& directory, std::uint64_t maxMilliseconds,
                 std::uint64_t realMilliseconds = 120000);

    // Notifications that came while no check was running, or after the
    // CheckFinished of the running one.
    int lateNotifications() const { return late_; }
    // Waits a little for such stragglers (real time; virtual time jumps).
    void Drain(std::uint64_t milliseconds = 200);

private:
    bool OnEvent(unsigned message, std::uintptr_t wParam, std::intptr_t lParam, std::intptr_t& result) override;

    Target target_ = nullptr;
    std::unique_ptr<CheckController> controller_;
    CheckRun* run_ = nullptr;
    std::uint64_t startedAt_ = 0;
    int late_ = 0;
};

// The request of the test server's account (alice / secret) on 127.0.0.1.
CheckRequest TestAccount(int port, const std::string& seenFile, bool apop = false);

}  // namespace pelvar::test
