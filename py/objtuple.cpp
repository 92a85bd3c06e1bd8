// Tuples: immutable arrays of words in one allocation, the shared empty tuple, the
// attribute-named tuples that built-in modules return, and the polymorphic iterator types.

#include "py/mpprint.h"
#include "py/objseq.h"
#include "py/runtime.h"
#include "py/zystate.h"
#include "supervisor/shared/translate/translate.h"

const zy_obj_tuple_t zy_const_empty_tuple_obj = {{&zy_type_tuple}, 0};

static zy_obj_tuple_t *tuple_alloc(const zy_obj_type_t *type, size_t n, size_t extra_words) {
    size_t bytes = zy_seq_obj_array_bytes(n + extra_words, sizeof(zy_obj_tuple_t));
    zy_obj_tuple_t *o = static_cast<zy_obj_tuple_t *>(zy_obj_malloc_helper(bytes, type));
    o->len = n;
    return o;
}

// The spare-tuple slot. Its owner (a sort whose keys are new tuples that nothing refers to once
// compared) puts a dead tuple there and points this at the slot, which sits in its machine-stack
// frame, so the collector keeps the block allocated. A new tuple of the same length takes the
// block over instead of allocating one: the header and length are already right, every item
// is written, and the padding of the last block is still zero from the first allocation.
// Taken only while the heap is unlocked, so a tuple is refused exactly when an allocation
// would be.
zy_obj_tuple_t **zy_obj_tuple_spare;

zy_obj_t zy_obj_new_tuple(size_t n, const zy_obj_t *items) {
    if (n == 0) {
        return zy_const_empty_tuple;
    }
    zy_obj_tuple_t *o;
    zy_obj_tuple_t **spare = zy_obj_tuple_spare;
    if (spare != nullptr && *spare != nullptr && (*spare)->len == n && items != nullptr &&
        ZY_STATE_THREAD(gc_lock_depth) == 0) {
        o = *spare;
        *spare = nullptr;
    } else {
        o = tuple_alloc(&zy_type_tuple, n, 0);
    }
    if (items != nullptr) {
        // Most tuples hold a few items: a word loop beats a library call for them.
        for (size_t i = 0; i < n; i++) {
            o->items[i] = items[i];
            __asm__("" : : : "memory");
        }
    }
    return ZY_OBJ_FROM_PTR(o);
}

// A tuple-compatible object: its type iterates with the tuple iterator (tuples, attribute-named
// tuples, named tuples).
bool zy_obj_is_tuple_compatible(zy_obj_t o) {
    if (!zy_obj_is_obj(o)) {
        return false;
    }
    const zy_obj_type_t *type = ZY_OBJ_TO_PTR<zy_obj_base_t>(o)->type;
    return ZY_OBJ_TYPE_HAS_SLOT(type, iter) && !(type->flags & ZY_TYPE_FLAG_ITER_MASK) &&
           ZY_OBJ_TYPE_SLOT_ENTRY(type, iter).getiter == zy_obj_tuple_getiter;
}

// The tuple behind o: o itself, the native tuple of an instance of a tuple subclass, or NULL.
static zy_obj_tuple_t *tuple_native_maybe(zy_obj_t o) {
    // Plain tuples are by far the most common case: no need to look at the type's slots.
    if (zy_obj_is_obj(o) && ZY_OBJ_TO_PTR<zy_obj_base_t>(o)->type == &zy_type_tuple) {
        return ZY_OBJ_TO_PTR<zy_obj_tuple_t>(o);
    }
    if (zy_obj_is_tuple_compatible(o)) {
        return ZY_OBJ_TO_PTR<zy_obj_tuple_t>(o);
    }
    if (!zy_obj_is_obj(o)) {
        return nullptr;
    }
    zy_obj_t native = zy_obj_cast_to_native_base(o, &zy_type_tuple);
    if (native != o && zy_obj_is_tuple_compatible(native)) {
        return ZY_OBJ_TO_PTR<zy_obj_tuple_t>(native);
    }
    return nullptr;
}

static ZY_NOINLINE zy_obj_tuple_t *tuple_native_slow(zy_obj_t o) {
    zy_obj_tuple_t *t = tuple_native_maybe(o);
    if (t == nullptr) {
        zy_raise_TypeError_varg(ZY_MSG(object_s_not_tuple_or_list), zy_obj_get_type_str(o));
    }
    return t;
}

// Plain tuples are answered inline; everything else takes the general path.
static inline zy_obj_tuple_t *tuple_native(zy_obj_t o) {
    if (zy_obj_is_obj(o) && ZY_OBJ_TO_PTR<zy_obj_base_t>(o)->type == &zy_type_tuple) {
        return ZY_OBJ_TO_PTR<zy_obj_tuple_t>(o);
    }
    return tuple_native_slow(o);
}

void zy_obj_tuple_get(zy_obj_t self_in, size_t *len, zy_obj_t **items) {
    zy_obj_tuple_t *self = tuple_native(self_in);
    *len = self->len;
    *items = self->items;
}

static void tuple_print_items(const zy_print_t *print, const zy_obj_tuple_t *o,
                              zy_print_kind_t kind) {
    if (kind == PRINT_JSON) {
        const char *sep = reinterpret_cast<const zy_print_ext_t *>(print)->item_separator;
        zy_print_str(print, "[");
        for (size_t i = 0; i < o->len; i++) {
            if (i > 0) {
                zy_print_str(print, sep);
            }
            zy_obj_print_helper(print, o->items[i], PRINT_JSON);
        }
        zy_print_str(print, "]");
        return;
    }
    zy_print_str(print, "(");
    for (size_t i = 0; i < o->len; i++) {
        if (i > 0) {
            zy_print_str(print, ", ");
        }
        zy_obj_print_helper(print, o->items[i], PRINT_REPR);
    }
    if (o->len == 1) {
        zy_print_str(print, ",");
    }
    zy_print_str(print, ")");
}

static void tuple_print(const zy_print_t *print, zy_obj_t o_in, zy_print_kind_t kind) {
    tuple_print_items(print, tuple_native(o_in), kind);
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
    // Collect into a temporary array that doubles when full, then copy into the tuple.
    size_t alloc = 4, len = 0;
    zy_obj_t *items = m_new<zy_obj_t>(alloc);
    zy_obj_iter_buf_t iter_buf;
    zy_obj_t iter = zy_getiter(args[0], &iter_buf);
    zy_obj_t item;
    while ((item = zy_iternext(iter)) != ZY_OBJ_STOP_ITERATION) {
        if (len == alloc) {
            items = static_cast<zy_obj_t *>(m_realloc(items, zy_seq_obj_array_bytes(alloc * 2, 0)));
            alloc *= 2;
        }
        items[len++] = item;
    }
    zy_obj_t tuple = zy_obj_new_tuple(len, items);
    m_free(items);
    return tuple;
}

zy_obj_t zy_obj_tuple_unary_op(zy_unary_op_t op, zy_obj_t self_in) {
    zy_obj_tuple_t *self = tuple_native(self_in);
    switch (op) {
    case ZY_UNARY_OP_BOOL:
        return zy_obj_new_bool(self->len != 0);
    case ZY_UNARY_OP_LEN:
        return ZY_OBJ_NEW_SMALL_INT((zy_int_t)self->len);
    case ZY_UNARY_OP_HASH: {
        zy_obj_t small_int_hash;
        if (zy_obj_tuple_hash_of_small_ints(self, &small_int_hash)) {
            return small_int_hash;
        }
        zy_uint_t hash = zy_obj_tuple_hash_seed();
        for (size_t i = 0; i < self->len; i++) {
            zy_obj_t h = zy_unary_op(ZY_UNARY_OP_HASH, self->items[i]);
            hash += (zy_uint_t)zy_obj_get_int_truncated(h);
        }
        return ZY_OBJ_NEW_SMALL_INT((zy_int_t)hash);
    }
    default:
        return ZY_OBJ_NULL;
    }
}

zy_obj_t zy_obj_tuple_binary_op(zy_binary_op_t op, zy_obj_t lhs, zy_obj_t rhs) {
    zy_obj_tuple_t *o = tuple_native(lhs);
    switch (op) {
    case ZY_BINARY_OP_ADD:
    case ZY_BINARY_OP_INPLACE_ADD: {
        zy_obj_tuple_t *p = tuple_native_maybe(rhs);
        if (p == nullptr) {
            return ZY_OBJ_NULL;
        }
        size_t len = o->len + p->len;
        if (len < o->len) {
            m_malloc_fail(SIZE_MAX);
        }
        zy_obj_t res = zy_obj_new_tuple(len, nullptr);
        if (len == 0) {
            return res;
        }
        zy_obj_tuple_t *s = ZY_OBJ_TO_PTR<zy_obj_tuple_t>(res);
        memcpy(s->items, o->items, o->len * sizeof(zy_obj_t));
        memcpy(s->items + o->len, p->items, p->len * sizeof(zy_obj_t));
        return res;
    }
    case ZY_BINARY_OP_MULTIPLY:
    case ZY_BINARY_OP_INPLACE_MULTIPLY:
    case ZY_BINARY_OP_REVERSE_MULTIPLY: {
        zy_int_t n;
        if (!zy_obj_get_int_maybe(rhs, &n)) {
            return ZY_OBJ_NULL;
        }
        if (n <= 0 || o->len == 0) {
            return zy_const_empty_tuple;
        }
        size_t len = zy_seq_multiply_len(o->len, (size_t)n);
        zy_obj_t res = zy_obj_new_tuple(len, nullptr);
        zy_seq_multiply(o->items, sizeof(zy_obj_t), o->len, (size_t)n,
                        ZY_OBJ_TO_PTR<zy_obj_tuple_t>(res)->items);
        return res;
    }
    case ZY_BINARY_OP_EQUAL:
    case ZY_BINARY_OP_LESS:
    case ZY_BINARY_OP_LESS_EQUAL:
    case ZY_BINARY_OP_MORE:
    case ZY_BINARY_OP_MORE_EQUAL: {
        zy_obj_tuple_t *p = tuple_native_maybe(rhs);
        if (p == nullptr) {
            return ZY_OBJ_NULL;
        }
        return zy_obj_new_bool(zy_seq_cmp_objs(op, o->items, o->len, p->items, p->len));
    }
    default:
        return ZY_OBJ_NULL;
    }
}

zy_obj_t zy_obj_tuple_subscr(zy_obj_t self_in, zy_obj_t index, zy_obj_t value) {
    if (value != ZY_OBJ_SENTINEL) {
        return ZY_OBJ_NULL; // no store, no delete
    }
    zy_obj_tuple_t *self = tuple_native(self_in);
    if (zy_obj_is_small_int(index)) {
        // In-range small ints are answered here; everything else goes through zy_get_index,
        // which raises the errors.
        zy_int_t i = ZY_OBJ_SMALL_INT_VALUE(index);
        if (i < 0) {
            i += (zy_int_t)self->len;
        }
        if (i >= 0 && (size_t)i < self->len) {
            return self->items[i];
        }
    }
    if (zy_obj_is_exact_type(index, &zy_type_slice)) {
        zy_bound_slice_t slice;
        if (!zy_seq_get_fast_slice_indexes(self->len, index, &slice)) {
            zy_raise_msg(&zy_type_NotImplementedError, ZY_MSG(only_slices_with_step_1));
        }
        return zy_obj_new_tuple((size_t)(slice.stop - slice.start), self->items + slice.start);
    }
    size_t i = zy_get_index(self->base.type, self->len, index, false);
    return self->items[i];
}

// The iterator lives in the caller's four-word buffer: (next function, tuple, position).
static zy_obj_t tuple_it_iternext(zy_obj_t self_in) {
    zy_obj_polymorph_iter_t *self = ZY_OBJ_TO_PTR<zy_obj_polymorph_iter_t>(self_in);
    zy_obj_tuple_t *t = ZY_OBJ_TO_PTR<zy_obj_tuple_t>(self->obj);
    if (self->cur < t->len) {
        return t->items[self->cur++];
    }
    return ZY_OBJ_STOP_ITERATION;
}

zy_obj_t zy_obj_tuple_getiter(zy_obj_t o_in, zy_obj_iter_buf_t *iter_buf) {
    zy_obj_polymorph_iter_t *o = reinterpret_cast<zy_obj_polymorph_iter_t *>(iter_buf);
    o->base.type = &zy_type_polymorph_iter;
    o->iternext = tuple_it_iternext;
    o->obj = ZY_OBJ_FROM_PTR(tuple_native(o_in));
    o->cur = 0;
    return ZY_OBJ_FROM_PTR(o);
}

static zy_obj_t tuple_count(zy_obj_t self_in, zy_obj_t value) {
    zy_obj_tuple_t *self = tuple_native(self_in);
    return zy_seq_count_obj(self->items, self->len, value);
}
static ZY_DEFINE_CONST_FUN_OBJ_2(tuple_count_obj, tuple_count);

static zy_obj_t tuple_index(size_t n_args, const zy_obj_t *args) {
    zy_obj_tuple_t *self = tuple_native(args[0]);
    return zy_seq_index_obj(self->items, self->len, n_args, args);
}
static ZY_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(tuple_index_obj, 2, 4, tuple_index);

static const zy_rom_map_elem_t tuple_locals_dict_table[] = {
    {ZY_ROM_QSTR(ZY_QSTR_count), ZY_ROM_PTR(&tuple_count_obj)},
    {ZY_ROM_QSTR(ZY_QSTR_index), ZY_ROM_PTR(&tuple_index_obj)},
};
static ZY_DEFINE_CONST_DICT(tuple_locals_dict, tuple_locals_dict_table);

ZY_DEFINE_CONST_OBJ_TYPE(zy_type_tuple, ZY_QSTR_tuple, ZY_TYPE_FLAG_PRINT_JSON, make_new,
                         zy_obj_tuple_make_new, print, tuple_print, unary_op, zy_obj_tuple_unary_op,
                         binary_op, zy_obj_tuple_binary_op, subscr, zy_obj_tuple_subscr, getiter,
                         zy_obj_tuple_getiter, locals_dict, &tuple_locals_dict);

// ---- attribute-named tuples ----

// The field-name array pointer sits in the word after the last item.
static const qstr *attrtuple_fields(const zy_obj_tuple_t *o) {
    return reinterpret_cast<const qstr *>(o->items[o->len]);
}

void zy_obj_attrtuple_print_helper(const zy_print_t *print, const qstr *fields,
                                   const zy_obj_tuple_t *o) {
    zy_print_str(print, "(");
    for (size_t i = 0; i < o->len; i++) {
        if (i > 0) {
            zy_print_str(print, ", ");
        }
        zy_printf(print, "%q=", (qstr)fields[i]);
        zy_obj_print_helper(print, o->items[i], PRINT_REPR);
    }
    zy_print_str(print, ")");
}

static void attrtuple_print(const zy_print_t *print, zy_obj_t o_in, zy_print_kind_t kind) {
    (void)kind;
    const zy_obj_tuple_t *o = ZY_OBJ_TO_PTR<zy_obj_tuple_t>(o_in);
    zy_obj_attrtuple_print_helper(print, attrtuple_fields(o), o);
}

void zy_obj_attrtuple_attr(zy_obj_t self_in, qstr attr, zy_obj_t *dest) {
    if (dest[0] != ZY_OBJ_NULL) {
        return; // read-only
    }
    const zy_obj_tuple_t *self = ZY_OBJ_TO_PTR<zy_obj_tuple_t>(self_in);
    const qstr *fields = attrtuple_fields(self);
    for (size_t i = 0; i < self->len; i++) {
        if (fields[i] == attr) {
            dest[0] = self->items[i];
            return;
        }
    }
}

zy_obj_t zy_obj_new_attrtuple(const qstr *fields, size_t n, const zy_obj_t *items) {
    zy_obj_tuple_t *o = tuple_alloc(&zy_type_attrtuple, n, 1);
    memcpy(o->items, items, n * sizeof(zy_obj_t));
    o->items[n] = ZY_OBJ_FROM_PTR(fields);
    return ZY_OBJ_FROM_PTR(o);
}

// Equality checks the other type so that it compares with plain tuples as a tuple does.
ZY_DEFINE_CONST_OBJ_TYPE(zy_type_attrtuple, ZY_QSTR_tuple, ZY_TYPE_FLAG_EQ_CHECKS_OTHER_TYPE, print,
                         attrtuple_print, unary_op, zy_obj_tuple_unary_op, binary_op,
                         zy_obj_tuple_binary_op, attr, zy_obj_attrtuple_attr, subscr,
                         zy_obj_tuple_subscr, getiter, zy_obj_tuple_getiter);

// ---- polymorphic iterators ----

// Iterators whose record holds their own next function as the second word.
static zy_obj_t polymorph_it_iternext(zy_obj_t self_in) {
    return ZY_OBJ_TO_PTR<zy_obj_polymorph_iter_t>(self_in)->iternext(self_in);
}

ZY_DEFINE_CONST_OBJ_TYPE(zy_type_polymorph_iter, ZY_QSTR_iterator, ZY_TYPE_FLAG_ITER_IS_ITERNEXT,
                         iternext, polymorph_it_iternext);

static zy_obj_t polymorph_it_del(zy_obj_t self_in) {
    return ZY_OBJ_TO_PTR<zy_obj_polymorph_iter_with_finaliser_t>(self_in)->finaliser(self_in);
}
static ZY_DEFINE_CONST_FUN_OBJ_1(polymorph_it_del_obj, polymorph_it_del);

static const zy_rom_map_elem_t polymorph_it_finaliser_locals_table[] = {
    {ZY_ROM_QSTR(ZY_QSTR___del__), ZY_ROM_PTR(&polymorph_it_del_obj)},
};
static ZY_DEFINE_CONST_DICT(polymorph_it_finaliser_locals, polymorph_it_finaliser_locals_table);

ZY_DEFINE_CONST_OBJ_TYPE(zy_type_polymorph_iter_with_finaliser, ZY_QSTR_iterator,
                         ZY_TYPE_FLAG_ITER_IS_ITERNEXT, iternext, polymorph_it_iternext,
                         locals_dict, &polymorph_it_finaliser_locals);
