// Runtime operations used by native code: start of a run, operator dispatch, calls, attribute
// and method lookup on type records, iteration, and the raise helpers.
//
// The interpreter loop adds the Python-level rules (reflected operators, instance special
// methods, star arguments) on top of these entry points; what is here dispatches through the
// slots of the operand's type record.

#include "py/runtime.h"
#include "py/gc.h"
#include "py/mpprint.h"
#include "py/zystate.h"
#include "supervisor/shared/translate/translate.h"

void zy_init() {
    qstr_init();
    ZY_STATE_VM(zy_pending_exception) = ZY_OBJ_NULL;
    ZY_STATE_VM(zy_kbd_exception) = zy_obj_new_exception(&zy_type_KeyboardInterrupt);
    ZY_STATE_VM(zy_reload_exception) = zy_obj_new_exception(&zy_type_ReloadException);
    ZY_STATE_VM(zy_optimise_value) = 0;
    ZY_STATE_VM(zy_interrupt_char) = -1;
    memset(ZY_STATE_VM(map_lookup_cache), 0, sizeof(ZY_STATE_VM(map_lookup_cache)));
    zy_obj_dict_init(&ZY_STATE_VM(zy_loaded_modules_dict), 3);
    zy_obj_dict_init(&ZY_STATE_VM(dict_main), 1);
    zy_obj_dict_store(ZY_OBJ_FROM_PTR(&ZY_STATE_VM(dict_main)), ZY_OBJ_NEW_QSTR(ZY_QSTR___name__),
                      ZY_OBJ_NEW_QSTR(ZY_QSTR___main__));
    ZY_STATE_THREAD(dict_locals) = &ZY_STATE_VM(dict_main);
    ZY_STATE_THREAD(dict_globals) = &ZY_STATE_VM(dict_main);
    ZY_STATE_VM(zy_module_builtins_override_dict) = nullptr;
    zy_obj_t path_item = ZY_OBJ_NEW_QSTR(ZY_QSTR_);
    ZY_STATE_VM(sys_mutable)[0] = zy_obj_new_list(1, &path_item);
    ZY_STATE_VM(zy_sys_argv_obj) = zy_obj_new_list(0, nullptr);
}

void zy_deinit() {}

// ---- operators ----

zy_obj_t zy_unary_op(zy_unary_op_t op, zy_obj_t arg) {
    if (op == ZY_UNARY_OP_NOT) {
        return zy_obj_new_bool(!zy_obj_is_true(arg));
    }
    if (zy_obj_is_small_int(arg)) {
        zy_int_t val = ZY_OBJ_SMALL_INT_VALUE(arg);
        switch (op) {
            case ZY_UNARY_OP_POSITIVE:
            case ZY_UNARY_OP_HASH:
            case ZY_UNARY_OP_INT_MAYBE:
                return arg;
            case ZY_UNARY_OP_BOOL:
                return zy_obj_new_bool(val != 0);
            case ZY_UNARY_OP_INVERT:
                return ZY_OBJ_NEW_SMALL_INT(~val);
            case ZY_UNARY_OP_NEGATIVE:
                return zy_obj_new_int(-val); // -(-2**30) no longer fits a small int
            case ZY_UNARY_OP_ABS:
                return val >= 0 ? arg : zy_obj_new_int(-val);
            default:
                break; // the int type answers the rest
        }
    } else if (op == ZY_UNARY_OP_HASH && (zy_obj_is_qstr(arg) || zy_obj_is_str_or_bytes(arg))) {
        return ZY_OBJ_NEW_SMALL_INT((zy_int_t)zy_obj_str_get_hash(arg));
    }
    const zy_obj_type_t *type = zy_obj_get_type(arg);
    if (ZY_OBJ_TYPE_HAS_SLOT(type, unary_op)) {
        zy_obj_t result = ZY_OBJ_TYPE_GET_SLOT(type, unary_op)(op, arg);
        if (result != ZY_OBJ_NULL) {
            return result;
        }
    } else if (op == ZY_UNARY_OP_HASH) {
        // Identity hash: the address (board RAM addresses fit a small int; on the host the top
        // bit may be lost, which keeps the hash consistent).
        return ZY_OBJ_NEW_SMALL_INT((zy_int_t)arg);
    }
    switch (op) {
        case ZY_UNARY_OP_BOOL:
            return zy_const_true;
        case ZY_UNARY_OP_INT_MAYBE:
        case ZY_UNARY_OP_FLOAT_MAYBE:
        case ZY_UNARY_OP_COMPLEX_MAYBE:
            return ZY_OBJ_NULL;
        default:
            zy_raise_TypeError_varg(ZY_MSG(unsupported_type_for_q_s),
                                    (qstr)zy_unary_op_method_name[op], zy_obj_get_type_str(arg));
    }
}

static zy_obj_t small_int_binary_op(zy_binary_op_t op, zy_int_t lhs, zy_int_t rhs) {
    switch (op) {
        case ZY_BINARY_OP_LESS:
            return zy_obj_new_bool(lhs < rhs);
        case ZY_BINARY_OP_MORE:
            return zy_obj_new_bool(lhs > rhs);
        case ZY_BINARY_OP_LESS_EQUAL:
            return zy_obj_new_bool(lhs <= rhs);
        case ZY_BINARY_OP_MORE_EQUAL:
            return zy_obj_new_bool(lhs >= rhs);
        case ZY_BINARY_OP_EQUAL:
            return zy_obj_new_bool(lhs == rhs);
        case ZY_BINARY_OP_NOT_EQUAL:
            return zy_obj_new_bool(lhs != rhs);
        case ZY_BINARY_OP_OR:
        case ZY_BINARY_OP_INPLACE_OR:
            return ZY_OBJ_NEW_SMALL_INT(lhs | rhs);
        case ZY_BINARY_OP_XOR:
        case ZY_BINARY_OP_INPLACE_XOR:
            return ZY_OBJ_NEW_SMALL_INT(lhs ^ rhs);
        case ZY_BINARY_OP_AND:
        case ZY_BINARY_OP_INPLACE_AND:
            return ZY_OBJ_NEW_SMALL_INT(lhs & rhs);
        case ZY_BINARY_OP_ADD:
        case ZY_BINARY_OP_INPLACE_ADD:
            return zy_obj_new_int(lhs + rhs);
        case ZY_BINARY_OP_SUBTRACT:
        case ZY_BINARY_OP_INPLACE_SUBTRACT:
            return zy_obj_new_int(lhs - rhs);
        case ZY_BINARY_OP_MULTIPLY:
        case ZY_BINARY_OP_INPLACE_MULTIPLY:
            return zy_obj_new_int_from_ll((long long)lhs * rhs);
        case ZY_BINARY_OP_FLOOR_DIVIDE:
        case ZY_BINARY_OP_INPLACE_FLOOR_DIVIDE:
            if (rhs == 0) {
                zy_raise_ZeroDivisionError();
            }
            return zy_obj_new_int(zy_small_int_floor_divide(lhs, rhs));
        case ZY_BINARY_OP_MODULO:
        case ZY_BINARY_OP_INPLACE_MODULO:
            if (rhs == 0) {
                zy_raise_ZeroDivisionError();
            }
            return ZY_OBJ_NEW_SMALL_INT(zy_small_int_modulo(lhs, rhs));
        default:
            return ZY_OBJ_NULL;
    }
}

zy_obj_t zy_binary_op(zy_binary_op_t op, zy_obj_t lhs, zy_obj_t rhs) {
    if (op == ZY_BINARY_OP_IS) {
        return zy_obj_new_bool(lhs == rhs);
    }
    if (op == ZY_BINARY_OP_EQUAL || op == ZY_BINARY_OP_NOT_EQUAL) {
        return zy_obj_equal_not_equal(op, lhs, rhs);
    }
    if (zy_obj_is_small_int(lhs) && zy_obj_is_small_int(rhs)) {
        zy_obj_t r = small_int_binary_op(op, ZY_OBJ_SMALL_INT_VALUE(lhs), ZY_OBJ_SMALL_INT_VALUE(rhs));
        if (r != ZY_OBJ_NULL) {
            return r;
        }
    }
    if (op == ZY_BINARY_OP_IN) {
        // `x in y` asks y.
        const zy_obj_type_t *type = zy_obj_get_type(rhs);
        if (ZY_OBJ_TYPE_HAS_SLOT(type, binary_op)) {
            zy_obj_t r = ZY_OBJ_TYPE_GET_SLOT(type, binary_op)(ZY_BINARY_OP_CONTAINS, rhs, lhs);
            if (r != ZY_OBJ_NULL) {
                return r;
            }
        }
        // Fall back to iterating y.
        zy_obj_iter_buf_t iter_buf;
        zy_obj_t iter = zy_getiter(rhs, &iter_buf);
        zy_obj_t item;
        while ((item = zy_iternext(iter)) != ZY_OBJ_STOP_ITERATION) {
            if (zy_obj_equal(item, lhs)) {
                return zy_const_true;
            }
        }
        return zy_const_false;
    }
    const zy_obj_type_t *type = zy_obj_get_type(lhs);
    if (ZY_OBJ_TYPE_HAS_SLOT(type, binary_op)) {
        zy_obj_t r = ZY_OBJ_TYPE_GET_SLOT(type, binary_op)(op, lhs, rhs);
        if (r != ZY_OBJ_NULL) {
            return r;
        }
    }
    if (op >= ZY_BINARY_OP_INPLACE_OR && op <= ZY_BINARY_OP_INPLACE_POWER) {
        return zy_binary_op((zy_binary_op_t)(op + (ZY_BINARY_OP_OR - ZY_BINARY_OP_INPLACE_OR)),
                            lhs, rhs);
    }
    if (op >= ZY_BINARY_OP_OR && op <= ZY_BINARY_OP_POWER) {
        const zy_obj_type_t *rtype = zy_obj_get_type(rhs);
        if (ZY_OBJ_TYPE_HAS_SLOT(rtype, binary_op)) {
            zy_obj_t r = ZY_OBJ_TYPE_GET_SLOT(rtype, binary_op)(
                (zy_binary_op_t)(op + (ZY_BINARY_OP_REVERSE_OR - ZY_BINARY_OP_OR)), rhs, lhs);
            if (r != ZY_OBJ_NULL) {
                return r;
            }
        }
    }
    zy_raise_TypeError_varg(ZY_MSG(unsupported_types_for_q_s_s),
                            (qstr)zy_binary_op_method_name[op], zy_obj_get_type_str(lhs),
                            zy_obj_get_type_str(rhs));
}

// Special method names per operation code (0 where there is none).
const uint8_t zy_unary_op_method_name[ZY_UNARY_OP_NUM_RUNTIME] = {
    ZY_QSTR___pos__,  ZY_QSTR___neg__, ZY_QSTR___invert__, ZY_QSTRnull,
    ZY_QSTR___bool__, ZY_QSTR___len__, ZY_QSTR___hash__,   ZY_QSTR___abs__,
    ZY_QSTR___int__,  ZY_QSTR___float__, ZY_QSTR___complex__, ZY_QSTRnull,
};

const uint8_t zy_binary_op_method_name[ZY_BINARY_OP_NOT_IN] = {
    ZY_QSTR___lt__,       ZY_QSTR___gt__,      ZY_QSTR___eq__,       ZY_QSTR___le__,
    ZY_QSTR___ge__,       ZY_QSTR___ne__,      ZY_QSTRnull,          ZY_QSTRnull,
    ZY_QSTRnull,          ZY_QSTRnull,         ZY_QSTRnull,          ZY_QSTRnull,
    ZY_QSTRnull,          ZY_QSTRnull,         ZY_QSTR___iadd__,     ZY_QSTR___isub__,
    ZY_QSTRnull,          ZY_QSTRnull,         ZY_QSTRnull,          ZY_QSTRnull,
    ZY_QSTRnull,          ZY_QSTRnull,         ZY_QSTR___or__,       ZY_QSTR___xor__,
    ZY_QSTR___and__,      ZY_QSTR___lshift__,  ZY_QSTR___rshift__,   ZY_QSTR___add__,
    ZY_QSTR___sub__,      ZY_QSTR___mul__,     ZY_QSTR___matmul__,   ZY_QSTR___floordiv__,
    ZY_QSTR___truediv__,  ZY_QSTR___mod__,     ZY_QSTR___pow__,      ZY_QSTR___divmod__,
    ZY_QSTR___contains__, ZY_QSTR___ror__,     ZY_QSTR___rxor__,     ZY_QSTR___rand__,
    ZY_QSTR___rlshift__,  ZY_QSTR___rrshift__, ZY_QSTR___radd__,     ZY_QSTR___rsub__,
    ZY_QSTR___rmul__,     ZY_QSTR___rmatmul__, ZY_QSTR___rfloordiv__, ZY_QSTR___rtruediv__,
    ZY_QSTR___rmod__,     ZY_QSTR___rpow__,
};

// ---- calls ----

zy_obj_t zy_call_function_n_kw(zy_obj_t fun, size_t n_args, size_t n_kw, const zy_obj_t *args) {
    const zy_obj_type_t *type = zy_obj_get_type(fun);
    if (ZY_OBJ_TYPE_HAS_SLOT(type, call)) {
        return ZY_OBJ_TYPE_GET_SLOT(type, call)(fun, n_args, n_kw, args);
    }
    zy_raise_TypeError_varg(ZY_MSG(s_object_not_callable), zy_obj_get_type_str(fun));
}

zy_obj_t zy_call_function_0(zy_obj_t fun) { return zy_call_function_n_kw(fun, 0, 0, nullptr); }

zy_obj_t zy_call_function_1(zy_obj_t fun, zy_obj_t arg) {
    return zy_call_function_n_kw(fun, 1, 0, &arg);
}

zy_obj_t zy_call_function_2(zy_obj_t fun, zy_obj_t arg1, zy_obj_t arg2) {
    zy_obj_t args[2] = {arg1, arg2};
    return zy_call_function_n_kw(fun, 2, 0, args);
}

// args[0] is the function, args[1] self or NULL, then the arguments.
zy_obj_t zy_call_method_n_kw(size_t n_args, size_t n_kw, const zy_obj_t *args) {
    int adjust = (args[1] == ZY_OBJ_NULL) ? 0 : 1;
    return zy_call_function_n_kw(args[0], n_args + adjust, n_kw, args + 2 - adjust);
}

zy_obj_t zy_call_function_1_protected(zy_obj_t fun, zy_obj_t arg) {
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        zy_obj_t ret = zy_call_function_1(fun, arg);
        nlr_pop();
        return ret;
    }
    zy_obj_print_exception(&zy_plat_print, ZY_OBJ_FROM_PTR(nlr.ret_val));
    return ZY_OBJ_NULL;
}

// ---- attributes ----

// Turns a member found in a type's locals_dict into what a load gives: functions that bind
// self become methods (dest[0] = function, dest[1] = self), static methods unwrap, class
// methods bind the type, and anything else is the value itself.
void zy_convert_member_lookup(zy_obj_t self, const zy_obj_type_t *type, zy_obj_t member,
                              zy_obj_t *dest) {
    if (zy_obj_is_obj(member)) {
        const zy_obj_type_t *mtype = zy_obj_get_type(member);
        if (mtype == &zy_type_staticmethod) {
            dest[0] = ZY_OBJ_TO_PTR<zy_rom_obj_static_class_method_t>(member)->fun;
            return;
        }
        if (mtype == &zy_type_classmethod) {
            dest[0] = ZY_OBJ_TO_PTR<zy_rom_obj_static_class_method_t>(member)->fun;
            dest[1] = ZY_OBJ_FROM_PTR(type);
            return;
        }
        if (mtype->flags & ZY_TYPE_FLAG_BINDS_SELF) {
            dest[0] = member;
            dest[1] = self;
            return;
        }
    }
    dest[0] = member;
}

static void type_lookup(const zy_obj_type_t *type, zy_obj_t self, qstr attr, zy_obj_t *dest) {
    while (type != nullptr) {
        if (ZY_OBJ_TYPE_HAS_SLOT(type, locals_dict)) {
            zy_map_t *map = const_cast<zy_map_t *>(&ZY_OBJ_TYPE_GET_SLOT(type, locals_dict)->map);
            zy_map_elem_t *elem = zy_map_lookup(map, ZY_OBJ_NEW_QSTR(attr), ZY_MAP_LOOKUP);
            if (elem != nullptr) {
                zy_convert_member_lookup(self, type, elem->value, dest);
                return;
            }
        }
        if (!ZY_OBJ_TYPE_HAS_SLOT(type, parent)) {
            return;
        }
        const void *parent = ZY_OBJ_TYPE_GET_SLOT(type, parent);
        if (zy_obj_is_exact_type(ZY_OBJ_FROM_PTR(parent), &zy_type_tuple)) {
            const zy_obj_tuple_t *bases = static_cast<const zy_obj_tuple_t *>(parent);
            for (size_t i = 0; i < bases->len; i++) {
                type_lookup(ZY_OBJ_TO_PTR<const zy_obj_type_t>(bases->items[i]), self, attr, dest);
                if (dest[0] != ZY_OBJ_NULL) {
                    return;
                }
            }
            return;
        }
        type = static_cast<const zy_obj_type_t *>(parent);
    }
}

void zy_load_method_maybe(zy_obj_t obj, qstr attr, zy_obj_t *dest) {
    dest[0] = ZY_OBJ_NULL;
    dest[1] = ZY_OBJ_NULL;
    const zy_obj_type_t *type = zy_obj_get_type(obj);
    if (ZY_OBJ_TYPE_HAS_SLOT(type, attr)) {
        ZY_OBJ_TYPE_GET_SLOT(type, attr)(obj, attr, dest);
        if (dest[1] != ZY_OBJ_SENTINEL) {
            return;
        }
        dest[1] = ZY_OBJ_NULL;
    }
    type_lookup(type, obj, attr, dest);
}

void zy_load_method(zy_obj_t base, qstr attr, zy_obj_t *dest) {
    zy_load_method_maybe(base, attr, dest);
    if (dest[0] == ZY_OBJ_NULL) {
        zy_raise_msg_varg(&zy_type_AttributeError, ZY_MSG(s_object_has_no_attribute_q),
                          zy_obj_get_type_str(base), attr);
    }
}

zy_obj_t zy_load_attr(zy_obj_t base, qstr attr) {
    zy_obj_t dest[2];
    zy_load_method(base, attr, dest);
    if (dest[1] == ZY_OBJ_NULL) {
        return dest[0];
    }
    return zy_obj_new_bound_meth(dest[0], dest[1]);
}

void zy_store_attr(zy_obj_t base, qstr attr, zy_obj_t value) {
    const zy_obj_type_t *type = zy_obj_get_type(base);
    if (ZY_OBJ_TYPE_HAS_SLOT(type, attr)) {
        zy_obj_t dest[2] = {ZY_OBJ_SENTINEL, value};
        ZY_OBJ_TYPE_GET_SLOT(type, attr)(base, attr, dest);
        if (dest[0] == ZY_OBJ_NULL) {
            return;
        }
    }
    zy_raise_msg_varg(&zy_type_AttributeError, ZY_MSG(s_object_has_no_attribute_q),
                      zy_obj_get_type_str(base), attr);
}

zy_obj_t zy_obj_cast_to_native_base(zy_obj_t self_in, const zy_obj_type_t *native_type) {
    (void)native_type;
    return self_in;
}

// ---- iteration ----

zy_obj_t zy_getiter(zy_obj_t o_in, zy_obj_iter_buf_t *iter_buf) {
    const zy_obj_type_t *type = zy_obj_get_type(o_in);
    if (ZY_OBJ_TYPE_HAS_SLOT(type, iter)) {
        unsigned kind = type->flags & ZY_TYPE_FLAG_ITER_MASK;
        if (kind == ZY_TYPE_FLAG_ITER_IS_GETITER) {
            zy_obj_iter_buf_t local;
            return ZY_OBJ_TYPE_SLOT_ENTRY(type, iter).getiter(o_in, iter_buf ? iter_buf : &local);
        }
        if (kind == ZY_TYPE_FLAG_ITER_IS_CUSTOM) {
            return ZY_OBJ_TYPE_SLOT_ENTRY(type, iter).iter_custom->getiter(o_in, iter_buf);
        }
        return o_in; // its own iterator
    }
    zy_raise_TypeError_varg(ZY_MSG(s_object_not_iterable), zy_obj_get_type_str(o_in));
}

static zy_iternext_fun_t iternext_of(const zy_obj_type_t *type) {
    if (!ZY_OBJ_TYPE_HAS_SLOT(type, iter)) {
        return nullptr;
    }
    unsigned kind = type->flags & ZY_TYPE_FLAG_ITER_MASK;
    if (kind == ZY_TYPE_FLAG_ITER_IS_ITERNEXT || kind == ZY_TYPE_FLAG_ITER_IS_STREAM) {
        return ZY_OBJ_TYPE_SLOT_ENTRY(type, iter).iternext;
    }
    if (kind == ZY_TYPE_FLAG_ITER_IS_CUSTOM) {
        return ZY_OBJ_TYPE_SLOT_ENTRY(type, iter).iter_custom->iternext;
    }
    return nullptr;
}

zy_obj_t zy_iternext_allow_raise(zy_obj_t o_in) {
    const zy_obj_type_t *type = zy_obj_get_type(o_in);
    zy_iternext_fun_t next = iternext_of(type);
    if (next == nullptr) {
        zy_raise_TypeError_varg(ZY_MSG(s_object_not_an_iterator), zy_obj_get_type_str(o_in));
    }
    return next(o_in);
}

zy_obj_t zy_iternext(zy_obj_t o_in) {
    zy_cstack_check();
    return zy_iternext_allow_raise(o_in);
}

// ---- stack guard and pending events ----

void zy_stack_ctrl_init() {
    volatile int here = 0;
    ZY_STATE_THREAD(stack_top) = (uint8_t *)&here;
}

void zy_stack_set_top(void *top) { ZY_STATE_THREAD(stack_top) = static_cast<uint8_t *>(top); }

void zy_stack_set_limit(size_t limit) { ZY_STATE_THREAD(stack_limit) = limit; }

void zy_cstack_check() {
    volatile int here = 0;
    size_t used = (size_t)(ZY_STATE_THREAD(stack_top) - (uint8_t *)&here);
    if (ZY_STATE_THREAD(stack_limit) != 0 && used >= ZY_STATE_THREAD(stack_limit)) {
        zy_raise_recursion_depth();
    }
}

bool zy_hal_is_interrupted() { return ZY_STATE_VM(zy_pending_exception) != ZY_OBJ_NULL; }

// ---- raise helpers ----

void zy_raise_msg(const zy_obj_type_t *exc_type, const compressed_string *msg) {
    if (msg == nullptr) {
        nlr_raise(zy_obj_new_exception(exc_type));
    }
    nlr_raise(zy_obj_new_exception_msg(exc_type, msg));
}

void zy_raise_msg_vlist(const zy_obj_type_t *exc_type, const compressed_string *fmt, va_list args) {
    nlr_raise(zy_obj_new_exception_msg_vlist(exc_type, fmt, args));
}

void zy_raise_msg_varg(const zy_obj_type_t *exc_type, const compressed_string *fmt, ...) {
    va_list args;
    va_start(args, fmt);
    zy_raise_msg_vlist(exc_type, fmt, args);
}

#define ZY_DEFINE_RAISE(name)                                                                    \
    void zy_raise_##name(const compressed_string *msg) { zy_raise_msg(&zy_type_##name, msg); }   \
    void zy_raise_##name##_varg(const compressed_string *fmt, ...) {                             \
        va_list args;                                                                             \
        va_start(args, fmt);                                                                      \
        zy_raise_msg_vlist(&zy_type_##name, fmt, args);                                           \
    }
ZY_DEFINE_RAISE(ValueError)
ZY_DEFINE_RAISE(TypeError)
ZY_DEFINE_RAISE(AttributeError)
ZY_DEFINE_RAISE(RuntimeError)
ZY_DEFINE_RAISE(IndexError)
ZY_DEFINE_RAISE(NotImplementedError)
#undef ZY_DEFINE_RAISE

void zy_raise_type_arg(const zy_obj_type_t *exc_type, zy_obj_t arg) {
    nlr_raise(zy_obj_new_exception_arg1(exc_type, arg));
}

void zy_raise_OSError(int errno_) {
    zy_raise_type_arg(&zy_type_OSError, ZY_OBJ_NEW_SMALL_INT(errno_));
}

void zy_raise_StopIteration(zy_obj_t arg) {
    if (arg == ZY_OBJ_NULL) {
        zy_raise_msg(&zy_type_StopIteration, nullptr);
    }
    zy_raise_type_arg(&zy_type_StopIteration, arg);
}

void zy_raise_ZeroDivisionError() {
    zy_raise_msg(&zy_type_ZeroDivisionError, ZY_MSG(divide_by_zero));
}

void zy_raise_TypeError_int_conversion(zy_obj_t arg) {
    zy_raise_TypeError_varg(ZY_MSG(cant_convert_s_to_int), zy_obj_get_type_str(arg));
}

void zy_raise_recursion_depth() { zy_raise_RuntimeError(ZY_MSG(max_recursion_depth)); }

// ---- finalisers ----

// Called by the collector for each unreachable object with a finaliser: runs its __del__, if
// it has one, printing and swallowing any exception (the collector is still running, so
// allocation inside __del__ fails with MemoryError).
void gc_run_finaliser(void *obj) {
    zy_obj_t self = ZY_OBJ_FROM_PTR(obj);
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        zy_obj_t dest[2];
        zy_load_method_maybe(self, ZY_QSTR___del__, dest);
        if (dest[0] != ZY_OBJ_NULL) {
            zy_call_method_n_kw(0, 0, dest);
        }
        nlr_pop();
    } else {
        zy_obj_print_exception(&zy_plat_print, ZY_OBJ_FROM_PTR(nlr.ret_val));
    }
}
