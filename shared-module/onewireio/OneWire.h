#pragma once
// The record of onewireio.OneWire: 1-Wire timing on one pin, whose DigitalInOut record is
// embedded (the bus is deinitialised exactly when that record is).

#include "common-hal/digitalio/DigitalInOut.h"

struct onewireio_onewire_obj_t {
    zy_obj_base_t base;
    digitalio_digitalinout_obj_t pin;
};
