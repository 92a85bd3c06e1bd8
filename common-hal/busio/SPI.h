#pragma once
// The board layer's record of busio.SPI: one of the chip's five SPI controllers on the pin
// triple of the routing table.

#include <cstdint>

#include "peripherals/max32690/bus_regs.h"
#include "peripherals/max32690/pins.h"
#include "py/obj.h"

struct busio_spi_obj_t {
    zy_obj_base_t base;
    uint8_t spi_id; // controller 0 to 4
    mxc_spi_regs_t *spi_regs;
    const mcu_pin_obj_t *sck; // null once deinitialised
    const mcu_pin_obj_t *mosi;
    const mcu_pin_obj_t *miso;
    const mcu_pin_obj_t *nss; // the controller's own target select: not routed on this board
    uint32_t baudrate;        // the frequency achieved
    uint32_t prescaler;
    uint8_t polarity;
    uint8_t phase;
    uint8_t bits;
    bool has_lock;
};
