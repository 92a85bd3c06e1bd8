// The complex type: a heap record of two single-precision floats, with its arithmetic.

#include <cmath>

#include "py/formatfloat.h"
#include "py/mpprint.h"
#include "py/objfloat.h"
#include "py/parsenum.h"
#include "py/runtime.h"
#include "supervisor/shared/translate/translate.h"

namespace {

// The parts keep all 32 bits. A part that a float object can hold (one that made from a float
// would have) prints as that float object does; any other part has its exact text.
void complex_print_part(const zy_print_t *print, zy_float_t part, unsigned flags) {
    zy_float_t as_obj = zy_obj_float_get(zy_obj_new_float(part));
    if (memcmp(&as_obj, &part, sizeof(part)) == 0) {
        flags |= PF_FLAG_FLOAT_WORD;
    }
    zy_print_float(print, part, 'g', flags, '\0', 0, ZY_FLOAT_REPR_PREC);
}

void complex_print(const zy_print_t *print, zy_obj_t o_in, zy_print_kind_t kind) {
    (void)kind;
    const zy_obj_complex_t *o = ZY_OBJ_TO_PTR<zy_obj_complex_t>(o_in);
    if (o->real == 0.0f) {
        complex_print_part(print, o->imag, 0);
        zy_print_str(print, "j");
    } else {
        zy_print_str(print, "(");
        complex_print_part(print, o->real, 0);
        complex_print_part(print, o->imag, PF_FLAG_SHOW_SIGN);
        zy_print_str(print, "j)");
    }
}

zy_obj_t complex_make_new(const zy_obj_type_t *type, size_t n_args, size_t n_kw,
                          const zy_obj_t *args) {
    (void)type;
    zy_arg_check_num(n_args, n_kw, 0, 2, false);
    if (n_args == 0) {
        return zy_obj_new_complex(0.0f, 0.0f);
    }
    if (n_args == 1) {
        zy_obj_t arg = args[0];
        if (zy_obj_is_str(arg)) {
            size_t len;
            const char *s = zy_obj_str_get_data(arg, &len);
            return zy_parse_num_decimal(s, len, true, true, nullptr);
        }
        // Returning the argument itself saves an allocation and is unobservable by value, because
        // complex objects are not modified after creation.
        if (zy_obj_is_exact_type(arg, &zy_type_complex)) {
            return arg;
        }
        zy_float_t re, im;
        zy_obj_get_complex(arg, &re, &im);
        return zy_obj_new_complex(re, im);
    }
    zy_float_t ar, ai;
    zy_obj_get_complex(args[0], &ar, &ai);
    // The second argument is multiplied by j and added to the first, so a complex second argument
    // also reaches the real part. For complex(1+2j, 3+4j) the result is (1 - 4) + (2 + 3)j, that
    // is -3+5j.
    if (zy_obj_is_exact_type(args[1], &zy_type_complex)) {
        zy_float_t br, bi;
        zy_obj_complex_get(args[1], &br, &bi);
        return zy_obj_new_complex(ar - bi, ai + br);
    }
    return zy_obj_new_complex(ar, ai + zy_obj_get_float(args[1]));
}

zy_obj_t complex_unary_op(zy_unary_op_t op, zy_obj_t o_in) {
    const zy_obj_complex_t *o = ZY_OBJ_TO_PTR<zy_obj_complex_t>(o_in);
    switch (op) {
    case ZY_UNARY_OP_BOOL:
        return zy_obj_new_bool(o->real != 0.0f || o->imag != 0.0f);
    // Both parts are reduced to integers and combined with exclusive or, so 3+4j hashes to 3 ^ 4 =
    // 7. Fractions do not take part, and values that differ only there can collide.
    case ZY_UNARY_OP_HASH:
        return ZY_OBJ_NEW_SMALL_INT(zy_float_to_int_saturating(o->real) ^
                                    zy_float_to_int_saturating(o->imag));
    case ZY_UNARY_OP_POSITIVE:
        return o_in;
    case ZY_UNARY_OP_NEGATIVE:
        return zy_obj_new_complex(-o->real, -o->imag);
    case ZY_UNARY_OP_ABS:
        return zy_obj_new_float(sqrtf(o->real * o->real + o->imag * o->imag));
    default:
        return ZY_OBJ_NULL;
    }
}

zy_obj_t complex_binary_op(zy_binary_op_t op, zy_obj_t lhs_in, zy_obj_t rhs_in) {
    const zy_obj_complex_t *lhs = ZY_OBJ_TO_PTR<zy_obj_complex_t>(lhs_in);
    return zy_obj_complex_binary_op(op, lhs->real, lhs->imag, rhs_in);
}

// The answer travels back through dest[0]. A name other than real or imag leaves it null, which
// tells the caller that nothing was found.
void complex_attr(zy_obj_t self_in, qstr attr, zy_obj_t *dest) {
    if (dest[0] != ZY_OBJ_NULL) {
        return; // read-only
    }
    const zy_obj_complex_t *o = ZY_OBJ_TO_PTR<zy_obj_complex_t>(self_in);
    if (attr == ZY_QSTR_real) {
        dest[0] = zy_obj_new_float(o->real);
    } else if (attr == ZY_QSTR_imag) {
        dest[0] = zy_obj_new_float(o->imag);
    }
}

// (a + bj)(c + dj), each part with one fused multiply-add.
void complex_mul(zy_float_t a, zy_float_t b, zy_float_t c, zy_float_t d, zy_float_t *re,
                 zy_float_t *im) {
    *re = fmaf(a, c, -(b * d));
    *im = fmaf(a, d, b * c);
}

} // namespace

// The equality flags matter for two cases: a value with a NaN part is not equal to itself, so
// identity cannot stand in for comparison, and 1+0j equals the integer 1, so operands of another
// type must still reach the binary operator.
ZY_DEFINE_CONST_OBJ_TYPE(zy_type_complex, ZY_QSTR_complex,
                         ZY_TYPE_FLAG_EQ_NOT_REFLEXIVE | ZY_TYPE_FLAG_EQ_CHECKS_OTHER_TYPE,
                         make_new, complex_make_new, print, complex_print, unary_op,
                         complex_unary_op, binary_op, complex_binary_op, attr, complex_attr);

zy_obj_t zy_obj_new_complex(zy_float_t real, zy_float_t imag) {
    zy_obj_complex_t *o = zy_obj_malloc<zy_obj_complex_t>(&zy_type_complex);
    o->real = real;
    o->imag = imag;
    return ZY_OBJ_FROM_PTR(o);
}

// Accepts exact complex objects only; the record is read directly with no conversion. Use
// zy_obj_get_complex for other numbers.
void zy_obj_complex_get(zy_obj_t self_in, zy_float_t *real, zy_float_t *imag) {
    zy_assert(zy_obj_is_exact_type(self_in, &zy_type_complex));
    const zy_obj_complex_t *o = ZY_OBJ_TO_PTR<zy_obj_complex_t>(self_in);
    *real = o->real;
    *imag = o->imag;
}

zy_obj_t zy_obj_complex_binary_op(zy_binary_op_t op, zy_float_t lhs_real, zy_float_t lhs_imag,
                                  zy_obj_t rhs_in) {
    zy_float_t rhs_real, rhs_imag;
    // Real numbers are widened here to a zero imaginary part, so the cases below handle mixed
    // operands without special code.
    if (!zy_obj_get_complex_maybe(rhs_in, &rhs_real, &rhs_imag)) {
        return ZY_OBJ_NULL;
    }
    unsigned code = op;
    // Reverse and in-place operators are mapped onto the plain ones so that one switch serves all
    // three groups. This relies on each group listing its operators in the same order from OR to
    // POWER. A reverse operator arrives with its operands exchanged, hence the swap: 5 - (1+2j)
    // comes in with 1+2j on the left and leaves as 4-2j.
    if (code >= ZY_BINARY_OP_REVERSE_OR && code <= ZY_BINARY_OP_REVERSE_POWER) {
        zy_float_t t = lhs_real;
        lhs_real = rhs_real;
        rhs_real = t;
        t = lhs_imag;
        lhs_imag = rhs_imag;
        rhs_imag = t;
        code -= ZY_BINARY_OP_REVERSE_OR - ZY_BINARY_OP_OR;
    } else if (code >= ZY_BINARY_OP_INPLACE_OR && code <= ZY_BINARY_OP_INPLACE_POWER) {
        code += ZY_BINARY_OP_OR - ZY_BINARY_OP_INPLACE_OR;
    }
    zy_float_t a = lhs_real, b = lhs_imag, c = rhs_real, d = rhs_imag;
    // Each case that reaches the end of the switch must set both parts; the others return or
    // raise.
    zy_float_t re, im;
    switch (code) {
    case ZY_BINARY_OP_EQUAL:
        return zy_obj_new_bool(a == c && b == d);
    case ZY_BINARY_OP_ADD:
        re = a + c;
        im = b + d;
        break;
    case ZY_BINARY_OP_SUBTRACT:
        re = a - c;
        im = b - d;
        break;
    case ZY_BINARY_OP_MULTIPLY:
        complex_mul(a, b, c, d, &re, &im);
        break;
    case ZY_BINARY_OP_FLOOR_DIVIDE:
        zy_raise_TypeError(ZY_MSG(complex_floor_divide));
    case ZY_BINARY_OP_TRUE_DIVIDE:
        // A purely real or purely imaginary divisor is divided out directly, which avoids squaring
        // it. Dividing by dj turns a + bj into b/d - (a/d)j, so (1+2j) / 2j is 1-0.5j.
        if (d == 0.0f) {
            if (c == 0.0f) {
                zy_raise_ZeroDivisionError();
            }
            re = a / c;
            im = b / c;
        } else if (c == 0.0f) {
            re = b / d;
            im = -a / d;
        } else {
            // Multiplies by the conjugate of the divisor over its squared magnitude. For (1+2j) /
            // (3+4j), n is 25 and the factor is 0.12-0.16j, giving about 0.44+0.08j.
            zy_float_t n = c * c + d * d;
            complex_mul(a, b, c / n, -d / n, &re, &im);
        }
        break;
    case ZY_BINARY_OP_POWER: {
        zy_float_t r = sqrtf(a * a + b * b);
        // Uses polar form: the base is exp(ln_r + theta j), so raising it to c + dj multiplies the
        // exponents, m being the new magnitude and phi the new angle. For 1j ** 2, ln_r is 0 and
        // theta is pi/2, so m is 1, phi is pi and the result is about -1. A zero base has no
        // logarithm and is handled apart: power 0 gives a real part of 1, a positive real power
        // gives 0, and anything else raises.
        if (r != 0.0f) {
            zy_float_t ln_r = logf(r);
            zy_float_t theta = atan2f(b, a);
            zy_float_t m = expf(c * ln_r - d * theta);
            zy_float_t phi = ln_r * d + c * theta;
            re = m * cosf(phi);
            im = m * sinf(phi);
        } else if (d == 0.0f && c >= 0.0f) {
            re = c == 0.0f ? 1.0f : 0.0f;
            im = copysignf(0.0f, b);
        } else {
            zy_raise_msg(&zy_type_ZeroDivisionError, ZY_MSG(complex_zero_to_power));
        }
        break;
    }
    default:
        return ZY_OBJ_NULL;
    }
    return zy_obj_new_complex(re, im);
}
