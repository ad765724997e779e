// The mail items reaching up into the check that reads them.
#pragma once

#include "base/md5.h"
#include "mailcheck/check_log.h"
