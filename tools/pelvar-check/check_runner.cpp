#include "tools/pelvar-check/check_runner.h"

#include <cstdio>

#include "mailcheck/session_events.h"
#include "mailitem/encoded_words.h"
#include "mailitem/header_reader.h"
#include "mailitem/printable_text.h"
#include "platform/files.h"

namespace pelvar::check {
namespace {

// A check ends by itself (every wait is bounded by the 60 s reply time-out,
// a connect by the TCP stack); this only keeps a broken one from hanging.
constexpr std::uint64_t kRunLimitMs = 60 * 60 * 1000;

// As the tray program shows it: cut, then read into UTF-8 and decoded.
std::string FieldText(const HeaderReader& reader, int kind) {
    return ShownHeaderText(ShownValue(reader.FindFirstHeader(kind)));
}

// A report's text may hold a server's reply: printed as printable text.
void TraceLine(const char* kind, int code, const char* name, const char* text) {
    if (text != nullptr)
        std::fprintf(stderr, "%s %d %s %s\n", kind, code, name, PrintableText(text).c_str());
    else
        std::fprintf(stderr, "%s %d %s\n", kind, code, name);
    std::fflush(stderr);
}

// The controller, with each session report traced as it arrives.
class TracedController : public CheckController {
public:
    using CheckController::CheckController;

protected:
    bool OnEvent(unsigned message, std::uintptr_t wParam, std::intptr_t lParam, std::intptr_t& result) override {
        if (message == WM_SESSION_EVENT) {
            const int code = static_cast<int>(wParam);
            TraceLine("session", code, SessionEventName(code), SessionEventText(lParam));
        }
        return CheckController::OnEvent(message, wParam, lParam, result);
    }
};

}  // namespace

std::string NewMailLine(const char* itemPath) {
    const HeaderReader reader(itemPath);
    return FieldText(reader, HeaderFrom) + "\t" + FieldText(reader, HeaderSubject);
}

CheckRunner::CheckRunner(const CheckRunSettings& settings) : settings_(settings) {
    target_ = CreateTarget("PELVARCHECK", "pelvar-check", nullptr, this, Unhandled::AnswerZero);
}

CheckRunner::~CheckRunner() {
    controller_.reset();  // its target is a child of ours
    if (target_ != nullptr) {
        DestroyTarget(target_);
        UnregisterTargetClass("PELVARCHECK");
    }
}

int CheckRunner::Run() {
    if (target_ == nullptr) {
        std::fprintf(stderr, "pelvar-check: cannot create the event target\n");
        return 1;
    }
    if (settings_.trace)
        controller_ = std::make_unique<TracedController>(target_, kCheckNotifyTable);
    else
        controller_ = std::make_unique<CheckController>(target_, kCheckNotifyTable);
    if (controller_->target() == nullptr) {
        std::fprintf(stderr, "pelvar-check: cannot create the check's target\n");
        return 1;
    }
    controller_->Start(settings_.request, settings_.directory.c_str());
    if (!RunEventsUntil([this] { return finished_; }, kRunLimitMs)) {
        std::fprintf(stderr, "pelvar-check: the check did not finish\n");
        return 1;
    }
    return succeeded_ ? 0 : 1;
}

bool CheckRunner::OnEvent(unsigned message, std::uintptr_t wParam, std::intptr_t lParam, std::intptr_t& result) {
    if (message != static_cast<unsigned>(kCheckNotifyTable.message)) return false;
    const int code = static_cast<int>(wParam);
    if (code == CheckFailed || code == CheckScanFailed) {
        const CheckFailure* failure = CheckFailureOf(lParam);
        if (failure != nullptr && failure_ == FailureCode::None) failure_ = failure->code;
        const std::string reason = failure != nullptr ? failure->Text() : std::string();
        OnCheckNotify(code, failure != nullptr ? reason.c_str() : nullptr);
    } else {
        OnCheckNotify(code, reinterpret_cast<const char*>(lParam));
    }
    result = 0;
    return true;
}

// text: the item's path, the failure's reason, or null.
void CheckRunner::OnCheckNotify(int code, const char* text) {
    if (settings_.trace) TraceLine("check", code, CheckNotifyName(code), text);
    switch (code) {
    case CheckNewItem:
        if (text != nullptr) {
            const std::string line = NewMailLine(text) + "\n";
            std::fwrite(line.data(), 1, line.size(), stdout);
            std::fflush(stdout);
            DeleteFileAt(text);
        }
        break;
    case CheckScanDone: succeeded_ = true; break;
    case CheckFinished:
        // Posted: none of the controller's code is running now.
        tlsOutcome_ = controller_->tlsOutcome();
        controller_.reset();
        finished_ = true;
        break;
    default: break;
    }
}

}  // namespace pelvar::check
