// Tuples: immutable arrays of words, with the shared empty tuple as constant data.

#include "py/runtime.h"
#include "py/mpprint.h"
#include "supervisor/shared/translate/translate.h"

const zy_obj_tuple_t zy_const_empty_tuple_obj = {{&zy_type_tuple}, 0};

zy_obj_t zy_obj_new_tuple(size_t n, const zy_obj_t *items) {
    if (n == 0) {
        return zy_const_empty_tuple;
    }
    zy_obj_tuple_t *o = zy_obj_malloc_var<zy_obj_tuple_t, zy_obj_t>(n, &zy_type_tuple);
    o->len = n;
    if (items != nullptr) {
        memcpy(o->items, items, n * sizeof(zy_obj_t));
    }
    return ZY_OBJ_FROM_PTR(o);
}

static void tuple_print(const zy_print_t *print, zy_obj_t o_in, zy_print_kind_t kind) {
    zy_obj_tuple_t *o = ZY_OBJ_TO_PTR<zy_obj_tuple_t>(o_in);
    if (kind == PRINT_JSON) {
        zy_print_str(print, "[");
    } else {
        zy_print_str(print, "(");
        kind = PRINT_REPR;
    }
    for (size_t i = 0; i < o->len; i++) {
        if (i > 0) {
            zy_print_str(print, ", ");
        }
        zy_obj_print_helper(print, o->items[i], kind);
    }
    if (kind == PRINT_JSON) {
        zy_print_str(print, "]");
    } else {
        if (o->len == 1) {
            zy_print_str(print, ",");
        }
        zy_print_str(print, ")");
    }
}

zy_obj_t zy_obj_tuple_make_new(const zy_obj_type_t *type, size_t n_args, size_t n_kw,
                               const zy_obj_t *args) {
    (void)type;
    zy_arg_check_num(n_args, n_kw, 0, 1, false);
    if (n_args == 0) {
        return zy_const_empty_tuple;
    }
    if (zy_obj_is_exact_type(args[0], &zy_type_tuple)) {
        return args[0];
    }
    size_t alloc = 4, len = 0;
    zy_obj_t *items = m_new<zy_obj_t>(alloc);
    zy_obj_iter_buf_t iter_buf;
    zy_obj_t iter = zy_getiter(args[0], &iter_buf);
    zy_obj_t item;
    while ((item = zy_iternext(iter)) != ZY_OBJ_STOP_ITERATION) {
        if (len == alloc) {
            items = m_renew<zy_obj_t>(items, alloc * 2);
            alloc *= 2;
        }
        items[len++] = item;
    }
    zy_obj_t tuple = zy_obj_new_tuple(len, items);
    m_free(items);
    return tuple;
}

static zy_obj_t tuple_unary_op(zy_unary_op_t op, zy_obj_t self_in) {
    zy_obj_tuple_t *self = ZY_OBJ_TO_PTR<zy_obj_tuple_t>(self_in);
    switch (op) {
        case ZY_UNARY_OP_BOOL:
            return zy_obj_new_bool(self->len != 0);
        case ZY_UNARY_OP_LEN:
            return ZY_OBJ_NEW_SMALL_INT((zy_int_t)self->len);
        case ZY_UNARY_OP_HASH: {
            zy_int_t hash = (zy_int_t)self->len;
            for (size_t i = 0; i < self->len; i++) {
                hash += ZY_OBJ_SMALL_INT_VALUE(zy_unary_op(ZY_UNARY_OP_HASH, self->items[i]));
            }
            return ZY_OBJ_NEW_SMALL_INT(hash);
        }
        default:
            return ZY_OBJ_NULL;
    }
}

static zy_obj_t tuple_binary_op(zy_binary_op_t op, zy_obj_t lhs, zy_obj_t rhs) {
    if (op != ZY_BINARY_OP_EQUAL || zy_obj_get_type(rhs) != zy_obj_get_type(lhs)) {
        return ZY_OBJ_NULL;
    }
    zy_obj_tuple_t *a = ZY_OBJ_TO_PTR<zy_obj_tuple_t>(lhs);
    zy_obj_tuple_t *b = ZY_OBJ_TO_PTR<zy_obj_tuple_t>(rhs);
    if (a->len != b->len) {
        return zy_const_false;
    }
    for (size_t i = 0; i < a->len; i++) {
        if (!zy_obj_equal(a->items[i], b->items[i])) {
            return zy_const_false;
        }
    }
    return zy_const_true;
}

static zy_obj_t tuple_subscr(zy_obj_t self_in, zy_obj_t index, zy_obj_t value) {
    if (value != ZY_OBJ_SENTINEL) {
        return ZY_OBJ_NULL;
    }
    zy_obj_tuple_t *self = ZY_OBJ_TO_PTR<zy_obj_tuple_t>(self_in);
    size_t i = zy_get_index(self->base.type, self->len, index, false);
    return self->items[i];
}

// The iterator lives in the caller's four-word buffer: type, the tuple, and the position.
struct tuple_it_t {
    zy_obj_base_t base;
    zy_fun_1_t iternext;
    zy_obj_tuple_t *tuple;
    size_t cur;
};
static_assert(sizeof(tuple_it_t) <= sizeof(zy_obj_iter_buf_t));

static zy_obj_t tuple_it_iternext(zy_obj_t self_in) {
    tuple_it_t *self = ZY_OBJ_TO_PTR<tuple_it_t>(self_in);
    if (self->cur < self->tuple->len) {
        return self->tuple->items[self->cur++];
    }
    return ZY_OBJ_STOP_ITERATION;
}

zy_obj_t zy_obj_tuple_getiter(zy_obj_t o_in, zy_obj_iter_buf_t *iter_buf) {
    tuple_it_t *o = reinterpret_cast<tuple_it_t *>(iter_buf);
    o->base.type = &zy_type_polymorph_iter;
    o->iternext = tuple_it_iternext;
    o->tuple = ZY_OBJ_TO_PTR<zy_obj_tuple_t>(o_in);
    o->cur = 0;
    return ZY_OBJ_FROM_PTR(o);
}

ZY_DEFINE_CONST_OBJ_TYPE(zy_type_tuple, ZY_QSTR_tuple, ZY_TYPE_FLAG_PRINT_JSON, make_new,
                         zy_obj_tuple_make_new, print, tuple_print, unary_op, tuple_unary_op,
                         binary_op, tuple_binary_op, subscr, tuple_subscr, getiter,
                         zy_obj_tuple_getiter);

// Iterators whose record holds their own next function as the second word.
struct polymorph_it_t {
    zy_obj_base_t base;
    zy_fun_1_t iternext;
};

static zy_obj_t polymorph_it_iternext(zy_obj_t self_in) {
    return ZY_OBJ_TO_PTR<polymorph_it_t>(self_in)->iternext(self_in);
}

ZY_DEFINE_CONST_OBJ_TYPE(zy_type_polymorph_iter, ZY_QSTR_iterator, ZY_TYPE_FLAG_ITER_IS_ITERNEXT,
                         iternext, polymorph_it_iternext);
