#pragma once
// The compiler: turns a parse tree into bytecode functions. zy_compile gives the module function
// ready to call; zy_compile_to_raw_code stops before that and hands back the root raw code and
// the module context, which is what a precompiled-file writer needs.
//
// Design note. A module context is the module object (its globals dictionary) followed by the
// constant tables its bytecode indexes: string operands are indexes into qstr_table (entry 0 is
// always the source file name) and constant operands indexes into obj_table. Both tables live in
// one heap block, the string table first, rounded up to whole words. The context outlives the
// compilation: every function made from the module's code points at it.

#include "py/obj.h"

struct zy_parse_tree_t;
struct zy_raw_code_t;

// The module object: an object header around the module's global namespace.
// (Kept here until the module layer defines it; the layout is the one the VM reads.)
#ifndef ZY_OBJ_MODULE_T_DEFINED
#define ZY_OBJ_MODULE_T_DEFINED 1
struct zy_obj_module_t {
    zy_obj_base_t base;
    zy_obj_dict_t *globals;
};
#endif

struct zy_module_constants_t {
    qstr_short_t *qstr_table; // string-table index -> interned-string number
    zy_obj_t *obj_table;      // constant-table index -> object
};

struct zy_module_context_t {
    zy_obj_module_t module;
    zy_module_constants_t constants;
};

// Compiles the tree to a function object that runs the module code when called with no
// arguments. The module's globals are the interpreter's current globals. The parse tree is
// freed in all cases; the first compile error (SyntaxError with a traceback entry naming
// source_file, the line and the enclosing block) is raised after everything is released.
zy_obj_t zy_compile(zy_parse_tree_t *tree, qstr source_file, bool is_repl);

// As zy_compile, but fills the caller's context (globals, string and object tables) and returns
// the module's root raw code instead of making a function. n_qstr and n_obj (either may be
// null) receive the number of entries of the two tables.
zy_raw_code_t *zy_compile_to_raw_code(zy_parse_tree_t *tree, qstr source_file, bool is_repl,
                                      zy_module_context_t *context, size_t *n_qstr, size_t *n_obj);
