# Sourced: the environment of the project's own Wine, headless and quiet.
# The prefix lives in the build folder so that Wine never touches the home folder.
# shellcheck shell=bash

PELVAR_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
PELVAR_WINE_STATE=$PELVAR_ROOT/build/wine-session
export PELVAR_ROOT PELVAR_WINE_STATE

export WINEPREFIX=$PELVAR_ROOT/build/wine-prefix
# The program is 32-bit: a 32-bit prefix has one registry view and one loader.
export WINEARCH=win32
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"

# The caller's own display, remembered across nested sourcing; a session
# starts a virtual X server only when there is none.
: "${PELVAR_OUTER_DISPLAY=${DISPLAY-}}"
export PELVAR_OUTER_DISPLAY

# A running session's display wins, so that every program of the session
# draws on the same virtual desktop.
if [ -s "$PELVAR_WINE_STATE/display" ]; then
  DISPLAY=$(cat "$PELVAR_WINE_STATE/display")
  export DISPLAY
fi
