// usb_hid.Device: one logical HID device (a report descriptor and its report IDs).

#include "py/objtype.h"
#include "py/runtime.h"
#include "shared-bindings/usb_hid/__init__.h"
#include "shared-module/usb_hid/__init__.h"
#include "supervisor/shared/translate/translate.h"

namespace {

// A sequence of small numbers 0 to 255 into out; returns its length (1 to 6).
size_t byte_sequence(zy_obj_t seq, uint8_t *out, qstr arg_name) {
    size_t n = (size_t)zy_obj_get_int(zy_obj_len(seq));
    zy_arg_validate_length_range(n, 1, USB_HID_MAX_REPORT_IDS_PER_DESCRIPTOR, arg_name);
    for (size_t i = 0; i < n; i++) {
        zy_obj_t item = zy_obj_subscr(seq, ZY_OBJ_NEW_SMALL_INT((zy_int_t)i), ZY_OBJ_SENTINEL);
        out[i] = (uint8_t)zy_arg_validate_int_range(zy_obj_get_int(item), 0, 255, arg_name);
    }
    return n;
}

zy_obj_t device_make_new(const zy_obj_type_t *type, size_t n_args, size_t n_kw,
                         const zy_obj_t *all_args) {
    enum {
        ARG_report_descriptor,
        ARG_usage_page,
        ARG_usage,
        ARG_report_ids,
        ARG_in_report_lengths,
        ARG_out_report_lengths
    };
    static const zy_arg_t allowed[] = {
        {ZY_QSTR_report_descriptor,
         ZY_ARG_KW_ONLY | ZY_ARG_REQUIRED | ZY_ARG_OBJ,
         {.u_rom_obj = zy_const_none}},
        {ZY_QSTR_usage_page, ZY_ARG_KW_ONLY | ZY_ARG_REQUIRED | ZY_ARG_INT, {.u_int = 0}},
        {ZY_QSTR_usage, ZY_ARG_KW_ONLY | ZY_ARG_REQUIRED | ZY_ARG_INT, {.u_int = 0}},
        {ZY_QSTR_report_ids,
         ZY_ARG_KW_ONLY | ZY_ARG_REQUIRED | ZY_ARG_OBJ,
         {.u_rom_obj = zy_const_none}},
        {ZY_QSTR_in_report_lengths,
         ZY_ARG_KW_ONLY | ZY_ARG_REQUIRED | ZY_ARG_OBJ,
         {.u_rom_obj = zy_const_none}},
        {ZY_QSTR_out_report_lengths,
         ZY_ARG_KW_ONLY | ZY_ARG_REQUIRED | ZY_ARG_OBJ,
         {.u_rom_obj = zy_const_none}},
    };
    zy_arg_val_t args[ZY_ARRAY_SIZE(allowed)];
    zy_map_t kw_args;
    zy_map_init_fixed_table(&kw_args, n_kw, all_args + n_args);
    zy_arg_parse_all(n_args, all_args, &kw_args, ZY_ARRAY_SIZE(allowed), allowed, args);

    zy_buffer_info_t info;
    zy_get_buffer_raise(args[ARG_report_descriptor].u_obj, &info, ZY_BUFFER_READ);
    zy_int_t usage_page =
        zy_arg_validate_int_range(args[ARG_usage_page].u_int, 1, 0xFFFF, ZY_QSTR_usage_page);
    zy_int_t usage = zy_arg_validate_int_range(args[ARG_usage].u_int, 0, 0xFFFF, ZY_QSTR_usage);
    uint8_t ids[USB_HID_MAX_REPORT_IDS_PER_DESCRIPTOR];
    uint8_t in_lengths[USB_HID_MAX_REPORT_IDS_PER_DESCRIPTOR];
    uint8_t out_lengths[USB_HID_MAX_REPORT_IDS_PER_DESCRIPTOR];
    size_t n = byte_sequence(args[ARG_report_ids].u_obj, ids, ZY_QSTR_report_ids);
    size_t n_in =
        byte_sequence(args[ARG_in_report_lengths].u_obj, in_lengths, ZY_QSTR_in_report_lengths);
    size_t n_out =
        byte_sequence(args[ARG_out_report_lengths].u_obj, out_lengths, ZY_QSTR_out_report_lengths);
    if (n_in != n || n_out != n) {
        zy_raise_ValueError(ZY_MSG(usb_hid_lengths_differ));
    }
    for (size_t i = 0; i < n; i++) {
        if (ids[i] == 0 && n > 1) {
            zy_raise_ValueError(ZY_MSG(usb_hid_report_id_zero));
        }
    }
    usb_hid_device_obj_t *self = zy_obj_malloc<usb_hid_device_obj_t>(type);
    shared_module_usb_hid_device_construct(self, static_cast<const uint8_t *>(info.buf), info.len,
                                           (uint16_t)usage_page, (uint16_t)usage, n, ids,
                                           in_lengths, out_lengths);
    return ZY_OBJ_FROM_PTR(self);
}

usb_hid_device_obj_t *self_of(zy_obj_t obj) {
    return ZY_OBJ_TO_PTR<usb_hid_device_obj_t>(obj);
}

zy_obj_t device_send_report(size_t n_args, const zy_obj_t *pos_args, zy_map_t *kw_args) {
    enum { ARG_report, ARG_report_id };
    static const zy_arg_t allowed[] = {
        {ZY_QSTR_report, ZY_ARG_REQUIRED | ZY_ARG_OBJ, {.u_rom_obj = zy_const_none}},
        {ZY_QSTR_report_id, ZY_ARG_OBJ, {.u_rom_obj = zy_const_none}},
    };
    zy_arg_val_t args[ZY_ARRAY_SIZE(allowed)];
    zy_arg_parse_all(n_args - 1, pos_args + 1, kw_args, ZY_ARRAY_SIZE(allowed), allowed, args);
    usb_hid_device_obj_t *self = self_of(pos_args[0]);
    zy_buffer_info_t info;
    zy_get_buffer_raise(args[ARG_report].u_obj, &info, ZY_BUFFER_READ);
    size_t index = shared_module_usb_hid_device_report_index(self, args[ARG_report_id].u_obj);
    shared_module_usb_hid_device_send_report(self, static_cast<const uint8_t *>(info.buf), info.len,
                                             index);
    return zy_const_none;
}
ZY_DEFINE_CONST_FUN_OBJ_KW(device_send_report_obj, 1, device_send_report);

zy_obj_t device_get_last_received_report(size_t n_args, const zy_obj_t *args) {
    usb_hid_device_obj_t *self = self_of(args[0]);
    size_t index =
        shared_module_usb_hid_device_report_index(self, n_args > 1 ? args[1] : zy_const_none);
    return shared_module_usb_hid_device_get_last_received_report(self, index);
}
ZY_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(device_get_last_received_report_obj, 1, 2,
                                    device_get_last_received_report);

zy_obj_t device_get_usage_page(zy_obj_t self) {
    return ZY_OBJ_NEW_SMALL_INT(self_of(self)->usage_page);
}
ZY_DEFINE_CONST_FUN_OBJ_1(device_get_usage_page_obj, device_get_usage_page);
ZY_DEFINE_CONST_PROPERTY_GETTER(device_usage_page_obj, &device_get_usage_page_obj);

zy_obj_t device_get_usage(zy_obj_t self) {
    return ZY_OBJ_NEW_SMALL_INT(self_of(self)->usage);
}
ZY_DEFINE_CONST_FUN_OBJ_1(device_get_usage_obj, device_get_usage);
ZY_DEFINE_CONST_PROPERTY_GETTER(device_usage_obj, &device_get_usage_obj);

const zy_rom_map_elem_t device_locals_dict_table[] = {
    {ZY_ROM_QSTR(ZY_QSTR_send_report), ZY_ROM_PTR(&device_send_report_obj)},
    {ZY_ROM_QSTR(ZY_QSTR_get_last_received_report),
     ZY_ROM_PTR(&device_get_last_received_report_obj)},
    {ZY_ROM_QSTR(ZY_QSTR_usage_page), ZY_ROM_PTR(&device_usage_page_obj)},
    {ZY_ROM_QSTR(ZY_QSTR_usage), ZY_ROM_PTR(&device_usage_obj)},
    {ZY_ROM_QSTR(ZY_QSTR_KEYBOARD), ZY_ROM_PTR(&usb_hid_device_keyboard_obj)},
    {ZY_ROM_QSTR(ZY_QSTR_MOUSE), ZY_ROM_PTR(&usb_hid_device_mouse_obj)},
    {ZY_ROM_QSTR(ZY_QSTR_CONSUMER_CONTROL), ZY_ROM_PTR(&usb_hid_device_consumer_control_obj)},
};
ZY_DEFINE_CONST_DICT(device_locals_dict, device_locals_dict_table);

} // namespace

ZY_DEFINE_CONST_OBJ_TYPE(usb_hid_device_type, ZY_QSTR_Device, ZY_TYPE_FLAG_HAS_SPECIAL_ACCESSORS,
                         make_new, device_make_new, locals_dict, &device_locals_dict);
