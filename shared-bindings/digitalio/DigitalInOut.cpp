// digitalio.DigitalInOut: argument checks, direction rules and the Python-visible members, and
// the type's digital-I/O protocol record.

#include "shared-bindings/digitalio/DigitalInOut.h"

#include "py/objtype.h"
#include "py/runtime.h"
#include "shared-bindings/digitalio/DigitalInOutProtocol.h"
#include "shared-bindings/microcontroller/Pin.h"
#include "shared-bindings/util.h"
#include "supervisor/shared/translate/translate.h"

namespace {

// The record behind self_in (the native part of an instance of a Python subclass).
digitalio_digitalinout_obj_t *native_self(zy_obj_t self_in) {
    return ZY_OBJ_TO_PTR<digitalio_digitalinout_obj_t>(
        zy_obj_cast_to_native_base(self_in, &digitalio_digitalinout_type));
}

// The record behind self_in, which must not be deinitialised.
digitalio_digitalinout_obj_t *live_self(zy_obj_t self_in) {
    digitalio_digitalinout_obj_t *self = native_self(self_in);
    if (common_hal_digitalio_digitalinout_deinited(self)) {
        raise_deinited_error();
    }
    return self;
}

void check_result(digitalinout_result_t result) {
    switch (result) {
    case DIGITALINOUT_OK:
        return;
    case DIGITALINOUT_PIN_BUSY:
        zy_raise_ValueError_varg(ZY_MSG(q_in_use), (qstr)ZY_QSTR_Pin);
    case DIGITALINOUT_INVALID_DRIVE_MODE:
        zy_arg_error_invalid(ZY_QSTR_drive_mode);
    }
}

bool is_input(digitalio_digitalinout_obj_t *self) {
    return common_hal_digitalio_digitalinout_get_direction(self) == DIRECTION_INPUT;
}

} // namespace

static zy_obj_t digitalinout_make_new(const zy_obj_type_t *type, size_t n_args, size_t n_kw,
                                      const zy_obj_t *args) {
    (void)type;
    zy_arg_check_num(n_args, n_kw, 1, 1, false);
    const mcu_pin_obj_t *pin = validate_obj_is_free_pin(args[0], ZY_QSTR_pin);
    digitalio_digitalinout_obj_t *self =
        zy_obj_malloc_with_finaliser<digitalio_digitalinout_obj_t>(&digitalio_digitalinout_type);
    self->pin = nullptr;
    check_result(common_hal_digitalio_digitalinout_construct(self, pin));
    return ZY_OBJ_FROM_PTR(self);
}

// ---- methods ----

static zy_obj_t digitalinout_deinit(zy_obj_t self_in) {
    common_hal_digitalio_digitalinout_deinit(native_self(self_in));
    return zy_const_none;
}
static ZY_DEFINE_CONST_FUN_OBJ_1(digitalinout_deinit_obj, digitalinout_deinit);

static ZY_DEFINE_CONST_FUN_OBJ_1(digitalinout___enter___obj, zy_identity);

static zy_obj_t digitalinout___exit__(size_t n_args, const zy_obj_t *args) {
    (void)n_args;
    return digitalinout_deinit(args[0]);
}
static ZY_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(digitalinout___exit___obj, 4, 4, digitalinout___exit__);

static zy_obj_t digitalinout_switch_to_output(size_t n_args, const zy_obj_t *pos_args,
                                              zy_map_t *kw_args) {
    enum { ARG_value, ARG_drive_mode };
    static const zy_arg_t allowed_args[] = {
        {ZY_QSTR_value, ZY_ARG_BOOL, {.u_bool = false}},
        {ZY_QSTR_drive_mode,
         ZY_ARG_OBJ,
         {.u_rom_obj = ZY_ROM_PTR(&digitalio_drive_mode_push_pull_obj)}},
    };
    digitalio_digitalinout_obj_t *self = live_self(pos_args[0]);
    zy_arg_val_t args[ZY_ARRAY_SIZE(allowed_args)];
    zy_arg_parse_all(n_args - 1, pos_args + 1, kw_args, ZY_ARRAY_SIZE(allowed_args), allowed_args,
                     args);
    digitalio_drive_mode_t mode =
        validate_drive_mode(args[ARG_drive_mode].u_obj, ZY_QSTR_drive_mode);
    check_result(
        common_hal_digitalio_digitalinout_switch_to_output(self, args[ARG_value].u_bool, mode));
    return zy_const_none;
}
static ZY_DEFINE_CONST_FUN_OBJ_KW(digitalinout_switch_to_output_obj, 1,
                                  digitalinout_switch_to_output);

static zy_obj_t digitalinout_switch_to_input(size_t n_args, const zy_obj_t *pos_args,
                                             zy_map_t *kw_args) {
    enum { ARG_pull };
    static const zy_arg_t allowed_args[] = {
        {ZY_QSTR_pull, ZY_ARG_OBJ, {.u_rom_obj = zy_const_none}},
    };
    digitalio_digitalinout_obj_t *self = live_self(pos_args[0]);
    zy_arg_val_t args[ZY_ARRAY_SIZE(allowed_args)];
    zy_arg_parse_all(n_args - 1, pos_args + 1, kw_args, ZY_ARRAY_SIZE(allowed_args), allowed_args,
                     args);
    digitalio_pull_t pull = validate_pull(args[ARG_pull].u_obj, ZY_QSTR_pull);
    check_result(common_hal_digitalio_digitalinout_switch_to_input(self, pull));
    return zy_const_none;
}
static ZY_DEFINE_CONST_FUN_OBJ_KW(digitalinout_switch_to_input_obj, 1,
                                  digitalinout_switch_to_input);

// ---- properties ----

static zy_obj_t digitalinout_get_direction(zy_obj_t self_in) {
    digitalio_digitalinout_obj_t *self = live_self(self_in);
    return digitalio_direction_to_obj(common_hal_digitalio_digitalinout_get_direction(self));
}
static ZY_DEFINE_CONST_FUN_OBJ_1(digitalinout_get_direction_obj, digitalinout_get_direction);

static zy_obj_t digitalinout_set_direction(zy_obj_t self_in, zy_obj_t value) {
    digitalio_digitalinout_obj_t *self = live_self(self_in);
    if (value == ZY_OBJ_FROM_PTR(&digitalio_direction_input_obj)) {
        check_result(common_hal_digitalio_digitalinout_switch_to_input(self, PULL_NONE));
    } else if (value == ZY_OBJ_FROM_PTR(&digitalio_direction_output_obj)) {
        check_result(
            common_hal_digitalio_digitalinout_switch_to_output(self, false, DRIVE_MODE_PUSH_PULL));
    } else {
        zy_arg_error_invalid(ZY_QSTR_direction);
    }
    return zy_const_none;
}
static ZY_DEFINE_CONST_FUN_OBJ_2(digitalinout_set_direction_obj, digitalinout_set_direction);
ZY_DEFINE_CONST_PROPERTY_GETSET(digitalinout_direction_obj, &digitalinout_get_direction_obj,
                                &digitalinout_set_direction_obj);

static zy_obj_t digitalinout_get_value(zy_obj_t self_in) {
    digitalio_digitalinout_obj_t *self = live_self(self_in);
    return zy_obj_new_bool(common_hal_digitalio_digitalinout_get_value(self));
}
static ZY_DEFINE_CONST_FUN_OBJ_1(digitalinout_get_value_obj, digitalinout_get_value);

static zy_obj_t digitalinout_set_value(zy_obj_t self_in, zy_obj_t value) {
    digitalio_digitalinout_obj_t *self = live_self(self_in);
    if (is_input(self)) {
        zy_raise_AttributeError(ZY_MSG(dio_value_on_input));
    }
    common_hal_digitalio_digitalinout_set_value(self, zy_obj_is_true(value));
    return zy_const_none;
}
static ZY_DEFINE_CONST_FUN_OBJ_2(digitalinout_set_value_obj, digitalinout_set_value);
ZY_DEFINE_CONST_PROPERTY_GETSET(digitalinout_value_obj, &digitalinout_get_value_obj,
                                &digitalinout_set_value_obj);

static zy_obj_t digitalinout_get_drive_mode(zy_obj_t self_in) {
    digitalio_digitalinout_obj_t *self = live_self(self_in);
    if (is_input(self)) {
        zy_raise_AttributeError(ZY_MSG(dio_drive_mode_on_input));
    }
    return digitalio_drive_mode_to_obj(common_hal_digitalio_digitalinout_get_drive_mode(self));
}
static ZY_DEFINE_CONST_FUN_OBJ_1(digitalinout_get_drive_mode_obj, digitalinout_get_drive_mode);

static zy_obj_t digitalinout_set_drive_mode(zy_obj_t self_in, zy_obj_t value) {
    digitalio_digitalinout_obj_t *self = live_self(self_in);
    if (is_input(self)) {
        zy_raise_AttributeError(ZY_MSG(dio_drive_mode_on_input));
    }
    digitalio_drive_mode_t mode = validate_drive_mode(value, ZY_QSTR_drive_mode);
    check_result(common_hal_digitalio_digitalinout_set_drive_mode(self, mode));
    return zy_const_none;
}
static ZY_DEFINE_CONST_FUN_OBJ_2(digitalinout_set_drive_mode_obj, digitalinout_set_drive_mode);
ZY_DEFINE_CONST_PROPERTY_GETSET(digitalinout_drive_mode_obj, &digitalinout_get_drive_mode_obj,
                                &digitalinout_set_drive_mode_obj);

static zy_obj_t digitalinout_get_pull(zy_obj_t self_in) {
    digitalio_digitalinout_obj_t *self = live_self(self_in);
    if (!is_input(self)) {
        zy_raise_AttributeError(ZY_MSG(dio_pull_on_output));
    }
    return digitalio_pull_to_obj(common_hal_digitalio_digitalinout_get_pull(self));
}
static ZY_DEFINE_CONST_FUN_OBJ_1(digitalinout_get_pull_obj, digitalinout_get_pull);

static zy_obj_t digitalinout_set_pull(zy_obj_t self_in, zy_obj_t value) {
    digitalio_digitalinout_obj_t *self = live_self(self_in);
    if (!is_input(self)) {
        zy_raise_AttributeError(ZY_MSG(dio_pull_on_output));
    }
    digitalio_pull_t pull = validate_pull(value, ZY_QSTR_pull);
    check_result(common_hal_digitalio_digitalinout_set_pull(self, pull));
    return zy_const_none;
}
static ZY_DEFINE_CONST_FUN_OBJ_2(digitalinout_set_pull_obj, digitalinout_set_pull);
ZY_DEFINE_CONST_PROPERTY_GETSET(digitalinout_pull_obj, &digitalinout_get_pull_obj,
                                &digitalinout_set_pull_obj);

static const zy_rom_map_elem_t digitalinout_locals_table[] = {
    {ZY_ROM_QSTR(ZY_QSTR_deinit), ZY_ROM_PTR(&digitalinout_deinit_obj)},
    {ZY_ROM_QSTR(ZY_QSTR___del__), ZY_ROM_PTR(&digitalinout_deinit_obj)},
    {ZY_ROM_QSTR(ZY_QSTR___enter__), ZY_ROM_PTR(&digitalinout___enter___obj)},
    {ZY_ROM_QSTR(ZY_QSTR___exit__), ZY_ROM_PTR(&digitalinout___exit___obj)},
    {ZY_ROM_QSTR(ZY_QSTR_switch_to_output), ZY_ROM_PTR(&digitalinout_switch_to_output_obj)},
    {ZY_ROM_QSTR(ZY_QSTR_switch_to_input), ZY_ROM_PTR(&digitalinout_switch_to_input_obj)},
    {ZY_ROM_QSTR(ZY_QSTR_direction), ZY_ROM_PTR(&digitalinout_direction_obj)},
    {ZY_ROM_QSTR(ZY_QSTR_value), ZY_ROM_PTR(&digitalinout_value_obj)},
    {ZY_ROM_QSTR(ZY_QSTR_drive_mode), ZY_ROM_PTR(&digitalinout_drive_mode_obj)},
    {ZY_ROM_QSTR(ZY_QSTR_pull), ZY_ROM_PTR(&digitalinout_pull_obj)},
};
ZY_DEFINE_CONST_DICT(digitalinout_locals_dict, digitalinout_locals_table);

// ---- the digital-I/O protocol of the type: the board-layer calls on the native record ----

static void proto_deinit(zy_obj_t self) {
    common_hal_digitalio_digitalinout_deinit(native_self(self));
}
static bool proto_deinited(zy_obj_t self) {
    return common_hal_digitalio_digitalinout_deinited(native_self(self));
}
static digitalinout_result_t proto_switch_to_input(zy_obj_t self, digitalio_pull_t pull) {
    return common_hal_digitalio_digitalinout_switch_to_input(native_self(self), pull);
}
static digitalinout_result_t proto_switch_to_output(zy_obj_t self, bool value,
                                                    digitalio_drive_mode_t drive_mode) {
    return common_hal_digitalio_digitalinout_switch_to_output(native_self(self), value, drive_mode);
}
static digitalio_direction_t proto_get_direction(zy_obj_t self) {
    return common_hal_digitalio_digitalinout_get_direction(native_self(self));
}
static void proto_set_value(zy_obj_t self, bool value) {
    common_hal_digitalio_digitalinout_set_value(native_self(self), value);
}
static bool proto_get_value(zy_obj_t self) {
    return common_hal_digitalio_digitalinout_get_value(native_self(self));
}
static digitalio_drive_mode_t proto_get_drive_mode(zy_obj_t self) {
    return common_hal_digitalio_digitalinout_get_drive_mode(native_self(self));
}
static digitalinout_result_t proto_set_drive_mode(zy_obj_t self,
                                                  digitalio_drive_mode_t drive_mode) {
    return common_hal_digitalio_digitalinout_set_drive_mode(native_self(self), drive_mode);
}
static digitalio_pull_t proto_get_pull(zy_obj_t self) {
    return common_hal_digitalio_digitalinout_get_pull(native_self(self));
}
static digitalinout_result_t proto_set_pull(zy_obj_t self, digitalio_pull_t pull) {
    return common_hal_digitalio_digitalinout_set_pull(native_self(self), pull);
}

static const digitalinout_p_t digitalinout_proto = {
    .name = ZY_QSTR_DigitalInOut,
    .deinit = proto_deinit,
    .deinited = proto_deinited,
    .switch_to_input = proto_switch_to_input,
    .switch_to_output = proto_switch_to_output,
    .get_direction = proto_get_direction,
    .set_value = proto_set_value,
    .get_value = proto_get_value,
    .get_drive_mode = proto_get_drive_mode,
    .set_drive_mode = proto_set_drive_mode,
    .get_pull = proto_get_pull,
    .set_pull = proto_set_pull,
};

ZY_DEFINE_CONST_OBJ_TYPE(digitalio_digitalinout_type, ZY_QSTR_DigitalInOut,
                         ZY_TYPE_FLAG_HAS_SPECIAL_ACCESSORS, make_new, digitalinout_make_new,
                         protocol, &digitalinout_proto, locals_dict, &digitalinout_locals_dict);
