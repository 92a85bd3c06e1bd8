#pragma once
// The MAX32690's pin routing for its bus controllers: which pins each I2C controller, SPI
// controller and UART can use, and the alternate function that gives them the pins.
//
// Design note. A row names its controller, the pins in the order of their roles (I2C: SCL,
// SDA; SPI: SCK, MOSI, MISO; UART: TX, RX) and the pad function. Lookups match the set of
// given pins exactly against a row's pins, whatever role order the caller passed them in:
// every given pin must be on the row's port and together they must be exactly its pins.
// Port 4's pads (UART 3) have no alternate functions of their own: "ALT1" there hands them to
// the always-on domain, where that UART lives.

#include <cstdint>

#include "peripherals/max32690/gpio.h"
#include "peripherals/max32690/pins.h"

struct mxc_i2c_pin_row_t {
    uint8_t idx; // controller 0 to 2
    mxc_gpio_func_t func;
    const mcu_pin_obj_t *scl, *sda;
};
struct mxc_spi_pin_row_t {
    uint8_t idx; // controller 0 to 4
    mxc_gpio_func_t func;
    const mcu_pin_obj_t *sck, *mosi, *miso;
};
struct mxc_uart_pin_row_t {
    uint8_t idx; // UART 0 to 3
    mxc_gpio_func_t func;
    const mcu_pin_obj_t *tx, *rx;
};

extern const mxc_i2c_pin_row_t mxc_i2c_pin_rows[3];
extern const mxc_i2c_pin_row_t mxc_i2c_alt_pin_rows[3];
extern const mxc_spi_pin_row_t mxc_spi_pin_rows[5];
extern const mxc_uart_pin_row_t mxc_uart_pin_rows[4];

// The row whose pins are exactly the given ones (null pins are left out), or null. The first
// pin named (I2C: sda, SPI: mosi, UART: tx) decides the port. The I2C lookup tries the main
// rows first, then the alternate ones. Cannot raise.
const mxc_i2c_pin_row_t *mxc_i2c_pin_lookup(const mcu_pin_obj_t *sda, const mcu_pin_obj_t *scl);
const mxc_spi_pin_row_t *mxc_spi_pin_lookup(const mcu_pin_obj_t *mosi, const mcu_pin_obj_t *sck,
                                            const mcu_pin_obj_t *miso);
const mxc_uart_pin_row_t *mxc_uart_pin_lookup(const mcu_pin_obj_t *tx, const mcu_pin_obj_t *rx);

// Gives pin to the row's controller (its pad function, the higher I/O supply). Cannot raise.
void mxc_pin_route(const mcu_pin_obj_t *pin, mxc_gpio_func_t func);
