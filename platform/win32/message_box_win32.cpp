/*
 * Shows a message box and waits for the answer, which it drops.
 */
#include "platform/message_box.h"

#include <windows.h>

namespace pelvar {

void ShowMessageBox(Target owner, const char* text, const char* caption, unsigned type) {
    MessageBoxA(static_cast<HWND>(owner), text, caption, type);
}

}  // namespace pelvar
