// The settings reaching up into the sign-in that is built on them.
#pragma once

#include "oauth/oauth_token_store.h"
