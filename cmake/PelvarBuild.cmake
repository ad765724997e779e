# How each folder of the tree becomes a library.

# Sources of a folder, found at configure time so that new files need no edit here.
# A file named *_win32.cpp is built only for Windows, *_posix.cpp only natively.
function(pelvar_sources out dir)
  file(GLOB found CONFIGURE_DEPENDS ${dir}/*.cpp)
  if(WIN32)
    list(FILTER found EXCLUDE REGEX "_posix\\.cpp$")
  else()
    list(FILTER found EXCLUDE REGEX "_win32\\.cpp$")
  endif()
  set(${out} ${found} PARENT_SCOPE)
endfunction()

# pelvar_library(NAME DIR [LIBS ...]): a static library of the folder's sources
# (an interface library while the folder has none yet).
function(pelvar_library name dir)
  cmake_parse_arguments(L "" "" "LIBS" ${ARGN})
  pelvar_sources(src ${dir})
  if(src)
    add_library(${name} STATIC ${src})
    target_link_libraries(${name} PUBLIC ${L_LIBS})
  else()
    add_library(${name} INTERFACE)
    target_link_libraries(${name} INTERFACE ${L_LIBS})
  endif()
endfunction()
