#pragma once
// The record of bitbangio.I2C: an I2C controller in software on two lines driven through the
// digital-I/O protocol (DigitalInOut or any object that behaves like one).

#include <cstdint>

#include "py/obj.h"

struct bitbangio_i2c_obj_t {
    zy_obj_base_t base;
    zy_obj_t scl; // ZY_OBJ_NULL once deinitialised
    zy_obj_t sda;
    uint32_t us_delay;   // half a clock period
    uint32_t us_timeout; // how long a target may stretch the clock
    volatile bool locked;
    bool own_scl; // the bus made this line's DigitalInOut and frees it
    bool own_sda;
    bool lines_on_port_heap;
};
