// reversed: a sequence's items from the last to the first, through its length and subscript
// (or whatever the object's own __reversed__ returns).

#include "py/objseq.h"
#include "py/runtime.h"

struct zy_obj_reversed_t {
    zy_obj_base_t base;
    zy_obj_t seq;
    zy_uint_t cur_index; // items still to give
};

static zy_obj_t reversed_make_new(const zy_obj_type_t *type, size_t n_args, size_t n_kw,
                                  const zy_obj_t *args) {
    zy_arg_check_num(n_args, n_kw, 1, 1, false);
    zy_obj_t dest[2];
    zy_load_method_maybe(args[0], ZY_QSTR___reversed__, dest);
    if (dest[0] != ZY_OBJ_NULL) {
        return zy_call_method_n_kw(0, 0, dest);
    }
    zy_obj_t len = zy_obj_len(args[0]); // TypeError when it has no length
    zy_obj_reversed_t *o = zy_obj_malloc<zy_obj_reversed_t>(type);
    o->seq = args[0];
    o->cur_index = (zy_uint_t)zy_obj_get_int(len);
    return ZY_OBJ_FROM_PTR(o);
}

static zy_obj_t reversed_iternext(zy_obj_t self_in) {
    zy_obj_reversed_t *self = ZY_OBJ_TO_PTR<zy_obj_reversed_t>(self_in);
    if (self->cur_index == 0) {
        return ZY_OBJ_STOP_ITERATION;
    }
    self->cur_index -= 1;
    return zy_obj_subscr(self->seq, zy_obj_new_int((zy_int_t)self->cur_index), ZY_OBJ_SENTINEL);
}

ZY_DEFINE_CONST_OBJ_TYPE(zy_type_reversed, ZY_QSTR_reversed, ZY_TYPE_FLAG_ITER_IS_ITERNEXT,
                         make_new, reversed_make_new, iternext, reversed_iternext);
