/*
 * Answers the recorder's question whether a target still exists by asking the POSIX event loop.
 */
#include "platform/posix/event_loop_posix.h"
#include "tests/mailcheck_controller/check_recorder.h"

namespace pelvar::test {
bool TargetAlive(Target target) { return posix::TargetExists(target); }
}  // namespace pelvar::test
