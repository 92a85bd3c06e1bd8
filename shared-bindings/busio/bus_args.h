// The arguments the bus classes' transfer methods share, in busio and bitbangio alike:
// `[address,] buffer, *, start=0, end=...` and the two-buffer form
// `[address,] out_buffer, in_buffer, *, out_start, out_end, in_start, in_end`.
#pragma once

#include "py/obj.h"
#include "shared-bindings/util.h"

struct bus_buffer_args_t {
    zy_int_t address;     // with_address only
    buffer_slice_t buf;
    zy_int_t write_value; // with_write_value only (SPI readinto), 0 otherwise
};

struct bus_pair_args_t {
    zy_int_t address; // with_address only
    buffer_slice_t out;
    buffer_slice_t in;
};

// pos_args[0] is the bus object and is not looked at. flags as for buffer_slice.
bus_buffer_args_t bus_parse_buffer_args(size_t n_args, const zy_obj_t *pos_args,
                                        zy_map_t *kw_args, bool with_address, unsigned flags,
                                        bool with_write_value);
bus_pair_args_t bus_parse_pair_args(size_t n_args, const zy_obj_t *pos_args, zy_map_t *kw_args,
                                    bool with_address);

// The addresses 0x08 to 0x77 that answer probe: 0 to 7 and 120 to 127 are reserved on I2C.
zy_obj_t bus_i2c_scan(void *bus, bool (*probe)(void *bus, uint8_t address));
