#pragma once
// digitalio.Pull: UP and DOWN; None stands for no pull.

#include "py/enum.h"

enum digitalio_pull_t : uint8_t {
    PULL_NONE = 0,
    PULL_UP = 1,
    PULL_DOWN = 2,
};

extern const zy_obj_type_t digitalio_pull_type;
extern const zr_enum_obj_t digitalio_pull_up_obj;
extern const zr_enum_obj_t digitalio_pull_down_obj;

// Pull.UP, Pull.DOWN or None. Cannot raise.
zy_obj_t digitalio_pull_to_obj(digitalio_pull_t pull);
// The pull obj stands for (None: PULL_NONE); TypeError naming arg_name and obj's type when it
// is anything else.
digitalio_pull_t validate_pull(zy_obj_t obj, qstr arg_name);
