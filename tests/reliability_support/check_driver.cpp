/*
 * Runs a mail check by pointing a fresh controller at the driver's own event target and turning
 * the event loop until OnEvent has seen CheckFinished or a limit is reached. Run and OnEvent share
 * run_, which points at Run's local record and is set only during that call. A notification
 * outside that window is counted as late instead of recorded.
 */
#include "tests/reliability_support/check_driver.h"

#include <chrono>
#include <cstdio>

#include "mailitem/header_reader.h"
#include "platform/files.h"
#include "tests/support/test_files.h"

namespace pelvar::test {
namespace {
constexpr const char* kClass = "RELIABILITYCORE";

std::string TextOf(const char* text) { return text != nullptr ? text : ""; }

// Without reading the file, which would show in the heap a test measures.
std::size_t FileSize(const std::string& path) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) return 0;
    // A failed seek gives 0 and a failed ftell gives -1, so a file that cannot be measured counts
    // as 0 bytes, like a missing or empty one.
    const long size = std::fseek(file, 0, SEEK_END) == 0 ? std::ftell(file) : 0;
    std::fclose(file);
    return size > 0 ? static_cast<std::size_t>(size) : 0;
}
}  // namespace

CheckDriver::CheckDriver() { target_ = CreateTarget(kClass, "reliability core", nullptr, this, Unhandled::AnswerZero); }

CheckDriver::~CheckDriver() {
    // The controller was given target_, so it must go before the target is destroyed.
    controller_.reset();
    if (target_ != nullptr) {
        DestroyTarget(target_);
        UnregisterTargetClass(kClass);
    }
}

CheckRun CheckDriver::Run(const CheckRequest& request, const std::string& directory, std::uint64_t maxMilliseconds,
                          std::uint64_t realMilliseconds) {
    CheckRun run;
    if (target_ == nullptr) return run;
    controller_ = std::make_unique<CheckController>(target_, kCheckNotifyTable);
    // Set before Start, so that a notification arriving during Start is recorded and not counted
    // as late.
    run_ = &run;
    startedAt_ = NowMilliseconds();
    controller_->Start(request, directory.c_str());
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::milliseconds(realMilliseconds);
    RunEventsUntil([&run, giveUp] { return run.finished || std::chrono::steady_clock::now() > giveUp; },
                   maxMilliseconds);
    // A check that did not finish is abandoned, as the program abandons one
    // at its exit.
    controller_.reset();
    // run is a local: a pointer left behind would dangle when a straggler arrives.
    run_ = nullptr;
    return run;
}

void CheckDriver::Drain(std::uint64_t milliseconds) {
    RunEventsUntil([] { return false; }, milliseconds);
}

bool CheckDriver::OnEvent(unsigned message, std::uintptr_t wParam, std::intptr_t lParam, std::intptr_t& result) {
    if (message != WM_CHECK_NOTIFY) return false;
    result = 0;
    // Nothing is recorded after CheckFinished, so it stays the last entry of a finished run.
    if (run_ == nullptr || run_->finished) {
        ++late_;
        return true;
    }
    const int code = static_cast<int>(wParam);
    std::string entry = CheckNotifyName(code);
    switch (code) {
    case CheckFailed:
    case CheckScanFailed: {
        const CheckFailure* failure = CheckFailureOf(lParam);
        // For example, "CheckScanFailed" with the reason "UIDL refused" becomes "CheckScanFailed
        // UIDL refused".
        entry += failure != nullptr ? " " + failure->Text() : std::string(" (no reason)");
        break;
    }
    case CheckNewItem: {
        ReportedItem item;
        item.path = TextOf(reinterpret_cast<const char*>(lParam));
        item.existed = FileExists(item.path);
        item.bytes = FileSize(item.path);
        {
            // The inner scope ends the reader before the file is deleted; TextOf has copied both
            // headers by then.
            HeaderReader reader(item.path.c_str());
            item.from = TextOf(reader.FindFirstHeader(HeaderFrom));
            item.subject = TextOf(reader.FindFirstHeader(HeaderSubject));
        }
        DeleteFileAt(item.path.c_str());
        run_->items.push_back(std::move(item));
        break;
    }
    case CheckFinished:
        // This makes Run's loop condition true.
        run_->finished = true;
        run_->milliseconds = NowMilliseconds() - startedAt_;
        // Posted: none of the controller's code is running now.
        controller_.reset();
        break;
    default: break;
    }
    run_->notifications.push_back(std::move(entry));
    return true;
}

CheckRequest TestAccount(int port, const std::string& seenFile, bool apop) {
    CheckRequest request;
    request.server = "127.0.0.1";
    request.port = port;
    request.userName = "alice";
    request.password = "secret";
    request.seenFile = seenFile;
    request.login = apop ? LoginMethod::Apop : LoginMethod::Password;
    return request;
}

}  // namespace pelvar::test
