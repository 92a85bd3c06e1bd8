// The `warnings` module.

#include "shared-bindings/warnings/__init__.h"

#include <cstring>

#include "py/objmodule.h"
#include "py/runtime.h"
#include "supervisor/shared/translate/translate.h"

static zy_obj_t warnings_warn(size_t n_args, const zy_obj_t *pos_args, zy_map_t *kw_args) {
    enum { ARG_message, ARG_category };
    static const zy_arg_t allowed[] = {
        {ZY_QSTR_message, ZY_ARG_REQUIRED | ZY_ARG_OBJ, {.u_rom_obj = zy_const_none}},
        {ZY_QSTR_category, ZY_ARG_OBJ, {.u_rom_obj = ZY_ROM_PTR(&zy_type_Warning)}},
    };
    zy_arg_val_t args[ZY_ARRAY_SIZE(allowed)];
    zy_arg_parse_all(n_args, pos_args, kw_args, ZY_ARRAY_SIZE(allowed), allowed, args);
    zy_obj_t category = args[ARG_category].u_obj;
    if (!zy_obj_is_type(category, &zy_type_type) ||
        !zy_obj_is_subclass_fast(category, ZY_OBJ_FROM_PTR(&zy_type_Warning))) {
        zy_raise_TypeError(ZY_MSG(warnings_category_not_warning));
    }
    shared_module_warnings_warn(args[ARG_message].u_obj, category);
    return zy_const_none;
}
static ZY_DEFINE_CONST_FUN_OBJ_KW(warnings_warn_obj, 0, warnings_warn);

static zy_obj_t warnings_simplefilter(zy_obj_t action_in) {
    const char *action = zy_obj_str_get_str(zy_arg_validate_type_string(action_in, ZY_QSTR_action));
    warnings_action_t value;
    if (strcmp(action, "error") == 0) {
        value = WARNINGS_ERROR;
    } else if (strcmp(action, "ignore") == 0) {
        value = WARNINGS_IGNORE;
    } else if (strcmp(action, "always") == 0) {
        value = WARNINGS_ALWAYS;
    } else {
        zy_arg_error_invalid(ZY_QSTR_action);
    }
    shared_module_warnings_simplefilter(value);
    return zy_const_none;
}
static ZY_DEFINE_CONST_FUN_OBJ_1(warnings_simplefilter_obj, warnings_simplefilter);

static const zy_rom_map_elem_t warnings_module_globals_table[] = {
    {ZY_ROM_QSTR(ZY_QSTR___name__), ZY_ROM_QSTR(ZY_QSTR_warnings)},
    {ZY_ROM_QSTR(ZY_QSTR_warn), ZY_ROM_PTR(&warnings_warn_obj)},
    {ZY_ROM_QSTR(ZY_QSTR_simplefilter), ZY_ROM_PTR(&warnings_simplefilter_obj)},
};
ZY_DEFINE_CONST_DICT(warnings_module_globals, warnings_module_globals_table);
extern const zy_obj_module_t warnings_module;
const zy_obj_module_t warnings_module = {{&zy_type_module},
                                         const_cast<zy_obj_dict_t *>(&warnings_module_globals)};
