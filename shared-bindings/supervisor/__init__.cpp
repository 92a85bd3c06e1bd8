// The `supervisor` module.

#include "shared-bindings/supervisor/__init__.h"

#include <cstring>

#include "extmod/vfs.h"
#include "py/objmodule.h"
#include "py/runtime.h"
#include "supervisor/port_heap.h"
#include "supervisor/shared/reload.h"
#include "supervisor/shared/run_state.h"
#include "supervisor/shared/settings.h"
#include "supervisor/shared/tick.h"
#include "supervisor/shared/translate/translate.h"

static zy_obj_t supervisor_reload() {
    reload_initiate(RUN_REASON_SUPERVISOR_RELOAD);
    return zy_const_none;
}
static ZY_DEFINE_CONST_FUN_OBJ_0(supervisor_reload_obj, supervisor_reload);

// Milliseconds that wrap at 2^29 and start 65.536 s before the wrap, so that programs meet the
// wrap-around early instead of after days.
static zy_obj_t supervisor_ticks_ms() {
    uint64_t ms = supervisor_ticks_ms64();
    return ZY_OBJ_NEW_SMALL_INT((zy_int_t)((ms - 65536) & ((1u << 29) - 1)));
}
static ZY_DEFINE_CONST_FUN_OBJ_0(supervisor_ticks_ms_obj, supervisor_ticks_ms);

static zy_obj_t supervisor_get_previous_traceback() {
    if (prev_traceback_string == nullptr || prev_traceback_string[0] == '\0') {
        return zy_const_none;
    }
    return zy_obj_new_str(prev_traceback_string, strlen(prev_traceback_string));
}
static ZY_DEFINE_CONST_FUN_OBJ_0(supervisor_get_previous_traceback_obj,
                                 supervisor_get_previous_traceback);

// A setting from settings.toml, typed: a quoted value is a str; an unquoted one a bool, int or
// float. A missing file or key gives default; a value that is none of those raises.
static zy_obj_t supervisor_get_setting(size_t n_args, const zy_obj_t *args) {
    if (!zy_obj_is_str(args[0])) {
        zy_raise_TypeError_varg(ZY_MSG(q_must_be_of_type_q_not_q), (qstr)ZY_QSTR_key,
                                (qstr)ZY_QSTR_str, (qstr)zy_obj_get_type(args[0])->name);
    }
    const char *key = zy_obj_str_get_str(args[0]);
    zy_obj_t default_value = n_args > 1 ? args[1] : zy_const_none;
    zy_obj_t value = ZY_OBJ_NULL;
    settings_err_t err = settings_get_obj(key, &value);
    if (err == SETTINGS_OK) {
        return value;
    }
    if (err == SETTINGS_ERR_OPEN || err == SETTINGS_ERR_NOT_FOUND) {
        return default_value;
    }
    zy_raise_ValueError_varg(ZY_MSG(supervisor_invalid_setting), key);
}
static ZY_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(supervisor_get_setting_obj, 1, 2,
                                           supervisor_get_setting);

static zy_obj_t supervisor_reset_terminal(size_t n_args, const zy_obj_t *args) {
    (void)n_args;
    (void)args;
    zy_raise_NotImplementedError(ZY_MSG(supervisor_no_terminal));
}
static ZY_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(supervisor_reset_terminal_obj, 0, 8,
                                           supervisor_reset_terminal);

// A str or None argument: its text, or null for None.
static const char *str_or_none(zy_obj_t obj, qstr arg_name) {
    if (obj == zy_const_none) {
        return nullptr;
    }
    if (!zy_obj_is_str(obj)) {
        zy_raise_TypeError_varg(ZY_MSG(q_must_be_of_type_q_not_q), arg_name, (qstr)ZY_QSTR_str,
                                (qstr)zy_obj_get_type(obj)->name);
    }
    return zy_obj_str_get_str(obj);
}

static zy_obj_t supervisor_set_next_code_file(size_t n_args, const zy_obj_t *pos_args,
                                              zy_map_t *kw_args) {
    enum {
        ARG_filename,
        ARG_working_directory,
        ARG_reload_on_success,
        ARG_reload_on_error,
        ARG_sticky_on_success,
        ARG_sticky_on_error,
        ARG_sticky_on_reload,
    };
    static const zy_arg_t allowed[] = {
        {ZY_QSTR_filename, ZY_ARG_REQUIRED | ZY_ARG_OBJ, {.u_rom_obj = zy_const_none}},
        {ZY_QSTR_working_directory, ZY_ARG_KW_ONLY | ZY_ARG_OBJ, {.u_rom_obj = zy_const_none}},
        {ZY_QSTR_reload_on_success, ZY_ARG_KW_ONLY | ZY_ARG_BOOL, {.u_bool = false}},
        {ZY_QSTR_reload_on_error, ZY_ARG_KW_ONLY | ZY_ARG_BOOL, {.u_bool = false}},
        {ZY_QSTR_sticky_on_success, ZY_ARG_KW_ONLY | ZY_ARG_BOOL, {.u_bool = false}},
        {ZY_QSTR_sticky_on_error, ZY_ARG_KW_ONLY | ZY_ARG_BOOL, {.u_bool = false}},
        {ZY_QSTR_sticky_on_reload, ZY_ARG_KW_ONLY | ZY_ARG_BOOL, {.u_bool = false}},
    };
    zy_arg_val_t args[ZY_ARRAY_SIZE(allowed)];
    zy_arg_parse_all(n_args, pos_args, kw_args, ZY_ARRAY_SIZE(allowed), allowed, args);
    const char *filename = str_or_none(args[ARG_filename].u_obj, ZY_QSTR_filename);
    const char *working_directory =
        str_or_none(args[ARG_working_directory].u_obj, ZY_QSTR_working_directory);
    if (filename == nullptr) {
        filename = "";
    }
    if (filename[0] != '\0' && zy_vfs_import_stat(filename) == ZY_IMPORT_STAT_NO_EXIST) {
        zy_raise_ValueError_varg(ZY_MSG(supervisor_q_not_found), (qstr)ZY_QSTR_filename);
    }
    if (working_directory != nullptr &&
        zy_vfs_import_stat(working_directory) == ZY_IMPORT_STAT_NO_EXIST) {
        zy_raise_ValueError_varg(ZY_MSG(supervisor_q_not_found), (qstr)ZY_QSTR_working_directory);
    }
    uint8_t options = (args[ARG_reload_on_success].u_bool ? 0x01 : 0) |
                      (args[ARG_reload_on_error].u_bool ? 0x02 : 0) |
                      (args[ARG_sticky_on_success].u_bool ? 0x04 : 0) |
                      (args[ARG_sticky_on_error].u_bool ? 0x08 : 0) |
                      (args[ARG_sticky_on_reload].u_bool ? 0x10 : 0);
    size_t block_size = 0;
    if (!supervisor_set_next_code(filename, working_directory, options, &block_size)) {
        m_malloc_fail(block_size);
    }
    return zy_const_none;
}
static ZY_DEFINE_CONST_FUN_OBJ_KW(supervisor_set_next_code_file_obj, 1,
                                  supervisor_set_next_code_file);

// A manufacturer or product text: None keeps the board's default; anything else is a buffer
// of at most 126 bytes.
static bool usb_text(zy_obj_t obj, qstr arg_name, char out[127]) {
    if (obj == zy_const_none) {
        return false;
    }
    zy_buffer_info_t info;
    zy_get_buffer_raise(obj, &info, ZY_BUFFER_READ);
    zy_arg_validate_length_max(info.len, 126, arg_name);
    memcpy(out, info.buf, info.len);
    out[info.len] = '\0';
    return true;
}

static zy_obj_t supervisor_set_usb_identification(size_t n_args, const zy_obj_t *pos_args,
                                                  zy_map_t *kw_args) {
    enum { ARG_manufacturer, ARG_product, ARG_vid, ARG_pid };
    static const zy_arg_t allowed[] = {
        {ZY_QSTR_manufacturer, ZY_ARG_OBJ, {.u_rom_obj = zy_const_none}},
        {ZY_QSTR_product, ZY_ARG_OBJ, {.u_rom_obj = zy_const_none}},
        {ZY_QSTR_vid, ZY_ARG_INT, {.u_int = -1}},
        {ZY_QSTR_pid, ZY_ARG_INT, {.u_int = -1}},
    };
    zy_arg_val_t args[ZY_ARRAY_SIZE(allowed)];
    zy_arg_parse_all(n_args, pos_args, kw_args, ZY_ARRAY_SIZE(allowed), allowed, args);
    if (supervisor_usb_started) {
        zy_raise_RuntimeError(ZY_MSG(supervisor_usb_started));
    }
    supervisor_usb_identification_t ident;
    ident.vid = (int32_t)zy_arg_validate_int_range(args[ARG_vid].u_int, -1, 0xFFFF, ZY_QSTR_vid);
    ident.pid = (int32_t)zy_arg_validate_int_range(args[ARG_pid].u_int, -1, 0xFFFF, ZY_QSTR_pid);
    ident.has_manufacturer =
        usb_text(args[ARG_manufacturer].u_obj, ZY_QSTR_manufacturer, ident.manufacturer);
    ident.has_product = usb_text(args[ARG_product].u_obj, ZY_QSTR_product, ident.product);
    if (custom_usb_identification == nullptr) {
        custom_usb_identification = static_cast<supervisor_usb_identification_t *>(
            port_malloc(sizeof(supervisor_usb_identification_t), false));
        if (custom_usb_identification == nullptr) {
            m_malloc_fail(sizeof(supervisor_usb_identification_t));
        }
    }
    *custom_usb_identification = ident;
    return zy_const_none;
}
static ZY_DEFINE_CONST_FUN_OBJ_KW(supervisor_set_usb_identification_obj, 0,
                                  supervisor_set_usb_identification);

static const zy_rom_map_elem_t supervisor_module_globals_table[] = {
    {ZY_ROM_QSTR(ZY_QSTR___name__), ZY_ROM_QSTR(ZY_QSTR_supervisor)},
    {ZY_ROM_QSTR(ZY_QSTR_runtime), ZY_ROM_PTR(&supervisor_runtime_obj)},
    {ZY_ROM_QSTR(ZY_QSTR_reload), ZY_ROM_PTR(&supervisor_reload_obj)},
    {ZY_ROM_QSTR(ZY_QSTR_RunReason), ZY_ROM_PTR(&supervisor_run_reason_type)},
    {ZY_ROM_QSTR(ZY_QSTR_SafeModeReason), ZY_ROM_PTR(&supervisor_safe_mode_reason_type)},
    {ZY_ROM_QSTR(ZY_QSTR_set_next_code_file), ZY_ROM_PTR(&supervisor_set_next_code_file_obj)},
    {ZY_ROM_QSTR(ZY_QSTR_ticks_ms), ZY_ROM_PTR(&supervisor_ticks_ms_obj)},
    {ZY_ROM_QSTR(ZY_QSTR_get_previous_traceback),
     ZY_ROM_PTR(&supervisor_get_previous_traceback_obj)},
    {ZY_ROM_QSTR(ZY_QSTR_get_setting), ZY_ROM_PTR(&supervisor_get_setting_obj)},
    {ZY_ROM_QSTR(ZY_QSTR_reset_terminal), ZY_ROM_PTR(&supervisor_reset_terminal_obj)},
    {ZY_ROM_QSTR(ZY_QSTR_set_usb_identification),
     ZY_ROM_PTR(&supervisor_set_usb_identification_obj)},
    {ZY_ROM_QSTR(ZY_QSTR_status_bar), ZY_ROM_PTR(&supervisor_status_bar_obj)},
};
ZY_DEFINE_CONST_DICT(supervisor_module_globals, supervisor_module_globals_table);
const zy_obj_module_t supervisor_module = {
    {&zy_type_module}, const_cast<zy_obj_dict_t *>(&supervisor_module_globals)};
