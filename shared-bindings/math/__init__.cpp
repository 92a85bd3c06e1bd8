// The `math` module: the standard single-precision functions, with domain errors for sqrt and
// log and integer results for ceil, floor and trunc.

#include <cfloat>
#include <cmath>

#include "py/objfloat.h"
#include "py/objint.h"
#include "py/objmodule.h"
#include "py/runtime.h"
#include "supervisor/shared/translate/translate.h"

[[noreturn]] static void math_domain_error() {
    zy_raise_ValueError(ZY_MSG(math_domain_error));
}

static zy_float_t arg_float(zy_obj_t x) {
    return zy_obj_get_float(x);
}

// One-argument functions that return the library's result as it is (NaN and infinity too).
#define MATH_FUN_1(name, fn)                                                                       \
    static zy_obj_t math_##name(zy_obj_t x) {                                                      \
        return zy_obj_new_float(fn(arg_float(x)));                                                 \
    }                                                                                              \
    static ZY_DEFINE_CONST_FUN_OBJ_1(math_##name##_obj, math_##name);
#define MATH_FUN_2(name, fn)                                                                       \
    static zy_obj_t math_##name(zy_obj_t x, zy_obj_t y) {                                          \
        return zy_obj_new_float(fn(arg_float(x), arg_float(y)));                                   \
    }                                                                                              \
    static ZY_DEFINE_CONST_FUN_OBJ_2(math_##name##_obj, math_##name);

MATH_FUN_1(exp, expf)
MATH_FUN_1(cos, cosf)
MATH_FUN_1(sin, sinf)
MATH_FUN_1(tan, tanf)
MATH_FUN_1(acos, acosf)
MATH_FUN_1(asin, asinf)
MATH_FUN_1(atan, atanf)
MATH_FUN_1(fabs, fabsf)
MATH_FUN_2(pow, powf)
MATH_FUN_2(atan2, atan2f)
MATH_FUN_2(fmod, fmodf)
MATH_FUN_2(copysign, copysignf)

static zy_obj_t math_sqrt(zy_obj_t x_in) {
    zy_float_t x = arg_float(x_in);
    if (x < 0.0f) {
        math_domain_error();
    }
    return zy_obj_new_float(sqrtf(x));
}
static ZY_DEFINE_CONST_FUN_OBJ_1(math_sqrt_obj, math_sqrt);

static zy_obj_t math_log(size_t n_args, const zy_obj_t *args) {
    zy_float_t x = arg_float(args[0]);
    if (x <= 0.0f) {
        math_domain_error();
    }
    zy_float_t result = logf(x);
    if (n_args > 1) {
        zy_float_t base = arg_float(args[1]);
        if (base <= 0.0f || base == 1.0f) {
            math_domain_error();
        }
        result /= logf(base);
    }
    return zy_obj_new_float(result);
}
static ZY_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(math_log_obj, 1, 2, math_log);

static zy_obj_t math_ceil(zy_obj_t x) {
    return zy_obj_new_int_from_float(ceilf(arg_float(x)));
}
static ZY_DEFINE_CONST_FUN_OBJ_1(math_ceil_obj, math_ceil);

static zy_obj_t math_floor(zy_obj_t x) {
    return zy_obj_new_int_from_float(floorf(arg_float(x)));
}
static ZY_DEFINE_CONST_FUN_OBJ_1(math_floor_obj, math_floor);

static zy_obj_t math_trunc(zy_obj_t x) {
    return zy_obj_new_int_from_float(truncf(arg_float(x)));
}
static ZY_DEFINE_CONST_FUN_OBJ_1(math_trunc_obj, math_trunc);

static zy_obj_t math_ldexp(zy_obj_t x, zy_obj_t exp) {
    zy_float_t e = arg_float(exp);
    return zy_obj_new_float(ldexpf(arg_float(x), (int)zy_float_to_int_saturating(e)));
}
static ZY_DEFINE_CONST_FUN_OBJ_2(math_ldexp_obj, math_ldexp);

static zy_obj_t math_frexp(zy_obj_t x) {
    int exponent = 0;
    zy_obj_t items[2];
    items[0] = zy_obj_new_float(frexpf(arg_float(x), &exponent));
    items[1] = ZY_OBJ_NEW_SMALL_INT(exponent);
    return zy_obj_new_tuple(2, items);
}
static ZY_DEFINE_CONST_FUN_OBJ_1(math_frexp_obj, math_frexp);

static zy_obj_t math_modf(zy_obj_t x) {
    zy_float_t int_part = 0.0f;
    zy_obj_t items[2];
    items[0] = zy_obj_new_float(modff(arg_float(x), &int_part));
    items[1] = zy_obj_new_float(int_part);
    return zy_obj_new_tuple(2, items);
}
static ZY_DEFINE_CONST_FUN_OBJ_1(math_modf_obj, math_modf);

static zy_obj_t math_isfinite(zy_obj_t x) {
    return zy_obj_new_bool(fabsf(arg_float(x)) <= FLT_MAX);
}
static ZY_DEFINE_CONST_FUN_OBJ_1(math_isfinite_obj, math_isfinite);

static zy_obj_t math_isinf(zy_obj_t x) {
    return zy_obj_new_bool(fabsf(arg_float(x)) > FLT_MAX);
}
static ZY_DEFINE_CONST_FUN_OBJ_1(math_isinf_obj, math_isinf);

static zy_obj_t math_isnan(zy_obj_t x) {
    zy_float_t f = arg_float(x);
    return zy_obj_new_bool(f != f);
}
static ZY_DEFINE_CONST_FUN_OBJ_1(math_isnan_obj, math_isnan);

static zy_obj_t math_degrees(zy_obj_t x) {
    return zy_obj_new_float(arg_float(x) * 57.295776f);
}
static ZY_DEFINE_CONST_FUN_OBJ_1(math_degrees_obj, math_degrees);

static zy_obj_t math_radians(zy_obj_t x) {
    return zy_obj_new_float(arg_float(x) * 0.017453292f);
}
static ZY_DEFINE_CONST_FUN_OBJ_1(math_radians_obj, math_radians);

static const zy_rom_map_elem_t math_module_globals_table[] = {
    {ZY_ROM_QSTR(ZY_QSTR___name__), ZY_ROM_QSTR(ZY_QSTR_math)},
    {ZY_ROM_QSTR(ZY_QSTR_e), zy_obj_float_encode_bits(0x402DF854u)},
    {ZY_ROM_QSTR(ZY_QSTR_pi), zy_obj_float_encode_bits(0x40490FDBu)},
    {ZY_ROM_QSTR(ZY_QSTR_sqrt), ZY_ROM_PTR(&math_sqrt_obj)},
    {ZY_ROM_QSTR(ZY_QSTR_pow), ZY_ROM_PTR(&math_pow_obj)},
    {ZY_ROM_QSTR(ZY_QSTR_exp), ZY_ROM_PTR(&math_exp_obj)},
    {ZY_ROM_QSTR(ZY_QSTR_log), ZY_ROM_PTR(&math_log_obj)},
    {ZY_ROM_QSTR(ZY_QSTR_cos), ZY_ROM_PTR(&math_cos_obj)},
    {ZY_ROM_QSTR(ZY_QSTR_sin), ZY_ROM_PTR(&math_sin_obj)},
    {ZY_ROM_QSTR(ZY_QSTR_tan), ZY_ROM_PTR(&math_tan_obj)},
    {ZY_ROM_QSTR(ZY_QSTR_acos), ZY_ROM_PTR(&math_acos_obj)},
    {ZY_ROM_QSTR(ZY_QSTR_asin), ZY_ROM_PTR(&math_asin_obj)},
    {ZY_ROM_QSTR(ZY_QSTR_atan), ZY_ROM_PTR(&math_atan_obj)},
    {ZY_ROM_QSTR(ZY_QSTR_atan2), ZY_ROM_PTR(&math_atan2_obj)},
    {ZY_ROM_QSTR(ZY_QSTR_ceil), ZY_ROM_PTR(&math_ceil_obj)},
    {ZY_ROM_QSTR(ZY_QSTR_copysign), ZY_ROM_PTR(&math_copysign_obj)},
    {ZY_ROM_QSTR(ZY_QSTR_fabs), ZY_ROM_PTR(&math_fabs_obj)},
    {ZY_ROM_QSTR(ZY_QSTR_floor), ZY_ROM_PTR(&math_floor_obj)},
    {ZY_ROM_QSTR(ZY_QSTR_fmod), ZY_ROM_PTR(&math_fmod_obj)},
    {ZY_ROM_QSTR(ZY_QSTR_frexp), ZY_ROM_PTR(&math_frexp_obj)},
    {ZY_ROM_QSTR(ZY_QSTR_ldexp), ZY_ROM_PTR(&math_ldexp_obj)},
    {ZY_ROM_QSTR(ZY_QSTR_modf), ZY_ROM_PTR(&math_modf_obj)},
    {ZY_ROM_QSTR(ZY_QSTR_isfinite), ZY_ROM_PTR(&math_isfinite_obj)},
    {ZY_ROM_QSTR(ZY_QSTR_isinf), ZY_ROM_PTR(&math_isinf_obj)},
    {ZY_ROM_QSTR(ZY_QSTR_isnan), ZY_ROM_PTR(&math_isnan_obj)},
    {ZY_ROM_QSTR(ZY_QSTR_trunc), ZY_ROM_PTR(&math_trunc_obj)},
    {ZY_ROM_QSTR(ZY_QSTR_radians), ZY_ROM_PTR(&math_radians_obj)},
    {ZY_ROM_QSTR(ZY_QSTR_degrees), ZY_ROM_PTR(&math_degrees_obj)},
};
ZY_DEFINE_CONST_DICT(math_module_globals, math_module_globals_table);
extern const zy_obj_module_t math_module;
const zy_obj_module_t math_module = {{&zy_type_module},
                                     const_cast<zy_obj_dict_t *>(&math_module_globals)};
