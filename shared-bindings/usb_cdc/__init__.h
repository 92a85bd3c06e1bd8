#pragma once
// The `usb_cdc` module: which USB serial channels exist, their names, and each enabled channel
// as a `usb_cdc.Serial` stream (shared-module/usb_cdc).

#include "py/obj.h"

struct zy_obj_module_t;
struct usb_cdc_serial_obj_t;
extern const zy_obj_module_t usb_cdc_module;
extern const zy_obj_type_t usb_cdc_serial_type;

// Points the module's `console` and `data` entries at the channels (null: None).
void usb_cdc_set_module_entries(usb_cdc_serial_obj_t *console, usb_cdc_serial_obj_t *data);
