// range: a lazy arithmetic progression of machine ints, never materialised, and its iterator.

#include "py/mpprint.h"
#include "py/objseq.h"
#include "py/runtime.h"
#include "supervisor/shared/translate/translate.h"

// ---- iterator ----

struct zy_obj_range_it_t {
    zy_obj_base_t base;
    // The value the next call gives, if it has not reached stop.
    zy_int_t cur;
    zy_int_t stop;
    zy_int_t step;
};
// range_getiter builds the iterator inside the caller's buffer, so a larger record would write
// past its end.
static_assert(sizeof(zy_obj_range_it_t) <= sizeof(zy_obj_iter_buf_t));

static zy_obj_t range_it_iternext(zy_obj_t o_in) {
    zy_obj_range_it_t *o = ZY_OBJ_TO_PTR<zy_obj_range_it_t>(o_in);
    // The sign of step picks the comparison, because a falling range goes on while cur is above
    // stop.
    if ((o->step > 0 && o->cur < o->stop) || (o->step < 0 && o->cur > o->stop)) {
        zy_obj_t o_out = zy_obj_new_int(o->cur);
        // Computed in 64 bits: a progression that would pass the end of the machine-int range
        // ends there instead of wrapping round to its start.
        int64_t next = (int64_t)o->cur + o->step;
        // With cur 2147483646, stop 2147483647 and step 5, next is 2147483651: cur becomes
        // 2147483647 and stop is set equal to it, so the following call ends the iteration.
        o->cur = next > INT32_MAX ? INT32_MAX : next < INT32_MIN ? INT32_MIN : (zy_int_t)next;
        if (next > INT32_MAX || next < INT32_MIN) {
            o->stop = o->cur;
        }
        return o_out;
    }
    return ZY_OBJ_STOP_ITERATION;
}

ZY_DEFINE_CONST_OBJ_TYPE(zy_type_range_it, ZY_QSTR_iterator, ZY_TYPE_FLAG_ITER_IS_ITERNEXT,
                         iternext, range_it_iternext);

// ---- range ----

static void range_print(const zy_print_t *print, zy_obj_t self_in, zy_print_kind_t kind) {
    (void)kind;
    const zy_obj_range_t *self = ZY_OBJ_TO_PTR<zy_obj_range_t>(self_in);
    zy_printf(print, "range(%d, %d", (int)self->start, (int)self->stop);
    // A step of 1 is left out, but start is printed even when it was defaulted: range(5) shows as
    // range(0, 5).
    if (self->step == 1) {
        zy_print_str(print, ")");
    } else {
        zy_printf(print, ", %d)", (int)self->step);
    }
}

// Shared by the constructor and by slicing. It checks nothing, and range_len divides by step, so a
// zero step must not get this far.
static zy_obj_t range_new(zy_int_t start, zy_int_t stop, zy_int_t step) {
    zy_obj_range_t *o = zy_obj_malloc<zy_obj_range_t>(&zy_type_range);
    o->start = start;
    o->stop = stop;
    o->step = step;
    return ZY_OBJ_FROM_PTR(o);
}

static zy_obj_t range_make_new(const zy_obj_type_t *type, size_t n_args, size_t n_kw,
                               const zy_obj_t *args) {
    (void)type;
    zy_arg_check_num(n_args, n_kw, 1, 3, false);
    zy_int_t start = 0, stop, step = 1;
    if (n_args == 1) {
        stop = zy_obj_get_int(args[0]);
    } else {
        start = zy_obj_get_int(args[0]);
        stop = zy_obj_get_int(args[1]);
        if (n_args == 3) {
            step = zy_obj_get_int(args[2]);
            if (step == 0) {
                zy_raise_ValueError_varg(ZY_MSG(q_step_must_not_be_zero), (qstr)ZY_QSTR_range);
            }
        }
    }
    return range_new(start, stop, step);
}

// The length formula, in 64 bits so that no intermediate wraps; a length beyond the machine-int
// range (start and stop near opposite ends of it) is clamped to INT32_MAX.
static zy_int_t range_len(const zy_obj_range_t *self) {
    int64_t start = self->start, stop = self->stop, step = self->step;
    // Rounds the distance up to whole steps, with the adjustment following the sign of step:
    // range(0, 10, 3) gives 12 / 3 = 4 items, and range(10, 0, -3) gives -12 / -3 = 4.
    int64_t len = step > 0 ? (stop - start + step - 1) / step : (stop - start + step + 1) / step;
    // A stop on the wrong side of start can give a negative count, as range(5, 0) does with -5,
    // and means an empty range.
    if (len < 0) {
        return 0;
    }
    return len > INT32_MAX ? INT32_MAX : (zy_int_t)len;
}

static zy_obj_t range_unary_op(zy_unary_op_t op, zy_obj_t self_in) {
    const zy_obj_range_t *self = ZY_OBJ_TO_PTR<zy_obj_range_t>(self_in);
    zy_int_t len = range_len(self);
    switch (op) {
    case ZY_UNARY_OP_BOOL:
        return zy_obj_new_bool(len > 0);
    case ZY_UNARY_OP_LEN:
        return zy_obj_new_int(len);
    default:
        return ZY_OBJ_NULL;
    }
}

static zy_obj_t range_subscr(zy_obj_t self_in, zy_obj_t index, zy_obj_t value) {
    if (value != ZY_OBJ_SENTINEL) {
        return ZY_OBJ_NULL; // read-only
    }
    const zy_obj_range_t *self = ZY_OBJ_TO_PTR<zy_obj_range_t>(self_in);
    zy_int_t len = range_len(self);
    if (zy_obj_is_exact_type(index, &zy_type_slice)) {
        zy_bound_slice_t slice;
        zy_obj_slice_indices(index, len, &slice);
        // Slice positions are turned into values without visiting items: range(0, 10, 2)[1:4]
        // gives start 2, stop 8 and step 2, thus 2, 4, 6. The products are formed in 64 bits
        // because 32-bit ones could overflow.
        int64_t start = (int64_t)self->start + (int64_t)self->step * slice.start;
        int64_t stop = (int64_t)self->start + (int64_t)self->step * slice.stop;
        int64_t step = (int64_t)self->step * slice.step;
        // Must come before the narrowing casts below. The stop bound is checked too, although it
        // is not itself an item.
        if (start < INT32_MIN || start > INT32_MAX || stop < INT32_MIN || stop > INT32_MAX ||
            step < INT32_MIN || step > INT32_MAX) {
            zy_raise_msg(&zy_type_OverflowError, ZY_MSG(overflow_converting_long_int));
        }
        return range_new((zy_int_t)start, (zy_int_t)stop, (zy_int_t)step);
    }
    size_t i = zy_get_index(self->base.type, (size_t)len, index, false);
    // Worked out from the index alone: range(10, 0, -3)[2] is 10 + 2 * -3 = 4.
    return zy_obj_new_int((zy_int_t)((int64_t)self->start + (int64_t)i * self->step));
}

static zy_obj_t range_getiter(zy_obj_t o_in, zy_obj_iter_buf_t *iter_buf) {
    const zy_obj_range_t *o = ZY_OBJ_TO_PTR<zy_obj_range_t>(o_in);
    zy_obj_range_it_t *it = reinterpret_cast<zy_obj_range_it_t *>(iter_buf);
    it->base.type = &zy_type_range_it;
    // The bounds are copied, so stepping needs nothing more from the range object and each
    // iterator advances on its own.
    it->cur = o->start;
    it->stop = o->stop;
    it->step = o->step;
    return ZY_OBJ_FROM_PTR(it);
}

static void range_attr(zy_obj_t o_in, qstr attr, zy_obj_t *dest) {
    if (dest[0] != ZY_OBJ_NULL) {
        return; // read-only
    }
    const zy_obj_range_t *o = ZY_OBJ_TO_PTR<zy_obj_range_t>(o_in);
    // A name other than these three leaves dest[0] null, which means not found.
    if (attr == ZY_QSTR_start) {
        dest[0] = zy_obj_new_int(o->start);
    } else if (attr == ZY_QSTR_stop) {
        dest[0] = zy_obj_new_int(o->stop);
    } else if (attr == ZY_QSTR_step) {
        dest[0] = zy_obj_new_int(o->step);
    }
}

ZY_DEFINE_CONST_OBJ_TYPE(zy_type_range, ZY_QSTR_range, ZY_TYPE_FLAG_NONE, make_new, range_make_new,
                         print, range_print, unary_op, range_unary_op, attr, range_attr, subscr,
                         range_subscr, getiter, range_getiter);
