// Two headers that include each other.
#pragma once
#include "mailcheck/circle_b.h"
