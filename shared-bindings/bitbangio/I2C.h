#pragma once
// bitbangio.I2C: I2C in software, and the portable calls behind it.

#include "shared-module/bitbangio/I2C.h"

extern const zy_obj_type_t bitbangio_i2c_type;

// Makes the lines (argument names scl and sda; a Pin gets a DigitalInOut of its own), sets
// them released high and sends a STOP: OSError EIO when that fails. frequency is at least 1.
void shared_module_bitbangio_i2c_construct(bitbangio_i2c_obj_t *self, zy_obj_t scl, zy_obj_t sda,
                                           uint32_t frequency, uint32_t us_timeout);
void shared_module_bitbangio_i2c_deinit(bitbangio_i2c_obj_t *self);
bool shared_module_bitbangio_i2c_deinited(bitbangio_i2c_obj_t *self);

bool shared_module_bitbangio_i2c_try_lock(bitbangio_i2c_obj_t *self);
bool shared_module_bitbangio_i2c_has_lock(bitbangio_i2c_obj_t *self);
void shared_module_bitbangio_i2c_unlock(bitbangio_i2c_obj_t *self);

// Whether the 7-bit address is acknowledged; OSError EIO when a line fails.
bool shared_module_bitbangio_i2c_probe(bitbangio_i2c_obj_t *self, uint8_t address);
// Transfers: 0, 5 (EIO: a line failed or a data byte was not acknowledged) or 19 (ENODEV: the
// address was not acknowledged). TimeoutError when a target stretches the clock too long.
uint8_t shared_module_bitbangio_i2c_write(bitbangio_i2c_obj_t *self, uint16_t address,
                                          const uint8_t *data, size_t len, bool send_stop);
uint8_t shared_module_bitbangio_i2c_read(bitbangio_i2c_obj_t *self, uint16_t address, uint8_t *data,
                                         size_t len);
uint8_t shared_module_bitbangio_i2c_write_read(bitbangio_i2c_obj_t *self, uint16_t address,
                                               const uint8_t *out_data, size_t out_len,
                                               uint8_t *in_data, size_t in_len);
