// The float type: single-precision values held in the object word. Arithmetic is IEEE single
// precision throughout; Python's floor rules for // and % are built from fmodf.

#include "py/objfloat.h"

#include <cmath>

#include "py/formatfloat.h"
#include "py/mpprint.h"
#include "py/parsenum.h"
#include "py/runtime.h"
#include "supervisor/shared/translate/translate.h"

namespace {

void float_print(const zy_print_t *print, zy_obj_t o_in, zy_print_kind_t kind) {
    (void)kind;
    zy_print_float(print, zy_obj_float_get(o_in), 'g', PF_FLAG_ALWAYS_DECIMAL | PF_FLAG_FLOAT_WORD,
                   '\0', 0, ZY_FLOAT_REPR_PREC);
}

zy_obj_t float_make_new(const zy_obj_type_t *type, size_t n_args, size_t n_kw,
                        const zy_obj_t *args) {
    (void)type;
    zy_arg_check_num(n_args, n_kw, 0, 1, false);
    if (n_args == 0) {
        return zy_obj_new_float(0.0f);
    }
    zy_obj_t arg = args[0];
    if (zy_obj_is_str_or_bytes(arg)) {
        size_t len;
        const char *s = zy_obj_str_get_data(arg, &len);
        return zy_parse_num_decimal(s, len, false, false, nullptr);
    }
    zy_buffer_info_t bufinfo;
    // Buffer contents are parsed as decimal text, so four bytes holding "1.25" give 1.25 and are
    // not reinterpreted as a binary float.
    if (zy_get_buffer(arg, &bufinfo, ZY_BUFFER_READ)) {
        return zy_parse_num_decimal(static_cast<const char *>(bufinfo.buf), bufinfo.len, false,
                                    false, nullptr);
    }
    if (zy_obj_is_float(arg)) {
        return arg;
    }
    return zy_obj_new_float(zy_obj_get_float(arg));
}

zy_obj_t float_unary_op(zy_unary_op_t op, zy_obj_t o_in) {
    zy_float_t f = zy_obj_float_get(o_in);
    switch (op) {
    case ZY_UNARY_OP_BOOL:
        return zy_obj_new_bool(f != 0.0f);
    case ZY_UNARY_OP_HASH:
        // The fraction is dropped, so 2.0 and 2.9 both hash to 2; such collisions are harmless
        // because equality still tells them apart.
        return ZY_OBJ_NEW_SMALL_INT(zy_float_to_int_saturating(f));
    case ZY_UNARY_OP_POSITIVE:
        return o_in;
    case ZY_UNARY_OP_NEGATIVE:
        return zy_obj_new_float(-f);
    case ZY_UNARY_OP_ABS:
        // Testing the sign bit catches -0.0, which f < 0 would miss, and lets non-negative values
        // return the same object.
        return std::signbit(f) ? zy_obj_new_float(-f) : o_in;
    default:
        return ZY_OBJ_NULL;
    }
}

zy_obj_t float_binary_op(zy_binary_op_t op, zy_obj_t lhs_in, zy_obj_t rhs_in) {
    zy_float_t lhs = zy_obj_float_get(lhs_in);
    // Complex operands must branch off first, since the real path accepts only operands
    // convertible to a float.
    if (zy_obj_is_exact_type(rhs_in, &zy_type_complex)) {
        return zy_obj_complex_binary_op(op, lhs, 0.0f, rhs_in);
    }
    return zy_obj_float_binary_op(op, lhs, rhs_in);
}

} // namespace

// fmodf truncates toward zero, so a remainder whose sign differs from the divisor's is shifted by
// one divisor. For -7 and 2: mod is -1 and div is -3, corrected to mod 1 and div -4.
void zy_obj_float_divmod(zy_float_t *x, zy_float_t *y) {
    zy_float_t a = *x, b = *y;
    zy_float_t mod = fmodf(a, b);
    zy_float_t div = (a - mod) / b;
    if (mod == 0.0f) {
        // A zero remainder takes the divisor's sign: fmodf(-4, 2) is -0.0 and becomes 0.0.
        mod = copysignf(0.0f, b);
    } else if ((mod < 0.0f) != (b < 0.0f)) {
        mod += b;
        div -= 1.0f;
    }
    zy_float_t floordiv;
    if (div != 0.0f) {
        // div is integral up to rounding error: snap it to the nearest whole number.
        floordiv = floorf(div);
        // If rounding left div at 2.9999998, floorf gives 2 and the gap above 0.5 moves it up to
        // 3.
        if (div - floordiv > 0.5f) {
            floordiv += 1.0f;
        }
    } else {
        // A zero quotient keeps the sign of the true division, so -0.0 // 5 stays -0.0.
        floordiv = copysignf(0.0f, a / b);
    }
    *x = floordiv;
    *y = mod;
}

zy_obj_t zy_obj_float_binary_op(zy_binary_op_t op, zy_float_t lhs_val, zy_obj_t rhs_in) {
    zy_float_t rhs_val;
    if (!zy_obj_get_float_maybe(rhs_in, &rhs_val)) {
        return ZY_OBJ_NULL;
    }
    unsigned code = op;
    // Reversed operators swap the operands before being mapped to the plain code. Both remappings
    // rely on the enum groups listing their operators in the same order.
    if (code >= ZY_BINARY_OP_REVERSE_OR && code <= ZY_BINARY_OP_REVERSE_POWER) {
        zy_float_t t = lhs_val;
        lhs_val = rhs_val;
        rhs_val = t;
        code -= ZY_BINARY_OP_REVERSE_OR - ZY_BINARY_OP_OR;
    } else if (code >= ZY_BINARY_OP_INPLACE_OR && code <= ZY_BINARY_OP_INPLACE_POWER) {
        code += ZY_BINARY_OP_OR - ZY_BINARY_OP_INPLACE_OR;
    }
    switch (code) {
    case ZY_BINARY_OP_LESS:
        return zy_obj_new_bool(lhs_val < rhs_val);
    case ZY_BINARY_OP_MORE:
        return zy_obj_new_bool(lhs_val > rhs_val);
    case ZY_BINARY_OP_EQUAL:
        return zy_obj_new_bool(lhs_val == rhs_val);
    case ZY_BINARY_OP_LESS_EQUAL:
        return zy_obj_new_bool(lhs_val <= rhs_val);
    case ZY_BINARY_OP_MORE_EQUAL:
        return zy_obj_new_bool(lhs_val >= rhs_val);
    case ZY_BINARY_OP_ADD:
        return zy_obj_new_float(lhs_val + rhs_val);
    case ZY_BINARY_OP_SUBTRACT:
        return zy_obj_new_float(lhs_val - rhs_val);
    case ZY_BINARY_OP_MULTIPLY:
        return zy_obj_new_float(lhs_val * rhs_val);
    case ZY_BINARY_OP_TRUE_DIVIDE:
        if (rhs_val == 0.0f) {
            zy_raise_ZeroDivisionError();
        }
        return zy_obj_new_float(lhs_val / rhs_val);
    case ZY_BINARY_OP_MODULO: {
        if (rhs_val == 0.0f) {
            zy_raise_ZeroDivisionError();
        }
        // Must apply the same sign correction as zy_obj_float_divmod, so that % agrees with the
        // second item of divmod.
        zy_float_t m = fmodf(lhs_val, rhs_val);
        if (m == 0.0f) {
            m = copysignf(0.0f, rhs_val);
        } else if ((m < 0.0f) != (rhs_val < 0.0f)) {
            m += rhs_val;
        }
        return zy_obj_new_float(m);
    }
    case ZY_BINARY_OP_FLOOR_DIVIDE:
    case ZY_BINARY_OP_DIVMOD: {
        if (rhs_val == 0.0f) {
            zy_raise_ZeroDivisionError();
        }
        // From here lhs_val holds the quotient and rhs_val the remainder.
        zy_obj_float_divmod(&lhs_val, &rhs_val);
        if (code == ZY_BINARY_OP_FLOOR_DIVIDE) {
            return zy_obj_new_float(lhs_val);
        }
        zy_obj_t items[2] = {zy_obj_new_float(lhs_val), zy_obj_new_float(rhs_val)};
        return zy_obj_new_tuple(2, items);
    }
    case ZY_BINARY_OP_POWER:
        // An exponent of negative infinity is let through to powf, which returns infinity for a
        // zero base.
        if (lhs_val == 0.0f && rhs_val < 0.0f && std::isfinite(rhs_val)) {
            zy_raise_msg(&zy_type_ZeroDivisionError, ZY_MSG(zero_to_negative_power));
        }
        // Infinite exponents equal their own floor and so stay real; NaN differs from everything,
        // itself included, and needs the explicit exclusion.
        if (lhs_val < 0.0f && rhs_val != floorf(rhs_val) && !std::isnan(rhs_val)) {
            // A negative base to a fractional power has a complex result.
            return zy_obj_complex_binary_op(ZY_BINARY_OP_POWER, lhs_val, 0.0f,
                                            zy_obj_new_float(rhs_val));
        }
        return zy_obj_new_float(powf(lhs_val, rhs_val));
    default:
        return ZY_OBJ_NULL;
    }
}

// Equality is flagged non-reflexive because NaN != NaN, so identity alone cannot prove two floats
// equal.
ZY_DEFINE_CONST_OBJ_TYPE(zy_type_float, ZY_QSTR_float,
                         ZY_TYPE_FLAG_EQ_NOT_REFLEXIVE | ZY_TYPE_FLAG_EQ_CHECKS_OTHER_TYPE |
                             ZY_TYPE_FLAG_PRINT_JSON,
                         make_new, float_make_new, print, float_print, unary_op, float_unary_op,
                         binary_op, float_binary_op);
