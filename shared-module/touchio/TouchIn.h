#pragma once
// The record of touchio.TouchIn: a pin whose discharge time through an external resistor
// tells whether it is touched.

#include <cstdint>

#include "common-hal/digitalio/DigitalInOut.h"

struct touchio_touchin_obj_t {
    zy_obj_base_t base;
    digitalio_digitalinout_obj_t *digitalinout; // null once deinitialised
    uint8_t pull;                               // digitalio_pull_t given at construction
    uint16_t threshold;
};
