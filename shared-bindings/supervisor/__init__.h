#pragma once
// The `supervisor` module: reload, run and safe-mode reasons, the runtime object, the status
// bar, the next program to run, and USB identification.

#include "py/obj.h"
#include "py/objmodule.h"

extern const zy_obj_module_t supervisor_module;
extern const zy_obj_type_t supervisor_run_reason_type;
extern const zy_obj_type_t supervisor_safe_mode_reason_type;
extern const zy_obj_type_t supervisor_runtime_type;
extern const zy_obj_type_t supervisor_status_bar_type;
extern const zy_obj_base_t supervisor_runtime_obj;
extern const zy_obj_base_t supervisor_status_bar_obj;

// USB connection as the device stack reports it (false until USB runs).
bool common_hal_supervisor_runtime_get_usb_connected();
