// Runs one CheckController as the application core does and records what it
// notifies: "CheckStarted", "CheckNewItem <file name>", "CheckFailed <reason>",
// "CheckScanFailed <reason>", ... Each new item's file is read and deleted before the notification
// returns. Also records how each notification was delivered: a sent one must
// arrive while the controller's own code runs, and the posted ones after
// whatever had been queued before them.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "mailcheck/check_controller.h"
#include "mailcheck/header_scan_procedure.h"
#include "platform/events.h"

namespace pelvar::test {

// Whether the target (a hidden window on Windows) still exists.
bool TargetAlive(Target target);

class CheckRecorder;

// The controller, watched: counts when its code runs, and queues markers
// that must come before what it (and its session) posts.
class WatchedController : public CheckController {
public:
    WatchedController(CheckRecorder& recorder, Target notifyTarget, const CheckNotifyTable& table);
    void StartWatched(const CheckRequest& request, const char* directory);

    int busy = 0;                 // > 0 while the controller's code runs
    bool quitMarkerSeen = false;  // posted at SessionQuitDone, before SessionFinished can come
    bool finishedAfterMarker = false;
    bool sessionFinishedSeen = false;

protected:
    bool OnEvent(unsigned message, std::uintptr_t wParam, std::intptr_t lParam, std::intptr_t& result) override;

private:
    CheckRecorder& recorder_;
};

class CheckRecorder : public EventReceiver {
public:
    explicit CheckRecorder(const CheckNotifyTable& table = kCheckNotifyTable);
    ~CheckRecorder() override;

    // Runs the check to CheckFinished (or, with notifications off, to the end
    // of the session); true when it ended within maxMilliseconds.
    bool Run(const CheckRequest& request, const std::string& directory, std::uint64_t maxMilliseconds = 300000);

    const std::vector<std::string>& notifications() const { return notifications_; }
    const std::vector<std::string>& itemPaths() const { return itemPaths_; }
    const std::vector<std::string>& itemContents() const { return itemContents_; }
    // Delivery faults seen, as texts; empty when every one came as it should.
    const std::vector<std::string>& deliveryFaults() const { return faults_; }
    // At CheckFinished: the session gone, its socket target gone.
    bool sessionGoneAtFinish() const { return sessionGoneAtFinish_; }
    bool socketTargetGoneAtFinish() const { return socketTargetGoneAtFinish_; }
    std::uint64_t finishTime() const { return finishTime_; }

    Target target() const { return target_; }
    // Each CheckNewItem is handled inside a message loop of its own, as the
    // application's is when it shows a message box, until the scan meets
    // until or maxMilliseconds have passed.
    using ScanCondition = std::function<bool(const HeaderScanProcedure&)>;
    void LoopAtNewItem(std::uint64_t maxMilliseconds, ScanCondition until) {
        newItemLoopMs_ = maxMilliseconds;
        newItemLoopUntil_ = std::move(until);
    }
    void NoteMarkerPosted() { markerPending_ = true; }

    bool OnEvent(unsigned message, std::uintptr_t wParam, std::intptr_t lParam, std::intptr_t& result) override;

    static constexpr unsigned kMarker = kUserMessage + 77;

private:
    void OnNotify(int code, std::intptr_t lParam);

    const CheckNotifyTable& table_;
    Target target_ = nullptr;
    std::unique_ptr<WatchedController> controller_;
    Target socketTarget_ = nullptr;
    bool finished_ = false;
    bool markerPending_ = false;
    std::uint64_t newItemLoopMs_ = 0;
    ScanCondition newItemLoopUntil_;
    bool sessionGoneAtFinish_ = false;
    bool socketTargetGoneAtFinish_ = false;
    std::uint64_t finishTime_ = 0;
    std::vector<std::string> notifications_;
    std::vector<std::string> itemPaths_;
    std::vector<std::string> itemContents_;
    std::vector<std::string> faults_;
};

}  // namespace pelvar::test
