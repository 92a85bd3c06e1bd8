// deque: a fixed ring of maxlen + 1 slots, allocated once. When full, appending at one end
// drops the item at the other end, or raises IndexError when flag bit 0 asks for that.

#include "py/objseq.h"
#include "py/runtime.h"
#include "supervisor/shared/translate/translate.h"

// Implements a bounded double-ended queue over a ring buffer. Items run from i_get up to, but not
// including, i_put, wrapping at alloc; equal indices mean empty, and one slot always stays unused
// so that full can be told from empty. Construction fills the ring through the same append path
// that later calls use, and the pops, indexing and iteration all work from those two indices.
// Vacated slots are set to null so that the ring does not keep removed items alive for the
// collector.
static zy_obj_t deque_make_new(const zy_obj_type_t *type, size_t n_args, size_t n_kw,
                               const zy_obj_t *args) {
    zy_arg_check_num(n_args, n_kw, 2, 3, false);
    zy_int_t maxlen = zy_obj_get_int(args[1]);
    if (maxlen < 0) {
        zy_raise_ValueError(nullptr);
    }
    zy_obj_deque_t *o = zy_obj_malloc<zy_obj_deque_t>(type);
    // The extra slot is the one that stays unused. With maxlen 0 the ring has a single slot, and
    // an appended item is dropped at once unless flag bit 0 makes the append raise.
    o->alloc = (size_t)maxlen + 1;
    o->i_get = o->i_put = 0;
    o->items = static_cast<zy_obj_t *>(m_malloc0(zy_seq_obj_array_bytes(o->alloc, 0)));
    // The flags must be in place before the initial items are added, since they decide what
    // overflow does. With maxlen 3 and five items, the last three remain, or the fourth append
    // raises when bit 0 is set.
    o->flags = n_args > 2 ? zy_obj_get_int(args[2]) : 0;
    zy_obj_deque_extend(ZY_OBJ_FROM_PTR(o), args[0]);
    return ZY_OBJ_FROM_PTR(o);
}

// When i_put has wrapped below i_get, alloc is added before subtracting to keep the unsigned
// result in range: alloc 4, i_get 3 and i_put 1 give 1 + 4 - 3 = 2.
static size_t deque_len(const zy_obj_deque_t *self) {
    return self->i_put >= self->i_get ? self->i_put - self->i_get
                                      : self->i_put + self->alloc - self->i_get;
}

static zy_obj_t deque_unary_op(zy_unary_op_t op, zy_obj_t self_in) {
    const zy_obj_deque_t *self = ZY_OBJ_TO_PTR<zy_obj_deque_t>(self_in);
    switch (op) {
    case ZY_UNARY_OP_BOOL:
        return zy_obj_new_bool(self->i_get != self->i_put);
    case ZY_UNARY_OP_LEN:
        return ZY_OBJ_NEW_SMALL_INT((zy_int_t)deque_len(self));
    default:
        return ZY_OBJ_NULL;
    }
}

ZY_NORETURN static void deque_raise_full() {
    zy_raise_IndexError(ZY_MSG(deque_full));
}

zy_obj_t zy_obj_deque_append(zy_obj_t self_in, zy_obj_t arg) {
    zy_obj_deque_t *self = ZY_OBJ_TO_PTR<zy_obj_deque_t>(self_in);
    size_t next = self->i_put + 1;
    if (next == self->alloc) {
        next = 0;
    }
    // The ring is full when advancing i_put would meet i_get. Testing this before any write leaves
    // the deque unchanged when the error is raised.
    if ((self->flags & 1) && next == self->i_get) {
        deque_raise_full();
    }
    self->items[self->i_put] = arg;
    self->i_put = next;
    // With alloc 4, i_get 0 and i_put 3, the new item goes into slot 3 and i_put becomes 0; slot 0
    // is then cleared and i_get moves to 1, so the length stays 3.
    if (next == self->i_get) {
        // Full: the oldest item goes.
        self->items[self->i_get] = ZY_OBJ_NULL;
        self->i_get = self->i_get + 1 == self->alloc ? 0 : self->i_get + 1;
    }
    return zy_const_none;
}
static ZY_DEFINE_CONST_FUN_OBJ_2(deque_append_obj, zy_obj_deque_append);

zy_obj_t zy_obj_deque_appendleft(zy_obj_t self_in, zy_obj_t arg) {
    zy_obj_deque_t *self = ZY_OBJ_TO_PTR<zy_obj_deque_t>(self_in);
    // Steps back one slot, wrapping from 0 to the last. In a full ring this is the unused slot
    // that i_put points at, which is why comparing the two detects fullness.
    size_t new_get = self->i_get == 0 ? self->alloc - 1 : self->i_get - 1;
    if ((self->flags & 1) && self->i_put == new_get) {
        deque_raise_full();
    }
    self->i_get = new_get;
    self->items[new_get] = arg;
    // Once i_get has moved onto i_put the indices would read as empty, so i_put must also step
    // back, over the newest item. That restores the unused slot.
    if (self->i_put == new_get) {
        // Full: the newest item goes.
        self->i_put = self->i_put == 0 ? self->alloc - 1 : self->i_put - 1;
        self->items[self->i_put] = ZY_OBJ_NULL;
    }
    return zy_const_none;
}
static ZY_DEFINE_CONST_FUN_OBJ_2(deque_appendleft_obj, zy_obj_deque_appendleft);

// Items are appended one by one, so if the deque fills and raises partway, those already added
// stay.
zy_obj_t zy_obj_deque_extend(zy_obj_t self_in, zy_obj_t arg_in) {
    zy_obj_iter_buf_t iter_buf;
    zy_obj_t iter = zy_getiter(arg_in, &iter_buf);
    zy_obj_t item;
    while ((item = zy_iternext(iter)) != ZY_OBJ_STOP_ITERATION) {
        zy_obj_deque_append(self_in, item);
    }
    return zy_const_none;
}
static ZY_DEFINE_CONST_FUN_OBJ_2(deque_extend_obj, zy_obj_deque_extend);

ZY_NORETURN static void deque_raise_empty() {
    zy_raise_IndexError(ZY_MSG(deque_empty));
}

static zy_obj_t deque_popleft(zy_obj_t self_in) {
    zy_obj_deque_t *self = ZY_OBJ_TO_PTR<zy_obj_deque_t>(self_in);
    if (self->i_get == self->i_put) {
        deque_raise_empty();
    }
    // The item is read before its slot is cleared, and i_get then moves on; the remaining items
    // are not shifted.
    zy_obj_t ret = self->items[self->i_get];
    self->items[self->i_get] = ZY_OBJ_NULL;
    self->i_get = self->i_get + 1 == self->alloc ? 0 : self->i_get + 1;
    return ret;
}
static ZY_DEFINE_CONST_FUN_OBJ_1(deque_popleft_obj, deque_popleft);

static zy_obj_t deque_pop(zy_obj_t self_in) {
    zy_obj_deque_t *self = ZY_OBJ_TO_PTR<zy_obj_deque_t>(self_in);
    if (self->i_get == self->i_put) {
        deque_raise_empty();
    }
    // i_put names the next free slot, so it is moved back first and then points at the newest
    // item.
    self->i_put = self->i_put == 0 ? self->alloc - 1 : self->i_put - 1;
    zy_obj_t ret = self->items[self->i_put];
    self->items[self->i_put] = ZY_OBJ_NULL;
    return ret;
}
static ZY_DEFINE_CONST_FUN_OBJ_1(deque_pop_obj, deque_pop);

static zy_obj_t deque_subscr(zy_obj_t self_in, zy_obj_t index, zy_obj_t value) {
    if (value == ZY_OBJ_NULL) {
        return ZY_OBJ_NULL; // no deletion
    }
    zy_obj_deque_t *self = ZY_OBJ_TO_PTR<zy_obj_deque_t>(self_in);
    size_t i = zy_get_index(self->base.type, deque_len(self), index, false);
    // Both i_get and i are below alloc, so their sum passes the end at most once and one
    // subtraction is enough. With alloc 4 and i_get 3, index 2 gives 5 and then slot 1.
    size_t slot = self->i_get + i;
    if (slot >= self->alloc) {
        slot -= self->alloc;
    }
    // The sentinel marks a read; any other value replaces the item in place without moving either
    // index.
    if (value == ZY_OBJ_SENTINEL) {
        return self->items[slot];
    }
    self->items[slot] = value;
    return zy_const_none;
}

// The cursor is a slot number rather than a position from the front, and the end is checked
// against the deque's current i_put, so items appended during iteration can still be reached.
static zy_obj_t deque_it_iternext(zy_obj_t self_in) {
    zy_obj_polymorph_iter_t *self = ZY_OBJ_TO_PTR<zy_obj_polymorph_iter_t>(self_in);
    zy_obj_deque_t *deque = ZY_OBJ_TO_PTR<zy_obj_deque_t>(self->obj);
    if (self->cur == deque->i_put) {
        return ZY_OBJ_STOP_ITERATION;
    }
    zy_obj_t o_out = deque->items[self->cur];
    self->cur = self->cur + 1 == deque->alloc ? 0 : self->cur + 1;
    return o_out;
}

// The iterator is built in the caller's buffer, so no heap allocation is made. It therefore must
// not outlive that buffer, and its record must fit inside it.
static zy_obj_t deque_getiter(zy_obj_t o_in, zy_obj_iter_buf_t *iter_buf) {
    zy_obj_polymorph_iter_t *o = reinterpret_cast<zy_obj_polymorph_iter_t *>(iter_buf);
    o->base.type = &zy_type_polymorph_iter;
    o->iternext = deque_it_iternext;
    o->obj = o_in;
    o->cur = ZY_OBJ_TO_PTR<zy_obj_deque_t>(o_in)->i_get;
    return ZY_OBJ_FROM_PTR(o);
}

static const zy_rom_map_elem_t deque_locals_dict_table[] = {
    {ZY_ROM_QSTR(ZY_QSTR_append), ZY_ROM_PTR(&deque_append_obj)},
    {ZY_ROM_QSTR(ZY_QSTR_appendleft), ZY_ROM_PTR(&deque_appendleft_obj)},
    {ZY_ROM_QSTR(ZY_QSTR_extend), ZY_ROM_PTR(&deque_extend_obj)},
    {ZY_ROM_QSTR(ZY_QSTR_pop), ZY_ROM_PTR(&deque_pop_obj)},
    {ZY_ROM_QSTR(ZY_QSTR_popleft), ZY_ROM_PTR(&deque_popleft_obj)},
};
static ZY_DEFINE_CONST_DICT(deque_locals_dict, deque_locals_dict_table);

ZY_DEFINE_CONST_OBJ_TYPE(zy_type_deque, ZY_QSTR_deque, ZY_TYPE_FLAG_NONE, make_new, deque_make_new,
                         unary_op, deque_unary_op, subscr, deque_subscr, getiter, deque_getiter,
                         locals_dict, &deque_locals_dict);
