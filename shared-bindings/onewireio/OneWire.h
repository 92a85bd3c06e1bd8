#pragma once
// onewireio.OneWire: reset with presence detection and single-bit slots on one pin, and the
// portable calls behind it. Byte-level protocols are left to Python code.

#include "shared-module/onewireio/OneWire.h"

extern const zy_obj_type_t onewireio_onewire_type;

// pin is free (checked by the caller).
void shared_module_onewireio_onewire_construct(onewireio_onewire_obj_t *self,
                                               const mcu_pin_obj_t *pin);
void shared_module_onewireio_onewire_deinit(onewireio_onewire_obj_t *self);
bool shared_module_onewireio_onewire_deinited(onewireio_onewire_obj_t *self);
// False when a device answered with a presence pulse.
bool shared_module_onewireio_onewire_reset(onewireio_onewire_obj_t *self);
bool shared_module_onewireio_onewire_read_bit(onewireio_onewire_obj_t *self);
void shared_module_onewireio_onewire_write_bit(onewireio_onewire_obj_t *self, bool bit);
