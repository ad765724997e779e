/*
 * Runs one controller to its end, turns each notification into a text, and tells sent deliveries
 * from posted ones by two means: a count raised while the controller's code runs, and marker
 * events queued ahead of an event that should be posted. Run creates the watched controller,
 * starts it and dispatches events; the controller's handler queues one marker to itself and one to
 * the recorder. Notifications reach the recorder's own handler, which checks them against the
 * count and the pending marker. The recorder's target must exist before the controller and is
 * destroyed after it.
 */
#include "tests/mailcheck_controller/check_recorder.h"

#include <cstdio>

#include "mailcheck/pop3_session.h"
#include "mailcheck/session_events.h"
#include "tests/support/session_driver.h"
#include "tests/support/test_files.h"

namespace pelvar::test {

WatchedController::WatchedController(CheckRecorder& recorder, Target notifyTarget, const CheckNotifyTable& table)
    : CheckController(notifyTarget, table), recorder_(recorder) {}

void WatchedController::StartWatched(const CheckRequest& request, const char* directory) {
    // A count and not a flag: a loop run inside a notification can dispatch further controller
    // events, and the inner decrement must leave the outer call marked as busy.
    ++busy;
    Start(request, directory);
    --busy;
}

bool WatchedController::OnEvent(unsigned message, std::uintptr_t wParam, std::intptr_t lParam, std::intptr_t& result) {
    if (message == CheckRecorder::kMarker) {
        quitMarkerSeen = true;
        result = 0;
        return true;
    }
    if (message == WM_SESSION_EVENT) {
        const int code = static_cast<int>(wParam);
        // A posted SessionFinished queues behind this marker; a sent one would overtake it.
        if (code == SessionQuitDone) PostEvent(target(), CheckRecorder::kMarker, 0, 0);
        if (code == SessionFinished) {
            sessionFinishedSeen = true;
            // Taken before the base class handles the event. Had SessionFinished been sent during
            // SessionQuitDone, the marker would still be queued and this would stay false.
            finishedAfterMarker = quitMarkerSeen;
            // The same for CheckFinished, queued from inside this handling.
            recorder_.NoteMarkerPosted();
            PostEvent(recorder_.target(), CheckRecorder::kMarker, 0, 0);
        }
    }
    ++busy;
    const bool handled = CheckController::OnEvent(message, wParam, lParam, result);
    --busy;
    return handled;
}

CheckRecorder::CheckRecorder(const CheckNotifyTable& table) : table_(table) {
    target_ = CreateTarget("CHECKTESTCLASS", "check test", nullptr, this, Unhandled::AnswerZero);
}

CheckRecorder::~CheckRecorder() {
    controller_.reset();
    if (target_ != nullptr) {
        DestroyTarget(target_);
        UnregisterTargetClass("CHECKTESTCLASS");
    }
}

bool CheckRecorder::Run(const CheckRequest& request, const std::string& directory, std::uint64_t maxMilliseconds) {
    if (target_ == nullptr) return false;
    controller_ = std::make_unique<WatchedController>(*this, target_, table_);
    if (controller_->target() == nullptr) return false;
    controller_->StartWatched(request, directory.c_str());
    // With message 0 OnEvent takes no notification, so finished_ can never become true and the
    // session's end has to stop the loop instead.
    const bool silent = table_.message == 0;
    const bool done = RunEventsUntil([this, silent] { return silent ? controller_->sessionFinishedSeen : finished_; },
                                     maxMilliseconds);
    // Anything still on its way would show up now.
    RunEventsUntil([] { return false; }, 200);
    // The flag starts false, so a run that times out before SessionFinished adds this fault too.
    if (!controller_->finishedAfterMarker) faults_.push_back("SessionFinished was not posted");
    controller_.reset();
    return done;
}

bool CheckRecorder::OnEvent(unsigned message, std::uintptr_t wParam, std::intptr_t lParam, std::intptr_t& result) {
    result = 0;
    if (message == kMarker) {
        markerPending_ = false;
        return true;
    }
    if (table_.message == 0 || message != static_cast<unsigned>(table_.message)) return false;
    OnNotify(static_cast<int>(wParam), lParam);
    return true;
}

void CheckRecorder::OnNotify(int code, std::intptr_t lParam) {
    std::string entry = CheckNotifyName(code);
    if (finished_) faults_.push_back(entry + " after CheckFinished");
    const char* text = reinterpret_cast<const char*>(lParam);
    if (code == CheckNewItem && text != nullptr) {
        const std::string path = text;
        itemPaths_.push_back(path);
        itemContents_.push_back(ReadFile(path));
        // The contents have to be read before this; afterwards itemContents_ is what the tests can
        // still look at.
        std::remove(path.c_str());
        entry += " " + BaseName(path);
    } else if (code == CheckFailed || code == CheckScanFailed) {
        const CheckFailure* failure = CheckFailureOf(lParam);
        entry += failure != nullptr ? " " + failure->Text() : std::string(" (no reason)");
    } else if (text != nullptr) {
        entry += std::string(" ") + text;
    }
    notifications_.push_back(entry);
    if (code == CheckNewItem && newItemLoopMs_ != 0) {
        const auto met = [this] {
            // Looked up on each call, because events dispatched by the loop may end the session;
            // without a scan the condition counts as met.
            const Pop3Session* session = controller_->session();
            const auto* scan = session ? static_cast<const HeaderScanProcedure*>(session->scanProcedure()) : nullptr;
            return scan == nullptr || newItemLoopUntil_(*scan);
        };
        RunEventsUntil(met, newItemLoopMs_);
        // Whatever comes next is dispatched here too.
        RunEventsUntil([] { return false; }, 200);
    }

    // Kept by value, since the session can no longer be asked for it at CheckFinished.
    if (code == CheckStarted && controller_->session() != nullptr) socketTarget_ = controller_->session()->target();
    if (code != CheckFinished) {
        if (controller_->busy == 0) faults_.push_back(entry + " was not sent");
        return;
    }
    if (controller_->busy != 0) faults_.push_back("CheckFinished was sent");
    if (markerPending_) faults_.push_back("CheckFinished overtook what was queued before it");
    sessionGoneAtFinish_ = controller_->session() == nullptr;
    // Stays false when no socket target was noted at CheckStarted, so an unseen target is not
    // reported as gone.
    socketTargetGoneAtFinish_ = socketTarget_ != nullptr && !TargetAlive(socketTarget_);
    finishTime_ = NowMilliseconds();
    finished_ = true;
}

}  // namespace pelvar::test
