// The `usb_midi` module and its PortIn and PortOut streams.

#include "shared-bindings/usb_midi/__init__.h"

#include <cerrno>

#include "lib/usb/usbd.h"
#include "py/objmodule.h"
#include "py/runtime.h"
#include "py/stream.h"
#include "shared-module/usb_midi/__init__.h"
#include "supervisor/shared/translate/translate.h"
#include "supervisor/shared/usb/usb.h"

namespace {

zy_obj_t usb_midi_enable() {
    if (!shared_module_usb_midi_set_enabled(true)) {
        zy_raise_RuntimeError(ZY_MSG(usb_cannot_change_now));
    }
    return zy_const_none;
}
ZY_DEFINE_CONST_FUN_OBJ_0(usb_midi_enable_obj, usb_midi_enable);

zy_obj_t usb_midi_disable() {
    if (!shared_module_usb_midi_set_enabled(false)) {
        zy_raise_RuntimeError(ZY_MSG(usb_cannot_change_now));
    }
    return zy_const_none;
}
ZY_DEFINE_CONST_FUN_OBJ_0(usb_midi_disable_obj, usb_midi_disable);

zy_obj_t usb_midi_set_names(size_t n_args, const zy_obj_t *pos_args, zy_map_t *kw_args) {
    static const zy_arg_t allowed[] = {
        {ZY_QSTR_streaming_interface_name,
         ZY_ARG_KW_ONLY | ZY_ARG_OBJ,
         {.u_rom_obj = zy_const_none}},
        {ZY_QSTR_audio_control_interface_name,
         ZY_ARG_KW_ONLY | ZY_ARG_OBJ,
         {.u_rom_obj = zy_const_none}},
        {ZY_QSTR_in_jack_name, ZY_ARG_KW_ONLY | ZY_ARG_OBJ, {.u_rom_obj = zy_const_none}},
        {ZY_QSTR_out_jack_name, ZY_ARG_KW_ONLY | ZY_ARG_OBJ, {.u_rom_obj = zy_const_none}},
    };
    char **names[] = {&custom_usb_midi_streaming_interface_name,
                      &custom_usb_midi_audio_control_interface_name, &custom_usb_midi_in_jack_name,
                      &custom_usb_midi_out_jack_name};
    zy_arg_val_t args[ZY_ARRAY_SIZE(allowed)];
    zy_arg_parse_all(n_args, pos_args, kw_args, ZY_ARRAY_SIZE(allowed), allowed, args);
    for (size_t i = 0; i < ZY_ARRAY_SIZE(allowed); i++) {
        usb_set_interface_name_arg(args[i].u_obj, (qstr)allowed[i].qst, names[i]);
    }
    return zy_const_none;
}
ZY_DEFINE_CONST_FUN_OBJ_KW(usb_midi_set_names_obj, 0, usb_midi_set_names);

zy_uint_t portin_read(zy_obj_t, void *buf, zy_uint_t size, int *) {
    if (size == 0) {
        return 0;
    }
    return usbd_midi_stream_read(buf, size);
}

zy_uint_t portin_ioctl(zy_obj_t, zy_uint_t request, uintptr_t arg, int *errcode) {
    if (request == ZY_STREAM_POLL) {
        return (arg & ZY_STREAM_POLL_RD) && usbd_midi_available() > 0 ? (zy_uint_t)ZY_STREAM_POLL_RD
                                                                      : 0;
    }
    *errcode = EINVAL;
    return ZY_STREAM_ERROR;
}

zy_uint_t portout_write(zy_obj_t, const void *buf, zy_uint_t size, int *) {
    return usbd_midi_stream_write(static_cast<const uint8_t *>(buf), size);
}

zy_uint_t portout_ioctl(zy_obj_t, zy_uint_t request, uintptr_t arg, int *errcode) {
    if (request == ZY_STREAM_POLL) {
        return (arg & ZY_STREAM_POLL_WR) && usbd_midi_mounted() ? (zy_uint_t)ZY_STREAM_POLL_WR : 0;
    }
    *errcode = EINVAL;
    return ZY_STREAM_ERROR;
}

const zy_rom_map_elem_t portin_locals_dict_table[] = {
    {ZY_ROM_QSTR(ZY_QSTR_read), ZY_ROM_PTR(&zy_stream_read_obj)},
    {ZY_ROM_QSTR(ZY_QSTR_readinto), ZY_ROM_PTR(&zy_stream_readinto_obj)},
};
ZY_DEFINE_CONST_DICT(portin_locals_dict, portin_locals_dict_table);

const zy_rom_map_elem_t portout_locals_dict_table[] = {
    {ZY_ROM_QSTR(ZY_QSTR_write), ZY_ROM_PTR(&zy_stream_write_obj)},
};
ZY_DEFINE_CONST_DICT(portout_locals_dict, portout_locals_dict_table);

const zy_stream_p_t portin_stream_p = {
    .name = ZY_PROTOCOL_STREAM,
    .read = portin_read,
    .write = nullptr,
    .ioctl = portin_ioctl,
    .is_text = false,
    .pyserial_readinto_compatibility = true,
    .pyserial_read_compatibility = true,
    .pyserial_dont_return_none_compatibility = false,
};

const zy_stream_p_t portout_stream_p = {
    .name = ZY_PROTOCOL_STREAM,
    .read = nullptr,
    .write = portout_write,
    .ioctl = portout_ioctl,
};

} // namespace

ZY_DEFINE_CONST_OBJ_TYPE(usb_midi_portin_type, ZY_QSTR_PortIn, ZY_TYPE_FLAG_NONE, protocol,
                         &portin_stream_p, locals_dict, &portin_locals_dict);
ZY_DEFINE_CONST_OBJ_TYPE(usb_midi_portout_type, ZY_QSTR_PortOut, ZY_TYPE_FLAG_NONE, protocol,
                         &portout_stream_p, locals_dict, &portout_locals_dict);

namespace {

// Writable: `ports` is set when the USB devices are set up for a run.
zy_rom_map_elem_t usb_midi_module_globals_table[] = {
    {ZY_ROM_QSTR(ZY_QSTR___name__), ZY_ROM_QSTR(ZY_QSTR_usb_midi)},
    {ZY_ROM_QSTR(ZY_QSTR_disable), ZY_ROM_PTR(&usb_midi_disable_obj)},
    {ZY_ROM_QSTR(ZY_QSTR_enable), ZY_ROM_PTR(&usb_midi_enable_obj)},
    {ZY_ROM_QSTR(ZY_QSTR_set_names), ZY_ROM_PTR(&usb_midi_set_names_obj)},
    {ZY_ROM_QSTR(ZY_QSTR_ports), ZY_ROM_PTR(&zy_const_empty_tuple_obj)},
    {ZY_ROM_QSTR(ZY_QSTR_PortIn), ZY_ROM_PTR(&usb_midi_portin_type)},
    {ZY_ROM_QSTR(ZY_QSTR_PortOut), ZY_ROM_PTR(&usb_midi_portout_type)},
};
constexpr size_t PORTS_ENTRY = 4;
zy_obj_dict_t usb_midi_module_globals = {{&zy_type_dict},
                                         {1, 1, 1, ZY_ARRAY_SIZE(usb_midi_module_globals_table),
                                          ZY_ARRAY_SIZE(usb_midi_module_globals_table),
                                          usb_midi_module_globals_table}};

} // namespace

void usb_midi_set_ports_entry(zy_obj_t ports) {
    usb_midi_module_globals_table[PORTS_ENTRY].value = ports;
}

const zy_obj_module_t usb_midi_module = {{&zy_type_module}, &usb_midi_module_globals};
