// The `atexit` module.

#include "shared-bindings/atexit/__init__.h"

#include "py/objmodule.h"
#include "py/runtime.h"
#include "supervisor/shared/translate/translate.h"

static zy_obj_t atexit_register(size_t n_args, const zy_obj_t *pos_args, zy_map_t *kw_args) {
    zy_obj_t func = pos_args[0];
    if (!zy_obj_is_callable(func)) {
        zy_raise_TypeError_varg(ZY_MSG(s_object_not_callable), zy_obj_get_type_str(func));
    }
    size_t n_kw = kw_args == nullptr ? 0 : kw_args->used;
    // Positionals after func, then the keyword arguments as key/value pairs.
    zy_obj_t *args = m_new<zy_obj_t>(n_args - 1 + 2 * n_kw + 1);
    for (size_t i = 1; i < n_args; i++) {
        args[i - 1] = pos_args[i];
    }
    size_t k = n_args - 1;
    if (kw_args != nullptr) {
        for (size_t i = 0; i < kw_args->alloc; i++) {
            if (zy_map_slot_is_filled(kw_args, i)) {
                args[k++] = kw_args->table[i].key;
                args[k++] = kw_args->table[i].value;
            }
        }
    }
    shared_module_atexit_register(func, n_args - 1, (k - (n_args - 1)) / 2, args);
    m_free(args);
    return func;
}
static ZY_DEFINE_CONST_FUN_OBJ_KW(atexit_register_obj, 1, atexit_register);

static zy_obj_t atexit_unregister(zy_obj_t func) {
    shared_module_atexit_unregister(func);
    return zy_const_none;
}
static ZY_DEFINE_CONST_FUN_OBJ_1(atexit_unregister_obj, atexit_unregister);

static const zy_rom_map_elem_t atexit_module_globals_table[] = {
    {ZY_ROM_QSTR(ZY_QSTR___name__), ZY_ROM_QSTR(ZY_QSTR_atexit)},
    {ZY_ROM_QSTR(ZY_QSTR_register), ZY_ROM_PTR(&atexit_register_obj)},
    {ZY_ROM_QSTR(ZY_QSTR_unregister), ZY_ROM_PTR(&atexit_unregister_obj)},
};
ZY_DEFINE_CONST_DICT(atexit_module_globals, atexit_module_globals_table);
extern const zy_obj_module_t atexit_module;
const zy_obj_module_t atexit_module = {{&zy_type_module},
                                       const_cast<zy_obj_dict_t *>(&atexit_module_globals)};
