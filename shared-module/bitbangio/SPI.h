#pragma once
// The record of bitbangio.SPI: an SPI controller in software on lines driven through the
// digital-I/O protocol.

#include <cstdint>

#include "py/obj.h"

struct bitbangio_spi_obj_t {
    zy_obj_base_t base;
    zy_obj_t clock; // ZY_OBJ_NULL once deinitialised
    zy_obj_t mosi;  // None when absent
    zy_obj_t miso;
    uint32_t delay_half; // microseconds of each half clock period
    bool has_miso;
    bool has_mosi;
    bool polarity;
    bool phase;
    volatile bool locked;
    bool own_clock;
    bool own_mosi;
    bool own_miso;
    bool lines_on_port_heap;
};
