// msgpack.ExtType(code, data): the constructor and the code and data properties.

#include "shared-bindings/msgpack/ExtType.h"

#include "py/objtype.h"
#include "py/runtime.h"
#include "supervisor/shared/translate/translate.h"

#define EXTTYPE_CODE_MAX (127)

static zy_obj_t exttype_make_new(const zy_obj_type_t *type, size_t n_args, size_t n_kw,
                                 const zy_obj_t *all_args) {
    (void)type;
    enum { ARG_code, ARG_data };
    static const zy_arg_t allowed_args[] = {
        {ZY_QSTR_code, ZY_ARG_REQUIRED | ZY_ARG_INT, {.u_int = 0}},
        {ZY_QSTR_data, ZY_ARG_REQUIRED | ZY_ARG_OBJ, {.u_obj = ZY_OBJ_NULL}},
    };
    zy_arg_val_t args[ZY_ARRAY_SIZE(allowed_args)];
    zy_arg_parse_all_kw_array(n_args, n_kw, all_args, ZY_ARRAY_SIZE(allowed_args), allowed_args,
                              args);
    zy_int_t code =
        zy_arg_validate_int_range(args[ARG_code].u_int, 0, EXTTYPE_CODE_MAX, ZY_QSTR_code);
    mod_msgpack_extype_obj_t *self =
        zy_obj_malloc<mod_msgpack_extype_obj_t>(&mod_msgpack_exttype_type);
    self->code = code;
    self->data = args[ARG_data].u_obj;
    return ZY_OBJ_FROM_PTR(self);
}

static zy_obj_t exttype_get_code(zy_obj_t self_in) {
    return ZY_OBJ_NEW_SMALL_INT(ZY_OBJ_TO_PTR<mod_msgpack_extype_obj_t>(self_in)->code);
}
static ZY_DEFINE_CONST_FUN_OBJ_1(exttype_get_code_obj, exttype_get_code);

static zy_obj_t exttype_set_code(zy_obj_t self_in, zy_obj_t value) {
    zy_int_t code = zy_obj_get_int(value);
    if (code < 0 || code > EXTTYPE_CODE_MAX) {
        zy_raise_AttributeError_varg(ZY_MSG(msgpack_q_must_be_d_d), (qstr)ZY_QSTR_code, 0,
                                     EXTTYPE_CODE_MAX);
    }
    ZY_OBJ_TO_PTR<mod_msgpack_extype_obj_t>(self_in)->code = code;
    return zy_const_none;
}
static ZY_DEFINE_CONST_FUN_OBJ_2(exttype_set_code_obj, exttype_set_code);
ZY_DEFINE_CONST_PROPERTY_GETSET(exttype_code_obj, &exttype_get_code_obj, &exttype_set_code_obj);

static zy_obj_t exttype_get_data(zy_obj_t self_in) {
    return ZY_OBJ_TO_PTR<mod_msgpack_extype_obj_t>(self_in)->data;
}
static ZY_DEFINE_CONST_FUN_OBJ_1(exttype_get_data_obj, exttype_get_data);

static zy_obj_t exttype_set_data(zy_obj_t self_in, zy_obj_t value) {
    ZY_OBJ_TO_PTR<mod_msgpack_extype_obj_t>(self_in)->data = value;
    return zy_const_none;
}
static ZY_DEFINE_CONST_FUN_OBJ_2(exttype_set_data_obj, exttype_set_data);
ZY_DEFINE_CONST_PROPERTY_GETSET(exttype_data_obj, &exttype_get_data_obj, &exttype_set_data_obj);

static const zy_rom_map_elem_t exttype_locals_table[] = {
    {ZY_ROM_QSTR(ZY_QSTR_code), ZY_ROM_PTR(&exttype_code_obj)},
    {ZY_ROM_QSTR(ZY_QSTR_data), ZY_ROM_PTR(&exttype_data_obj)},
};
static ZY_DEFINE_CONST_DICT(exttype_locals_dict, exttype_locals_table);

ZY_DEFINE_CONST_OBJ_TYPE(mod_msgpack_exttype_type, ZY_QSTR_ExtType,
                         ZY_TYPE_FLAG_HAS_SPECIAL_ACCESSORS, make_new, exttype_make_new,
                         locals_dict, &exttype_locals_dict);
