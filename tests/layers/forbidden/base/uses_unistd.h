// The bottom library with a platform header and a folder of ours.
#pragma once

#include <unistd.h>

#include "platform/files.h"
