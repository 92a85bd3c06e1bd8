// Bytecode functions, their generator and coroutine wrappers, and closures: the records and
// their printed forms. Calling them is the interpreter's business.

#include "py/objfun.h"

#include "py/bc.h"
#include "py/compile.h"
#include "py/mpprint.h"
#include "py/runtime.h"
#include "py/vm.h"

// Builds the records for bytecode functions and closures and gives their types a printed form.
// Creation sizes each record for its trailing array, then copies the defaults or closed values
// into it, so the caller's array need not outlive the call. Bytecode, context and child table are
// kept as bare pointers and must stay valid as long as the function is used. Printing finds the
// name through the bytecode prelude and the context's string table.
zy_obj_t zy_obj_new_fun_bc(const zy_obj_t *def_args, const uint8_t *bytecode,
                           const zy_module_context_t *context, zy_raw_code_t *const *child_table) {
    size_t n_def_args = 0;
    size_t n_extra_args = 0;
    const zy_obj_tuple_t *def_pos_args = nullptr;
    zy_obj_t def_kw_args = ZY_OBJ_NULL;
    // Both entries are read whenever def_args is non-null, so it must hold two; either may be null
    // by itself.
    if (def_args != nullptr && def_args[0] != ZY_OBJ_NULL) {
        zy_assert(zy_obj_is_type(def_args[0], &zy_type_tuple));
        def_pos_args = ZY_OBJ_TO_PTR<zy_obj_tuple_t>(def_args[0]);
        n_def_args = def_pos_args->len;
        n_extra_args = n_def_args;
    }
    if (def_args != nullptr && def_args[1] != ZY_OBJ_NULL) {
        zy_assert(zy_obj_is_type(def_args[1], &zy_type_dict));
        def_kw_args = def_args[1];
        n_extra_args += 1;
    }
    zy_obj_fun_bc_t *o =
        zy_obj_malloc_var<zy_obj_fun_bc_t, zy_obj_t>(n_extra_args, &zy_type_fun_bc);
    o->context = context;
    o->child_table = child_table;
    o->bytecode = bytecode;
    if (def_pos_args != nullptr) {
        memcpy(o->extra_args, def_pos_args->items, n_def_args * sizeof(zy_obj_t));
    }
    if (def_kw_args != ZY_OBJ_NULL) {
        // With defaults (1, 2) and a dictionary, n_extra_args is 3 and the dictionary lands in
        // slot 2; without positional defaults it lands in slot 0.
        o->extra_args[n_def_args] = def_kw_args;
    }
    return ZY_OBJ_FROM_PTR(o);
}

qstr zy_obj_fun_bc_get_name(const zy_obj_fun_bc_t *fun) {
    size_t idx = zy_bc_prelude_name_index(fun->bytecode);
    return fun->context->constants.qstr_table[idx];
}

// Also serves the generator and coroutine wrappers, which therefore print as functions too.
static void fun_bc_print(const zy_print_t *print, zy_obj_t o_in, zy_print_kind_t kind) {
    (void)kind;
    const zy_obj_fun_bc_t *o = ZY_OBJ_TO_PTR<zy_obj_fun_bc_t>(o_in);
    zy_printf(print, "<function %q at %p>", zy_obj_fun_bc_get_name(o), o);
}

ZY_DEFINE_CONST_OBJ_TYPE(zy_type_fun_bc, ZY_QSTR_function, ZY_TYPE_FLAG_BINDS_SELF, print,
                         fun_bc_print, call, zy_obj_fun_bc_call, attr, zy_obj_fun_bc_attr);
// Same record as a bytecode function; calling one makes a generator (or coroutine) instance.
ZY_DEFINE_CONST_OBJ_TYPE(zy_type_gen_wrap, ZY_QSTR_generator, ZY_TYPE_FLAG_BINDS_SELF, print,
                         fun_bc_print, call, zy_obj_gen_wrap_call, attr, zy_obj_fun_bc_attr);
ZY_DEFINE_CONST_OBJ_TYPE(zy_type_coro_wrap, ZY_QSTR_coroutine, ZY_TYPE_FLAG_BINDS_SELF, print,
                         fun_bc_print, call, zy_obj_coro_wrap_call, attr, zy_obj_fun_bc_attr);

// ---- closures ----

zy_obj_t zy_obj_new_closure(zy_obj_t fun, size_t n_closed, const zy_obj_t *closed) {
    zy_obj_closure_t *o = zy_obj_malloc_var<zy_obj_closure_t, zy_obj_t>(n_closed, &zy_type_closure);
    o->fun = fun;
    // The trailing array carries no length of its own, so the count is kept beside it.
    o->n_closed = n_closed;
    memcpy(o->closed, closed, n_closed * sizeof(zy_obj_t));
    return ZY_OBJ_FROM_PTR(o);
}

static void closure_print(const zy_print_t *print, zy_obj_t o_in, zy_print_kind_t kind) {
    const zy_obj_closure_t *o = ZY_OBJ_TO_PTR<zy_obj_closure_t>(o_in);
    // When fun is a bytecode function, the address printed is that function's, not the closure's.
    zy_obj_print_helper(print, o->fun, kind);
}

ZY_DEFINE_CONST_OBJ_TYPE(zy_type_closure, ZY_QSTR_closure, ZY_TYPE_FLAG_BINDS_SELF, print,
                         closure_print, call, zy_obj_closure_call, attr, zy_obj_closure_attr);
