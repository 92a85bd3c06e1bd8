#pragma once
// microcontroller.Pin: the pin objects' type, the claim calls every hardware driver makes
// before touching a pin, and the argument validators of pin parameters.

#include "common-hal/microcontroller/Pin.h"
#include "peripherals/max32690/pins.h"
#include "py/obj.h"

// Sets the pin's bit in its port's claimed word. A null pin is ignored. Cannot raise.
void common_hal_mcu_pin_claim(const mcu_pin_obj_t *pin);
// True for a null pin or an unclaimed one. Cannot raise.
bool common_hal_mcu_pin_is_free(const mcu_pin_obj_t *pin);
// Resets the pin's pad and releases its claim (reset_pin_number). A null pin is ignored.
void common_hal_reset_pin(const mcu_pin_obj_t *pin);

// obj as a pin; TypeError naming arg_name when it is not one.
const mcu_pin_obj_t *validate_obj_is_pin(zy_obj_t obj, qstr arg_name);
// As validate_obj_is_pin, and the pin must be free: ValueError naming the pin otherwise.
const mcu_pin_obj_t *validate_obj_is_free_pin(zy_obj_t obj, qstr arg_name);
// None gives null (no pin); anything else as validate_obj_is_free_pin.
const mcu_pin_obj_t *validate_obj_is_free_pin_or_none(zy_obj_t obj, qstr arg_name);
// ValueError for an invalid "pins" argument.
[[noreturn]] void raise_ValueError_invalid_pins();
// ValueError saying that pin is in use, naming it by its board name.
[[noreturn]] void raise_ValueError_pin_in_use(const mcu_pin_obj_t *pin);
