// Floats held in the object word (single precision) and complex numbers. Arithmetic lives
// with the number types; here are the type records, printing, equality and conversions.

#include "py/runtime.h"
#include "py/mpprint.h"
#include "supervisor/shared/translate/translate.h"

static void float_print(const zy_print_t *print, zy_obj_t o_in, zy_print_kind_t kind) {
    (void)kind;
    zy_print_float(print, zy_obj_float_get(o_in), 'g', PF_FLAG_ALWAYS_DECIMAL, '\0', 0, 8);
}

static zy_obj_t float_unary_op(zy_unary_op_t op, zy_obj_t o_in) {
    zy_float_t f = zy_obj_float_get(o_in);
    switch (op) {
        case ZY_UNARY_OP_BOOL:
            return zy_obj_new_bool(f != 0);
        case ZY_UNARY_OP_POSITIVE:
            return o_in;
        case ZY_UNARY_OP_NEGATIVE:
            return zy_obj_new_float(-f);
        case ZY_UNARY_OP_FLOAT_MAYBE:
            return o_in;
        default:
            return ZY_OBJ_NULL;
    }
}

static zy_obj_t float_binary_op(zy_binary_op_t op, zy_obj_t lhs_in, zy_obj_t rhs_in) {
    zy_float_t lhs = zy_obj_float_get(lhs_in), rhs;
    if (!zy_obj_get_float_maybe(rhs_in, &rhs)) {
        return ZY_OBJ_NULL;
    }
    switch (op) {
        case ZY_BINARY_OP_EQUAL:
            return zy_obj_new_bool(lhs == rhs);
        case ZY_BINARY_OP_LESS:
            return zy_obj_new_bool(lhs < rhs);
        case ZY_BINARY_OP_MORE:
            return zy_obj_new_bool(lhs > rhs);
        case ZY_BINARY_OP_LESS_EQUAL:
            return zy_obj_new_bool(lhs <= rhs);
        case ZY_BINARY_OP_MORE_EQUAL:
            return zy_obj_new_bool(lhs >= rhs);
        default:
            return ZY_OBJ_NULL;
    }
}

ZY_DEFINE_CONST_OBJ_TYPE(zy_type_float, ZY_QSTR_float,
                         ZY_TYPE_FLAG_EQ_NOT_REFLEXIVE | ZY_TYPE_FLAG_EQ_CHECKS_OTHER_TYPE |
                             ZY_TYPE_FLAG_PRINT_JSON,
                         print, float_print, unary_op, float_unary_op, binary_op, float_binary_op);

struct zy_obj_complex_t {
    zy_obj_base_t base;
    zy_float_t real;
    zy_float_t imag;
};

static void complex_print(const zy_print_t *print, zy_obj_t o_in, zy_print_kind_t kind) {
    (void)kind;
    zy_obj_complex_t *o = ZY_OBJ_TO_PTR<zy_obj_complex_t>(o_in);
    if (o->real == 0) {
        zy_print_float(print, o->imag, 'g', 0, '\0', 0, 7);
        zy_print_str(print, "j");
    } else {
        zy_print_str(print, "(");
        zy_print_float(print, o->real, 'g', 0, '\0', 0, 7);
        zy_print_float(print, o->imag, 'g', PF_FLAG_SHOW_SIGN, '\0', 0, 7);
        zy_print_str(print, "j)");
    }
}

static zy_obj_t complex_binary_op(zy_binary_op_t op, zy_obj_t lhs_in, zy_obj_t rhs_in) {
    zy_obj_complex_t *lhs = ZY_OBJ_TO_PTR<zy_obj_complex_t>(lhs_in);
    zy_float_t re, im;
    if (op != ZY_BINARY_OP_EQUAL || !zy_obj_get_complex_maybe(rhs_in, &re, &im)) {
        return ZY_OBJ_NULL;
    }
    return zy_obj_new_bool(lhs->real == re && lhs->imag == im);
}

ZY_DEFINE_CONST_OBJ_TYPE(zy_type_complex, ZY_QSTR_complex,
                         ZY_TYPE_FLAG_EQ_CHECKS_OTHER_TYPE, print, complex_print, binary_op,
                         complex_binary_op);

zy_obj_t zy_obj_new_complex(zy_float_t real, zy_float_t imag) {
    zy_obj_complex_t *o = zy_obj_malloc<zy_obj_complex_t>(&zy_type_complex);
    o->real = real;
    o->imag = imag;
    return ZY_OBJ_FROM_PTR(o);
}

void zy_obj_complex_get(zy_obj_t self_in, zy_float_t *real, zy_float_t *imag) {
    zy_obj_complex_t *o = ZY_OBJ_TO_PTR<zy_obj_complex_t>(self_in);
    *real = o->real;
    *imag = o->imag;
}
