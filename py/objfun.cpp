// Built-in function objects (fixed arity 0-3 and variable arity with a signature word) and
// bound methods.

#include "py/runtime.h"
#include "py/mpprint.h"
#include "supervisor/shared/translate/translate.h"

static void fun_builtin_print(const zy_print_t *print, zy_obj_t self_in, zy_print_kind_t kind) {
    (void)kind;
    zy_printf(print, "<function>");
    (void)self_in;
}

static zy_obj_t fun_builtin_0_call(zy_obj_t self_in, size_t n_args, size_t n_kw,
                                   const zy_obj_t *args) {
    (void)args;
    zy_arg_check_num(n_args, n_kw, 0, 0, false);
    return ZY_OBJ_TO_PTR<zy_obj_fun_builtin_fixed_t>(self_in)->fun._0();
}

static zy_obj_t fun_builtin_1_call(zy_obj_t self_in, size_t n_args, size_t n_kw,
                                   const zy_obj_t *args) {
    zy_arg_check_num(n_args, n_kw, 1, 1, false);
    return ZY_OBJ_TO_PTR<zy_obj_fun_builtin_fixed_t>(self_in)->fun._1(args[0]);
}

static zy_obj_t fun_builtin_2_call(zy_obj_t self_in, size_t n_args, size_t n_kw,
                                   const zy_obj_t *args) {
    zy_arg_check_num(n_args, n_kw, 2, 2, false);
    return ZY_OBJ_TO_PTR<zy_obj_fun_builtin_fixed_t>(self_in)->fun._2(args[0], args[1]);
}

static zy_obj_t fun_builtin_3_call(zy_obj_t self_in, size_t n_args, size_t n_kw,
                                   const zy_obj_t *args) {
    zy_arg_check_num(n_args, n_kw, 3, 3, false);
    return ZY_OBJ_TO_PTR<zy_obj_fun_builtin_fixed_t>(self_in)->fun._3(args[0], args[1], args[2]);
}

static zy_obj_t fun_builtin_var_call(zy_obj_t self_in, size_t n_args, size_t n_kw,
                                     const zy_obj_t *args) {
    const zy_obj_fun_builtin_var_t *self = ZY_OBJ_TO_PTR<zy_obj_fun_builtin_var_t>(self_in);
    zy_arg_check_num_sig(n_args, n_kw, self->sig);
    if (self->sig & 1) {
        // Keyword arguments follow the positionals as key/value pairs: view them as a map.
        zy_map_t kw_args;
        zy_map_init_fixed_table(&kw_args, n_kw, args + n_args);
        return self->fun.kw(n_args, args, &kw_args);
    }
    return self->fun.var(n_args, args);
}

#define ZY_FUN_FLAGS (ZY_TYPE_FLAG_BINDS_SELF | ZY_TYPE_FLAG_BUILTIN_FUN)
ZY_DEFINE_CONST_OBJ_TYPE(zy_type_fun_builtin_0, ZY_QSTR_function, ZY_FUN_FLAGS, call,
                         fun_builtin_0_call, print, fun_builtin_print);
ZY_DEFINE_CONST_OBJ_TYPE(zy_type_fun_builtin_1, ZY_QSTR_function, ZY_FUN_FLAGS, call,
                         fun_builtin_1_call, print, fun_builtin_print);
ZY_DEFINE_CONST_OBJ_TYPE(zy_type_fun_builtin_2, ZY_QSTR_function, ZY_FUN_FLAGS, call,
                         fun_builtin_2_call, print, fun_builtin_print);
ZY_DEFINE_CONST_OBJ_TYPE(zy_type_fun_builtin_3, ZY_QSTR_function, ZY_FUN_FLAGS, call,
                         fun_builtin_3_call, print, fun_builtin_print);
ZY_DEFINE_CONST_OBJ_TYPE(zy_type_fun_builtin_var, ZY_QSTR_function, ZY_FUN_FLAGS, call,
                         fun_builtin_var_call, print, fun_builtin_print);

// ---- bound methods ----

struct zy_obj_bound_meth_t {
    zy_obj_base_t base;
    zy_obj_t meth;
    zy_obj_t self;
};

static zy_obj_t bound_meth_call(zy_obj_t self_in, size_t n_args, size_t n_kw,
                                const zy_obj_t *args) {
    zy_obj_bound_meth_t *self = ZY_OBJ_TO_PTR<zy_obj_bound_meth_t>(self_in);
    size_t n_total = n_args + 2 * n_kw;
    // Small argument lists go on the machine stack; the rest on the heap.
    zy_obj_t local[8];
    zy_obj_t *all = n_total + 1 <= 8 ? local : m_new<zy_obj_t>(n_total + 1);
    all[0] = self->self;
    memcpy(all + 1, args, n_total * sizeof(zy_obj_t));
    zy_obj_t ret = zy_call_function_n_kw(self->meth, n_args + 1, n_kw, all);
    if (all != local) {
        m_free(all);
    }
    return ret;
}

static void bound_meth_print(const zy_print_t *print, zy_obj_t self_in, zy_print_kind_t kind) {
    (void)kind;
    zy_obj_bound_meth_t *self = ZY_OBJ_TO_PTR<zy_obj_bound_meth_t>(self_in);
    zy_printf(print, "<bound_method %p ", ZY_OBJ_TO_PTR(self_in));
    zy_obj_print_helper(print, self->self, PRINT_REPR);
    zy_print_str(print, ".");
    zy_obj_print_helper(print, self->meth, PRINT_REPR);
    zy_print_str(print, ">");
}

ZY_DEFINE_CONST_OBJ_TYPE(zy_type_bound_meth, ZY_QSTR_bound_method, ZY_TYPE_FLAG_NONE, print,
                         bound_meth_print, call, bound_meth_call);

zy_obj_t zy_obj_new_bound_meth(zy_obj_t meth, zy_obj_t self) {
    zy_obj_bound_meth_t *o = zy_obj_malloc<zy_obj_bound_meth_t>(&zy_type_bound_meth);
    o->meth = meth;
    o->self = self;
    return ZY_OBJ_FROM_PTR(o);
}

// ---- generic subscript wrappers for method tables ----

static zy_obj_t op_getitem(zy_obj_t self, zy_obj_t key) {
    return zy_obj_subscr(self, key, ZY_OBJ_SENTINEL);
}
static zy_obj_t op_setitem(zy_obj_t self, zy_obj_t key, zy_obj_t value) {
    return zy_obj_subscr(self, key, value);
}
static zy_obj_t op_delitem(zy_obj_t self, zy_obj_t key) {
    return zy_obj_subscr(self, key, ZY_OBJ_NULL);
}
ZY_DEFINE_CONST_FUN_OBJ_2(zy_op_getitem_obj, op_getitem);
ZY_DEFINE_CONST_FUN_OBJ_3(zy_op_setitem_obj, op_setitem);
ZY_DEFINE_CONST_FUN_OBJ_2(zy_op_delitem_obj, op_delitem);
