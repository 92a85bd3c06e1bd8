// The `codeop` module: compiling console input only once it is complete.

#include <cstring>

#include "py/objmodule.h"
#include "py/runtime.h"
#include "shared/runtime/repl.h"
#include "supervisor/shared/translate/translate.h"

static zy_obj_t codeop_compile_command(size_t n_args, const zy_obj_t *pos_args, zy_map_t *kw_args) {
    enum { ARG_source, ARG_filename, ARG_symbol };
    static const zy_arg_t allowed[] = {
        {ZY_QSTR_source, ZY_ARG_REQUIRED | ZY_ARG_OBJ, {.u_rom_obj = zy_const_none}},
        {ZY_QSTR_filename, ZY_ARG_OBJ, {.u_rom_obj = ZY_ROM_QSTR(ZY_QSTR__lt_input_gt_)}},
        {ZY_QSTR_symbol, ZY_ARG_OBJ, {.u_rom_obj = ZY_ROM_QSTR(ZY_QSTR_single)}},
    };
    zy_arg_val_t args[ZY_ARRAY_SIZE(allowed)];
    zy_arg_parse_all(n_args, pos_args, kw_args, ZY_ARRAY_SIZE(allowed), allowed, args);
    zy_obj_t source = zy_arg_validate_type_string(args[ARG_source].u_obj, ZY_QSTR_source);
    if (zy_repl_continue_with_input(zy_obj_str_get_str(source))) {
        return zy_const_none;
    }
    zy_obj_t compile_args[3] = {source, args[ARG_filename].u_obj, args[ARG_symbol].u_obj};
    return zy_call_function_n_kw(ZY_OBJ_FROM_PTR(&zy_builtin_compile_obj), 3, 0, compile_args);
}
static ZY_DEFINE_CONST_FUN_OBJ_KW(codeop_compile_command_obj, 0, codeop_compile_command);

static const zy_rom_map_elem_t codeop_module_globals_table[] = {
    {ZY_ROM_QSTR(ZY_QSTR___name__), ZY_ROM_QSTR(ZY_QSTR_codeop)},
    {ZY_ROM_QSTR(ZY_QSTR_compile_command), ZY_ROM_PTR(&codeop_compile_command_obj)},
};
ZY_DEFINE_CONST_DICT(codeop_module_globals, codeop_module_globals_table);
extern const zy_obj_module_t codeop_module;
const zy_obj_module_t codeop_module = {{&zy_type_module},
                                       const_cast<zy_obj_dict_t *>(&codeop_module_globals)};
