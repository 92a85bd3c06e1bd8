#pragma once
// The `board` module: the board's names for its pins, from its pin table
// (boards/apard32690/pins.cpp).

#include "peripherals/max32690/pins.h"
#include "py/obj.h"

struct zy_obj_module_t;
extern const zy_obj_dict_t board_module_globals;
extern const zy_obj_module_t board_module;

// The name of the first entry of the board table whose value is pin (so a pin with an alias
// answers its P-name), or ZY_QSTRnull when the table lacks it. Cannot raise.
qstr board_pin_name(const mcu_pin_obj_t *pin);
