# The layer check run over a small tree of forbidden includes: it must fail
# and name each of them, and nothing that is allowed.
cmake_minimum_required(VERSION 3.25)
execute_process(COMMAND ${CMAKE_COMMAND} -DROOT=${FIXTURE} -P ${CHECK}
  RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
set(all "${out}${err}")
if(result EQUAL 0)
  message(FATAL_ERROR "the check passed a tree of forbidden includes:\n${all}")
endif()
foreach(expected
    "settings/uses_app.h: includes app/app_state.h"
    "settings/uses_oauth.h: includes oauth/oauth_token_store.h"
    "platform/posix/reads_settings.cpp: includes settings/settings_store.h"
    "mailitem/portable.cpp: includes <windows.h>"
    "mailitem/uses_mailcheck.h: includes mailcheck/check_log.h"
    "base/uses_unistd.h: includes <unistd.h>"
    "base/uses_unistd.h: includes platform/files.h"
    "app/app_core.cpp: includes the Windows-only app/tray_icon_win32.h"
    "mailcheck/circle_a.h: includes files that include it again, in a circle"
    "mailcheck/circle_b.h: includes files that include it again, in a circle"
    "10 include")
  string(FIND "${all}" "${expected}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "not reported: ${expected}\n${all}")
  endif()
endforeach()
