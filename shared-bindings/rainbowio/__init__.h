#pragma once
// The `rainbowio` module: a position on a 256-step colour wheel as a 24-bit RGB value.

#include <cstdint>

#include "py/obj.h"

// 0xRRGGBB for wheel position pos (any float; reduced into [0, 256) first).
int32_t colorwheel(zy_float_t pos);
