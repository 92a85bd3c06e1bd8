#pragma once
// bitbangio.SPI: SPI in software, and the portable calls behind it.

#include "shared-module/bitbangio/SPI.h"

extern const zy_obj_type_t bitbangio_spi_type;

// Makes the lines (clock required; MOSI and MISO may be None): the clock idles low, MOSI is
// driven low, MISO is left as it is.
void shared_module_bitbangio_spi_construct(bitbangio_spi_obj_t *self, zy_obj_t clock, zy_obj_t mosi,
                                           zy_obj_t miso);
void shared_module_bitbangio_spi_deinit(bitbangio_spi_obj_t *self);
bool shared_module_bitbangio_spi_deinited(bitbangio_spi_obj_t *self);

// Arguments checked by the caller (baudrate at least 1, polarity and phase 0 or 1).
void shared_module_bitbangio_spi_configure(bitbangio_spi_obj_t *self, uint32_t baudrate,
                                           uint8_t polarity, uint8_t phase, uint8_t bits);
bool shared_module_bitbangio_spi_try_lock(bitbangio_spi_obj_t *self);
bool shared_module_bitbangio_spi_has_lock(bitbangio_spi_obj_t *self);
void shared_module_bitbangio_spi_unlock(bitbangio_spi_obj_t *self);

// Transfers: ValueError when the line they need is missing, false when the first line write
// failed. Zero bytes succeed at once.
bool shared_module_bitbangio_spi_write(bitbangio_spi_obj_t *self, const uint8_t *data, size_t len);
bool shared_module_bitbangio_spi_read(bitbangio_spi_obj_t *self, uint8_t *data, size_t len,
                                      uint8_t write_value);
bool shared_module_bitbangio_spi_transfer(bitbangio_spi_obj_t *self, const uint8_t *out,
                                          uint8_t *in, size_t len);
