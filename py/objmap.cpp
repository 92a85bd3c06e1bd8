// map: a function applied to one item from each of several inner iterators at a time.

#include "py/objseq.h"
#include "py/runtime.h"

// Builds a lazy iterator: construction turns each iterable argument into an iterator, and every
// step pulls one item from each and hands them to the function as positional arguments.
struct zy_obj_map_t {
    zy_obj_base_t base;
    size_t n_iters;
    zy_obj_t fun;
    // Allocated with n_iters trailing slots: map(f, a, b) has n_args 3, so two.
    zy_obj_t iters[];
};

static zy_obj_t map_make_new(const zy_obj_type_t *type, size_t n_args, size_t n_kw,
                             const zy_obj_t *args) {
    zy_arg_check_num(n_args, n_kw, 2, ZY_OBJ_FUN_ARGS_MAX, false);
    zy_obj_map_t *o = zy_obj_malloc_var<zy_obj_map_t, zy_obj_t>(n_args - 1, type);
    o->n_iters = n_args - 1;
    o->fun = args[0];
    for (size_t i = 0; i < n_args - 1; i++) {
        o->iters[i] = zy_getiter(args[i + 1], nullptr);
    }
    return ZY_OBJ_FROM_PTR(o);
}

static zy_obj_t map_iternext(zy_obj_t self_in) {
    zy_obj_map_t *self = ZY_OBJ_TO_PTR<zy_obj_map_t>(self_in);
    zy_obj_t *nextses = m_new<zy_obj_t>(self->n_iters);
    for (size_t i = 0; i < self->n_iters; i++) {
        zy_obj_t next = zy_iternext(self->iters[i]);
        // The first iterator to run out ends the round, and items already pulled in it are lost:
        // with [1, 2, 3] and [4, 5], the 3 is dropped.
        if (next == ZY_OBJ_STOP_ITERATION) {
            m_free(nextses);
            return ZY_OBJ_STOP_ITERATION;
        }
        nextses[i] = next;
    }
    zy_obj_t res = zy_call_function_n_kw(self->fun, self->n_iters, 0, nextses);
    m_free(nextses);
    return res;
}

ZY_DEFINE_CONST_OBJ_TYPE(zy_type_map, ZY_QSTR_map, ZY_TYPE_FLAG_ITER_IS_ITERNEXT, make_new,
                         map_make_new, iternext, map_iternext);
