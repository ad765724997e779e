// The message box on POSIX: written to the standard error and recorded.
#include "platform/message_box.h"

#include <cstdio>
#include <vector>

#include "platform/posix/desktop_record_posix.h"

namespace pelvar {

namespace {

std::vector<posix::MessageBoxCall>& Calls() {
    static std::vector<posix::MessageBoxCall> calls;
    return calls;
}

}  // namespace

void ShowMessageBox(Target, const char* text, const char* caption, unsigned type) {
    Calls().push_back({text ? text : "", caption ? caption : "", type});
    std::fprintf(stderr, "%s: %s\n", caption ? caption : "", text ? text : "");
}

namespace posix {

const std::vector<MessageBoxCall>& MessageBoxCalls() { return Calls(); }
void ClearMessageBoxCalls() { Calls().clear(); }

}  // namespace posix

}  // namespace pelvar
