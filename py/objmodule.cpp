// Module objects: printing, the attribute rules, creation of run-time modules, and the generic
// attribute delegation that `sys` uses for `path`.

#include "py/objmodule.h"

#include "py/mpprint.h"
#include "py/runtime.h"
#include "py/zystate.h"

// Implements attribute access on module objects over their globals dictionary, and enters modules
// created at run time in sys.modules. Loads and stores share one entry point and one in/out array:
// dest[0] is null on entry for a load and receives the value, while a store or delete enters with
// dest[0] non-null and has it set to null on success. Globals that are a fixed map are not
// written; sys and builtins have their own routes for that case.
static zy_obj_t module_lookup(zy_obj_module_t *self, qstr name) {
    zy_map_elem_t *elem = zy_map_lookup(&self->globals->map, ZY_OBJ_NEW_QSTR(name), ZY_MAP_LOOKUP);
    return elem != nullptr ? elem->value : ZY_OBJ_NULL;
}

static void module_print(const zy_print_t *print, zy_obj_t self_in, zy_print_kind_t kind) {
    (void)kind;
    zy_obj_module_t *self = ZY_OBJ_TO_PTR<zy_obj_module_t>(self_in);
    zy_obj_t name = module_lookup(self, ZY_QSTR___name__);
    zy_obj_t file = module_lookup(self, ZY_QSTR___file__);
    zy_print_str(print, "<module '");
    if (name != ZY_OBJ_NULL) {
        zy_obj_print_helper(print, name, PRINT_STR);
    }
    // The quote opened above is closed here or by the final string: <module 'a' from 'a.py'> with
    // a file, <module 'a'> without.
    if (file != ZY_OBJ_NULL) {
        zy_print_str(print, "' from '");
        zy_obj_print_helper(print, file, PRINT_STR);
    }
    zy_print_str(print, "'>");
}

static void module_attr(zy_obj_t self_in, qstr attr, zy_obj_t *dest) {
    zy_obj_module_t *self = ZY_OBJ_TO_PTR<zy_obj_module_t>(self_in);
    if (dest[0] == ZY_OBJ_NULL) {
        zy_obj_t value = module_lookup(self, attr);
        if (value != ZY_OBJ_NULL) {
            dest[0] = value;
        } else if (attr == ZY_QSTR___dict__) {
            // Hands out the live globals dictionary, not a copy.
            dest[0] = ZY_OBJ_FROM_PTR(self->globals);
        } else if (attr != ZY_QSTR___getattr__ &&
                   (value = module_lookup(self, ZY_QSTR___getattr__)) != ZY_OBJ_NULL) {
            // The module's own __getattr__ function is the fallback for missing names. A request
            // for __getattr__ itself skips it, so the hook is not asked about its own absence.
            dest[0] = zy_call_function_1(value, ZY_OBJ_NEW_QSTR(attr));
        } else if (self == &zy_module_sys) {
            zy_module_sys_attr(attr, dest);
        }
        return;
    }
    zy_obj_dict_t *dict = self->globals;
    if (dict->map.is_fixed) {
        if (self == &zy_module_sys) {
            zy_module_sys_attr(attr, dest);
            return;
        }
        if (self != &zy_module_builtins) {
            return; // a constant module: the store fails
        }
        // builtins.x = v goes to the override dictionary, which name lookup consults before
        // the constant table, so the name becomes visible in every module.
        if (ZY_STATE_VM(zy_module_builtins_override_dict) == nullptr) {
            ZY_STATE_VM(zy_module_builtins_override_dict) =
                ZY_OBJ_TO_PTR<zy_obj_dict_t>(zy_obj_new_dict(1));
        }
        dict = ZY_STATE_VM(zy_module_builtins_override_dict);
    }
    if (dest[1] == ZY_OBJ_NULL) {
        zy_obj_dict_delete(ZY_OBJ_FROM_PTR(dict), ZY_OBJ_NEW_QSTR(attr)); // KeyError if missing
    } else {
        zy_obj_dict_store(ZY_OBJ_FROM_PTR(dict), ZY_OBJ_NEW_QSTR(attr), dest[1]);
    }
    // Success is reported last, after the dictionary call has had its chance to raise.
    dest[0] = ZY_OBJ_NULL;
}

ZY_DEFINE_CONST_OBJ_TYPE(zy_type_module, ZY_QSTR_module, ZY_TYPE_FLAG_NONE, print, module_print,
                         attr, module_attr);

zy_obj_t zy_obj_new_module(qstr module_name) {
    zy_obj_t key = ZY_OBJ_NEW_QSTR(module_name);
    zy_map_elem_t *elem =
        zy_map_lookup(&ZY_STATE_VM(zy_loaded_modules_dict).map, key, ZY_MAP_LOOKUP);
    // An existing entry is returned as it is, so repeated calls with one name share a module and
    // its globals.
    if (elem != nullptr) {
        return elem->value;
    }
    zy_module_context_t *ctx = m_new<zy_module_context_t>(1);
    ctx->module.base.type = &zy_type_module;
    // Null until the dictionary allocated below is ready, so that allocation does not run with the
    // field unset.
    ctx->module.globals = nullptr;
    ctx->constants.qstr_table = nullptr;
    ctx->constants.obj_table = nullptr;
    ctx->module.globals = ZY_OBJ_TO_PTR<zy_obj_dict_t>(zy_obj_new_dict(1));
    zy_obj_dict_store(ZY_OBJ_FROM_PTR(ctx->module.globals), ZY_OBJ_NEW_QSTR(ZY_QSTR___name__), key);
    // Registered only once complete, so a failed allocation leaves nothing behind.
    zy_obj_t module = ZY_OBJ_FROM_PTR(&ctx->module);
    zy_obj_dict_store(ZY_OBJ_FROM_PTR(&ZY_STATE_VM(zy_loaded_modules_dict)), key, module);
    return module;
}

void zy_module_generic_attr(qstr attr, zy_obj_t *dest, const uint16_t *keys, zy_obj_t *values) {
    // Only keys has a terminator, so values needs a slot for each name before it. A name not found
    // leaves dest untouched.
    for (size_t i = 0; keys[i] != ZY_QSTRnull; i++) {
        if (keys[i] != attr) {
            continue;
        }
        // Deleting a listed name matches neither branch and leaves dest[0] set, which refuses it.
        if (dest[0] == ZY_OBJ_NULL) {
            dest[0] = values[i];
        } else if (dest[1] != ZY_OBJ_NULL) {
            values[i] = dest[1];
            dest[0] = ZY_OBJ_NULL;
        }
        return;
    }
}
