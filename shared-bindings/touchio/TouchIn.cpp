// touchio.TouchIn: the Python-visible members over the portable touch sensing.

#include "shared-bindings/touchio/TouchIn.h"

#include "py/objtype.h"
#include "py/runtime.h"
#include "shared-bindings/microcontroller/Pin.h"
#include "shared-bindings/util.h"

namespace {

touchio_touchin_obj_t *native_self(zy_obj_t self_in) {
    return ZY_OBJ_TO_PTR<touchio_touchin_obj_t>(
        zy_obj_cast_to_native_base(self_in, &touchio_touchin_type));
}

touchio_touchin_obj_t *live_self(zy_obj_t self_in) {
    touchio_touchin_obj_t *self = native_self(self_in);
    if (shared_module_touchio_touchin_deinited(self)) {
        raise_deinited_error();
    }
    return self;
}

} // namespace

static zy_obj_t touchio_touchin_make_new(const zy_obj_type_t *type, size_t n_args, size_t n_kw,
                                         const zy_obj_t *all_args) {
    (void)type;
    enum { ARG_pin, ARG_pull };
    static const zy_arg_t allowed_args[] = {
        {ZY_QSTR_pin, ZY_ARG_REQUIRED | ZY_ARG_OBJ, {.u_obj = ZY_OBJ_NULL}},
        {ZY_QSTR_pull, ZY_ARG_OBJ, {.u_rom_obj = zy_const_none}},
    };
    zy_arg_val_t args[ZY_ARRAY_SIZE(allowed_args)];
    zy_arg_parse_all_kw_array(n_args, n_kw, all_args, ZY_ARRAY_SIZE(allowed_args), allowed_args,
                              args);
    const mcu_pin_obj_t *pin = validate_obj_is_free_pin(args[ARG_pin].u_obj, ZY_QSTR_pin);
    digitalio_pull_t pull = validate_pull(args[ARG_pull].u_obj, ZY_QSTR_pull);
    touchio_touchin_obj_t *self =
        zy_obj_malloc_with_finaliser<touchio_touchin_obj_t>(&touchio_touchin_type);
    self->digitalinout = nullptr;
    shared_module_touchio_touchin_construct(self, pin, pull);
    return ZY_OBJ_FROM_PTR(self);
}

static zy_obj_t touchio_touchin_deinit(zy_obj_t self_in) {
    shared_module_touchio_touchin_deinit(native_self(self_in));
    return zy_const_none;
}
static ZY_DEFINE_CONST_FUN_OBJ_1(touchio_touchin_deinit_obj, touchio_touchin_deinit);

static zy_obj_t touchio_touchin___enter__(zy_obj_t self_in) {
    live_self(self_in);
    return self_in;
}
static ZY_DEFINE_CONST_FUN_OBJ_1(touchio_touchin___enter___obj, touchio_touchin___enter__);

static zy_obj_t touchio_touchin___exit__(size_t n_args, const zy_obj_t *args) {
    (void)n_args;
    return touchio_touchin_deinit(args[0]);
}
static ZY_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(touchio_touchin___exit___obj, 4, 4,
                                           touchio_touchin___exit__);

static zy_obj_t touchio_touchin_get_value(zy_obj_t self_in) {
    return zy_obj_new_bool(shared_module_touchio_touchin_get_value(live_self(self_in)));
}
static ZY_DEFINE_CONST_FUN_OBJ_1(touchio_touchin_get_value_obj, touchio_touchin_get_value);
ZY_DEFINE_CONST_PROPERTY_GETTER(touchio_touchin_value_obj, &touchio_touchin_get_value_obj);

static zy_obj_t touchio_touchin_get_raw_value(zy_obj_t self_in) {
    return ZY_OBJ_NEW_SMALL_INT(shared_module_touchio_touchin_get_raw_value(live_self(self_in)));
}
static ZY_DEFINE_CONST_FUN_OBJ_1(touchio_touchin_get_raw_value_obj, touchio_touchin_get_raw_value);
ZY_DEFINE_CONST_PROPERTY_GETTER(touchio_touchin_raw_value_obj, &touchio_touchin_get_raw_value_obj);

static zy_obj_t touchio_touchin_get_threshold(zy_obj_t self_in) {
    return ZY_OBJ_NEW_SMALL_INT(shared_module_touchio_touchin_get_threshold(live_self(self_in)));
}
static ZY_DEFINE_CONST_FUN_OBJ_1(touchio_touchin_get_threshold_obj, touchio_touchin_get_threshold);

static zy_obj_t touchio_touchin_set_threshold(zy_obj_t self_in, zy_obj_t value) {
    touchio_touchin_obj_t *self = live_self(self_in);
    zy_int_t t = zy_arg_validate_int_range(zy_obj_get_int(value), 0, 65535, ZY_QSTR_threshold);
    shared_module_touchio_touchin_set_threshold(self, (uint16_t)t);
    return zy_const_none;
}
static ZY_DEFINE_CONST_FUN_OBJ_2(touchio_touchin_set_threshold_obj, touchio_touchin_set_threshold);
ZY_DEFINE_CONST_PROPERTY_GETSET(touchio_touchin_threshold_obj, &touchio_touchin_get_threshold_obj,
                                &touchio_touchin_set_threshold_obj);

static const zy_rom_map_elem_t touchio_touchin_locals_table[] = {
    {ZY_ROM_QSTR(ZY_QSTR___enter__), ZY_ROM_PTR(&touchio_touchin___enter___obj)},
    {ZY_ROM_QSTR(ZY_QSTR___exit__), ZY_ROM_PTR(&touchio_touchin___exit___obj)},
    {ZY_ROM_QSTR(ZY_QSTR_deinit), ZY_ROM_PTR(&touchio_touchin_deinit_obj)},
    {ZY_ROM_QSTR(ZY_QSTR___del__), ZY_ROM_PTR(&touchio_touchin_deinit_obj)},
    {ZY_ROM_QSTR(ZY_QSTR_value), ZY_ROM_PTR(&touchio_touchin_value_obj)},
    {ZY_ROM_QSTR(ZY_QSTR_raw_value), ZY_ROM_PTR(&touchio_touchin_raw_value_obj)},
    {ZY_ROM_QSTR(ZY_QSTR_threshold), ZY_ROM_PTR(&touchio_touchin_threshold_obj)},
};
ZY_DEFINE_CONST_DICT(touchio_touchin_locals_dict, touchio_touchin_locals_table);

ZY_DEFINE_CONST_OBJ_TYPE(touchio_touchin_type, ZY_QSTR_TouchIn, ZY_TYPE_FLAG_HAS_SPECIAL_ACCESSORS,
                         make_new, touchio_touchin_make_new, locals_dict,
                         &touchio_touchin_locals_dict);
