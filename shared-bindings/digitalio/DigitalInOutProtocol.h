#pragma once
// The digital-I/O protocol: how a software bus drives its lines through either a DigitalInOut
// made for a bare pin or any object that behaves like one.
//
// Design note. A type implements the protocol by carrying a digitalinout_p_t in its protocol
// slot, with the interned string DigitalInOut as the record's name; DigitalInOut itself does.
// An object without the record is driven through its Python members instead (switch_to_input,
// switch_to_output, value, deinit), which digitalinout_protocol_from_pin checks for up front.

#include "py/obj.h"
#include "shared-bindings/digitalio/DigitalInOut.h"

struct digitalinout_p_t {
    uint16_t name; // ZY_QSTR_DigitalInOut
    void (*deinit)(zy_obj_t self);
    bool (*deinited)(zy_obj_t self);
    digitalinout_result_t (*switch_to_input)(zy_obj_t self, digitalio_pull_t pull);
    digitalinout_result_t (*switch_to_output)(zy_obj_t self, bool value,
                                              digitalio_drive_mode_t drive_mode);
    digitalio_direction_t (*get_direction)(zy_obj_t self);
    void (*set_value)(zy_obj_t self, bool value);
    bool (*get_value)(zy_obj_t self);
    digitalio_drive_mode_t (*get_drive_mode)(zy_obj_t self);
    digitalinout_result_t (*set_drive_mode)(zy_obj_t self, digitalio_drive_mode_t drive_mode);
    digitalio_pull_t (*get_pull)(zy_obj_t self);
    digitalinout_result_t (*set_pull)(zy_obj_t self, digitalio_pull_t pull);
};

// The protocol record of obj's type, or null. Cannot raise.
const digitalinout_p_t *digitalinout_get_protocol(zy_obj_t obj);

// The line object for the argument obj (named arg_name in errors). *out_owns_pin becomes true
// only when a new DigitalInOut was made here for a Pin, which the caller then deinitialises
// (and, with use_port_allocation, frees with port_free).
// - None: returned as is when allow_none (else it fails as a non-pin below).
// - a Pin: must be free; a new DigitalInOut for it, on the port heap when use_port_allocation
//   (for objects that outlive the interpreter), else on the collected heap with a finaliser.
// - an object with the protocol record: returned as is.
// - any other object must have deinit, switch_to_input, switch_to_output, deinited, direction,
//   value, drive_mode and pull (checked in that order; TypeError naming the first missing one).
zy_obj_t digitalinout_protocol_from_pin(zy_obj_t obj, qstr arg_name, bool allow_none,
                                        bool use_port_allocation, bool *out_owns_pin);

// The protocol's deinit, else obj.deinit() when obj has one.
void digitalinout_protocol_deinit(zy_obj_t obj);
// The protocol's switch_to_input, else obj.switch_to_input(Pull.UP / Pull.DOWN / None).
// DIGITALINOUT_PIN_BUSY (1) when obj has no such method.
digitalinout_result_t digitalinout_protocol_switch_to_input(zy_obj_t obj, digitalio_pull_t pull);
// The protocol's switch_to_output, else obj.switch_to_output(value, drive mode object);
// TypeError when obj has no such method.
digitalinout_result_t digitalinout_protocol_switch_to_output(zy_obj_t obj, bool value,
                                                             digitalio_drive_mode_t drive_mode);
// The protocol's set_value, else obj.value = value.
void digitalinout_protocol_set_value(zy_obj_t obj, bool value);
// The protocol's get_value, else the truth of obj.value, into *out.
void digitalinout_protocol_get_value(zy_obj_t obj, bool *out);
