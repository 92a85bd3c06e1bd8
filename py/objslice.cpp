// Slices: the object that a[b:c:d] and slice() make, and the normalisation of its bounds
// against a sequence length that every sliceable type uses.

#include "py/mpprint.h"
#include "py/objseq.h"
#include "py/runtime.h"
#include "supervisor/shared/translate/translate.h"

// Keeps the three parts of a slice as the objects given and turns them into integers only once a
// length is known. A part that is not a number is therefore not noticed at creation but when
// zy_obj_slice_indices converts it. That function serves C++ callers through a result record, and
// slice_indices wraps the same result in a tuple for Python.
zy_obj_t zy_obj_new_slice(zy_obj_t start, zy_obj_t stop, zy_obj_t step) {
    zy_obj_slice_t *o = zy_obj_malloc<zy_obj_slice_t>(&zy_type_slice);
    o->start = start;
    o->stop = stop;
    o->step = step;
    return ZY_OBJ_FROM_PTR(o);
}

void zy_obj_slice_indices(zy_obj_t self_in, zy_int_t length, zy_bound_slice_t *result) {
    const zy_obj_slice_t *self = ZY_OBJ_TO_PTR<zy_obj_slice_t>(self_in);
    zy_int_t start, stop, step;
    // The step is settled first because its sign selects the defaults and limits for the other
    // two. Zero has no direction and is refused.
    if (self->step == zy_const_none) {
        step = 1;
    } else {
        step = zy_obj_get_int(self->step);
        if (step == 0) {
            zy_raise_ValueError(ZY_MSG(slice_step_cannot_be_zero));
        }
    }
    if (step > 0) {
        start = self->start == zy_const_none ? 0 : zy_obj_get_int(self->start);
        stop = self->stop == zy_const_none ? length : zy_obj_get_int(self->stop);
        // Negative bounds count from the end, and what is still out of range is clamped. For
        // length 5, -2 becomes 3, -7 becomes -2 and then 0, and 9 becomes 5. start can still end
        // up above stop, which means an empty slice.
        if (start < 0) {
            start += length;
        }
        if (stop < 0) {
            stop += length;
        }
        start = start < 0 ? 0 : (start > length ? length : start);
        stop = stop < 0 ? 0 : (stop > length ? length : stop);
    } else {
        // Bounds that run backwards: -1 stands for "before the first item".
        auto clamp = [length](zy_int_t v) {
            // Results lie between -1 and length - 1. For length 5, 10 becomes 4, -2 becomes 3 and
            // -7 becomes -1.
            if (v < 0) {
                v += length;
                if (v < 0) {
                    v = -1;
                }
            } else if (v >= length) {
                v = length - 1;
            }
            return v;
        };
        start = self->start == zy_const_none ? length - 1 : clamp(zy_obj_get_int(self->start));
        stop = self->stop == zy_const_none ? -1 : clamp(zy_obj_get_int(self->stop));
    }
    // Written only after every conversion has succeeded, so result is untouched if one raises.
    result->start = start;
    result->stop = stop;
    result->step = step;
}

static void slice_print(const zy_print_t *print, zy_obj_t o_in, zy_print_kind_t kind) {
    (void)kind;
    const zy_obj_slice_t *o = ZY_OBJ_TO_PTR<zy_obj_slice_t>(o_in);
    zy_print_str(print, "slice(");
    zy_obj_print_helper(print, o->start, PRINT_REPR);
    zy_print_str(print, ", ");
    zy_obj_print_helper(print, o->stop, PRINT_REPR);
    zy_print_str(print, ", ");
    zy_obj_print_helper(print, o->step, PRINT_REPR);
    zy_print_str(print, ")");
}

static zy_obj_t slice_make_new(const zy_obj_type_t *type, size_t n_args, size_t n_kw,
                               const zy_obj_t *args) {
    if (type != &zy_type_slice) {
        zy_raise_NotImplementedError_varg(ZY_MSG(cant_create_subclass_of_q), (qstr)ZY_QSTR_slice);
    }
    zy_arg_check_num(n_args, n_kw, 1, 3, false);
    // A single argument is the stop: slice(5) stores None, 5, None.
    if (n_args == 1) {
        return zy_obj_new_slice(zy_const_none, args[0], zy_const_none);
    }
    return zy_obj_new_slice(args[0], args[1], n_args == 3 ? args[2] : zy_const_none);
}

// Answers nothing, which also makes slices unhashable.
static zy_obj_t slice_unary_op(zy_unary_op_t op, zy_obj_t o_in) {
    (void)op;
    (void)o_in;
    return ZY_OBJ_NULL;
}

static zy_obj_t slice_indices(zy_obj_t self_in, zy_obj_t length_obj) {
    zy_bound_slice_t b;
    zy_obj_slice_indices(self_in, zy_obj_get_int(length_obj), &b);
    // For slice(None, None, -1) and length 5 this gives (4, -1, -1). That -1 is a final limit;
    // used again as a slice bound it would mean the last item.
    zy_obj_t items[3] = {zy_obj_new_int(b.start), zy_obj_new_int(b.stop), zy_obj_new_int(b.step)};
    return zy_obj_new_tuple(3, items);
}
static ZY_DEFINE_CONST_FUN_OBJ_2(slice_indices_obj, slice_indices);

static void slice_attr(zy_obj_t self_in, qstr attr, zy_obj_t *dest) {
    if (dest[0] != ZY_OBJ_NULL) {
        return; // read-only
    }
    const zy_obj_slice_t *self = ZY_OBJ_TO_PTR<zy_obj_slice_t>(self_in);
    if (attr == ZY_QSTR_start) {
        dest[0] = self->start;
    } else if (attr == ZY_QSTR_stop) {
        dest[0] = self->stop;
    } else if (attr == ZY_QSTR_step) {
        dest[0] = self->step;
    } else if (attr == ZY_QSTR_indices) {
        // A method is returned as a pair, the function and the object to bind. An unknown name
        // leaves dest as it was.
        dest[0] = ZY_OBJ_FROM_PTR(&slice_indices_obj);
        dest[1] = self_in;
    }
}

// There is no locals_dict, so a new attribute or method has to be added in slice_attr.
ZY_DEFINE_CONST_OBJ_TYPE(zy_type_slice, ZY_QSTR_slice, ZY_TYPE_FLAG_NONE, make_new, slice_make_new,
                         print, slice_print, unary_op, slice_unary_op, attr, slice_attr);
