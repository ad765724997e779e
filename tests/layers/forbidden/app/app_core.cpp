// Allowed: the application above everything, and its own Windows-only
// header would not be.
#include "config/settings_store.h"
#include "app/tray_icon_win32.h"
#include "mailcheck/check_controller.h"
