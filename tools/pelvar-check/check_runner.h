// Runs one whole check through the CheckController and handles each new
// message as the tray program's core does: reads From and Subject from the
// mail item file, decodes them and prints "From<TAB>Subject" on stdout, then
// deletes the file.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "mailcheck/check_controller.h"
#include "mailcheck/check_failure.h"
#include "platform/events.h"

namespace pelvar::check {

struct CheckRunSettings {
    CheckRequest request;
    std::string directory = ".";
    bool trace = false;
};

// The line printed for one new message, from its mail item file: the first
// From and the first Subject ("-" when absent), each cut to 259 characters and
// decoded, a tab between them; no line end.
std::string NewMailLine(const char* itemPath);

class CheckRunner : private EventReceiver {
public:
    explicit CheckRunner(const CheckRunSettings& settings);
    ~CheckRunner() override;
    CheckRunner(const CheckRunner&) = delete;
    CheckRunner& operator=(const CheckRunner&) = delete;

    // Runs the check to CheckFinished; gives 0 when the scan finished, 1 when
    // the connect, the login or the scan failed.
    int Run();
    // How TLS ended, when the check failed for it.
    const CheckTlsOutcome& tlsOutcome() const { return tlsOutcome_; }
    // The failure the check reported, None when it reported none.
    FailureCode failure() const { return failure_; }

private:
    bool OnEvent(unsigned message, std::uintptr_t wParam, std::intptr_t lParam, std::intptr_t& result) override;
    void OnCheckNotify(int code, const char* text);

    const CheckRunSettings& settings_;
    Target target_ = nullptr;
    std::unique_ptr<CheckController> controller_;
    bool finished_ = false;
    bool succeeded_ = false;
    CheckTlsOutcome tlsOutcome_;
    FailureCode failure_ = FailureCode::None;
};

}  // namespace pelvar::check
