// filter: the items of an inner iterator for which a function (or the item itself) is true.

#include "py/objseq.h"
#include "py/runtime.h"

// Filtering is lazy: construction stores the predicate and obtains one iterator, and each later
// request pulls from that iterator until an item passes or it runs out. Nothing is buffered, so
// progress lives only in the inner iterator.
struct zy_obj_filter_t {
    zy_obj_base_t base;
    zy_obj_t fun;
    zy_obj_t iter;
};

static zy_obj_t filter_make_new(const zy_obj_type_t *type, size_t n_args, size_t n_kw,
                                const zy_obj_t *args) {
    zy_arg_check_num(n_args, n_kw, 2, 2, false);
    zy_obj_filter_t *o = zy_obj_malloc<zy_obj_filter_t>(type);
    o->fun = args[0];
    o->iter = zy_getiter(args[1], nullptr);
    return ZY_OBJ_FROM_PTR(o);
}

static zy_obj_t filter_iternext(zy_obj_t self_in) {
    zy_obj_filter_t *self = ZY_OBJ_TO_PTR<zy_obj_filter_t>(self_in);
    zy_obj_t next;
    while ((next = zy_iternext(self->iter)) != ZY_OBJ_STOP_ITERATION) {
        zy_obj_t val = self->fun == zy_const_none ? next : zy_call_function_1(self->fun, next);
        if (zy_obj_is_true(val)) {
            // The original item goes out, not val: if the function maps 7 to 1, the caller
            // receives 7.
            return next;
        }
    }
    return ZY_OBJ_STOP_ITERATION;
}

ZY_DEFINE_CONST_OBJ_TYPE(zy_type_filter, ZY_QSTR_filter, ZY_TYPE_FLAG_ITER_IS_ITERNEXT, make_new,
                         filter_make_new, iternext, filter_iternext);
