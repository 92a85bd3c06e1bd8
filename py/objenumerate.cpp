// enumerate: pairs (count, item) over an inner iterator.

#include "py/objseq.h"
#include "py/runtime.h"

// Pairs a running count with the items of another iterator: the constructor opens that iterator
// and stores the start value, and each step advances it and returns a new (count, item) tuple.
struct zy_obj_enumerate_t {
    zy_obj_base_t base;
    zy_obj_t iter;
    zy_int_t cur;
};

static zy_obj_t enumerate_make_new(const zy_obj_type_t *type, size_t n_args, size_t n_kw,
                                   const zy_obj_t *args) {
    static const zy_arg_t allowed_args[] = {
        {ZY_QSTR_iterable, ZY_ARG_REQUIRED | ZY_ARG_OBJ, {.u_rom_obj = ZY_OBJ_NULL}},
        {ZY_QSTR_start, ZY_ARG_INT, {.u_int = 0}},
    };
    zy_arg_val_t vals[ZY_ARRAY_SIZE(allowed_args)];
    zy_arg_parse_all_kw_array(n_args, n_kw, args, ZY_ARRAY_SIZE(allowed_args), allowed_args, vals);
    zy_obj_enumerate_t *o = zy_obj_malloc<zy_obj_enumerate_t>(type);
    // The null buffer asks for an iterator on the heap, because it has to live as long as the
    // enumerate object.
    o->iter = zy_getiter(vals[0].u_obj, nullptr);
    o->cur = vals[1].u_int;
    return ZY_OBJ_FROM_PTR(o);
}

static zy_obj_t enumerate_iternext(zy_obj_t self_in) {
    zy_obj_enumerate_t *self = ZY_OBJ_TO_PTR<zy_obj_enumerate_t>(self_in);
    zy_obj_t next = zy_iternext(self->iter);
    // The end is tested before the count is used: start 5 over "ab" gives (5, "a"), (6, "b") and
    // then stops.
    if (next == ZY_OBJ_STOP_ITERATION) {
        return ZY_OBJ_STOP_ITERATION;
    }
    // The count is kept as a machine int and handed out as an int of any size.
    zy_obj_t items[2] = {zy_obj_new_int(self->cur), next};
    self->cur += 1;
    return zy_obj_new_tuple(2, items);
}

ZY_DEFINE_CONST_OBJ_TYPE(zy_type_enumerate, ZY_QSTR_enumerate, ZY_TYPE_FLAG_ITER_IS_ITERNEXT,
                         make_new, enumerate_make_new, iternext, enumerate_iternext);
