// The `zylo` module: the core's own helpers. const() is the identity at run time; the compiler
// folds const(...) of a constant expression where it meets it.

#include "py/objmodule.h"
#include "py/runtime.h"

static ZY_DEFINE_CONST_FUN_OBJ_1(zylo_const_obj, zy_identity);

static const zy_rom_map_elem_t zylo_module_globals_table[] = {
    {ZY_ROM_QSTR(ZY_QSTR___name__), ZY_ROM_QSTR(ZY_QSTR_zylo)},
    {ZY_ROM_QSTR(ZY_QSTR_const), ZY_ROM_PTR(&zylo_const_obj)},
};
ZY_DEFINE_CONST_DICT(zylo_module_globals, zylo_module_globals_table);
extern const zy_obj_module_t zy_module_zylo;
const zy_obj_module_t zy_module_zylo = {{&zy_type_module},
                                        const_cast<zy_obj_dict_t *>(&zylo_module_globals)};
