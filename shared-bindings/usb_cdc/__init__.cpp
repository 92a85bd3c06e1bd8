// The `usb_cdc` module.

#include "shared-bindings/usb_cdc/__init__.h"

#include <cstring>

#include "py/objmodule.h"
#include "py/runtime.h"
#include "shared-module/usb_cdc/__init__.h"
#include "supervisor/port_heap.h"
#include "supervisor/shared/translate/translate.h"
#include "supervisor/shared/usb/usb.h"

namespace {

zy_obj_t usb_cdc_enable(size_t n_args, const zy_obj_t *pos_args, zy_map_t *kw_args) {
    enum { ARG_console, ARG_data };
    static const zy_arg_t allowed[] = {
        {ZY_QSTR_console, ZY_ARG_KW_ONLY | ZY_ARG_BOOL, {.u_bool = true}},
        {ZY_QSTR_data, ZY_ARG_KW_ONLY | ZY_ARG_BOOL, {.u_bool = false}},
    };
    zy_arg_val_t args[ZY_ARRAY_SIZE(allowed)];
    zy_arg_parse_all(n_args, pos_args, kw_args, ZY_ARRAY_SIZE(allowed), allowed, args);
    if (!shared_module_usb_cdc_enable(args[ARG_console].u_bool, args[ARG_data].u_bool)) {
        zy_raise_RuntimeError(ZY_MSG(usb_cannot_change_now));
    }
    return zy_const_none;
}
ZY_DEFINE_CONST_FUN_OBJ_KW(usb_cdc_enable_obj, 0, usb_cdc_enable);

zy_obj_t usb_cdc_disable() {
    if (!shared_module_usb_cdc_enable(false, false)) {
        zy_raise_RuntimeError(ZY_MSG(usb_cannot_change_now));
    }
    return zy_const_none;
}
ZY_DEFINE_CONST_FUN_OBJ_0(usb_cdc_disable_obj, usb_cdc_disable);

zy_obj_t usb_cdc_set_names(size_t n_args, const zy_obj_t *pos_args, zy_map_t *kw_args) {
    static const zy_arg_t allowed[] = {
        {ZY_QSTR_console_control_interface_name,
         ZY_ARG_KW_ONLY | ZY_ARG_OBJ,
         {.u_rom_obj = zy_const_none}},
        {ZY_QSTR_console_data_interface_name,
         ZY_ARG_KW_ONLY | ZY_ARG_OBJ,
         {.u_rom_obj = zy_const_none}},
        {ZY_QSTR_data_control_interface_name,
         ZY_ARG_KW_ONLY | ZY_ARG_OBJ,
         {.u_rom_obj = zy_const_none}},
        {ZY_QSTR_data_data_interface_name,
         ZY_ARG_KW_ONLY | ZY_ARG_OBJ,
         {.u_rom_obj = zy_const_none}},
    };
    char **names[] = {
        &custom_usb_cdc_console_control_interface_name, &custom_usb_cdc_console_data_interface_name,
        &custom_usb_cdc_data_control_interface_name, &custom_usb_cdc_data_data_interface_name};
    zy_arg_val_t args[ZY_ARRAY_SIZE(allowed)];
    zy_arg_parse_all(n_args, pos_args, kw_args, ZY_ARRAY_SIZE(allowed), allowed, args);
    for (size_t i = 0; i < ZY_ARRAY_SIZE(allowed); i++) {
        usb_set_interface_name_arg(args[i].u_obj, (qstr)allowed[i].qst, names[i]);
    }
    return zy_const_none;
}
ZY_DEFINE_CONST_FUN_OBJ_KW(usb_cdc_set_names_obj, 0, usb_cdc_set_names);

// Writable: `console` and `data` change with enable().
zy_rom_map_elem_t usb_cdc_module_globals_table[] = {
    {ZY_ROM_QSTR(ZY_QSTR___name__), ZY_ROM_QSTR(ZY_QSTR_usb_cdc)},
    {ZY_ROM_QSTR(ZY_QSTR_Serial), ZY_ROM_PTR(&usb_cdc_serial_type)},
    {ZY_ROM_QSTR(ZY_QSTR_console), ZY_ROM_PTR(&usb_cdc_console_obj)},
    {ZY_ROM_QSTR(ZY_QSTR_data), zy_const_none},
    {ZY_ROM_QSTR(ZY_QSTR_disable), ZY_ROM_PTR(&usb_cdc_disable_obj)},
    {ZY_ROM_QSTR(ZY_QSTR_enable), ZY_ROM_PTR(&usb_cdc_enable_obj)},
    {ZY_ROM_QSTR(ZY_QSTR_set_names), ZY_ROM_PTR(&usb_cdc_set_names_obj)},
};
constexpr size_t CONSOLE_ENTRY = 2;
constexpr size_t DATA_ENTRY = 3;
zy_obj_dict_t usb_cdc_module_globals = {{&zy_type_dict},
                                        {1, 1, 1, ZY_ARRAY_SIZE(usb_cdc_module_globals_table),
                                         ZY_ARRAY_SIZE(usb_cdc_module_globals_table),
                                         usb_cdc_module_globals_table}};

} // namespace

void usb_cdc_set_module_entries(usb_cdc_serial_obj_t *console, usb_cdc_serial_obj_t *data) {
    usb_cdc_module_globals_table[CONSOLE_ENTRY].value =
        console != nullptr ? ZY_OBJ_FROM_PTR(console) : zy_const_none;
    usb_cdc_module_globals_table[DATA_ENTRY].value =
        data != nullptr ? ZY_OBJ_FROM_PTR(data) : zy_const_none;
}

const zy_obj_module_t usb_cdc_module = {{&zy_type_module}, &usb_cdc_module_globals};
