#include "platform/files.h"

#include <windows.h>

namespace pelvar {

bool DeleteFileAt(const char* path) { return DeleteFileA(path) != 0; }

}  // namespace pelvar
