// A portable file that takes the Windows header.
#include <windows.h>

#include "mailitem/header_reader.h"
