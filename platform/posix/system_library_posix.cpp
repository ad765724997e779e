/*
 * Opens a shared library with dlopen and finds its symbols with dlsym, answering null for each if
 * the open failed.
 */
#include "platform/posix/system_library_posix.h"

#include <dlfcn.h>

namespace pelvar {

// RTLD_NOW resolves the library's undefined functions here, so a missing one fails the open and
// not a later call.
SystemLibrary::SystemLibrary(const char* soname) : handle_(dlopen(soname, RTLD_NOW | RTLD_LOCAL)) {}

void* SystemLibrary::Symbol(const char* name) const { return handle_ != nullptr ? dlsym(handle_, name) : nullptr; }

}  // namespace pelvar
