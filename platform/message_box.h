// The message box through which the user is told of a failure.
#pragma once

#include "platform/events.h"

namespace pelvar {

constexpr unsigned kMbOk = 0x00000000;  // MB_OK: one OK button, no icon

// Shows the box modally (owner may be null) and returns when it is closed.
void ShowMessageBox(Target owner, const char* text, const char* caption, unsigned type);

}  // namespace pelvar
