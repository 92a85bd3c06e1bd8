#pragma once
// The `usb_hid` module: the HID devices boot.py chooses and their reports
// (shared-module/usb_hid).

#include "py/obj.h"

struct zy_obj_module_t;
extern const zy_obj_module_t usb_hid_module;
extern const zy_obj_type_t usb_hid_device_type;

// Points the module's `devices` entry at a tuple.
void usb_hid_set_devices_entry(zy_obj_t devices);
