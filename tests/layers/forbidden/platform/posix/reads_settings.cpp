// A platform side that reads a subsystem's header.
#include "settings/settings_store.h"
