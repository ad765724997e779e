#pragma once
#include "mailcheck/circle_a.h"
