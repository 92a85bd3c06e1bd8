// supervisor.runtime and supervisor.status_bar: the supervisor's state as properties.

#include "py/enum.h"
#include "py/objtype.h"
#include "py/runtime.h"
#include "shared-bindings/supervisor/__init__.h"
#include "supervisor/safe_mode.h"
#include "supervisor/shared/reload.h"
#include "supervisor/shared/serial.h"
#include "supervisor/shared/status_bar.h"
#include "supervisor/shared/status_leds.h"
#include "supervisor/shared/translate/translate.h"

// The USB device stack answers this once it runs on the board.
__attribute__((weak)) bool common_hal_supervisor_runtime_get_usb_connected() {
    return false;
}

// ---- runtime ----

static zy_obj_t runtime_get_usb_connected(zy_obj_t self) {
    (void)self;
    return zy_obj_new_bool(common_hal_supervisor_runtime_get_usb_connected());
}
static ZY_DEFINE_CONST_FUN_OBJ_1(runtime_get_usb_connected_obj, runtime_get_usb_connected);
ZY_DEFINE_CONST_PROPERTY_GETTER(runtime_usb_connected_obj, &runtime_get_usb_connected_obj);

static zy_obj_t runtime_get_serial_connected(zy_obj_t self) {
    (void)self;
    return zy_obj_new_bool(serial_connected());
}
static ZY_DEFINE_CONST_FUN_OBJ_1(runtime_get_serial_connected_obj, runtime_get_serial_connected);
ZY_DEFINE_CONST_PROPERTY_GETTER(runtime_serial_connected_obj, &runtime_get_serial_connected_obj);

static zy_obj_t runtime_get_serial_bytes_available(zy_obj_t self) {
    (void)self;
    return zy_obj_new_int_from_uint(serial_bytes_available());
}
static ZY_DEFINE_CONST_FUN_OBJ_1(runtime_get_serial_bytes_available_obj,
                                 runtime_get_serial_bytes_available);
ZY_DEFINE_CONST_PROPERTY_GETTER(runtime_serial_bytes_available_obj,
                                &runtime_get_serial_bytes_available_obj);

static zy_obj_t runtime_get_run_reason(zy_obj_t self) {
    (void)self;
    return zr_enum_find(&supervisor_run_reason_type, _run_reason);
}
static ZY_DEFINE_CONST_FUN_OBJ_1(runtime_get_run_reason_obj, runtime_get_run_reason);
ZY_DEFINE_CONST_PROPERTY_GETTER(runtime_run_reason_obj, &runtime_get_run_reason_obj);

static zy_obj_t runtime_get_safe_mode_reason(zy_obj_t self) {
    (void)self;
    return zr_enum_find(&supervisor_safe_mode_reason_type, get_safe_mode());
}
static ZY_DEFINE_CONST_FUN_OBJ_1(runtime_get_safe_mode_reason_obj, runtime_get_safe_mode_reason);
ZY_DEFINE_CONST_PROPERTY_GETTER(runtime_safe_mode_reason_obj, &runtime_get_safe_mode_reason_obj);

static zy_obj_t runtime_get_autoreload(zy_obj_t self) {
    (void)self;
    return zy_obj_new_bool(autoreload_is_enabled());
}
static ZY_DEFINE_CONST_FUN_OBJ_1(runtime_get_autoreload_obj, runtime_get_autoreload);
static zy_obj_t runtime_set_autoreload(zy_obj_t self, zy_obj_t value) {
    (void)self;
    if (zy_obj_is_true(value)) {
        autoreload_enable();
    } else {
        autoreload_disable();
    }
    return zy_const_none;
}
static ZY_DEFINE_CONST_FUN_OBJ_2(runtime_set_autoreload_obj, runtime_set_autoreload);
ZY_DEFINE_CONST_PROPERTY_GETSET(runtime_autoreload_obj, &runtime_get_autoreload_obj,
                                &runtime_set_autoreload_obj);

static zy_obj_t runtime_get_ble_workflow(zy_obj_t self) {
    (void)self;
    return zy_const_false;
}
static ZY_DEFINE_CONST_FUN_OBJ_1(runtime_get_ble_workflow_obj, runtime_get_ble_workflow);
static zy_obj_t runtime_set_ble_workflow(zy_obj_t self, zy_obj_t value) {
    (void)self;
    (void)value;
    zy_raise_NotImplementedError(ZY_MSG(supervisor_no_ble));
}
static ZY_DEFINE_CONST_FUN_OBJ_2(runtime_set_ble_workflow_obj, runtime_set_ble_workflow);
ZY_DEFINE_CONST_PROPERTY_GETSET(runtime_ble_workflow_obj, &runtime_get_ble_workflow_obj,
                                &runtime_set_ble_workflow_obj);

static zy_obj_t runtime_get_rgb_status_brightness(zy_obj_t self) {
    (void)self;
    return ZY_OBJ_NEW_SMALL_INT(get_status_brightness());
}
static ZY_DEFINE_CONST_FUN_OBJ_1(runtime_get_rgb_status_brightness_obj,
                                 runtime_get_rgb_status_brightness);
static zy_obj_t runtime_set_rgb_status_brightness(zy_obj_t self, zy_obj_t value) {
    (void)self;
    zy_int_t level = zy_arg_validate_int_range(zy_obj_get_int(value), 0, 255,
                                               ZY_QSTR_rgb_status_brightness);
    set_status_brightness((uint8_t)level);
    return zy_const_none;
}
static ZY_DEFINE_CONST_FUN_OBJ_2(runtime_set_rgb_status_brightness_obj,
                                 runtime_set_rgb_status_brightness);
ZY_DEFINE_CONST_PROPERTY_GETSET(runtime_rgb_status_brightness_obj,
                                &runtime_get_rgb_status_brightness_obj,
                                &runtime_set_rgb_status_brightness_obj);

// This board has neither a display nor an audio output.
static zy_obj_t runtime_get_none(zy_obj_t self) {
    (void)self;
    return zy_const_none;
}
static ZY_DEFINE_CONST_FUN_OBJ_1(runtime_get_none_obj, runtime_get_none);
ZY_DEFINE_CONST_PROPERTY_GETTER(runtime_display_obj, &runtime_get_none_obj);
ZY_DEFINE_CONST_PROPERTY_GETTER(runtime_audio_obj, &runtime_get_none_obj);

static const zy_rom_map_elem_t runtime_locals_table[] = {
    {ZY_ROM_QSTR(ZY_QSTR_usb_connected), ZY_ROM_PTR(&runtime_usb_connected_obj)},
    {ZY_ROM_QSTR(ZY_QSTR_serial_connected), ZY_ROM_PTR(&runtime_serial_connected_obj)},
    {ZY_ROM_QSTR(ZY_QSTR_serial_bytes_available), ZY_ROM_PTR(&runtime_serial_bytes_available_obj)},
    {ZY_ROM_QSTR(ZY_QSTR_run_reason), ZY_ROM_PTR(&runtime_run_reason_obj)},
    {ZY_ROM_QSTR(ZY_QSTR_safe_mode_reason), ZY_ROM_PTR(&runtime_safe_mode_reason_obj)},
    {ZY_ROM_QSTR(ZY_QSTR_autoreload), ZY_ROM_PTR(&runtime_autoreload_obj)},
    {ZY_ROM_QSTR(ZY_QSTR_ble_workflow), ZY_ROM_PTR(&runtime_ble_workflow_obj)},
    {ZY_ROM_QSTR(ZY_QSTR_rgb_status_brightness), ZY_ROM_PTR(&runtime_rgb_status_brightness_obj)},
    {ZY_ROM_QSTR(ZY_QSTR_display), ZY_ROM_PTR(&runtime_display_obj)},
    {ZY_ROM_QSTR(ZY_QSTR_audio), ZY_ROM_PTR(&runtime_audio_obj)},
};
ZY_DEFINE_CONST_DICT(runtime_locals_dict, runtime_locals_table);
ZY_DEFINE_CONST_OBJ_TYPE(supervisor_runtime_type, ZY_QSTR_Runtime,
                         ZY_TYPE_FLAG_HAS_SPECIAL_ACCESSORS, locals_dict, &runtime_locals_dict);
const zy_obj_base_t supervisor_runtime_obj = {&supervisor_runtime_type};

// ---- status_bar ----

static zy_obj_t status_bar_get_console(zy_obj_t self) {
    (void)self;
    return zy_obj_new_bool(supervisor_status_bar_state.console);
}
static ZY_DEFINE_CONST_FUN_OBJ_1(status_bar_get_console_obj, status_bar_get_console);
static zy_obj_t status_bar_set_console(zy_obj_t self, zy_obj_t value) {
    (void)self;
    bool enabled = zy_obj_is_true(value);
    if (enabled != supervisor_status_bar_state.console) {
        // Turning the bar off leaves no stale title behind; either way it is written afresh.
        if (supervisor_status_bar_state.updated) {
            supervisor_status_bar_clear();
        }
        supervisor_status_bar_state.console = enabled;
        supervisor_status_bar_request_update(true);
    }
    return zy_const_none;
}
static ZY_DEFINE_CONST_FUN_OBJ_2(status_bar_set_console_obj, status_bar_set_console);
ZY_DEFINE_CONST_PROPERTY_GETSET(status_bar_console_obj, &status_bar_get_console_obj,
                                &status_bar_set_console_obj);

static zy_obj_t status_bar_get_display(zy_obj_t self) {
    (void)self;
    zy_raise_NotImplementedError(ZY_MSG(supervisor_no_display));
}
static ZY_DEFINE_CONST_FUN_OBJ_1(status_bar_get_display_obj, status_bar_get_display);
static zy_obj_t status_bar_set_display(zy_obj_t self, zy_obj_t value) {
    (void)value;
    return status_bar_get_display(self);
}
static ZY_DEFINE_CONST_FUN_OBJ_2(status_bar_set_display_obj, status_bar_set_display);
ZY_DEFINE_CONST_PROPERTY_GETSET(status_bar_display_obj, &status_bar_get_display_obj,
                                &status_bar_set_display_obj);

static const zy_rom_map_elem_t status_bar_locals_table[] = {
    {ZY_ROM_QSTR(ZY_QSTR_console), ZY_ROM_PTR(&status_bar_console_obj)},
    {ZY_ROM_QSTR(ZY_QSTR_display), ZY_ROM_PTR(&status_bar_display_obj)},
};
ZY_DEFINE_CONST_DICT(status_bar_locals_dict, status_bar_locals_table);
ZY_DEFINE_CONST_OBJ_TYPE(supervisor_status_bar_type, ZY_QSTR_StatusBar,
                         ZY_TYPE_FLAG_HAS_SPECIAL_ACCESSORS, locals_dict, &status_bar_locals_dict);
const zy_obj_base_t supervisor_status_bar_obj = {&supervisor_status_bar_type};
