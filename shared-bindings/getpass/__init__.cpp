// The `getpass` module.

#include "shared-bindings/getpass/__init__.h"

#include "py/objmodule.h"
#include "py/runtime.h"

static zy_obj_t getpass_getpass(size_t n_args, const zy_obj_t *pos_args, zy_map_t *kw_args) {
    enum { ARG_prompt, ARG_stream };
    static const zy_arg_t allowed[] = {
        {ZY_QSTR_prompt, ZY_ARG_OBJ, {.u_rom_obj = zy_const_none}},
        {ZY_QSTR_stream, ZY_ARG_OBJ, {.u_rom_obj = zy_const_none}},
    };
    zy_arg_val_t args[ZY_ARRAY_SIZE(allowed)];
    zy_arg_parse_all(n_args, pos_args, kw_args, ZY_ARRAY_SIZE(allowed), allowed, args);
    const char *prompt = "Password: ";
    if (args[ARG_prompt].u_obj != zy_const_none) {
        prompt =
            zy_obj_str_get_str(zy_arg_validate_type_string(args[ARG_prompt].u_obj, ZY_QSTR_prompt));
    }
    return shared_module_getpass_getpass(prompt, args[ARG_stream].u_obj);
}
static ZY_DEFINE_CONST_FUN_OBJ_KW(getpass_getpass_obj, 0, getpass_getpass);

static const zy_rom_map_elem_t getpass_module_globals_table[] = {
    {ZY_ROM_QSTR(ZY_QSTR___name__), ZY_ROM_QSTR(ZY_QSTR_getpass)},
    {ZY_ROM_QSTR(ZY_QSTR_getpass), ZY_ROM_PTR(&getpass_getpass_obj)},
};
ZY_DEFINE_CONST_DICT(getpass_module_globals, getpass_module_globals_table);
extern const zy_obj_module_t getpass_module;
const zy_obj_module_t getpass_module = {{&zy_type_module},
                                        const_cast<zy_obj_dict_t *>(&getpass_module_globals)};
