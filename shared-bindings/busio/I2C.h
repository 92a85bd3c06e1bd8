#pragma once
// busio.I2C: an I2C controller of the chip, and the board-layer calls behind it.
//
// Every call but construct, deinit and deinited needs a live (not deinitialised) record;
// transfers and probe also need the lock, which the bindings check.

#include "common-hal/busio/I2C.h"

extern const zy_obj_type_t busio_i2c_type;

// Claims scl and sda (free pins, checked by the caller) for the controller they are routed
// to: ValueError for pins routed to none, or for a controller already in use.
void common_hal_busio_i2c_construct(busio_i2c_obj_t *self, const mcu_pin_obj_t *scl,
                                    const mcu_pin_obj_t *sda, uint32_t frequency, uint32_t timeout);
void common_hal_busio_i2c_deinit(busio_i2c_obj_t *self);
bool common_hal_busio_i2c_deinited(busio_i2c_obj_t *self);

// Whether a target acknowledges the 7-bit address. Cannot raise.
bool common_hal_busio_i2c_probe(busio_i2c_obj_t *self, uint8_t address);
bool common_hal_busio_i2c_try_lock(busio_i2c_obj_t *self);
bool common_hal_busio_i2c_has_lock(busio_i2c_obj_t *self);
void common_hal_busio_i2c_unlock(busio_i2c_obj_t *self);

// Transfers: 0, or an errno value (5, EIO) for a failed one. Cannot raise.
uint8_t common_hal_busio_i2c_write(busio_i2c_obj_t *self, uint16_t address, const uint8_t *data,
                                   size_t len);
uint8_t common_hal_busio_i2c_read(busio_i2c_obj_t *self, uint16_t address, uint8_t *data,
                                  size_t len);
uint8_t common_hal_busio_i2c_write_read(busio_i2c_obj_t *self, uint16_t address,
                                        const uint8_t *out_data, size_t out_len, uint8_t *in_data,
                                        size_t in_len);
