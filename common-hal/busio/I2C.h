#pragma once
// The board layer's record of busio.I2C: one of the chip's three I2C controllers on a pin
// pair of the routing table.

#include <cstdint>

#include "peripherals/max32690/bus_regs.h"
#include "peripherals/max32690/pins.h"
#include "py/obj.h"

struct busio_i2c_obj_t {
    zy_obj_base_t base;
    uint8_t i2c_id; // controller 0 to 2
    mxc_i2c_regs_t *i2c_regs;
    const mcu_pin_obj_t *scl;
    const mcu_pin_obj_t *sda; // null once deinitialised
    uint32_t frequency;
    uint32_t timeout;
    bool has_lock;
};
