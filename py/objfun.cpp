// Calling functions: the built-in function types (fixed arity 0-3 and variable arity with a
// signature word), bound methods, and bytecode functions, whose call builds a frame on the
// Python stack, binds the arguments into it and runs the interpreter.

#include "py/bc.h"
#include "py/compile.h"
#include "py/mpprint.h"
#include "py/objfun.h"
#include "py/pystack.h"
#include "py/scope.h" // the signature's scope flags
#include "py/runtime.h"
#include "py/vm.h"
#include "py/zystate.h"
#include "supervisor/shared/translate/translate.h"

// ---- built-in functions ----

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

zy_obj_t zy_call_method_self_n_kw(zy_obj_t meth, zy_obj_t self, size_t n_args, size_t n_kw,
                                  const zy_obj_t *args) {
    // self first, then the caller's arguments, in a block of the Python stack.
    size_t n_words = 1 + n_args + 2 * n_kw;
    zy_obj_t *all = static_cast<zy_obj_t *>(zy_pystack_alloc(n_words * sizeof(zy_obj_t)));
    all[0] = self;
    if (n_words > 1) {
        memcpy(all + 1, args, (n_words - 1) * sizeof(zy_obj_t));
    }
    zy_obj_t ret = zy_call_function_n_kw(meth, n_args + 1, n_kw, all);
    zy_pystack_free(all);
    return ret;
}

static zy_obj_t bound_meth_call(zy_obj_t self_in, size_t n_args, size_t n_kw,
                                const zy_obj_t *args) {
    zy_obj_bound_meth_t *self = ZY_OBJ_TO_PTR<zy_obj_bound_meth_t>(self_in);
    return zy_call_method_self_n_kw(self->meth, self->self, n_args, n_kw, args);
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

static zy_obj_t bound_meth_unary_op(zy_unary_op_t op, zy_obj_t self_in) {
    zy_obj_bound_meth_t *self = ZY_OBJ_TO_PTR<zy_obj_bound_meth_t>(self_in);
    if (op == ZY_UNARY_OP_HASH) {
        // Equal methods (same function, same self) must hash alike; the top bit is dropped to
        // fit a small int.
        return ZY_OBJ_NEW_SMALL_INT((zy_int_t)((self->meth ^ self->self) >> 1));
    }
    return ZY_OBJ_NULL;
}

static zy_obj_t bound_meth_binary_op(zy_binary_op_t op, zy_obj_t lhs_in, zy_obj_t rhs_in) {
    if (op != ZY_BINARY_OP_EQUAL) {
        return ZY_OBJ_NULL;
    }
    if (!zy_obj_is_exact_type(rhs_in, &zy_type_bound_meth)) {
        return zy_const_false;
    }
    zy_obj_bound_meth_t *lhs = ZY_OBJ_TO_PTR<zy_obj_bound_meth_t>(lhs_in);
    zy_obj_bound_meth_t *rhs = ZY_OBJ_TO_PTR<zy_obj_bound_meth_t>(rhs_in);
    return zy_obj_new_bool(lhs->meth == rhs->meth && lhs->self == rhs->self);
}

// Attribute loads go to the function (so that __name__ works on methods).
static void bound_meth_attr(zy_obj_t self_in, qstr attr, zy_obj_t *dest) {
    if (dest[0] != ZY_OBJ_NULL) {
        return; // no stores or deletes
    }
    zy_obj_bound_meth_t *self = ZY_OBJ_TO_PTR<zy_obj_bound_meth_t>(self_in);
    zy_load_method_maybe(self->meth, attr, dest);
}

ZY_DEFINE_CONST_OBJ_TYPE(zy_type_bound_meth, ZY_QSTR_bound_method, ZY_TYPE_FLAG_NONE, print,
                         bound_meth_print, call, bound_meth_call, unary_op, bound_meth_unary_op,
                         binary_op, bound_meth_binary_op, attr, bound_meth_attr);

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

// ---- argument binding ----

// The i-th parameter name of the function whose code info starts at arg_names.
static qstr fun_bc_arg_name(const qstr_short_t *qstr_table, const uint8_t *arg_names, size_t i) {
    const uint8_t *p = arg_names;
    size_t index = 0;
    for (size_t k = 0; k <= i; k++) {
        index = zy_bc_decode_uint(&p);
    }
    return qstr_table[index];
}

// The prelude is decoded on every call, so the common one-byte forms are read here directly:
// a signature byte without continuation holds S, E and A with every other field zero, and a
// size byte without continuation holds n_info and one cell bit.
static inline void fun_sig_decode(const uint8_t **ip, zy_bc_prelude_sig_t *sig) {
    uint8_t z = **ip;
    if (z & 0x80) {
        zy_bc_prelude_sig_decode(ip, sig);
        return;
    }
    *ip += 1;
    sig->n_state = ((z >> 3) & 0xf) + 1;
    sig->n_exc_stack = (z >> 2) & 1;
    sig->scope_flags = 0;
    sig->n_pos_args = z & 3;
    sig->n_kwonly_args = 0;
    sig->n_def_pos_args = 0;
}

static inline void fun_size_decode(const uint8_t **ip, size_t *n_info, size_t *n_cell) {
    uint8_t z = **ip;
    if (z & 0x80) {
        zy_bc_prelude_size_decode(ip, n_info, n_cell);
        return;
    }
    *ip += 1;
    *n_info = (z >> 1) & 0x3f;
    *n_cell = z & 1;
}

// Binds the arguments of a frame whose signature has been decoded already; ip points just
// past the signature bytes.
static void setup_code_state_sig(zy_code_state_t *code_state, const zy_bc_prelude_sig_t &sig,
                                 const uint8_t *ip, size_t n_args, size_t n_kw,
                                 const zy_obj_t *args) {
    const zy_obj_fun_bc_t *self = code_state->fun_bc;
    size_t n_info, n_cell;
    fun_size_decode(&ip, &n_info, &n_cell);
    const uint8_t *code_info = ip;

    const size_t n_state = code_state->n_state;
    zy_assert(n_state == sig.n_state);
    const size_t n_pos = sig.n_pos_args;
    const size_t n_kwonly = sig.n_kwonly_args;
    const size_t n_def = sig.n_def_pos_args;
    const size_t flags = sig.scope_flags;

    code_state->sp = &code_state->state[0] - 1;
    code_state->exc_sp_idx = 0;
    zy_obj_t *fastn = &code_state->state[n_state - 1];

    // The given positional arguments go into slots 0.. (the top of state) and every other
    // slot starts null, each word written once. Frames are small, so a plain loop beats a
    // library call; the empty asm keeps the compiler from turning it back into one.
    const size_t n_bound = n_args < n_pos ? n_args : n_pos;
    for (size_t i = 0; i < n_bound; i++) {
        fastn[-(ptrdiff_t)i] = args[i];
    }
    zy_obj_t *fill = code_state->state;
    for (size_t n = n_state - n_bound; n >= 2; n -= 2, fill += 2) {
        fill[0] = ZY_OBJ_NULL;
        fill[1] = ZY_OBJ_NULL;
        __asm__("" : "+r"(fill));
    }
    if ((n_state - n_bound) & 1) {
        *fill = ZY_OBJ_NULL;
    }

    // *args sits in slot n_pos + n_kwonly, **kwargs right after it.
    size_t star_slot = n_pos + n_kwonly;
    size_t dbl_star_slot = star_slot + ((flags & ZY_SCOPE_FLAG_VARARGS) ? 1 : 0);
    const zy_obj_t *kw_args = args + n_args;

    if (n_args > n_pos) {
        if (!(flags & ZY_SCOPE_FLAG_VARARGS)) {
            zy_raise_TypeError_varg(ZY_MSG(function_takes_d_args_d_given), (int)n_pos, (int)n_args);
        }
        fastn[-(ptrdiff_t)star_slot] = zy_obj_new_tuple(n_args - n_pos, args + n_pos);
        n_args = n_pos;
    } else {
        if (flags & ZY_SCOPE_FLAG_VARARGS) {
            fastn[-(ptrdiff_t)star_slot] = zy_const_empty_tuple;
        }
        if (n_kw == 0 && !(flags & ZY_SCOPE_FLAG_DEFKWARGS)) {
            if (n_args + n_def < n_pos) {
                zy_raise_TypeError_varg(ZY_MSG(function_takes_d_args_d_given), (int)(n_pos - n_def),
                                        (int)n_args);
            }
            // The last n_def parameters have defaults.
            const zy_obj_t *def = &self->extra_args[n_args - (n_pos - n_def)];
            for (zy_obj_t *slot = &fastn[-(ptrdiff_t)n_args], *end = &fastn[-(ptrdiff_t)n_pos];
                 slot > end; --slot) {
                *slot = *def++;
            }
        }
    }

    if (n_kw > 0 || (flags & ZY_SCOPE_FLAG_DEFKWARGS)) {
        const qstr_short_t *qstr_table = self->context->constants.qstr_table;
        const uint8_t *arg_names = code_info;
        zy_bc_decode_uint(&arg_names); // the function's name
        zy_obj_t dict = ZY_OBJ_NULL;
        if (flags & ZY_SCOPE_FLAG_VARKEYWORDS) {
            dict = zy_obj_new_dict(n_kw);
            fastn[-(ptrdiff_t)dbl_star_slot] = dict;
        }
        for (size_t k = 0; k < n_kw; k++) {
            zy_obj_t name = kw_args[2 * k];
            zy_obj_t value = kw_args[2 * k + 1];
            bool matched = false;
            const uint8_t *p = arg_names;
            for (size_t j = 0; j < n_pos + n_kwonly; j++) {
                qstr param = qstr_table[zy_bc_decode_uint(&p)];
                if (ZY_OBJ_NEW_QSTR(param) == name) {
                    if (fastn[-(ptrdiff_t)j] != ZY_OBJ_NULL) {
                        zy_raise_TypeError_varg(ZY_MSG(vm_multiple_values_for_argument_q), param);
                    }
                    fastn[-(ptrdiff_t)j] = value;
                    matched = true;
                    break;
                }
            }
            if (matched) {
                continue;
            }
            qstr name_q = zy_obj_is_qstr(name) ? ZY_OBJ_QSTR_VALUE(name) : (qstr)ZY_QSTRnull;
            if (dict == ZY_OBJ_NULL) {
                zy_raise_TypeError_varg(ZY_MSG(unexpected_kwarg_q), name_q);
            }
            zy_map_t *map = zy_obj_dict_get_map(dict);
            if (zy_map_lookup(map, name, ZY_MAP_LOOKUP) != nullptr) {
                zy_raise_TypeError_varg(ZY_MSG(vm_multiple_values_for_argument_q), name_q);
            }
            zy_obj_dict_store(dict, name, value);
        }

        // Positional parameters still empty take their defaults, when they have one.
        for (size_t i = n_pos - n_def; i < n_pos; i++) {
            if (fastn[-(ptrdiff_t)i] == ZY_OBJ_NULL) {
                fastn[-(ptrdiff_t)i] = self->extra_args[i - (n_pos - n_def)];
            }
        }
        for (size_t i = n_pos; i-- > 0;) {
            if (fastn[-(ptrdiff_t)i] == ZY_OBJ_NULL) {
                zy_raise_TypeError_varg(ZY_MSG(vm_missing_required_positional_d), (int)i);
            }
        }
        zy_obj_t kw_defaults =
            (flags & ZY_SCOPE_FLAG_DEFKWARGS) ? self->extra_args[n_def] : ZY_OBJ_NULL;
        for (size_t i = n_pos; i < n_pos + n_kwonly; i++) {
            if (fastn[-(ptrdiff_t)i] != ZY_OBJ_NULL) {
                continue;
            }
            qstr param = fun_bc_arg_name(qstr_table, arg_names, i);
            zy_map_elem_t *elem = nullptr;
            if (kw_defaults != ZY_OBJ_NULL) {
                elem = zy_map_lookup(zy_obj_dict_get_map(kw_defaults), ZY_OBJ_NEW_QSTR(param),
                                     ZY_MAP_LOOKUP);
            }
            if (elem == nullptr) {
                zy_raise_TypeError_varg(ZY_MSG(vm_missing_required_keyword_q), param);
            }
            fastn[-(ptrdiff_t)i] = elem->value;
        }
    } else {
        if (n_kwonly > 0) {
            zy_raise_TypeError(ZY_MSG(vm_missing_keyword_only));
        }
        if (flags & ZY_SCOPE_FLAG_VARKEYWORDS) {
            fastn[-(ptrdiff_t)dbl_star_slot] = zy_obj_new_dict(0);
        }
    }

    // Variables captured by inner functions live in cells; a captured parameter's cell holds
    // the argument.
    const uint8_t *cells = code_info + n_info;
    for (size_t i = 0; i < n_cell; i++) {
        size_t local_num = cells[i];
        fastn[-(ptrdiff_t)local_num] = zy_obj_new_cell(fastn[-(ptrdiff_t)local_num]);
    }

    code_state->ip = cells + n_cell;
}

void zy_setup_code_state(zy_code_state_t *code_state, size_t n_args, size_t n_kw,
                         const zy_obj_t *args) {
    const uint8_t *ip = code_state->fun_bc->bytecode;
    zy_bc_prelude_sig_t sig;
    fun_sig_decode(&ip, &sig);
    setup_code_state_sig(code_state, sig, ip, n_args, n_kw, args);
}

// ---- bytecode functions ----

zy_obj_t zy_obj_fun_bc_call(zy_obj_t self_in, size_t n_args, size_t n_kw, const zy_obj_t *args) {
    zy_cstack_check_inline();
    const zy_obj_fun_bc_t *self = ZY_OBJ_TO_PTR<const zy_obj_fun_bc_t>(self_in);

    const uint8_t *ip = self->bytecode;
    size_t frame_bytes; // the frame's size rounded as the Python stack rounds it
    zy_code_state_t *code_state;
    const uint32_t z = ip[0];
    const uint32_t zs = ip[1];
    // With n_args below 4, z & 0x83 equal to it says: one signature byte, that many parameters.
    if (ZY_LIKELY(n_args < 4 && (z & 0x83) == n_args && n_kw == 0 && (zs & 0x81) == 0)) {
        // The common call: one signature byte (positional parameters only, no defaults, no
        // star parameters), one size byte without cells, and exactly the positional arguments.
        // The frame is taken from the Python stack in place; a frame that does not fit goes to
        // the allocator, which raises.
        const size_t n_state = (z >> 3) + 1;
        frame_bytes = (zy_code_state_size(n_state, (z >> 2) & 1) + (ZYLO_PYSTACK_ALIGN - 1)) &
                      ~(size_t)(ZYLO_PYSTACK_ALIGN - 1);
        uint8_t *cur = ZY_STATE_THREAD(pystack_cur);
        if (ZY_UNLIKELY(frame_bytes > (size_t)(ZY_STATE_THREAD(pystack_end) - cur))) {
            cur = static_cast<uint8_t *>(zy_pystack_alloc(frame_bytes));
        } else {
            ZY_STATE_THREAD(pystack_cur) = cur + frame_bytes;
        }
        code_state = reinterpret_cast<zy_code_state_t *>(cur);
        code_state->fun_bc = self;
        code_state->ip = ip + 2 + (zs >> 1);
        code_state->sp = &code_state->state[0] - 1;
        code_state->n_state = (uint16_t)n_state;
        code_state->exc_sp_idx = 0;
        // The other slots start null, two words a step (n_state is at most 16 here); the
        // arguments go in above them.
        zy_obj_t *p = code_state->state;
        for (size_t n = n_state - n_args; n >= 2; n -= 2, p += 2) {
            p[0] = ZY_OBJ_NULL;
            p[1] = ZY_OBJ_NULL;
            __asm__("" : "+r"(p));
        }
        if ((n_state - n_args) & 1) {
            *p++ = ZY_OBJ_NULL;
        }
        switch (n_args) { // at most 3 here; p is the slot of the last argument
        case 3:
            p[0] = args[2];
            p[1] = args[1];
            p[2] = args[0];
            break;
        case 2:
            p[0] = args[1];
            p[1] = args[0];
            break;
        case 1:
            p[0] = args[0];
            break;
        default:
            break;
        }
    } else {
        // One decode of the signature serves the frame size and the argument binding.
        zy_bc_prelude_sig_t sig;
        fun_sig_decode(&ip, &sig);
        size_t frame_size = zy_code_state_size(sig.n_state, sig.n_exc_stack);
        frame_bytes = (frame_size + (ZYLO_PYSTACK_ALIGN - 1)) & ~(size_t)(ZYLO_PYSTACK_ALIGN - 1);
        code_state = static_cast<zy_code_state_t *>(zy_pystack_alloc(frame_size));
        code_state->fun_bc = self;
        code_state->n_state = (uint16_t)sig.n_state;
        setup_code_state_sig(code_state, sig, ip, n_args, n_kw, args);
    }

    zy_obj_dict_t *old_globals = ZY_STATE_THREAD(dict_globals);
    code_state->old_globals = old_globals;
    ZY_STATE_THREAD(dict_globals) = self->context->module.globals;
    zy_vm_return_kind_t kind = zy_execute_bytecode(code_state, ZY_OBJ_NULL);
    ZY_STATE_THREAD(dict_globals) = old_globals;

    zy_assert(kind != ZY_VM_RETURN_YIELD);
    zy_obj_t result = kind == ZY_VM_RETURN_NORMAL ? *code_state->sp : code_state->state[0];

    // Frames are released in strict reverse order of allocation: this one is the newest.
    zy_assert(ZY_STATE_THREAD(pystack_cur) ==
              reinterpret_cast<uint8_t *>(code_state) + frame_bytes);
    ZY_STATE_THREAD(pystack_cur) = reinterpret_cast<uint8_t *>(code_state);

    if (ZY_UNLIKELY(kind != ZY_VM_RETURN_NORMAL)) {
        nlr_raise(result);
    }
    return result;
}

// __name__ and __globals__; shared by the generator and coroutine wrappers.
void zy_obj_fun_bc_attr(zy_obj_t self_in, qstr attr, zy_obj_t *dest) {
    if (dest[0] != ZY_OBJ_NULL) {
        return; // read-only
    }
    const zy_obj_fun_bc_t *self = ZY_OBJ_TO_PTR<const zy_obj_fun_bc_t>(self_in);
    if (attr == ZY_QSTR___name__) {
        dest[0] = ZY_OBJ_NEW_QSTR(zy_obj_fun_bc_get_name(self));
    } else if (attr == ZY_QSTR___globals__) {
        dest[0] = ZY_OBJ_FROM_PTR(self->context->module.globals);
    }
}

// How many local slots (from local 0) the code at ip can touch, when it runs straight through
// to its first RETURN_VALUE: no jump (so no branch, loop, handler block or code past that
// return) and no yield. Other code, or code longer than the scan, counts as using every slot.
static size_t one_arg_locals_used(const uint8_t *ip, size_t n_state) {
    size_t used = 1;
    for (int n = 0; n < 64; n++) {
        unsigned op = *ip;
        if (!zy_bc_insn_is_straight(ip)) {
            return n_state;
        }
        if (op == ZY_BC_RETURN_VALUE) {
            return used;
        }
        size_t slot = 0;
        if (op >= ZY_BC_LOAD_FAST_MULTI && op < ZY_BC_LOAD_FAST_MULTI + 16) {
            slot = op - ZY_BC_LOAD_FAST_MULTI;
        } else if (op >= ZY_BC_STORE_FAST_MULTI && op < ZY_BC_STORE_FAST_MULTI + 16) {
            slot = op - ZY_BC_STORE_FAST_MULTI;
        } else if (op == ZY_BC_LOAD_FAST_N || op == ZY_BC_STORE_FAST_N || op == ZY_BC_DELETE_FAST) {
            const uint8_t *p = ip + 1;
            slot = zy_bc_decode_uint(&p);
        }
        if (slot >= n_state) {
            return n_state;
        }
        if (slot + 1 > used) {
            used = slot + 1;
        }
        ip += zy_bc_insn_len(ip);
    }
    return n_state;
}

// The same test as the common call of zy_obj_fun_bc_call, for one argument: a one-byte
// signature (scope flags, keyword-only parameters and defaults all zero) with one positional
// parameter, and a one-byte size field without cells.
bool zy_obj_fun_bc_one_arg_form(const zy_obj_fun_bc_t *fun, zy_fun_bc_one_arg_t *out) {
    const uint8_t *ip = fun->bytecode;
    uint8_t z = ip[0];
    uint8_t zs = ip[1];
    if ((z & 0x80) || (zs & 0x81) || (z & 3) != 1) {
        return false;
    }
    out->n_state = ((z >> 3) & 0xf) + 1;
    out->frame_size = zy_code_state_size(out->n_state, (z >> 2) & 1);
    out->ip = ip + 2 + ((zs >> 1) & 0x3f);
    out->globals = &fun->context->module.globals;
    out->n_clear = one_arg_locals_used(out->ip, out->n_state) - 1;
    return true;
}
