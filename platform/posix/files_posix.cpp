#include "platform/files.h"

#include <unistd.h>

namespace pelvar {

bool DeleteFileAt(const char* path) { return path && unlink(path) == 0; }

}  // namespace pelvar
