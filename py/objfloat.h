#pragma once
// Float and complex arithmetic shared by the number types: ints hand mixed operations to these
// with their own value already converted.

#include "py/obj.h"

struct zy_obj_complex_t {
    zy_obj_base_t base;
    zy_float_t real;
    zy_float_t imag;
};

// lhs op rhs with lhs a float value; rhs is converted with zy_obj_get_float_maybe.
// ZY_OBJ_NULL when rhs is not a real number or op is not a float operation.
zy_obj_t zy_obj_float_binary_op(zy_binary_op_t op, zy_float_t lhs_val, zy_obj_t rhs_in);
// Floor division and modulo in place: *x becomes x // y and *y becomes x % y (y non-zero).
void zy_obj_float_divmod(zy_float_t *x, zy_float_t *y);
// (lhs_real + lhs_imag j) op rhs, rhs converted with zy_obj_get_complex_maybe.
zy_obj_t zy_obj_complex_binary_op(zy_binary_op_t op, zy_float_t lhs_real, zy_float_t lhs_imag,
                                  zy_obj_t rhs_in);

// f truncated toward zero into a machine int, saturating at the 32-bit limits; NaN gives 0.
// Equal ints and floats hash alike through it.
inline zy_int_t zy_float_to_int_saturating(zy_float_t f) {
    if (f != f) {
        return 0;
    }
    if (f >= 2147483648.0f) {
        return INT32_MAX;
    }
    if (f <= -2147483648.0f) {
        return INT32_MIN;
    }
    return static_cast<zy_int_t>(f);
}
