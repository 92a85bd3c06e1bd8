#pragma once
// Module objects: an object header around a globals dictionary, the two tables of built-in
// modules, and the attribute rules that both kinds of module share.
//
// Design note. A module made at run time is a zy_module_context_t (module object followed by
// the constant tables that precompiled code indexes), registered in sys.modules under its
// name. A built-in module is a constant record whose globals are a fixed map; storing into one
// fails, except that `builtins` writes to the override dictionary and `sys` delegates `path`
// to the state record.

#include "py/compile.h"
#include "py/obj.h"

extern const zy_obj_type_t zy_type_module;
extern const zy_obj_module_t zy_module_builtins;
extern const zy_obj_module_t zy_module_sys;
extern const zy_obj_module_t zy_module_errno;

// The module registered under name in sys.modules, created (globals holding __name__) and
// registered when absent.
zy_obj_t zy_obj_new_module(qstr module_name);

// The built-in module called name from the extensible or the non-extensible table, or
// ZY_OBJ_NULL. A module with an __init__ attribute has it called on every fetch.
zy_obj_t zy_module_get_builtin(qstr module_name, bool extensible);

// Names of the modules of both tables, for help("modules"): at most max entries into out.
size_t zy_builtin_module_names(qstr *out, size_t max);

// Attribute load (dest[0] null) or store (dest[1] the value, null to delete) over a
// zero-terminated list of names and the parallel array of value slots.
void zy_module_generic_attr(qstr attr, zy_obj_t *dest, const uint16_t *keys, zy_obj_t *values);

// What sys answers beyond its constant table (path); called by the module attribute rules.
void zy_module_sys_attr(qstr attr, zy_obj_t *dest);
