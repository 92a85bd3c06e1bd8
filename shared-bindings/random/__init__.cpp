// The `random` module: seeding, random bits, ranges, choices and floats.

#include "shared-bindings/random/__init__.h"

#include <cmath>

#include "py/objfloat.h"
#include "py/objmodule.h"
#include "py/runtime.h"
#include "supervisor/shared/translate/translate.h"

static zy_obj_t random_seed(size_t n_args, const zy_obj_t *args) {
    if (n_args == 0 || args[0] == zy_const_none) {
        shared_module_random_unseed();
    } else {
        // A float is truncated to an integer, a large int to its low 32 bits.
        zy_obj_t n = args[0];
        uint32_t seed = zy_obj_is_float(n)
                            ? (uint32_t)zy_float_to_int_saturating(zy_obj_float_get(n))
                            : (uint32_t)zy_obj_get_int_truncated(n);
        shared_module_random_seed(seed);
    }
    return zy_const_none;
}
static ZY_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(random_seed_obj, 0, 1, random_seed);

static zy_obj_t random_getrandbits(zy_obj_t k_in) {
    zy_int_t k = zy_obj_get_int(k_in);
    if (k < 0 || k > 32) {
        zy_raise_ValueError_varg(ZY_MSG(q_must_be_d_to_d), (qstr)ZY_QSTR_k, 0, 32);
    }
    return zy_obj_new_int_from_uint(shared_module_random_getrandbits((uint8_t)k));
}
static ZY_DEFINE_CONST_FUN_OBJ_1(random_getrandbits_obj, random_getrandbits);

[[noreturn]] static void empty_range() {
    zy_raise_ValueError(ZY_MSG(random_empty_range));
}

static zy_obj_t random_randrange(size_t n_args, const zy_obj_t *args) {
    zy_int_t start = 0;
    zy_int_t stop;
    if (n_args == 1) {
        stop = zy_obj_get_int(args[0]);
    } else {
        start = zy_obj_get_int(args[0]);
        stop = zy_obj_get_int(args[1]);
    }
    if (n_args < 3) {
        if (start >= stop) {
            empty_range();
        }
        return zy_obj_new_int(
            start + (zy_int_t)shared_module_random_randbelow((uint32_t)stop - (uint32_t)start));
    }
    zy_int_t step = zy_obj_get_int(args[2]);
    zy_int_t count;
    if (step > 0) {
        count = (stop - start + step - 1) / step;
    } else if (step < 0) {
        count = (stop - start + step + 1) / step;
    } else {
        zy_raise_ValueError_varg(ZY_MSG(q_step_must_not_be_zero), (qstr)ZY_QSTR_randrange);
    }
    if (count <= 0) {
        empty_range();
    }
    return zy_obj_new_int(start + step * (zy_int_t)shared_module_random_randbelow((uint32_t)count));
}
static ZY_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(random_randrange_obj, 1, 3, random_randrange);

static zy_obj_t random_randint(zy_obj_t a_in, zy_obj_t b_in) {
    zy_int_t a = zy_obj_get_int(a_in);
    zy_int_t b = zy_obj_get_int(b_in);
    if (b < a) {
        empty_range();
    }
    uint32_t span = (uint32_t)b - (uint32_t)a + 1;
    uint32_t offset =
        span == 0 ? shared_module_random_next() : shared_module_random_randbelow(span);
    return zy_obj_new_int((zy_int_t)((uint32_t)a + offset));
}
static ZY_DEFINE_CONST_FUN_OBJ_2(random_randint_obj, random_randint);

static zy_obj_t random_choice(zy_obj_t seq) {
    zy_int_t len = zy_obj_get_int(zy_obj_len(seq));
    if (len <= 0) {
        zy_raise_IndexError(ZY_MSG(random_empty_sequence));
    }
    zy_obj_t index = ZY_OBJ_NEW_SMALL_INT((zy_int_t)shared_module_random_randbelow((uint32_t)len));
    return zy_obj_subscr(seq, index, ZY_OBJ_SENTINEL);
}
static ZY_DEFINE_CONST_FUN_OBJ_1(random_choice_obj, random_choice);

static zy_obj_t random_random() {
    return zy_obj_new_float(shared_module_random_random());
}
static ZY_DEFINE_CONST_FUN_OBJ_0(random_random_obj, random_random);

static zy_obj_t random_uniform(zy_obj_t a_in, zy_obj_t b_in) {
    zy_float_t a = zy_obj_get_float(a_in);
    zy_float_t b = zy_obj_get_float(b_in);
    return zy_obj_new_float(fmaf(b - a, shared_module_random_random(), a));
}
static ZY_DEFINE_CONST_FUN_OBJ_2(random_uniform_obj, random_uniform);

static const zy_rom_map_elem_t random_module_globals_table[] = {
    {ZY_ROM_QSTR(ZY_QSTR___name__), ZY_ROM_QSTR(ZY_QSTR_random)},
    {ZY_ROM_QSTR(ZY_QSTR_seed), ZY_ROM_PTR(&random_seed_obj)},
    {ZY_ROM_QSTR(ZY_QSTR_getrandbits), ZY_ROM_PTR(&random_getrandbits_obj)},
    {ZY_ROM_QSTR(ZY_QSTR_randrange), ZY_ROM_PTR(&random_randrange_obj)},
    {ZY_ROM_QSTR(ZY_QSTR_randint), ZY_ROM_PTR(&random_randint_obj)},
    {ZY_ROM_QSTR(ZY_QSTR_choice), ZY_ROM_PTR(&random_choice_obj)},
    {ZY_ROM_QSTR(ZY_QSTR_random), ZY_ROM_PTR(&random_random_obj)},
    {ZY_ROM_QSTR(ZY_QSTR_uniform), ZY_ROM_PTR(&random_uniform_obj)},
};
ZY_DEFINE_CONST_DICT(random_module_globals, random_module_globals_table);
extern const zy_obj_module_t random_module;
const zy_obj_module_t random_module = {{&zy_type_module},
                                       const_cast<zy_obj_dict_t *>(&random_module_globals)};
