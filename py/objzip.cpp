// zip: tuples of one item from each of several inner iterators, until any runs out.

#include "py/objseq.h"
#include "py/runtime.h"

// Pulls one item from each inner iterator per step and packs them into a tuple. The constructor
// turns its arguments into iterators once, and each step advances them left to right, ending at
// the first exhausted one.
struct zy_obj_zip_t {
    zy_obj_base_t base;
    size_t n_iters;
    zy_obj_t iters[];
};

static zy_obj_t zip_make_new(const zy_obj_type_t *type, size_t n_args, size_t n_kw,
                             const zy_obj_t *args) {
    zy_arg_check_num(n_args, n_kw, 0, ZY_OBJ_FUN_ARGS_MAX, false);
    zy_obj_zip_t *o = zy_obj_malloc_var<zy_obj_zip_t, zy_obj_t>(n_args, type);
    o->n_iters = n_args;
    for (size_t i = 0; i < n_args; i++) {
        o->iters[i] = zy_getiter(args[i], nullptr);
    }
    return ZY_OBJ_FROM_PTR(o);
}

static zy_obj_t zip_iternext(zy_obj_t self_in) {
    zy_obj_zip_t *self = ZY_OBJ_TO_PTR<zy_obj_zip_t>(self_in);
    // With no iterators the loop below would build no tuple, so zip() has to end here instead of
    // returning a null object.
    if (self->n_iters == 0) {
        return ZY_OBJ_STOP_ITERATION;
    }
    zy_obj_tuple_t *tuple = nullptr;
    for (size_t i = 0; i < self->n_iters; i++) {
        zy_obj_t next = zy_iternext(self->iters[i]);
        if (next == ZY_OBJ_STOP_ITERATION) {
            // Items already taken from the earlier iterators are lost.
            return ZY_OBJ_STOP_ITERATION;
        }
        // Allocated after the first item arrives, so an exhausted first iterator costs no tuple.
        if (tuple == nullptr) {
            tuple = ZY_OBJ_TO_PTR<zy_obj_tuple_t>(zy_obj_new_tuple(self->n_iters, nullptr));
        }
        tuple->items[i] = next;
    }
    return ZY_OBJ_FROM_PTR(tuple);
}

ZY_DEFINE_CONST_OBJ_TYPE(zy_type_zip, ZY_QSTR_zip, ZY_TYPE_FLAG_ITER_IS_ITERNEXT, make_new,
                         zip_make_new, iternext, zip_iternext);
