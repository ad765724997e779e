// A platform side that reads a subsystem's header.
#include "config/settings_store.h"
