// Lists: a growable array of words.

#include "py/runtime.h"
#include "py/mpprint.h"
#include "supervisor/shared/translate/translate.h"

zy_obj_t zy_obj_new_list(size_t n, const zy_obj_t *items) {
    zy_obj_list_t *o = zy_obj_malloc<zy_obj_list_t>(&zy_type_list);
    o->alloc = n < 4 ? 4 : n;
    o->len = n;
    o->items = m_new<zy_obj_t>(o->alloc);
    if (items != nullptr) {
        memcpy(o->items, items, n * sizeof(zy_obj_t));
    }
    return ZY_OBJ_FROM_PTR(o);
}

zy_obj_t zy_obj_list_append(zy_obj_t self_in, zy_obj_t arg) {
    zy_obj_list_t *self = ZY_OBJ_TO_PTR<zy_obj_list_t>(self_in);
    if (self->len >= self->alloc) {
        self->items = m_renew<zy_obj_t>(self->items, self->alloc * 2);
        self->alloc *= 2;
    }
    self->items[self->len++] = arg;
    return zy_const_none;
}

static void list_print(const zy_print_t *print, zy_obj_t o_in, zy_print_kind_t kind) {
    zy_obj_list_t *o = ZY_OBJ_TO_PTR<zy_obj_list_t>(o_in);
    if (kind != PRINT_JSON) {
        kind = PRINT_REPR;
    }
    zy_print_str(print, "[");
    for (size_t i = 0; i < o->len; i++) {
        if (i > 0) {
            zy_print_str(print, ", ");
        }
        zy_obj_print_helper(print, o->items[i], kind);
    }
    zy_print_str(print, "]");
}

static zy_obj_t list_unary_op(zy_unary_op_t op, zy_obj_t self_in) {
    zy_obj_list_t *self = ZY_OBJ_TO_PTR<zy_obj_list_t>(self_in);
    switch (op) {
        case ZY_UNARY_OP_BOOL:
            return zy_obj_new_bool(self->len != 0);
        case ZY_UNARY_OP_LEN:
            return ZY_OBJ_NEW_SMALL_INT((zy_int_t)self->len);
        default:
            return ZY_OBJ_NULL;
    }
}

static zy_obj_t list_subscr(zy_obj_t self_in, zy_obj_t index, zy_obj_t value) {
    zy_obj_list_t *self = ZY_OBJ_TO_PTR<zy_obj_list_t>(self_in);
    if (value == ZY_OBJ_NULL) {
        return ZY_OBJ_NULL;
    }
    size_t i = zy_get_index(self->base.type, self->len, index, false);
    if (value == ZY_OBJ_SENTINEL) {
        return self->items[i];
    }
    self->items[i] = value;
    return zy_const_none;
}

struct list_it_t {
    zy_obj_base_t base;
    zy_fun_1_t iternext;
    zy_obj_t list;
    size_t cur;
};
static_assert(sizeof(list_it_t) <= sizeof(zy_obj_iter_buf_t));

static zy_obj_t list_it_iternext(zy_obj_t self_in) {
    list_it_t *self = ZY_OBJ_TO_PTR<list_it_t>(self_in);
    zy_obj_list_t *list = ZY_OBJ_TO_PTR<zy_obj_list_t>(self->list);
    if (self->cur < list->len) {
        return list->items[self->cur++];
    }
    return ZY_OBJ_STOP_ITERATION;
}

static zy_obj_t list_getiter(zy_obj_t o_in, zy_obj_iter_buf_t *iter_buf) {
    list_it_t *o = reinterpret_cast<list_it_t *>(iter_buf);
    o->base.type = &zy_type_polymorph_iter;
    o->iternext = list_it_iternext;
    o->list = o_in;
    o->cur = 0;
    return ZY_OBJ_FROM_PTR(o);
}

ZY_DEFINE_CONST_FUN_OBJ_2(zy_obj_list_append_obj, zy_obj_list_append);

static const zy_rom_map_elem_t list_locals_dict_table[] = {
    {ZY_ROM_QSTR(ZY_QSTR_append), ZY_ROM_PTR(&zy_obj_list_append_obj)},
};
static ZY_DEFINE_CONST_DICT(list_locals_dict, list_locals_dict_table);

ZY_DEFINE_CONST_OBJ_TYPE(zy_type_list, ZY_QSTR_list, ZY_TYPE_FLAG_PRINT_JSON, print, list_print,
                         unary_op, list_unary_op, subscr, list_subscr, getiter, list_getiter,
                         locals_dict, &list_locals_dict);
