# pelvar_add_test(NAME SOURCES a.cpp b.cpp LIBS lib1 lib2 [LABELS l] [DESKTOP] [LOCK name]
#                 [FIXTURES f])
# One GoogleTest program; natively it runs under the sanitizers, in the Windows
# build ctest runs it under Wine through the cross-compiling emulator.
# DESKTOP: its tests use the shared Wine desktop (focus, menus, tray, mouse)
# and so never run at the same time as another DESKTOP program's.
# LOCK: never at the same time as another test with the same LOCK.
# FIXTURES: the ctest fixture its tests need (set up by a test of their own).
function(pelvar_add_test name)
  cmake_parse_arguments(T "DESKTOP" "LOCK;FIXTURES" "SOURCES;LIBS;LABELS" ${ARGN})
  # An empty LABELS value would be dropped and take the next word as its own.
  set(props TIMEOUT 300)
  if(T_LABELS)
    list(APPEND props LABELS "${T_LABELS}")
  endif()
  # gtest_discover_tests takes one word per property value.
  if(T_DESKTOP AND T_LOCK)
    message(FATAL_ERROR "${name}: DESKTOP and LOCK together")
  elseif(T_DESKTOP)
    list(APPEND props RESOURCE_LOCK wine_desktop)
  elseif(T_LOCK)
    list(APPEND props RESOURCE_LOCK ${T_LOCK})
  endif()
  if(T_FIXTURES)
    list(APPEND props FIXTURES_REQUIRED ${T_FIXTURES})
  endif()
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} gtest gtest_main)
  if(WIN32)
    set_target_properties(${name} PROPERTIES SUFFIX ".exe")
  endif()
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 120
    PROPERTIES ${props})
endfunction()
