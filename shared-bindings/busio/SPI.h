#pragma once
// busio.SPI: an SPI controller of the chip, and the board-layer calls behind it.

#include "common-hal/busio/SPI.h"

extern const zy_obj_type_t busio_spi_type;

// Claims the three pins (free or null, checked by the caller): ValueError when both data
// pins are missing or the pins are routed to no controller, NotImplementedError when one
// data pin is missing, RuntimeError when the controller does not start.
void common_hal_busio_spi_construct(busio_spi_obj_t *self, const mcu_pin_obj_t *clock,
                                    const mcu_pin_obj_t *mosi, const mcu_pin_obj_t *miso,
                                    bool half_duplex);
void common_hal_busio_spi_deinit(busio_spi_obj_t *self);
bool common_hal_busio_spi_deinited(busio_spi_obj_t *self);

// Sets the clock (the fastest not above baudrate), the mode and the character size; raises
// ValueError, RuntimeError or OSError as the failing step decides.
void common_hal_busio_spi_configure(busio_spi_obj_t *self, uint32_t baudrate, uint8_t polarity,
                                    uint8_t phase, uint8_t bits);
bool common_hal_busio_spi_try_lock(busio_spi_obj_t *self);
bool common_hal_busio_spi_has_lock(busio_spi_obj_t *self);
void common_hal_busio_spi_unlock(busio_spi_obj_t *self);

// Transfers: false when the controller failed. Zero bytes succeed at once. Cannot raise.
bool common_hal_busio_spi_write(busio_spi_obj_t *self, const uint8_t *data, size_t len);
bool common_hal_busio_spi_read(busio_spi_obj_t *self, uint8_t *data, size_t len,
                               uint8_t write_value);
bool common_hal_busio_spi_transfer(busio_spi_obj_t *self, const uint8_t *out, uint8_t *in,
                                   size_t len);
uint32_t common_hal_busio_spi_get_frequency(busio_spi_obj_t *self);
