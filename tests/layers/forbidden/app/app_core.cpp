// Allowed: the application above everything, and its own Windows-only
// header would not be.
#include "app/tray_icon_win32.h"
#include "mailcheck/check_controller.h"
#include "settings/settings_store.h"
