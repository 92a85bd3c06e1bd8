// onewireio.OneWire: the Python-visible members over the portable 1-Wire timing.

#include "shared-bindings/onewireio/OneWire.h"

#include "py/objtype.h"
#include "py/runtime.h"
#include "shared-bindings/microcontroller/Pin.h"
#include "shared-bindings/util.h"

namespace {

onewireio_onewire_obj_t *native_self(zy_obj_t self_in) {
    return ZY_OBJ_TO_PTR<onewireio_onewire_obj_t>(
        zy_obj_cast_to_native_base(self_in, &onewireio_onewire_type));
}

onewireio_onewire_obj_t *live_self(zy_obj_t self_in) {
    onewireio_onewire_obj_t *self = native_self(self_in);
    if (shared_module_onewireio_onewire_deinited(self)) {
        raise_deinited_error();
    }
    return self;
}

} // namespace

static zy_obj_t onewireio_onewire_make_new(const zy_obj_type_t *type, size_t n_args, size_t n_kw,
                                           const zy_obj_t *all_args) {
    (void)type;
    enum { ARG_pin };
    static const zy_arg_t allowed_args[] = {
        {ZY_QSTR_pin, ZY_ARG_REQUIRED | ZY_ARG_OBJ, {.u_obj = ZY_OBJ_NULL}},
    };
    zy_arg_val_t args[ZY_ARRAY_SIZE(allowed_args)];
    zy_arg_parse_all_kw_array(n_args, n_kw, all_args, ZY_ARRAY_SIZE(allowed_args), allowed_args,
                              args);
    const mcu_pin_obj_t *pin = validate_obj_is_free_pin(args[ARG_pin].u_obj, ZY_QSTR_pin);
    onewireio_onewire_obj_t *self =
        zy_obj_malloc_with_finaliser<onewireio_onewire_obj_t>(&onewireio_onewire_type);
    self->pin.pin = nullptr;
    shared_module_onewireio_onewire_construct(self, pin);
    return ZY_OBJ_FROM_PTR(self);
}

static zy_obj_t onewireio_onewire_deinit(zy_obj_t self_in) {
    shared_module_onewireio_onewire_deinit(native_self(self_in));
    return zy_const_none;
}
static ZY_DEFINE_CONST_FUN_OBJ_1(onewireio_onewire_deinit_obj, onewireio_onewire_deinit);

static zy_obj_t onewireio_onewire___enter__(zy_obj_t self_in) {
    live_self(self_in);
    return self_in;
}
static ZY_DEFINE_CONST_FUN_OBJ_1(onewireio_onewire___enter___obj, onewireio_onewire___enter__);

static zy_obj_t onewireio_onewire___exit__(size_t n_args, const zy_obj_t *args) {
    (void)n_args;
    return onewireio_onewire_deinit(args[0]);
}
static ZY_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(onewireio_onewire___exit___obj, 4, 4,
                                           onewireio_onewire___exit__);

static zy_obj_t onewireio_onewire_reset(zy_obj_t self_in) {
    return zy_obj_new_bool(shared_module_onewireio_onewire_reset(live_self(self_in)));
}
static ZY_DEFINE_CONST_FUN_OBJ_1(onewireio_onewire_reset_obj, onewireio_onewire_reset);

static zy_obj_t onewireio_onewire_read_bit(zy_obj_t self_in) {
    return zy_obj_new_bool(shared_module_onewireio_onewire_read_bit(live_self(self_in)));
}
static ZY_DEFINE_CONST_FUN_OBJ_1(onewireio_onewire_read_bit_obj, onewireio_onewire_read_bit);

static zy_obj_t onewireio_onewire_write_bit(zy_obj_t self_in, zy_obj_t value) {
    shared_module_onewireio_onewire_write_bit(live_self(self_in), zy_obj_is_true(value));
    return zy_const_none;
}
static ZY_DEFINE_CONST_FUN_OBJ_2(onewireio_onewire_write_bit_obj, onewireio_onewire_write_bit);

static const zy_rom_map_elem_t onewireio_onewire_locals_table[] = {
    {ZY_ROM_QSTR(ZY_QSTR_deinit), ZY_ROM_PTR(&onewireio_onewire_deinit_obj)},
    {ZY_ROM_QSTR(ZY_QSTR___del__), ZY_ROM_PTR(&onewireio_onewire_deinit_obj)},
    {ZY_ROM_QSTR(ZY_QSTR___enter__), ZY_ROM_PTR(&onewireio_onewire___enter___obj)},
    {ZY_ROM_QSTR(ZY_QSTR___exit__), ZY_ROM_PTR(&onewireio_onewire___exit___obj)},
    {ZY_ROM_QSTR(ZY_QSTR_reset), ZY_ROM_PTR(&onewireio_onewire_reset_obj)},
    {ZY_ROM_QSTR(ZY_QSTR_read_bit), ZY_ROM_PTR(&onewireio_onewire_read_bit_obj)},
    {ZY_ROM_QSTR(ZY_QSTR_write_bit), ZY_ROM_PTR(&onewireio_onewire_write_bit_obj)},
};
ZY_DEFINE_CONST_DICT(onewireio_onewire_locals_dict, onewireio_onewire_locals_table);

ZY_DEFINE_CONST_OBJ_TYPE(onewireio_onewire_type, ZY_QSTR_OneWire, ZY_TYPE_FLAG_NONE, make_new,
                         onewireio_onewire_make_new, locals_dict, &onewireio_onewire_locals_dict);
