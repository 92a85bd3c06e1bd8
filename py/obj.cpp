// Generic operations on object words, and the singleton types None, bool and the named
// singletons (Ellipsis, NotImplemented).

#include "py/obj.h"
#include "py/gc.h"
#include "py/mpprint.h"
#include "py/runtime.h"
#include "py/zystate.h"
#include "supervisor/shared/background_callback.h"
#include "supervisor/shared/translate/translate.h"

// Type of a qstr or immediate word, indexed by bits 3-4: qstr words (0x6) give 0 or 2 and
// immediates (0xE) give 1 or 3, so None (0x0E) is NoneType and False/True (0x1E/0x3E) are bool.
const zy_obj_type_t *const zy_obj_immediate_type_table[4] = {&zy_type_str, &zy_type_NoneType,
                                                             &zy_type_str, &zy_type_bool};

const char *zy_obj_get_type_str(zy_obj_t o) {
    return qstr_str(zy_obj_get_type_qstr(o));
}

// Allocates a zeroed block whose first member is the object header, so every field the caller does
// not set reads as zero. M_MALLOC_RAISE_ERROR makes a failed allocation raise, which is why the
// type can be stored at once without a null test. num_bytes must cover at least zy_obj_base_t.
void *zy_obj_malloc_helper(size_t num_bytes, const zy_obj_type_t *type) {
    zy_obj_base_t *base = static_cast<zy_obj_base_t *>(m_malloc_helper(
        num_bytes, M_MALLOC_ENSURE_ZEROED | M_MALLOC_RAISE_ERROR | M_MALLOC_COLLECT));
    base->type = type;
    return base;
}

// Works like zy_obj_malloc_helper, with M_MALLOC_WITH_FINALISER added to the allocation. The
// zeroing matters here as well: a constructor that raises half-way leaves zeros in the fields it
// had not reached.
void *zy_obj_malloc_with_finaliser_helper(size_t num_bytes, const zy_obj_type_t *type) {
    zy_obj_base_t *base = static_cast<zy_obj_base_t *>(
        m_malloc_helper(num_bytes, M_MALLOC_ENSURE_ZEROED | M_MALLOC_RAISE_ERROR |
                                       M_MALLOC_COLLECT | M_MALLOC_WITH_FINALISER));
    base->type = type;
    return base;
}

// Containers print their items by calling back into this function, so the stack check comes first
// and bounds the nesting. Background callbacks run on each call, which keeps them served during
// long output. When an interrupt is pending the function returns without printing, so the text may
// end early and the caller gets no sign of it.
void zy_obj_print_helper(const zy_print_t *print, zy_obj_t o, zy_print_kind_t kind) {
    zy_cstack_check();
    background_callback_run_all();
    if (zy_hal_is_interrupted()) {
        return;
    }
    if (o == ZY_OBJ_NULL) {
        zy_print_str(print, "(nil)");
        return;
    }
    const zy_obj_type_t *type = zy_obj_get_type(o);
    // A type has to declare that it can print JSON. Refusing here keeps the "<type>" fallback
    // below out of JSON output.
    if (kind == PRINT_JSON && !(type->flags & ZY_TYPE_FLAG_PRINT_JSON)) {
        zy_raise_TypeError_varg(ZY_MSG(cant_convert_s_to_json), qstr_str(type->name));
    }
    if (ZY_OBJ_TYPE_HAS_SLOT(type, print)) {
        ZY_OBJ_TYPE_GET_SLOT(type, print)(print, o, kind);
    } else {
        zy_printf(print, "<%q>", (qstr)type->name);
    }
}

void zy_obj_print(zy_obj_t o, zy_print_kind_t kind) {
    zy_obj_print_helper(&zy_sys_stdout_print, o, kind);
}

// Decides truth in order of cost: the constants and small ints by looking at the word, then the
// type's own BOOL answer, then the length. An object that answers neither is true.
bool zy_obj_is_true(zy_obj_t arg) {
    if (arg == zy_const_false || arg == zy_const_none) {
        return false;
    }
    if (arg == zy_const_true) {
        return true;
    }
    if (zy_obj_is_small_int(arg)) {
        return ZY_OBJ_SMALL_INT_VALUE(arg) != 0;
    }
    const zy_obj_type_t *type = zy_obj_get_type(arg);
    if (ZY_OBJ_TYPE_HAS_SLOT(type, unary_op)) {
        zy_obj_t result = ZY_OBJ_TYPE_GET_SLOT(type, unary_op)(ZY_UNARY_OP_BOOL, arg);
        if (result != ZY_OBJ_NULL) {
            // The answer is compared by identity with True, so a unary_op slot has to return a
            // real bool for ZY_UNARY_OP_BOOL; another object, even a non-zero int, counts as false
            // here.
            return result == zy_const_true;
        }
    }
    zy_obj_t len = zy_obj_len_maybe(arg);
    if (len != ZY_OBJ_NULL) {
        return len != ZY_OBJ_NEW_SMALL_INT(0);
    }
    return true;
}

bool zy_obj_is_callable(zy_obj_t o_in) {
    const zy_obj_type_t *type = zy_obj_get_type(o_in);
    if (!ZY_OBJ_TYPE_HAS_SLOT(type, call)) {
        return false;
    }
    // Instance types carry a call slot whether or not the particular object can be called, so the
    // object itself is asked.
    if (type->flags & ZY_TYPE_FLAG_INSTANCE_TYPE) {
        return zy_obj_instance_is_callable(o_in);
    }
    return true;
}

// One pass of the equality test with o1's type answering; NULL when it does not answer.
static zy_obj_t equality_pass(zy_binary_op_t op, zy_obj_t o1, zy_obj_t o2, zy_obj_t local_true,
                              zy_obj_t local_false) {
    const zy_obj_type_t *type = zy_obj_get_type(o1);
    if (!ZY_OBJ_TYPE_HAS_SLOT(type, binary_op)) {
        return ZY_OBJ_NULL;
    }
    // Without the flag a binary_op slot sees only operands of its own type in equality tests, so
    // it may cast o2 without checking it.
    if (!(type->flags & ZY_TYPE_FLAG_EQ_CHECKS_OTHER_TYPE) && zy_obj_get_type(o2) != type) {
        return ZY_OBJ_NULL;
    }
    zy_binary_op_fun_t binop = ZY_OBJ_TYPE_GET_SLOT(type, binary_op);
    // A type with its own != test is asked that first. If it declines, the code goes on to derive
    // the answer from ==.
    if (op == ZY_BINARY_OP_NOT_EQUAL && (type->flags & ZY_TYPE_FLAG_EQ_HAS_NEQ_TEST)) {
        zy_obj_t r = binop(ZY_BINARY_OP_NOT_EQUAL, o1, o2);
        if (r != ZY_OBJ_NULL) {
            return r;
        }
    }
    zy_obj_t r = binop(ZY_BINARY_OP_EQUAL, o1, o2);
    if (r == ZY_OBJ_NULL) {
        return ZY_OBJ_NULL;
    }
    // For == the slot's object is handed back as it is and need not be a bool. For != it is
    // reduced to a truth value and inverted through local_true and local_false.
    if (op == ZY_BINARY_OP_EQUAL) {
        return r;
    }
    return zy_obj_is_true(r) ? local_true : local_false;
}

// local_true is the result to return when the operands are equal, and local_false when they
// differ. For != they are swapped: 1 != 1 finds equal words and returns local_true, which is then
// False. This lets the rest of the function reason about equality alone.
zy_obj_t zy_obj_equal_not_equal(zy_binary_op_t op, zy_obj_t o1, zy_obj_t o2) {
    zy_obj_t local_true = (op == ZY_BINARY_OP_NOT_EQUAL) ? zy_const_false : zy_const_true;
    zy_obj_t local_false = (op == ZY_BINARY_OP_NOT_EQUAL) ? zy_const_true : zy_const_false;
    bool first_pass = true;

    // Identical words are equal unless the type says that a value may differ from itself; such a
    // type goes on to its own comparison.
    if (o1 == o2 && (zy_obj_is_small_int(o1) ||
                     !(zy_obj_get_type(o1)->flags & ZY_TYPE_FLAG_EQ_NOT_REFLEXIVE))) {
        return local_true;
    }
    // Two strings are settled here. A string against something else skips the first pass, leaving
    // the decision to the other operand's type.
    if (zy_obj_is_str(o1)) {
        if (zy_obj_is_str(o2)) {
            return zy_obj_str_equal(o1, o2) ? local_true : local_false;
        }
        first_pass = false;
    } else if (zy_obj_is_small_int(o1)) {
        // Equal small ints have equal words and were caught by the identity test above, so two
        // small ints that get here differ.
        if (zy_obj_is_small_int(o2)) {
            return local_false;
        }
        first_pass = false;
    }
    if (first_pass) {
        zy_obj_t r = equality_pass(op, o1, o2, local_true, local_false);
        if (r != ZY_OBJ_NULL) {
            return r;
        }
    }
    // The operands are exchanged, giving the right-hand type its chance. 1 == True is answered
    // here, by the bool type.
    zy_obj_t r = equality_pass(op, o2, o1, local_true, local_false);
    if (r != ZY_OBJ_NULL) {
        return r;
    }
    // Neither type answered, so identity decides. The operands can still be the same object here
    // if its type is not reflexive.
    return o1 == o2 ? local_true : local_false;
}

// Words that are not object pointers count as leaves without a look at memory. For pointers the
// type must match exactly, so an instance of a subclass is not a leaf.
static inline bool plain_leaf(zy_obj_t o) {
    if (!zy_obj_is_obj(o)) {
        return true;
    }
    const zy_obj_type_t *type = ZY_OBJ_TO_PTR<zy_obj_base_t>(o)->type;
    return type == &zy_type_str || type == &zy_type_bytes || type == &zy_type_int;
}

// depth is the number of tuple levels allowed. With depth 1, (1, 2) is accepted, but (1, (2,)) is
// refused, because the inner tuple is examined with depth 0. An empty tuple passes at depth 1.
bool zy_obj_is_plain_value(zy_obj_t o, int depth) {
    if (plain_leaf(o)) {
        return true;
    }
    if (depth == 0 || !zy_obj_is_exact_type(o, &zy_type_tuple)) {
        return false;
    }
    // Leaves are told apart here; only nested tuples recurse.
    const zy_obj_tuple_t *t = ZY_OBJ_TO_PTR<const zy_obj_tuple_t>(o);
    for (size_t i = 0; i < t->len; i++) {
        zy_obj_t item = t->items[i];
        if (!plain_leaf(item) && !zy_obj_is_plain_value(item, depth - 1)) {
            return false;
        }
    }
    return true;
}

// The equality result may be any object a type chose to return, so it is reduced to a truth value
// here.
bool zy_obj_equal(zy_obj_t o1, zy_obj_t o2) {
    return zy_obj_is_true(zy_obj_equal_not_equal(ZY_BINARY_OP_EQUAL, o1, o2));
}

// Converts what INT_MAYBE and the int type give to a machine int.
static bool int_value_of(zy_obj_t arg, zy_int_t *value, bool truncate) {
    if (arg == zy_const_false) {
        *value = 0;
    } else if (arg == zy_const_true) {
        *value = 1;
    } else if (zy_obj_is_small_int(arg)) {
        *value = ZY_OBJ_SMALL_INT_VALUE(arg);
    } else if (zy_obj_is_exact_type(arg, &zy_type_int)) {
        *value = truncate ? zy_obj_int_get_truncated(arg) : zy_obj_int_get_checked(arg);
    } else {
        return false;
    }
    return true;
}

// Tries the direct conversions first and asks the type only if they do not apply. The type's
// answer goes through int_value_of alone, so an answer that would itself need converting is
// refused rather than followed further. value is left unset when the result is false.
static bool get_int_maybe(zy_obj_t arg, zy_int_t *value, bool truncate) {
    if (int_value_of(arg, value, truncate)) {
        return true;
    }
    zy_obj_t r = zy_unary_op(ZY_UNARY_OP_INT_MAYBE, arg);
    if (r == ZY_OBJ_NULL) {
        return false;
    }
    return int_value_of(r, value, truncate);
}

bool zy_obj_get_int_maybe(zy_obj_t arg, zy_int_t *value) {
    return get_int_maybe(arg, value, false);
}

zy_int_t zy_obj_get_int(zy_obj_t arg) {
    zy_int_t v;
    if (!get_int_maybe(arg, &v, false)) {
        zy_raise_TypeError_int_conversion(arg);
    }
    return v;
}

zy_int_t zy_obj_get_int_truncated(zy_obj_t arg) {
    zy_int_t v;
    if (!get_int_maybe(arg, &v, true)) {
        zy_raise_TypeError_int_conversion(arg);
    }
    return v;
}

// Never raises for a plain mismatch of its own: false tells the caller to try something else, as
// zy_obj_get_complex_maybe does. A FLOAT_MAYBE answer is accepted only if it is already a float.
bool zy_obj_get_float_maybe(zy_obj_t arg, zy_float_t *value) {
    if (arg == zy_const_false) {
        *value = 0;
    } else if (arg == zy_const_true) {
        *value = 1;
    } else if (zy_obj_is_small_int(arg)) {
        *value = (zy_float_t)ZY_OBJ_SMALL_INT_VALUE(arg);
    } else if (zy_obj_is_float(arg)) {
        *value = zy_obj_float_get(arg);
    } else if (zy_obj_is_exact_type(arg, &zy_type_int)) {
        *value = zy_obj_int_as_float(arg);
    } else {
        zy_obj_t r = zy_unary_op(ZY_UNARY_OP_FLOAT_MAYBE, arg);
        if (r == ZY_OBJ_NULL || !zy_obj_is_float(r)) {
            return false;
        }
        *value = zy_obj_float_get(r);
    }
    return true;
}

zy_float_t zy_obj_get_float(zy_obj_t arg) {
    zy_float_t v;
    if (!zy_obj_get_float_maybe(arg, &v)) {
        zy_raise_TypeError_varg(ZY_MSG(cant_convert_s_to_float), zy_obj_get_type_str(arg));
    }
    return v;
}

// Anything that converts to a float becomes a complex number with a zero imaginary part. Exact
// complex objects and the COMPLEX_MAYBE hook are tried only after that route declines.
bool zy_obj_get_complex_maybe(zy_obj_t arg, zy_float_t *real, zy_float_t *imag) {
    if (zy_obj_get_float_maybe(arg, real)) {
        *imag = 0;
        return true;
    }
    if (zy_obj_is_exact_type(arg, &zy_type_complex)) {
        zy_obj_complex_get(arg, real, imag);
        return true;
    }
    zy_obj_t r = zy_unary_op(ZY_UNARY_OP_COMPLEX_MAYBE, arg);
    if (r != ZY_OBJ_NULL && zy_obj_is_exact_type(r, &zy_type_complex)) {
        zy_obj_complex_get(r, real, imag);
        return true;
    }
    return false;
}

void zy_obj_get_complex(zy_obj_t arg, zy_float_t *real, zy_float_t *imag) {
    if (!zy_obj_get_complex_maybe(arg, real, imag)) {
        zy_raise_TypeError_varg(ZY_MSG(cant_convert_s_to_complex), zy_obj_get_type_str(arg));
    }
}

// Gives out the object's own item storage, not a copy, so writes through items change the object.
void zy_obj_get_array(zy_obj_t o, size_t *len, zy_obj_t **items) {
    const zy_obj_type_t *type = zy_obj_get_type(o);
    // A tuple is recognised by its iterator function instead of its type, which also admits other
    // types that use zy_obj_tuple_getiter and so must share the layout of zy_obj_tuple_t. The flag
    // mask is tested first, because only with those flags clear is the slot read as a getiter.
    if (ZY_OBJ_TYPE_HAS_SLOT(type, iter) && !(type->flags & ZY_TYPE_FLAG_ITER_MASK) &&
        ZY_OBJ_TYPE_SLOT_ENTRY(type, iter).getiter == zy_obj_tuple_getiter) {
        zy_obj_tuple_t *t = ZY_OBJ_TO_PTR<zy_obj_tuple_t>(o);
        *len = t->len;
        *items = t->items;
    } else if (type == &zy_type_list) {
        zy_obj_list_t *l = ZY_OBJ_TO_PTR<zy_obj_list_t>(o);
        *len = l->len;
        *items = l->items;
    } else {
        zy_raise_TypeError_varg(ZY_MSG(object_s_not_tuple_or_list), zy_obj_get_type_str(o));
    }
}

void zy_obj_get_array_fixed_n(zy_obj_t o, size_t len, zy_obj_t **items) {
    size_t seq_len;
    zy_obj_get_array(o, &seq_len, items);
    if (seq_len != len) {
        zy_raise_ValueError_varg(ZY_MSG(requested_length_d_but_d), (int)len, (int)seq_len);
    }
}

// Turns a Python index into an offset. Negative values count from the end: with len 5, -2 becomes
// 3. type is used only for the error text.
size_t zy_get_index(const zy_obj_type_t *type, size_t len, zy_obj_t index, bool is_slice) {
    zy_int_t i;
    if (zy_obj_is_small_int(index)) {
        i = ZY_OBJ_SMALL_INT_VALUE(index);
    } else if (!zy_obj_get_int_maybe(index, &i)) {
        zy_raise_TypeError_varg(ZY_MSG(s_indices_must_be_integers), qstr_str(type->name),
                                zy_obj_get_type_str(index));
    }
    if (i < 0) {
        i += (zy_int_t)len;
    }
    // Slice bounds are clamped and may equal len. With len 5, 9 becomes 5, and -7 becomes -2 and
    // then 0.
    if (is_slice) {
        if (i < 0) {
            i = 0;
        } else if ((size_t)i > len) {
            i = (zy_int_t)len;
        }
    } else {
        // An element index must lie in 0 to len - 1. For an empty sequence the upper limit is -1,
        // so no index fits.
        zy_arg_validate_index_range(i, 0, (zy_int_t)len - 1, ZY_QSTR_index);
    }
    return (size_t)i;
}

// A pointer is converted as unsigned, so an address in the upper half of memory does not give a
// negative id. Other words are converted as signed.
zy_obj_t zy_obj_id(zy_obj_t o_in) {
    if (!zy_obj_is_obj(o_in)) {
        return zy_obj_new_int((zy_int_t)o_in);
    }
    return zy_obj_new_int_from_uint((zy_uint_t)o_in);
}

// Returns ZY_OBJ_NULL instead of raising when there is no length, which lets zy_obj_is_true fall
// back to its default. Exact bytes objects skip the slot call.
zy_obj_t zy_obj_len_maybe(zy_obj_t o_in) {
    if (zy_obj_is_exact_type(o_in, &zy_type_bytes)) {
        return ZY_OBJ_NEW_SMALL_INT((zy_int_t)ZY_OBJ_TO_PTR<zy_obj_str_t>(o_in)->len);
    }
    const zy_obj_type_t *type = zy_obj_get_type(o_in);
    if (ZY_OBJ_TYPE_HAS_SLOT(type, unary_op)) {
        return ZY_OBJ_TYPE_GET_SLOT(type, unary_op)(ZY_UNARY_OP_LEN, o_in);
    }
    return ZY_OBJ_NULL;
}

zy_obj_t zy_obj_len(zy_obj_t o_in) {
    zy_obj_t len = zy_obj_len_maybe(o_in);
    if (len == ZY_OBJ_NULL) {
        zy_raise_TypeError_varg(ZY_MSG(object_s_has_no_len), zy_obj_get_type_str(o_in));
    }
    return len;
}

// value selects the operation: ZY_OBJ_NULL deletes, ZY_OBJ_SENTINEL reads, and anything else is
// stored. A slot that returns ZY_OBJ_NULL declines, and then value also selects the error message,
// just as when the slot is absent.
zy_obj_t zy_obj_subscr(zy_obj_t base, zy_obj_t index, zy_obj_t value) {
    const zy_obj_type_t *type = zy_obj_get_type(base);
    if (ZY_OBJ_TYPE_HAS_SLOT(type, subscr)) {
        zy_obj_t ret = ZY_OBJ_TYPE_GET_SLOT(type, subscr)(base, index, value);
        if (ret != ZY_OBJ_NULL) {
            return ret;
        }
    }
    if (value == ZY_OBJ_NULL) {
        zy_raise_TypeError_varg(ZY_MSG(s_no_item_deletion), zy_obj_get_type_str(base));
    } else if (value == ZY_OBJ_SENTINEL) {
        zy_raise_TypeError_varg(ZY_MSG(s_not_subscriptable), zy_obj_get_type_str(base));
    } else {
        zy_raise_TypeError_varg(ZY_MSG(s_no_item_assignment), zy_obj_get_type_str(base));
    }
}

zy_obj_t zy_identity(zy_obj_t self) {
    return self;
}

bool zy_get_buffer(zy_obj_t obj, zy_buffer_info_t *bufinfo, zy_uint_t flags) {
    const zy_obj_type_t *type = zy_obj_get_type(obj);
    if (ZY_OBJ_TYPE_HAS_SLOT(type, buffer)) {
        // The slot reports success with 0. It receives only the read and write bits; the raise
        // flag is handled below.
        if (ZY_OBJ_TYPE_GET_SLOT(type, buffer)(obj, bufinfo, flags & ZY_BUFFER_RW) == 0) {
            return true;
        }
    }
    if (flags & ZY_BUFFER_RAISE_IF_UNSUPPORTED) {
        zy_raise_TypeError(ZY_MSG(buffer_protocol_required));
    }
    return false;
}

// The result can be ignored, since with the raise flag set failure does not return.
void zy_get_buffer_raise(zy_obj_t obj, zy_buffer_info_t *bufinfo, zy_uint_t flags) {
    zy_get_buffer(obj, bufinfo, flags | ZY_BUFFER_RAISE_IF_UNSUPPORTED);
}

zy_int_t zy_small_int_modulo(zy_int_t dividend, zy_int_t divisor) {
    // The result takes the sign of the divisor.
    dividend %= divisor;
    // C gives the remainder the sign of the dividend, so a non-zero one with the wrong sign is
    // moved by one divisor: -7 and 3 give -1, then 2; 7 and -3 give 1, then -2. divisor must not
    // be zero.
    if ((dividend < 0 && divisor > 0) || (dividend > 0 && divisor < 0)) {
        dividend += divisor;
    }
    return dividend;
}

// C division truncates toward zero, which differs from floor only when the signs differ, so num is
// first pushed away from zero by |denom| - 1. For 7 and -2, num becomes 8 and the result is -4;
// for -7 and 2, num becomes -8 and the result is again -4. denom must not be zero.
zy_int_t zy_small_int_floor_divide(zy_int_t num, zy_int_t denom) {
    // Rounds toward minus infinity.
    if (num >= 0) {
        if (denom < 0) {
            num += -denom - 1;
        }
    } else {
        if (denom >= 0) {
            num += -denom + 1;
        }
    }
    return num / denom;
}

// ---- None ----

static void none_print(const zy_print_t *print, zy_obj_t self_in, zy_print_kind_t kind) {
    (void)self_in;
    zy_print_str(print, kind == PRINT_JSON ? "null" : "None");
}

ZY_DEFINE_CONST_OBJ_TYPE(zy_type_NoneType, ZY_QSTR_NoneType, ZY_TYPE_FLAG_PRINT_JSON, print,
                         none_print);

// ---- bool ----

static void bool_print(const zy_print_t *print, zy_obj_t self_in, zy_print_kind_t kind) {
    bool value = self_in == zy_const_true;
    if (kind == PRINT_JSON) {
        zy_print_str(print, value ? "true" : "false");
    } else {
        zy_print_str(print, value ? "True" : "False");
    }
}

static zy_obj_t bool_make_new(const zy_obj_type_t *type, size_t n_args, size_t n_kw,
                              const zy_obj_t *args) {
    (void)type;
    zy_arg_check_num(n_args, n_kw, 0, 1, false);
    if (n_args == 0) {
        return zy_const_false;
    }
    return zy_obj_new_bool(zy_obj_is_true(args[0]));
}

static zy_obj_t bool_unary_op(zy_unary_op_t op, zy_obj_t o_in) {
    // A bool has no length; everything else it does as the int 0 or 1.
    if (op == ZY_UNARY_OP_LEN) {
        return ZY_OBJ_NULL;
    }
    // The bool is replaced by a small int before dispatch, so the call does not come back to this
    // function.
    return zy_unary_op(op, ZY_OBJ_NEW_SMALL_INT(o_in == zy_const_true));
}

// Only the left operand is converted; rhs_in goes on unchanged, and zy_binary_op handles whatever
// type it has.
static zy_obj_t bool_binary_op(zy_binary_op_t op, zy_obj_t lhs_in, zy_obj_t rhs_in) {
    return zy_binary_op(op, ZY_OBJ_NEW_SMALL_INT(lhs_in == zy_const_true), rhs_in);
}

// ZY_TYPE_FLAG_EQ_CHECKS_OTHER_TYPE is what lets True == 1 reach bool_binary_op; without it
// equality_pass would decline because the types differ.
ZY_DEFINE_CONST_OBJ_TYPE(zy_type_bool, ZY_QSTR_bool,
                         ZY_TYPE_FLAG_EQ_CHECKS_OTHER_TYPE | ZY_TYPE_FLAG_PRINT_JSON, make_new,
                         bool_make_new, print, bool_print, unary_op, bool_unary_op, binary_op,
                         bool_binary_op);

// ---- named singletons ----

static void singleton_print(const zy_print_t *print, zy_obj_t self_in, zy_print_kind_t kind) {
    (void)kind;
    zy_printf(print, "%q", ZY_OBJ_TO_PTR<zy_obj_singleton_t>(self_in)->name);
}

// The singletons share this type, so the printed name comes from the object and not from the type.
ZY_DEFINE_CONST_OBJ_TYPE(zy_type_singleton, ZY_QSTR_, ZY_TYPE_FLAG_NONE, print, singleton_print);

const zy_obj_singleton_t zy_const_ellipsis_obj = {{&zy_type_singleton}, ZY_QSTR_Ellipsis};
const zy_obj_singleton_t zy_const_notimplemented_obj = {{&zy_type_singleton},
                                                        ZY_QSTR_NotImplemented};
