// usb_cdc.Serial: a USB serial channel as a stream, with its time-outs and buffer controls.

#include <cerrno>

#include "py/objtype.h"
#include "py/runtime.h"
#include "py/stream.h"
#include "shared-bindings/usb_cdc/__init__.h"
#include "shared-module/usb_cdc/__init__.h"

namespace {

usb_cdc_serial_obj_t *self_of(zy_obj_t obj) {
    return ZY_OBJ_TO_PTR<usb_cdc_serial_obj_t>(obj);
}

zy_uint_t serial_read(zy_obj_t self_in, void *buf, zy_uint_t size, int *errcode) {
    return shared_module_usb_cdc_serial_read(self_of(self_in), static_cast<uint8_t *>(buf), size,
                                             errcode);
}

zy_uint_t serial_write(zy_obj_t self_in, const void *buf, zy_uint_t size, int *errcode) {
    return shared_module_usb_cdc_serial_write(self_of(self_in), static_cast<const uint8_t *>(buf),
                                              size, errcode);
}

zy_uint_t serial_ioctl(zy_obj_t self_in, zy_uint_t request, uintptr_t arg, int *errcode) {
    usb_cdc_serial_obj_t *self = self_of(self_in);
    switch (request) {
    case ZY_STREAM_FLUSH:
        shared_module_usb_cdc_serial_flush(self);
        return 0;
    case ZY_STREAM_POLL: {
        zy_uint_t ret = 0;
        if ((arg & ZY_STREAM_POLL_RD) && shared_module_usb_cdc_serial_get_in_waiting(self) > 0) {
            ret |= ZY_STREAM_POLL_RD;
        }
        if ((arg & ZY_STREAM_POLL_WR) && shared_module_usb_cdc_serial_get_out_waiting(self) == 0) {
            ret |= ZY_STREAM_POLL_WR;
        }
        return ret;
    }
    default:
        *errcode = EINVAL;
        return ZY_STREAM_ERROR;
    }
}

zy_obj_t serial_get_in_waiting(zy_obj_t self) {
    return zy_obj_new_int_from_uint(shared_module_usb_cdc_serial_get_in_waiting(self_of(self)));
}
ZY_DEFINE_CONST_FUN_OBJ_1(serial_get_in_waiting_obj, serial_get_in_waiting);
ZY_DEFINE_CONST_PROPERTY_GETTER(serial_in_waiting_obj, &serial_get_in_waiting_obj);

zy_obj_t serial_get_out_waiting(zy_obj_t self) {
    return zy_obj_new_int_from_uint(shared_module_usb_cdc_serial_get_out_waiting(self_of(self)));
}
ZY_DEFINE_CONST_FUN_OBJ_1(serial_get_out_waiting_obj, serial_get_out_waiting);
ZY_DEFINE_CONST_PROPERTY_GETTER(serial_out_waiting_obj, &serial_get_out_waiting_obj);

zy_obj_t serial_reset_input_buffer(zy_obj_t self) {
    shared_module_usb_cdc_serial_reset_input_buffer(self_of(self));
    return zy_const_none;
}
ZY_DEFINE_CONST_FUN_OBJ_1(serial_reset_input_buffer_obj, serial_reset_input_buffer);

zy_obj_t serial_reset_output_buffer(zy_obj_t self) {
    shared_module_usb_cdc_serial_reset_output_buffer(self_of(self));
    return zy_const_none;
}
ZY_DEFINE_CONST_FUN_OBJ_1(serial_reset_output_buffer_obj, serial_reset_output_buffer);

zy_obj_t timeout_obj(float t) {
    return t < 0.0f ? zy_const_none : zy_obj_new_float(t);
}

float timeout_arg(zy_obj_t arg) {
    return arg == zy_const_none ? -1.0f : zy_obj_get_float(arg);
}

zy_obj_t serial_get_timeout(zy_obj_t self) {
    return timeout_obj(self_of(self)->timeout);
}
ZY_DEFINE_CONST_FUN_OBJ_1(serial_get_timeout_obj, serial_get_timeout);
zy_obj_t serial_set_timeout(zy_obj_t self, zy_obj_t value) {
    self_of(self)->timeout = timeout_arg(value);
    return zy_const_none;
}
ZY_DEFINE_CONST_FUN_OBJ_2(serial_set_timeout_obj, serial_set_timeout);
ZY_DEFINE_CONST_PROPERTY_GETSET(serial_timeout_obj, &serial_get_timeout_obj,
                                &serial_set_timeout_obj);

zy_obj_t serial_get_write_timeout(zy_obj_t self) {
    return timeout_obj(self_of(self)->write_timeout);
}
ZY_DEFINE_CONST_FUN_OBJ_1(serial_get_write_timeout_obj, serial_get_write_timeout);
zy_obj_t serial_set_write_timeout(zy_obj_t self, zy_obj_t value) {
    self_of(self)->write_timeout = timeout_arg(value);
    return zy_const_none;
}
ZY_DEFINE_CONST_FUN_OBJ_2(serial_set_write_timeout_obj, serial_set_write_timeout);
ZY_DEFINE_CONST_PROPERTY_GETSET(serial_write_timeout_obj, &serial_get_write_timeout_obj,
                                &serial_set_write_timeout_obj);

zy_obj_t serial_get_connected(zy_obj_t self) {
    return zy_obj_new_bool(shared_module_usb_cdc_serial_get_connected(self_of(self)));
}
ZY_DEFINE_CONST_FUN_OBJ_1(serial_get_connected_obj, serial_get_connected);
ZY_DEFINE_CONST_PROPERTY_GETTER(serial_connected_obj, &serial_get_connected_obj);

const zy_rom_map_elem_t serial_locals_dict_table[] = {
    {ZY_ROM_QSTR(ZY_QSTR_flush), ZY_ROM_PTR(&zy_stream_flush_obj)},
    {ZY_ROM_QSTR(ZY_QSTR_read), ZY_ROM_PTR(&zy_stream_read_obj)},
    {ZY_ROM_QSTR(ZY_QSTR_readinto), ZY_ROM_PTR(&zy_stream_readinto_obj)},
    {ZY_ROM_QSTR(ZY_QSTR_readline), ZY_ROM_PTR(&zy_stream_unbuffered_readline_obj)},
    {ZY_ROM_QSTR(ZY_QSTR_readlines), ZY_ROM_PTR(&zy_stream_unbuffered_readlines_obj)},
    {ZY_ROM_QSTR(ZY_QSTR_write), ZY_ROM_PTR(&zy_stream_write_obj)},
    {ZY_ROM_QSTR(ZY_QSTR_in_waiting), ZY_ROM_PTR(&serial_in_waiting_obj)},
    {ZY_ROM_QSTR(ZY_QSTR_out_waiting), ZY_ROM_PTR(&serial_out_waiting_obj)},
    {ZY_ROM_QSTR(ZY_QSTR_reset_input_buffer), ZY_ROM_PTR(&serial_reset_input_buffer_obj)},
    {ZY_ROM_QSTR(ZY_QSTR_reset_output_buffer), ZY_ROM_PTR(&serial_reset_output_buffer_obj)},
    {ZY_ROM_QSTR(ZY_QSTR_timeout), ZY_ROM_PTR(&serial_timeout_obj)},
    {ZY_ROM_QSTR(ZY_QSTR_write_timeout), ZY_ROM_PTR(&serial_write_timeout_obj)},
    {ZY_ROM_QSTR(ZY_QSTR_connected), ZY_ROM_PTR(&serial_connected_obj)},
};
ZY_DEFINE_CONST_DICT(serial_locals_dict, serial_locals_dict_table);

const zy_stream_p_t serial_stream_p = {
    .name = ZY_PROTOCOL_STREAM,
    .read = serial_read,
    .write = serial_write,
    .ioctl = serial_ioctl,
    .is_text = false,
    .pyserial_readinto_compatibility = true,
    .pyserial_read_compatibility = true,
    .pyserial_dont_return_none_compatibility = true,
};

} // namespace

ZY_DEFINE_CONST_OBJ_TYPE(usb_cdc_serial_type, ZY_QSTR_Serial,
                         ZY_TYPE_FLAG_ITER_IS_STREAM | ZY_TYPE_FLAG_HAS_SPECIAL_ACCESSORS, protocol,
                         &serial_stream_p, iternext, zy_stream_unbuffered_iter, locals_dict,
                         &serial_locals_dict);
