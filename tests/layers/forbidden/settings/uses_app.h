// A settings helper that reaches up into the application.
#pragma once

#include "app/app_state.h"
