#pragma once
// digitalio.Direction: INPUT and OUTPUT.

#include "py/enum.h"

enum digitalio_direction_t : uint8_t {
    DIRECTION_INPUT = 0,
    DIRECTION_OUTPUT = 1,
};

extern const zy_obj_type_t digitalio_direction_type;
extern const zr_enum_obj_t digitalio_direction_input_obj;
extern const zr_enum_obj_t digitalio_direction_output_obj;

// The member object of a direction. Cannot raise.
zy_obj_t digitalio_direction_to_obj(digitalio_direction_t direction);
