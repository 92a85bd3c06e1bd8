// digitalio.Pull.

#include "shared-bindings/digitalio/Pull.h"

#include "py/runtime.h"
#include "supervisor/shared/translate/translate.h"

ZR_ENUM_MEMBER(digitalio_pull_up_obj, digitalio_pull_type, PULL_UP, ZY_QSTR_UP);
ZR_ENUM_MEMBER(digitalio_pull_down_obj, digitalio_pull_type, PULL_DOWN, ZY_QSTR_DOWN);

static const zy_rom_map_elem_t pull_locals_table[] = {
    ZR_ENUM_MAP_ENTRY(ZY_QSTR_UP, digitalio_pull_up_obj),
    ZR_ENUM_MAP_ENTRY(ZY_QSTR_DOWN, digitalio_pull_down_obj),
};
ZY_DEFINE_CONST_DICT(pull_locals_dict, pull_locals_table);

ZR_ENUM_PRINT_FUN(pull_print, ZY_QSTR_digitalio)
ZR_DEFINE_ENUM_TYPE(digitalio_pull_type, ZY_QSTR_Pull, pull_print, pull_locals_dict);

zy_obj_t digitalio_pull_to_obj(digitalio_pull_t pull) {
    switch (pull) {
    case PULL_UP:
        return ZY_OBJ_FROM_PTR(&digitalio_pull_up_obj);
    case PULL_DOWN:
        return ZY_OBJ_FROM_PTR(&digitalio_pull_down_obj);
    case PULL_NONE:
        break;
    }
    return zy_const_none;
}

digitalio_pull_t validate_pull(zy_obj_t obj, qstr arg_name) {
    if (obj == zy_const_none) {
        return PULL_NONE;
    }
    if (obj == ZY_OBJ_FROM_PTR(&digitalio_pull_up_obj)) {
        return PULL_UP;
    }
    if (obj == ZY_OBJ_FROM_PTR(&digitalio_pull_down_obj)) {
        return PULL_DOWN;
    }
    zy_raise_TypeError_varg(ZY_MSG(exc_attr_must_be_q_q_or_none_not_s), arg_name,
                            (qstr)ZY_QSTR_Pull, zy_obj_get_type_str(obj));
}
