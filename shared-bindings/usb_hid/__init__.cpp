// The `usb_hid` module.

#include "shared-bindings/usb_hid/__init__.h"

#include "py/objmodule.h"
#include "py/runtime.h"
#include "shared-module/usb_hid/__init__.h"
#include "supervisor/shared/translate/translate.h"
#include "supervisor/shared/usb/usb.h"

namespace {

zy_obj_t usb_hid_enable(size_t n_args, const zy_obj_t *pos_args, zy_map_t *kw_args) {
    enum { ARG_devices, ARG_boot_device };
    static const zy_arg_t allowed[] = {
        {ZY_QSTR_devices, ZY_ARG_REQUIRED | ZY_ARG_OBJ, {.u_rom_obj = zy_const_none}},
        {ZY_QSTR_boot_device, ZY_ARG_INT, {.u_int = 0}},
    };
    zy_arg_val_t args[ZY_ARRAY_SIZE(allowed)];
    zy_arg_parse_all(n_args, pos_args, kw_args, ZY_ARRAY_SIZE(allowed), allowed, args);
    zy_obj_t seq = args[ARG_devices].u_obj;
    size_t n = (size_t)zy_obj_get_int(zy_obj_len(seq));
    if (n > USB_HID_MAX_DEVICES) {
        zy_raise_ValueError(ZY_MSG(usb_hid_too_many_devices));
    }
    const usb_hid_device_obj_t *devices[USB_HID_MAX_DEVICES];
    for (size_t i = 0; i < n; i++) {
        zy_obj_t item = zy_obj_subscr(seq, ZY_OBJ_NEW_SMALL_INT((zy_int_t)i), ZY_OBJ_SENTINEL);
        zy_arg_validate_type(item, &usb_hid_device_type, ZY_QSTR_devices);
        devices[i] = ZY_OBJ_TO_PTR<const usb_hid_device_obj_t>(item);
    }
    zy_int_t boot =
        zy_arg_validate_int_range(args[ARG_boot_device].u_int, 0, 2, ZY_QSTR_boot_device);
    if (!shared_module_usb_hid_enable(n, devices, (uint8_t)boot)) {
        zy_raise_RuntimeError(ZY_MSG(usb_cannot_change_now));
    }
    return zy_const_none;
}
ZY_DEFINE_CONST_FUN_OBJ_KW(usb_hid_enable_obj, 1, usb_hid_enable);

zy_obj_t usb_hid_disable() {
    if (!shared_module_usb_hid_enable(0, nullptr, 0)) {
        zy_raise_RuntimeError(ZY_MSG(usb_cannot_change_now));
    }
    return zy_const_none;
}
ZY_DEFINE_CONST_FUN_OBJ_0(usb_hid_disable_obj, usb_hid_disable);

zy_obj_t usb_hid_get_boot_device() {
    return ZY_OBJ_NEW_SMALL_INT(shared_module_usb_hid_get_boot_device());
}
ZY_DEFINE_CONST_FUN_OBJ_0(usb_hid_get_boot_device_obj, usb_hid_get_boot_device);

zy_obj_t usb_hid_set_interface_name(zy_obj_t name) {
    if (name == zy_const_none) {
        zy_raise_ValueError_varg(ZY_MSG(invalid_q), (qstr)ZY_QSTR_interface_name);
    }
    usb_set_interface_name_arg(name, ZY_QSTR_interface_name, &custom_usb_hid_interface_name);
    return zy_const_none;
}
ZY_DEFINE_CONST_FUN_OBJ_1(usb_hid_set_interface_name_obj, usb_hid_set_interface_name);

// Writable: `devices` changes with enable() and at every interpreter start.
zy_rom_map_elem_t usb_hid_module_globals_table[] = {
    {ZY_ROM_QSTR(ZY_QSTR___name__), ZY_ROM_QSTR(ZY_QSTR_usb_hid)},
    {ZY_ROM_QSTR(ZY_QSTR_Device), ZY_ROM_PTR(&usb_hid_device_type)},
    {ZY_ROM_QSTR(ZY_QSTR_devices), ZY_ROM_PTR(&zy_const_empty_tuple_obj)},
    {ZY_ROM_QSTR(ZY_QSTR_disable), ZY_ROM_PTR(&usb_hid_disable_obj)},
    {ZY_ROM_QSTR(ZY_QSTR_enable), ZY_ROM_PTR(&usb_hid_enable_obj)},
    {ZY_ROM_QSTR(ZY_QSTR_get_boot_device), ZY_ROM_PTR(&usb_hid_get_boot_device_obj)},
    {ZY_ROM_QSTR(ZY_QSTR_set_interface_name), ZY_ROM_PTR(&usb_hid_set_interface_name_obj)},
};
constexpr size_t DEVICES_ENTRY = 2;
zy_obj_dict_t usb_hid_module_globals = {{&zy_type_dict},
                                        {1, 1, 1, ZY_ARRAY_SIZE(usb_hid_module_globals_table),
                                         ZY_ARRAY_SIZE(usb_hid_module_globals_table),
                                         usb_hid_module_globals_table}};

} // namespace

void usb_hid_set_devices_entry(zy_obj_t devices) {
    usb_hid_module_globals_table[DEVICES_ENTRY].value = devices;
}

const zy_obj_module_t usb_hid_module = {{&zy_type_module}, &usb_hid_module_globals};
