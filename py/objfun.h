#pragma once
// Function objects made from compiled code: bytecode functions, their generator and coroutine
// wrappers (same record, different call), and closures.
//
// Design note. A bytecode function points at its module context (globals and constant tables),
// its child table (raw codes of the functions it defines) and its fun_data. Positional default
// values are copied into extra_args, followed by the keyword-only defaults dictionary when the
// function has one (ZY_SCOPE_FLAG_DEFKWARGS in its signature says so).

#include <type_traits>

#include "py/obj.h"

struct zy_module_context_t;
struct zy_raw_code_t;

struct zy_obj_fun_bc_t {
    zy_obj_base_t base;
    const zy_module_context_t *context;
    zy_raw_code_t *const *child_table;
    const uint8_t *bytecode;
    zy_obj_t extra_args[];
};
static_assert(std::is_trivially_destructible_v<zy_obj_fun_bc_t>);

struct zy_obj_closure_t {
    zy_obj_base_t base;
    zy_obj_t fun;
    size_t n_closed;
    zy_obj_t closed[];
};

extern const zy_obj_type_t zy_type_fun_bc;
extern const zy_obj_type_t zy_type_gen_wrap;
extern const zy_obj_type_t zy_type_coro_wrap;
extern const zy_obj_type_t zy_type_closure;

// def_args is null or a pair (tuple or null, dictionary or null).
zy_obj_t zy_obj_new_fun_bc(const zy_obj_t *def_args, const uint8_t *bytecode,
                           const zy_module_context_t *context, zy_raw_code_t *const *child_table);
zy_obj_t zy_obj_new_closure(zy_obj_t fun, size_t n_closed, const zy_obj_t *closed);
// The function's name, from its prelude and the module's string table.
qstr zy_obj_fun_bc_get_name(const zy_obj_fun_bc_t *fun);

// The plain one-argument form of a bytecode function, for a caller that runs the function many
// times in one frame of its own (the sort's key function): the frame's size and slot count, the
// first instruction, and where the globals the function runs with are read at each call (exec
// of a code object may point its module context at another dictionary). n_clear is how many
// slots just below the argument's (local 1 downwards) must start null at each call: the other
// locals the code can read. Value-stack slots are written before they are read.
struct zy_fun_bc_one_arg_t {
    const uint8_t *ip;
    zy_obj_dict_t *const *globals;
    size_t n_state;
    size_t frame_size;
    size_t n_clear;
};
// True, with *out filled in, when fun takes exactly one positional parameter and nothing else
// (no defaults, keyword-only or star parameters, no cells, not a generator), so that a call
// binds only that argument; false when the caller must use the general call.
bool zy_obj_fun_bc_one_arg_form(const zy_obj_fun_bc_t *fun, zy_fun_bc_one_arg_t *out);
