/*
 * On Windows a target is a window handle, so IsWindow answers.
 */
#include <windows.h>

#include "tests/mailcheck_controller/check_recorder.h"

namespace pelvar::test {
bool TargetAlive(Target target) { return IsWindow(static_cast<HWND>(target)) != 0; }
}  // namespace pelvar::test
