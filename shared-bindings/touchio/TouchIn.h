#pragma once
// touchio.TouchIn: touch sensing on a bare pin, and the portable calls behind it.

#include "shared-bindings/digitalio/Pull.h"
#include "shared-module/touchio/TouchIn.h"

extern const zy_obj_type_t touchio_touchin_type;

// pin is free (checked by the caller). Takes a first reading: ValueError (and the pin free
// again) when the pin never discharges, for want of the external resistor.
void shared_module_touchio_touchin_construct(touchio_touchin_obj_t *self, const mcu_pin_obj_t *pin,
                                             digitalio_pull_t pull);
void shared_module_touchio_touchin_deinit(touchio_touchin_obj_t *self);
bool shared_module_touchio_touchin_deinited(touchio_touchin_obj_t *self);
// A fresh raw reading (10000 means the pin did not discharge).
uint16_t shared_module_touchio_touchin_get_raw_value(touchio_touchin_obj_t *self);
bool shared_module_touchio_touchin_get_value(touchio_touchin_obj_t *self);
uint16_t shared_module_touchio_touchin_get_threshold(touchio_touchin_obj_t *self);
void shared_module_touchio_touchin_set_threshold(touchio_touchin_obj_t *self, uint16_t threshold);
