#pragma once
// The `usb_midi` module: whether the board is a USB MIDI device, the names of its interfaces
// and jacks, and its two ports as streams (shared-module/usb_midi).

#include "py/obj.h"

struct zy_obj_module_t;
extern const zy_obj_module_t usb_midi_module;
extern const zy_obj_type_t usb_midi_portin_type;
extern const zy_obj_type_t usb_midi_portout_type;

// Points the module's `ports` entry at a tuple.
void usb_midi_set_ports_entry(zy_obj_t ports);
