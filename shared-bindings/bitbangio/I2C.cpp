// bitbangio.I2C: argument checks, the lock rule and buffer slicing over the software bus.

#include "shared-bindings/bitbangio/I2C.h"

#include "py/objtype.h"
#include "py/runtime.h"
#include "shared-bindings/busio/bus_args.h"
#include "shared-bindings/util.h"
#include "supervisor/shared/translate/translate.h"

namespace {

bitbangio_i2c_obj_t *native_self(zy_obj_t self_in) {
    return ZY_OBJ_TO_PTR<bitbangio_i2c_obj_t>(
        zy_obj_cast_to_native_base(self_in, &bitbangio_i2c_type));
}

bitbangio_i2c_obj_t *live_self(zy_obj_t self_in) {
    bitbangio_i2c_obj_t *self = native_self(self_in);
    if (shared_module_bitbangio_i2c_deinited(self)) {
        raise_deinited_error();
    }
    return self;
}

bitbangio_i2c_obj_t *locked_self(zy_obj_t self_in) {
    bitbangio_i2c_obj_t *self = live_self(self_in);
    if (!shared_module_bitbangio_i2c_has_lock(self)) {
        zy_raise_RuntimeError(ZY_MSG(bus_needs_lock));
    }
    return self;
}

void check_result(uint8_t result) {
    if (result != 0) {
        zy_raise_OSError(result);
    }
}

} // namespace

static zy_obj_t bitbangio_i2c_make_new(const zy_obj_type_t *type, size_t n_args, size_t n_kw,
                                       const zy_obj_t *all_args) {
    (void)type;
    enum { ARG_scl, ARG_sda, ARG_frequency, ARG_timeout };
    static const zy_arg_t allowed_args[] = {
        {ZY_QSTR_scl, ZY_ARG_REQUIRED | ZY_ARG_OBJ, {.u_obj = ZY_OBJ_NULL}},
        {ZY_QSTR_sda, ZY_ARG_REQUIRED | ZY_ARG_OBJ, {.u_obj = ZY_OBJ_NULL}},
        {ZY_QSTR_frequency, ZY_ARG_KW_ONLY | ZY_ARG_INT, {.u_int = 400000}},
        {ZY_QSTR_timeout, ZY_ARG_KW_ONLY | ZY_ARG_INT, {.u_int = 255}},
    };
    zy_arg_val_t args[ZY_ARRAY_SIZE(allowed_args)];
    zy_arg_parse_all_kw_array(n_args, n_kw, all_args, ZY_ARRAY_SIZE(allowed_args), allowed_args,
                              args);
    zy_int_t frequency = zy_arg_validate_int_min(args[ARG_frequency].u_int, 1, ZY_QSTR_frequency);
    bitbangio_i2c_obj_t *self =
        zy_obj_malloc_with_finaliser<bitbangio_i2c_obj_t>(&bitbangio_i2c_type);
    self->scl = ZY_OBJ_NULL;
    shared_module_bitbangio_i2c_construct(self, args[ARG_scl].u_obj, args[ARG_sda].u_obj,
                                          (uint32_t)frequency, (uint32_t)args[ARG_timeout].u_int);
    return ZY_OBJ_FROM_PTR(self);
}

static zy_obj_t bitbangio_i2c_deinit(zy_obj_t self_in) {
    shared_module_bitbangio_i2c_deinit(native_self(self_in));
    return zy_const_none;
}
static ZY_DEFINE_CONST_FUN_OBJ_1(bitbangio_i2c_deinit_obj, bitbangio_i2c_deinit);

static zy_obj_t bitbangio_i2c___enter__(zy_obj_t self_in) {
    live_self(self_in);
    return self_in;
}
static ZY_DEFINE_CONST_FUN_OBJ_1(bitbangio_i2c___enter___obj, bitbangio_i2c___enter__);

static zy_obj_t bitbangio_i2c___exit__(size_t n_args, const zy_obj_t *args) {
    (void)n_args;
    return bitbangio_i2c_deinit(args[0]);
}
static ZY_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(bitbangio_i2c___exit___obj, 4, 4,
                                           bitbangio_i2c___exit__);

static zy_obj_t bitbangio_i2c_probe(zy_obj_t self_in, zy_obj_t address) {
    bitbangio_i2c_obj_t *self = locked_self(self_in);
    return zy_obj_new_bool(
        shared_module_bitbangio_i2c_probe(self, (uint8_t)zy_obj_get_int(address)));
}
static ZY_DEFINE_CONST_FUN_OBJ_2(bitbangio_i2c_probe_obj, bitbangio_i2c_probe);

static zy_obj_t bitbangio_i2c_scan(zy_obj_t self_in) {
    bitbangio_i2c_obj_t *self = locked_self(self_in);
    return bus_i2c_scan(self, [](void *bus, uint8_t address) {
        return shared_module_bitbangio_i2c_probe(static_cast<bitbangio_i2c_obj_t *>(bus), address);
    });
}
static ZY_DEFINE_CONST_FUN_OBJ_1(bitbangio_i2c_scan_obj, bitbangio_i2c_scan);

static zy_obj_t bitbangio_i2c_try_lock(zy_obj_t self_in) {
    return zy_obj_new_bool(shared_module_bitbangio_i2c_try_lock(live_self(self_in)));
}
static ZY_DEFINE_CONST_FUN_OBJ_1(bitbangio_i2c_try_lock_obj, bitbangio_i2c_try_lock);

static zy_obj_t bitbangio_i2c_unlock(zy_obj_t self_in) {
    shared_module_bitbangio_i2c_unlock(live_self(self_in));
    return zy_const_none;
}
static ZY_DEFINE_CONST_FUN_OBJ_1(bitbangio_i2c_unlock_obj, bitbangio_i2c_unlock);

static zy_obj_t bitbangio_i2c_writeto(size_t n_args, const zy_obj_t *pos_args, zy_map_t *kw_args) {
    bitbangio_i2c_obj_t *self = locked_self(pos_args[0]);
    bus_buffer_args_t a =
        bus_parse_buffer_args(n_args, pos_args, kw_args, true, ZY_BUFFER_READ, false);
    check_result(shared_module_bitbangio_i2c_write(self, (uint16_t)a.address,
                                                   a.buf.data, a.buf.len, true));
    return zy_const_none;
}
static ZY_DEFINE_CONST_FUN_OBJ_KW(bitbangio_i2c_writeto_obj, 1, bitbangio_i2c_writeto);

static zy_obj_t bitbangio_i2c_readfrom_into(size_t n_args, const zy_obj_t *pos_args,
                                            zy_map_t *kw_args) {
    bitbangio_i2c_obj_t *self = locked_self(pos_args[0]);
    bus_buffer_args_t a =
        bus_parse_buffer_args(n_args, pos_args, kw_args, true, ZY_BUFFER_WRITE, false);
    zy_arg_validate_length_min(a.buf.len, 1, ZY_QSTR_buffer);
    check_result(shared_module_bitbangio_i2c_read(self, (uint16_t)a.address, a.buf.data,
                                                  a.buf.len));
    return zy_const_none;
}
static ZY_DEFINE_CONST_FUN_OBJ_KW(bitbangio_i2c_readfrom_into_obj, 1, bitbangio_i2c_readfrom_into);

static zy_obj_t bitbangio_i2c_writeto_then_readfrom(size_t n_args, const zy_obj_t *pos_args,
                                                    zy_map_t *kw_args) {
    bitbangio_i2c_obj_t *self = locked_self(pos_args[0]);
    bus_pair_args_t a = bus_parse_pair_args(n_args, pos_args, kw_args, true);
    zy_arg_validate_length_min(a.in.len, 1, ZY_QSTR_in_buffer);
    check_result(shared_module_bitbangio_i2c_write_read(self, (uint16_t)a.address,
                                                        a.out.data, a.out.len, a.in.data, a.in.len));
    return zy_const_none;
}
static ZY_DEFINE_CONST_FUN_OBJ_KW(bitbangio_i2c_writeto_then_readfrom_obj, 1,
                                  bitbangio_i2c_writeto_then_readfrom);

static const zy_rom_map_elem_t bitbangio_i2c_locals_table[] = {
    {ZY_ROM_QSTR(ZY_QSTR_deinit), ZY_ROM_PTR(&bitbangio_i2c_deinit_obj)},
    {ZY_ROM_QSTR(ZY_QSTR___del__), ZY_ROM_PTR(&bitbangio_i2c_deinit_obj)},
    {ZY_ROM_QSTR(ZY_QSTR___enter__), ZY_ROM_PTR(&bitbangio_i2c___enter___obj)},
    {ZY_ROM_QSTR(ZY_QSTR___exit__), ZY_ROM_PTR(&bitbangio_i2c___exit___obj)},
    {ZY_ROM_QSTR(ZY_QSTR_probe), ZY_ROM_PTR(&bitbangio_i2c_probe_obj)},
    {ZY_ROM_QSTR(ZY_QSTR_scan), ZY_ROM_PTR(&bitbangio_i2c_scan_obj)},
    {ZY_ROM_QSTR(ZY_QSTR_try_lock), ZY_ROM_PTR(&bitbangio_i2c_try_lock_obj)},
    {ZY_ROM_QSTR(ZY_QSTR_unlock), ZY_ROM_PTR(&bitbangio_i2c_unlock_obj)},
    {ZY_ROM_QSTR(ZY_QSTR_writeto), ZY_ROM_PTR(&bitbangio_i2c_writeto_obj)},
    {ZY_ROM_QSTR(ZY_QSTR_readfrom_into), ZY_ROM_PTR(&bitbangio_i2c_readfrom_into_obj)},
    {ZY_ROM_QSTR(ZY_QSTR_writeto_then_readfrom),
     ZY_ROM_PTR(&bitbangio_i2c_writeto_then_readfrom_obj)},
};
ZY_DEFINE_CONST_DICT(bitbangio_i2c_locals_dict, bitbangio_i2c_locals_table);

ZY_DEFINE_CONST_OBJ_TYPE(bitbangio_i2c_type, ZY_QSTR_I2C, ZY_TYPE_FLAG_NONE, make_new,
                         bitbangio_i2c_make_new, locals_dict, &bitbangio_i2c_locals_dict);
