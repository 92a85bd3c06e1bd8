#pragma once
// The board layer's digital input/output record. It may be a heap object (digitalio) or a
// static record of the supervisor (the status LED): set base.type and call the construct
// function of shared-bindings/digitalio/DigitalInOut.h.

#include <cstdint>

#include "peripherals/max32690/pins.h"
#include "py/obj.h"

struct digitalio_digitalinout_obj_t {
    zy_obj_base_t base;
    const mcu_pin_obj_t *pin; // null once deinitialised
    bool open_drain;          // the output is emulated open-drain (released = input, no pull)
    uint8_t vssel;            // mxc_gpio_vssel_t applied before every write
};
