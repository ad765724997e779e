// The Setup command: the sheet "Pelvar LL" with its pages "Setup" and
// "Connection".
#pragma once

#include <windows.h>

#include <functional>

#include "settings/settings_store.h"

namespace pelvar {

// Runs the sheet modally over the store and returns when it has closed. OK
// stores the pages' values; Cancel stores nothing. Gives PropertySheetA's
// result. signedIn is called after "Sign in…" has stored a refresh token.
INT_PTR RunSetupSheet(HINSTANCE instance, HWND parent, SettingsStore& store,
                      std::function<void()> signedIn = std::function<void()>());

}  // namespace pelvar
