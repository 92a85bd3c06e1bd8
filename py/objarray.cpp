// bytearray, array.array and memoryview: one typed-array record, three types. Arrays and
// bytearrays own their storage and grow in place; memoryviews share another object's storage
// and never copy. The string methods of bytearray live with str (objstr_methods.cpp); only
// append and extend are here.

#include "py/objarray.h"

#include "py/compile.h"
#include "py/mpprint.h"
#include "py/objint.h"
#include "py/objstr.h"
#include "py/runtime.h"
#include "supervisor/shared/translate/translate.h"

// The string accessors read a bytearray through the zy_obj_str_t layout.
static_assert(offsetof(zy_obj_array_t, len) == offsetof(zy_obj_str_t, len));
// The string accessors dereference data directly, so items has to sit at exactly the same offset.
static_assert(offsetof(zy_obj_array_t, items) == offsetof(zy_obj_str_t, data));
// The record is four machine words: base, len and items take three, so typecode and free must
// share the fourth. An added field breaks this assertion.
static_assert(sizeof(zy_obj_array_t) == 4 * sizeof(void *));

// Largest start offset a view may carry in free, 2^24 - 1 elements. array_store_slice also uses it
// to cap the number of spare slots.
#define ARRAY_MAX_VIEW_OFFSET (0xFFFFFFu)

// ---- helpers ----

static inline bool array_is_view(const zy_obj_array_t *o) {
    // The type decides what free means. In an array or bytearray it counts the spare slots after
    // the last element; in a view it is the number of elements between items and the view's first
    // element. Code that reads free has to know which case it is in.
    return o->base.type == &zy_type_memoryview;
}
// A view's typecode also carries the read-write flag, so the raw field must not be passed to the
// zy_binary_* accessors or compared with a plain code.
static inline char array_code(const zy_obj_array_t *o) {
    return (char)(o->typecode & TYPECODE_MASK);
}
static inline size_t array_item_size(const zy_obj_array_t *o) {
    return zy_binary_get_size('@', array_code(o), nullptr);
}
// First byte of the elements (a view starts at its offset).
static inline uint8_t *array_data(const zy_obj_array_t *o) {
    uint8_t *p = static_cast<uint8_t *>(o->items);
    // A view with 2-byte elements, free 2 and items at address p starts at p + 4. For the owning
    // types free says nothing about the start and must not be added.
    if (array_is_view(o)) {
        p += o->free * array_item_size(o);
    }
    return p;
}

// n * sz bytes, or MemoryError when that does not fit a machine word.
static size_t array_checked_bytes(size_t n, size_t sz) {
    size_t bytes;
    // A wrapped product would yield a small block with a large len, and later element writes would
    // run past its end.
    if (__builtin_mul_overflow(n, sz, &bytes)) {
        m_malloc_fail(SIZE_MAX);
    }
    return bytes;
}

// Storage of empty arrays: never null, so that the byte routines the string methods share
// (memchr, memcmp, ...) always get a valid pointer; never freed or reallocated.
static uint8_t array_empty_storage[1];

// Element storage is raw data: the collector does not scan it.
static void *array_realloc(void *items, size_t nbytes) {
    // The shared placeholder is not a heap block, so it is turned into "no block yet" before the
    // branches below decide what to do.
    if (items == array_empty_storage) {
        items = nullptr;
    }
    // Size zero releases the block and hands back the placeholder, so callers can assign the
    // result to items without treating empty arrays specially.
    if (nbytes == 0) {
        if (items != nullptr) {
            m_free(items);
        }
        return array_empty_storage;
    }
    if (items == nullptr) {
        return m_malloc_helper(nbytes, M_MALLOC_RAISE_ERROR);
    }
    return m_realloc(items, nbytes);
}

// True when [p, p + n) lies inside o's storage block.
static bool array_storage_contains(const zy_obj_array_t *o, const void *p) {
    const uint8_t *start = static_cast<const uint8_t *>(o->items);
    const uint8_t *q = static_cast<const uint8_t *>(p);
    // Empty arrays share one placeholder, so an equal pointer there does not mean shared contents.
    // A view owns no block, and its free is an offset that the sum below would misread as spare
    // room.
    if (start == array_empty_storage || array_is_view(o)) {
        return false;
    }
    // Spare slots count as part of the block: a view taken before the array shrank can still point
    // into them.
    return q >= start && q < start + (o->len + o->free) * array_item_size(o);
}

static bool array_is_typed_array(zy_obj_t o);

// ---- construction ----

zy_obj_array_t *array_new(char typecode, size_t n) {
    if (typecode == 'x') {
        zy_raise_ValueError(ZY_MSG(bad_typecode));
    }
    size_t sz = zy_binary_get_size('@', typecode, nullptr);
    size_t nbytes = array_checked_bytes(n, sz);
    zy_obj_array_t *o = zy_obj_malloc<zy_obj_array_t>(
        typecode == BYTEARRAY_TYPECODE ? &zy_type_bytearray : &zy_type_array);
    o->typecode = (uint8_t)typecode;
    o->free = 0;
    o->len = n;
    o->items = array_empty_storage; // a failing allocation below leaves a valid object
    o->items = array_realloc(nullptr, nbytes);
    return o;
}

zy_obj_t zy_obj_new_bytearray(size_t n, const void *items) {
    zy_obj_array_t *o = array_new(BYTEARRAY_TYPECODE, n);
    // With nothing to copy memcpy is not called, so items may be null when n is 0.
    if (n > 0) {
        memcpy(o->items, items, n);
    }
    return ZY_OBJ_FROM_PTR(o);
}

// Stores the caller's pointer instead of copying, so writes through the bytearray land in the
// caller's memory.
zy_obj_t zy_obj_new_bytearray_by_ref(size_t n, void *items) {
    zy_obj_array_t *o = zy_obj_malloc<zy_obj_array_t>(&zy_type_bytearray);
    o->typecode = BYTEARRAY_TYPECODE;
    o->free = 0;
    o->len = n;
    o->items = items;
    return ZY_OBJ_FROM_PTR(o);
}

// Makes a view that starts at items. The typecode may include the read-write flag; without it
// array_get_buffer and array_subscr refuse writes. A caller that needs a later start passes the
// head of the storage as items and sets free afterwards.
zy_obj_t zy_obj_new_memoryview(uint8_t typecode, size_t nitems, void *items) {
    zy_obj_array_t *o = zy_obj_malloc<zy_obj_array_t>(&zy_type_memoryview);
    o->typecode = typecode;
    o->free = 0;
    o->len = nitems;
    o->items = items;
    return ZY_OBJ_FROM_PTR(o);
}

// Typed array of typecode filled from an initializer: raw bytes for a bytearray (any readable
// buffer) and for an array (bytes or bytearray only); otherwise the initializer's items.
static zy_obj_t array_construct(char typecode, zy_obj_t initializer) {
    zy_buffer_info_t bufinfo;
    // Only these cases copy bytes as they are. Another array or a memoryview given to array() is
    // iterated instead, so its values are converted to the new typecode rather than its bytes
    // reinterpreted.
    bool raw = typecode == BYTEARRAY_TYPECODE ||
               zy_obj_is_exact_type(initializer, &zy_type_bytes) ||
               zy_obj_is_exact_type(initializer, &zy_type_bytearray);
    // A bytearray initializer that offers no buffer, such as a list, falls through to the item
    // loop.
    if (raw && zy_get_buffer(initializer, &bufinfo, ZY_BUFFER_READ)) {
        size_t sz = zy_binary_get_size('@', typecode, nullptr);
        // Five bytes cannot fill 2-byte elements (5 % 2 == 1), so this raises instead of dropping
        // the last byte.
        if (bufinfo.len % sz != 0) {
            zy_raise_ValueError(ZY_MSG(bytes_length_not_multiple_of_item_size));
        }
        zy_obj_array_t *o = array_new(typecode, bufinfo.len / sz);
        if (bufinfo.len > 0) {
            memcpy(o->items, bufinfo.buf, bufinfo.len);
        }
        return ZY_OBJ_FROM_PTR(o);
    }

    // The length is only a hint for the first allocation. An initializer without one, such as a
    // generator, starts at n = 0 and has each item appended.
    zy_obj_t len_in = zy_obj_len_maybe(initializer);
    size_t n = len_in == ZY_OBJ_NULL ? 0 : (size_t)zy_obj_get_int(len_in);
    zy_obj_array_t *o = array_new(typecode, n);
    zy_obj_t self = ZY_OBJ_FROM_PTR(o);
    zy_obj_iter_buf_t iter_buf;
    zy_obj_t iter = zy_getiter(initializer, &iter_buf);
    zy_obj_t item;
    size_t i = 0;
    while ((item = zy_iternext(iter)) != ZY_OBJ_STOP_ITERATION) {
        // With a promised length of 2 and three items, items 0 and 1 fill the existing slots. The
        // third goes through array_append, which finds free == 0, grows the block to 10 slots and
        // leaves len 3 and free 7.
        if (i < n) {
            zy_binary_set_val_array(typecode, o->items, i, item);
        } else {
            array_append(self, item); // more items than the length promised
        }
        i++;
    }
    // array_append was not reached in this case, so free is still 0 and matches the block cut down
    // to i elements. If nothing was filled, the block is released and items becomes the empty
    // storage.
    if (i < n) {
        // Fewer items than the length promised: keep only what was filled.
        o->items = array_realloc(o->items, i * zy_binary_get_size('@', typecode, nullptr));
        o->len = i;
    }
    return self;
}

// A bool counts as an int here, so bytearray(True) takes the length path and not the iteration
// path.
static bool array_arg_is_int(zy_obj_t o) {
    return zy_obj_is_int(o) || zy_obj_is_bool(o);
}

static zy_obj_t bytearray_make_new(const zy_obj_type_t *type, size_t n_args, size_t n_kw,
                                   const zy_obj_t *args) {
    (void)type;
    // Up to three arguments are allowed so that a string can be followed by an encoding and an
    // error mode.
    zy_arg_check_num(n_args, n_kw, 0, 3, false);
    if (n_args == 0) {
        return ZY_OBJ_FROM_PTR(array_new(BYTEARRAY_TYPECODE, 0));
    }
    if (array_arg_is_int(args[0])) {
        if (n_args > 1) {
            zy_raise_TypeError(ZY_MSG(wrong_number_of_arguments));
        }
        // The count is taken as an unsigned size, so a negative one asks for too much memory.
        size_t n = (size_t)zy_obj_get_int(args[0]);
        return ZY_OBJ_FROM_PTR(array_new(BYTEARRAY_TYPECODE, n));
    }
    // Strings are handled before the general path, so text without an encoding is a TypeError and
    // does not reach the iteration in array_construct.
    if (zy_obj_is_str(args[0])) {
        if (n_args == 1) {
            zy_raise_TypeError(ZY_MSG(string_without_encoding));
        }
        // The text is UTF-8 already; the encoding is not checked.
        size_t len;
        const char *data = zy_obj_str_get_data(args[0], &len);
        return zy_obj_new_bytearray(len, data);
    }
    return array_construct(BYTEARRAY_TYPECODE, args[0]);
}

static zy_obj_t array_make_new(const zy_obj_type_t *type, size_t n_args, size_t n_kw,
                               const zy_obj_t *args) {
    (void)type;
    zy_arg_check_num(n_args, n_kw, 1, 2, false);
    size_t len;
    const char *code = zy_obj_str_get_data(args[0], &len);
    char typecode = len > 0 ? code[0] : 0;
    if (n_args == 1) {
        return ZY_OBJ_FROM_PTR(array_new(typecode, 0));
    }
    return array_construct(typecode, args[1]);
}

static zy_obj_t memoryview_make_new(const zy_obj_type_t *type, size_t n_args, size_t n_kw,
                                    const zy_obj_t *args) {
    (void)type;
    zy_arg_check_num(n_args, n_kw, 1, 1, false);
    zy_buffer_info_t bufinfo;
    // Read access is enough to create a view; whether it may write is found out separately below.
    zy_get_buffer_raise(args[0], &bufinfo, ZY_BUFFER_READ);
    char code = (char)bufinfo.typecode;
    size_t sz = zy_binary_get_size('@', code, nullptr);
    zy_obj_array_t *self = ZY_OBJ_TO_PTR<zy_obj_array_t>(
        zy_obj_new_memoryview((uint8_t)code, bufinfo.len / sz, bufinfo.buf));
    // bufinfo.buf has already been advanced to the source view's first element. Taking items and
    // free from the source restores the pair "head plus offset", while the length computed above
    // stays correct.
    if (zy_obj_is_exact_type(args[0], &zy_type_memoryview)) {
        // A view of a view keeps the storage's head pointer (which keeps it alive).
        const zy_obj_array_t *src = ZY_OBJ_TO_PTR<zy_obj_array_t>(args[0]);
        self->items = src->items;
        self->free = src->free;
    }
    // Probes for write access and records the answer in the view's flag. The call may overwrite
    // bufinfo, so it has to come after the code, length and pointer have been taken from it.
    if (zy_get_buffer(args[0], &bufinfo, ZY_BUFFER_RW)) {
        self->typecode |= ZY_OBJ_ARRAY_TYPECODE_FLAG_RW;
    }
    return ZY_OBJ_FROM_PTR(self);
}

// ---- printing and unary operations ----

static void array_print(const zy_print_t *print, zy_obj_t o_in, zy_print_kind_t kind) {
    (void)kind;
    const zy_obj_array_t *o = ZY_OBJ_TO_PTR<zy_obj_array_t>(o_in);
    // Elements are read straight from items here and below, without a view offset, because only
    // the two owning types register this printer.
    if (o->typecode == BYTEARRAY_TYPECODE) {
        zy_print_str(print, "bytearray(b");
        zy_str_print_quoted(print, static_cast<const uint8_t *>(o->items), o->len, true);
        zy_print_str(print, ")");
        return;
    }
    zy_printf(print, "array('%c'", (int)array_code(o));
    // An empty array prints as array('H'), without a list; one with elements prints as array('H',
    // [1, 2]).
    if (o->len > 0) {
        zy_print_str(print, ", [");
        for (size_t i = 0; i < o->len; i++) {
            if (i > 0) {
                zy_print_str(print, ", ");
            }
            zy_obj_print_helper(print, zy_binary_get_val_array(array_code(o), o->items, i),
                                PRINT_REPR);
        }
        zy_print_str(print, "]");
    }
    zy_print_str(print, ")");
}

// Shared by all three types: len counts elements, not bytes, for a view as well.
static zy_obj_t array_unary_op(zy_unary_op_t op, zy_obj_t o_in) {
    const zy_obj_array_t *o = ZY_OBJ_TO_PTR<zy_obj_array_t>(o_in);
    switch (op) {
    case ZY_UNARY_OP_BOOL:
        return zy_obj_new_bool(o->len != 0);
    case ZY_UNARY_OP_LEN:
        return ZY_OBJ_NEW_SMALL_INT((zy_int_t)o->len);
    default:
        return ZY_OBJ_NULL; // unhashable, among others
    }
}

// ---- buffer protocol ----

static int array_get_buffer(zy_obj_t o_in, zy_buffer_info_t *bufinfo, zy_uint_t flags) {
    const zy_obj_array_t *o = ZY_OBJ_TO_PTR<zy_obj_array_t>(o_in);
    // Only a view can be read-only, so the flag is tested for views alone; arrays and bytearrays
    // grant each write request. The result 1 means refused and 0 means bufinfo is filled in.
    if ((flags & ZY_BUFFER_WRITE) && array_is_view(o) &&
        !(o->typecode & ZY_OBJ_ARRAY_TYPECODE_FLAG_RW)) {
        return 1;
    }
    bufinfo->buf = array_data(o);
    // The length is in bytes and leaves out spare slots. Code that needs an element count has to
    // divide by the item size again.
    bufinfo->len = o->len * array_item_size(o);
    bufinfo->typecode = array_code(o);
    return 0;
}

// ---- append and extend ----

zy_obj_t array_append(zy_obj_t self_in, zy_obj_t arg) {
    zy_obj_array_t *self = ZY_OBJ_TO_PTR<zy_obj_array_t>(self_in);
    size_t sz = array_item_size(self);
    // A full array of 3 elements is reallocated to 11 slots, and slots 3 to 10 are zeroed with
    // free set to 8. After the store len is 4 and free is 7, so the next seven appends do not move
    // the storage.
    if (self->free == 0) {
        // A fixed step of 8 elements rather than a factor: memory is scarce.
        size_t n = self->len + 8;
        if (n < self->len) {
            m_malloc_fail(SIZE_MAX);
        }
        self->items = array_realloc(self->items, array_checked_bytes(n, sz));
        // Spare slots are kept zeroed, so anything that reads past len but inside the block, such
        // as an older view, finds zeros and not leftover heap contents.
        memset(static_cast<uint8_t *>(self->items) + self->len * sz, 0, 8 * sz);
        self->free = 8;
    }
    // Stored before the counts change, so a value out of range leaves the array as it was.
    zy_binary_set_val_array(array_code(self), self->items, self->len, arg);
    self->len++;
    self->free--;
    return zy_const_none;
}
ZY_DEFINE_CONST_FUN_OBJ_2(array_append_obj, array_append);

zy_obj_t array_extend(zy_obj_t self_in, zy_obj_t arg_in) {
    zy_obj_array_t *self = ZY_OBJ_TO_PTR<zy_obj_array_t>(self_in);
    zy_buffer_info_t bufinfo;
    // An object without a buffer is iterated and appended item by item. Items added before one
    // that fails to convert stay in the array. A buffer is copied as raw bytes, whatever its own
    // typecode.
    if (!zy_get_buffer(arg_in, &bufinfo, ZY_BUFFER_READ)) {
        zy_obj_iter_buf_t iter_buf;
        zy_obj_t iter = zy_getiter(arg_in, &iter_buf);
        zy_obj_t item;
        while ((item = zy_iternext(iter)) != ZY_OBJ_STOP_ITERATION) {
            array_append(self_in, item);
        }
        return zy_const_none;
    }
    size_t sz = array_item_size(self);
    size_t n = bufinfo.len / sz; // a remainder that is no whole element is ignored
    // Compares free slots with the elements to add. When they suffice the storage stays where it
    // is; otherwise the block is resized to exactly len + n, with no slack for later appends.
    if (self->free < n) {
        size_t total = self->len + n;
        // An unsigned sum that wrapped is smaller than either operand, which is how the overflow
        // shows.
        if (total < n) {
            m_malloc_fail(SIZE_MAX);
        }
        // The source may be this array or a view of it: find it again in the new block.
        bool inside = array_storage_contains(self, bufinfo.buf);
        size_t src_off = inside ? (size_t)(static_cast<uint8_t *>(bufinfo.buf) -
                                           static_cast<uint8_t *>(self->items))
                                : 0;
        self->items = array_realloc(self->items, array_checked_bytes(total, sz));
        // The new block holds exactly total elements, all of which will be in use, so earlier
        // spare slots are absorbed and none remain.
        self->free = 0;
        if (inside) {
            bufinfo.buf = static_cast<uint8_t *>(self->items) + src_off;
        }
    } else {
        self->free -= n;
    }
    if (n > 0) {
        // The source can be a view that reaches into the slots being filled, so the ranges may
        // overlap and memmove is required.
        memmove(static_cast<uint8_t *>(self->items) + self->len * sz, bufinfo.buf, n * sz);
    }
    // n was fixed before anything changed, so extending an array by itself doubles it and does not
    // chase its own growing length.
    self->len += n;
    return zy_const_none;
}
ZY_DEFINE_CONST_FUN_OBJ_2(array_extend_obj, array_extend);

// ---- subscripts ----

static zy_obj_t array_subscr(zy_obj_t self_in, zy_obj_t index_in, zy_obj_t value);

static bool array_is_typed_array(zy_obj_t o) {
    // Recognises the three types by their shared subscript handler instead of listing them. A type
    // given this handler is therefore cast to zy_obj_array_t by array_store_slice and must use
    // that layout.
    const zy_obj_type_t *type = zy_obj_get_type(o);
    return ZY_OBJ_TYPE_HAS_SLOT(type, subscr) && ZY_OBJ_TYPE_GET_SLOT(type, subscr) == array_subscr;
}

// o[start:stop] = value_in.
static zy_obj_t array_store_slice(zy_obj_array_t *o, size_t start, size_t stop, zy_obj_t value_in) {
    size_t sz = array_item_size(o);
    const uint8_t *src;
    size_t src_len; // elements
    if (array_is_typed_array(value_in)) {
        const zy_obj_array_t *v = ZY_OBJ_TO_PTR<zy_obj_array_t>(value_in);
        // Only the item size has to match, not the typecode: the elements are copied as bytes and
        // take on the meaning of the target's code.
        if (array_item_size(v) != sz) {
            zy_raise_ValueError(ZY_MSG(slice_value_item_size_differs));
        }
        src = array_data(v);
        src_len = v->len;
    } else if (sz == 1 && zy_obj_is_exact_type(value_in, &zy_type_bytes)) {
        const zy_obj_str_t *b = ZY_OBJ_TO_PTR<zy_obj_str_t>(value_in);
        src = b->data;
        src_len = b->len;
    } else {
        zy_raise_NotImplementedError(ZY_MSG(array_slice_value_unsupported));
    }
    size_t slice_len = stop - start;

    // A view cannot resize storage it shares, so the value must have exactly the slice's length.
    // Source and target may be views of the same block, hence memmove.
    if (array_is_view(o)) {
        if (!(o->typecode & ZY_OBJ_ARRAY_TYPECODE_FLAG_RW)) {
            return ZY_OBJ_NULL; // read-only view
        }
        if (src_len != slice_len) {
            zy_raise_ValueError(ZY_MSG(memoryview_slice_length_differs));
        }
        if (src_len > 0) {
            memmove(array_data(o) + start * sz, src, src_len * sz);
        }
        return zy_const_none;
    }

    // The value may share this array's storage (a[1:2] = a, or a view of a): work from a copy,
    // since the storage is about to move and be rearranged.
    if (src_len > 0 && array_storage_contains(o, src)) {
        uint8_t *copy = static_cast<uint8_t *>(m_malloc_helper(src_len * sz, M_MALLOC_RAISE_ERROR));
        memcpy(copy, src, src_len * sz);
        src = copy;
    }
    uint8_t *items = static_cast<uint8_t *>(o->items);
    // Growing example: replacing [1:2] of 5 elements by 3 values gives adj 2. The tail at 2 to 4
    // moves to 4 to 6, the value fills 1 to 3, and len becomes 7.
    if (src_len > slice_len) {
        size_t adj = src_len - slice_len;
        if (o->free < adj) {
            size_t total = o->len + adj;
            if (total < adj || adj > ARRAY_MAX_VIEW_OFFSET) {
                m_malloc_fail(SIZE_MAX);
            }
            o->items = array_realloc(o->items, array_checked_bytes(total, sz));
            items = static_cast<uint8_t *>(o->items);
            // The block now has exactly adj slots beyond len. The subtraction below uses them up,
            // so free ends at 0.
            o->free = adj;
        }
        // Tail up first, then the value into the widened gap.
        memmove(items + (stop + adj) * sz, items + stop * sz, (o->len - stop) * sz);
        memcpy(items + start * sz, src, src_len * sz);
        o->free -= adj;
        o->len += adj;
    } else {
        // Shrinking example: replacing [1:4] of 5 elements by one value gives adj 2. The value
        // goes to slot 1, the tail moves from 4 to 2, slots 3 and 4 are zeroed, and len becomes 3.
        // Equal lengths also come here with adj 0, which leaves the tail in place.
        size_t adj = slice_len - src_len;
        if (src_len > 0) {
            memcpy(items + start * sz, src, src_len * sz);
        }
        // The value was written first, which is harmless: it ends at start + src_len, at or before
        // stop, so it cannot overwrite the tail.
        memmove(items + (start + src_len) * sz, items + stop * sz, (o->len - stop) * sz);
        // Freed slots at the end are zeroed, as spare slots always are.
        memset(items + (o->len - adj) * sz, 0, adj * sz);
        // Normally the freed slots are kept for later growth and the block does not move. Only
        // when the spare count would exceed the cap is the block cut to the elements in use.
        if (o->free + adj > ARRAY_MAX_VIEW_OFFSET) {
            o->items = array_realloc(o->items, (o->len - adj) * sz);
            o->free = 0;
        } else {
            o->free += adj;
        }
        o->len -= adj;
    }
    return zy_const_none;
}

static zy_obj_t array_subscr(zy_obj_t self_in, zy_obj_t index_in, zy_obj_t value) {
    // One handler serves three operations, told apart by value: ZY_OBJ_NULL deletes,
    // ZY_OBJ_SENTINEL loads, and anything else is stored.
    if (value == ZY_OBJ_NULL) {
        return ZY_OBJ_NULL; // deletion is not supported
    }
    zy_obj_array_t *o = ZY_OBJ_TO_PTR<zy_obj_array_t>(self_in);
    bool is_view = array_is_view(o);
    char code = array_code(o);

    if (zy_obj_is_exact_type(index_in, &zy_type_slice)) {
        zy_bound_slice_t slice;
        if (!zy_seq_get_fast_slice_indexes(o->len, index_in, &slice)) {
            zy_raise_NotImplementedError(ZY_MSG(only_slices_with_step_1));
        }
        size_t start = (size_t)slice.start;
        size_t stop = (size_t)slice.stop;
        if (value != ZY_OBJ_SENTINEL) {
            return array_store_slice(o, start, stop, value);
        }
        if (is_view) {
            // Slicing [3:5] of a view whose free is 4 gives a view with free 7 and len 2 on the
            // same items. Checking start by itself as well catches a start so large that the sum
            // could wrap.
            size_t offset = o->free + start;
            if (start > ARRAY_MAX_VIEW_OFFSET || offset > ARRAY_MAX_VIEW_OFFSET) {
                zy_raise_msg(&zy_type_OverflowError, ZY_MSG(memoryview_offset_too_large));
            }
            zy_obj_array_t *view = ZY_OBJ_TO_PTR<zy_obj_array_t>(
                zy_obj_new_memoryview((uint8_t)o->typecode, stop - start, o->items));
            view->free = offset;
            return ZY_OBJ_FROM_PTR(view);
        }
        size_t sz = array_item_size(o);
        // Slicing an array or bytearray copies: the result owns its storage, and later writes to
        // either do not show in the other.
        zy_obj_array_t *res = array_new(code, stop - start);
        if (stop > start) {
            memcpy(res->items, static_cast<uint8_t *>(o->items) + start * sz, (stop - start) * sz);
        }
        return ZY_OBJ_FROM_PTR(res);
    }

    // The index is checked against the view's own len before the offset is added, so a view cannot
    // reach elements of the storage outside its range.
    size_t index = zy_get_index(o->base.type, o->len, index_in, false);
    if (is_view) {
        index += o->free;
    }
    if (value == ZY_OBJ_SENTINEL) {
        return zy_binary_get_val_array(code, o->items, index);
    }
    if (is_view && !(o->typecode & ZY_OBJ_ARRAY_TYPECODE_FLAG_RW)) {
        return ZY_OBJ_NULL; // read-only view
    }
    zy_binary_set_val_array(code, o->items, index, value);
    return zy_const_none;
}

// ---- binary operations ----

ZY_NORETURN static void array_raise_unsupported(zy_binary_op_t op, zy_obj_t lhs, zy_obj_t rhs) {
    zy_raise_TypeError_varg(
        ZY_MSG(unsupported_types_for_q_s_s),
        (qstr)zy_binary_op_method_name[op + (ZY_BINARY_OP_OR - ZY_BINARY_OP_INPLACE_OR)],
        zy_obj_get_type_str(lhs), zy_obj_get_type_str(rhs));
}

// Compares the elements of two buffers as unsigned values of sz bytes, then by length.
static int array_compare_unsigned(const uint8_t *a, size_t alen, const uint8_t *b, size_t blen,
                                  size_t sz) {
    // Whole elements only. The loop stops at the first difference, and the lengths decide when one
    // buffer is a prefix of the other.
    size_t na = alen / sz, nb = blen / sz;
    for (size_t i = 0; i < na && i < nb; i++) {
        // Read as little-endian values, 0x0100 is stored as 00 01 and 0x00FF as FF 00. A byte-wise
        // comparison would put 0x0100 first; comparing values puts it last.
        unsigned long long x = (unsigned long long)zy_binary_get_int(sz, false, false, a + i * sz);
        unsigned long long y = (unsigned long long)zy_binary_get_int(sz, false, false, b + i * sz);
        if (x != y) {
            return x < y ? -1 : 1;
        }
    }
    return na < nb ? -1 : (na > nb ? 1 : 0);
}

static zy_obj_t array_compare(zy_binary_op_t op, const zy_buffer_info_t *lhs,
                              const zy_buffer_info_t *rhs) {
    bool is_unsigned = false;
    auto normalise = [&is_unsigned](int c) {
        if (c == BYTEARRAY_TYPECODE) {
            return (int)'b';
        }
        if (c >= 'A' && c <= 'Z') {
            is_unsigned = true;
            return c + ('a' - 'A');
        }
        return c;
    };
    int lcode = normalise(lhs->typecode);
    int rcode = normalise(rhs->typecode);
    bool ordering = op != ZY_BINARY_OP_EQUAL;
    // Floats are refused even for equality because their bytes do not decide it: 0.0 and -0.0 are
    // equal with different bytes, and a NaN is unequal to itself.
    if (lcode != rcode || lcode == 'f' || lcode == 'd' || (ordering && !is_unsigned)) {
        zy_raise_NotImplementedError(ZY_MSG(array_comparison_unsupported));
    }
    const uint8_t *a = static_cast<const uint8_t *>(lhs->buf);
    const uint8_t *b = static_cast<const uint8_t *>(rhs->buf);
    if (!ordering) {
        // The length test comes first, so memcmp never reads past the shorter buffer.
        return zy_obj_new_bool(lhs->len == rhs->len &&
                               (lhs->len == 0 || memcmp(a, b, lhs->len) == 0));
    }
    // Multi-byte elements are stored little-endian, so their order is not the order of their
    // bytes: compare them as values.
    size_t sz = zy_binary_get_size('@', (char)lcode, nullptr);
    int cmp;
    // For single bytes memcmp already gives the unsigned order. It runs over the common length,
    // and a tie goes to the shorter operand: b"ab" sorts before b"abc".
    if (sz == 1) {
        size_t n = lhs->len < rhs->len ? lhs->len : rhs->len;
        cmp = n == 0 ? 0 : memcmp(a, b, n);
        if (cmp == 0) {
            cmp = lhs->len < rhs->len ? -1 : (lhs->len > rhs->len ? 1 : 0);
        }
    } else {
        cmp = array_compare_unsigned(a, lhs->len, b, rhs->len, sz);
    }
    switch (op) {
    case ZY_BINARY_OP_LESS:
        return zy_obj_new_bool(cmp < 0);
    case ZY_BINARY_OP_LESS_EQUAL:
        return zy_obj_new_bool(cmp <= 0);
    case ZY_BINARY_OP_MORE:
        return zy_obj_new_bool(cmp > 0);
    // Equality has returned above, so of the operators array_binary_op passes here only "greater
    // or equal" is left.
    default:
        return zy_obj_new_bool(cmp >= 0);
    }
}

// The repeat count of `*`: ZY_OBJ_NULL when rhs is no int; negative counts count as 0.
static bool array_repeat_count(zy_obj_t rhs, size_t lhs_bytes, size_t *count) {
    if (!zy_obj_is_small_int(rhs) && !zy_obj_is_exact_type(rhs, &zy_type_int)) {
        return false;
    }
    // The sign is tested before the conversion, so a huge negative count gives 0 and not an
    // OverflowError. An empty operand also gives 0 for any count, which spares the callers a loop
    // of empty copies.
    if (lhs_bytes == 0 || zy_obj_int_sign(rhs) <= 0) {
        *count = 0;
        return true;
    }
    zy_int_t n = zy_obj_get_int(rhs); // OverflowError past the machine range
    size_t total;
    // Bounds the result in bytes, not elements. Callers can then multiply the count by the length
    // without checking for overflow again.
    if (__builtin_mul_overflow((size_t)n, lhs_bytes, &total) || total > (size_t)INT32_MAX) {
        zy_raise_msg(&zy_type_OverflowError, ZY_MSG(small_int_overflow));
    }
    *count = (size_t)n;
    return true;
}

static zy_obj_t array_binary_op(zy_binary_op_t op, zy_obj_t lhs_in, zy_obj_t rhs_in) {
    zy_obj_array_t *lhs = ZY_OBJ_TO_PTR<zy_obj_array_t>(lhs_in);
    bool is_view = array_is_view(lhs);
    char code = array_code(lhs);
    zy_buffer_info_t lhs_buf, rhs_buf;
    // Cannot fail, since array_get_buffer refuses only write requests. For a view, lhs_buf already
    // starts at its offset.
    array_get_buffer(lhs_in, &lhs_buf, ZY_BUFFER_READ);

    switch (op) {
    case ZY_BINARY_OP_ADD: {
        if (is_view) {
            return ZY_OBJ_NULL;
        }
        zy_get_buffer_raise(rhs_in, &rhs_buf, ZY_BUFFER_READ);
        size_t sz = array_item_size(lhs);
        // The right operand's bytes are taken as elements of the left operand's size, and a
        // trailing partial element is dropped. The result takes its typecode from the left
        // operand.
        size_t rhs_n = rhs_buf.len / sz;
        size_t total = lhs->len + rhs_n;
        if (total < rhs_n) {
            m_malloc_fail(SIZE_MAX);
        }
        zy_obj_array_t *res = array_new(code, total);
        uint8_t *dest = static_cast<uint8_t *>(res->items);
        if (lhs_buf.len > 0) {
            memcpy(dest, lhs_buf.buf, lhs_buf.len);
        }
        if (rhs_n > 0) {
            memcpy(dest + lhs_buf.len, rhs_buf.buf, rhs_n * sz);
        }
        return ZY_OBJ_FROM_PTR(res);
    }
    case ZY_BINARY_OP_INPLACE_ADD:
        if (is_view) {
            array_raise_unsupported(op, lhs_in, rhs_in); // a view owns no storage to grow
        }
        array_extend(lhs_in, rhs_in);
        return lhs_in;
    case ZY_BINARY_OP_REVERSE_MULTIPLY: // int * array, offered to the array after int declined
    case ZY_BINARY_OP_MULTIPLY:
    case ZY_BINARY_OP_INPLACE_MULTIPLY: {
        size_t count;
        if (!array_repeat_count(rhs_in, lhs_buf.len, &count)) {
            return ZY_OBJ_NULL;
        }
        // The plain product is a new owning array, also when the operand is a view, so a view can
        // be multiplied but not multiplied in place.
        if (op != ZY_BINARY_OP_INPLACE_MULTIPLY) {
            zy_obj_array_t *res = array_new(code, count * lhs->len);
            uint8_t *dest = static_cast<uint8_t *>(res->items);
            for (size_t i = 0; i < count; i++) {
                memcpy(dest + i * lhs_buf.len, lhs_buf.buf, lhs_buf.len);
            }
            return ZY_OBJ_FROM_PTR(res);
        }
        if (is_view) {
            array_raise_unsupported(op, lhs_in, rhs_in);
        }
        size_t old_bytes = lhs_buf.len;
        // The contents stay at the front of the resized block, and the loop below copies them into
        // blocks 1 to count - 1. Three elements times 3 give len 9 and two copies. A count of 0
        // releases the storage and sets len to 0, and the loop does not run.
        lhs->items = array_realloc(lhs->items, old_bytes * count);
        lhs->free = 0;
        lhs->len *= count;
        uint8_t *items = static_cast<uint8_t *>(lhs->items);
        for (size_t i = 1; i < count; i++) {
            memcpy(items + i * old_bytes, items, old_bytes);
        }
        return lhs_in;
    }
    case ZY_BINARY_OP_CONTAINS:
        if (zy_get_buffer(rhs_in, &rhs_buf, ZY_BUFFER_READ)) {
            // The search for a run of bytes serves bytearray only; for an array or a view the
            // answer is False without a look at the contents.
            if (lhs->base.type != &zy_type_bytearray) {
                return zy_const_false;
            }
            return zy_obj_new_bool(find_subbytes(static_cast<const uint8_t *>(lhs_buf.buf),
                                                 lhs_buf.len,
                                                 static_cast<const uint8_t *>(rhs_buf.buf),
                                                 rhs_buf.len, 1) != nullptr);
        }
        if (zy_obj_is_int(rhs_in) || zy_obj_is_bool(rhs_in) || zy_obj_is_float(rhs_in)) {
            zy_raise_NotImplementedError(ZY_MSG(array_contains_number));
        }
        return zy_const_false;
    case ZY_BINARY_OP_EQUAL:
    case ZY_BINARY_OP_LESS:
    case ZY_BINARY_OP_LESS_EQUAL:
    case ZY_BINARY_OP_MORE:
    case ZY_BINARY_OP_MORE_EQUAL:
        if (!zy_get_buffer(rhs_in, &rhs_buf, ZY_BUFFER_READ)) {
            return zy_const_false;
        }
        return array_compare(op, &lhs_buf, &rhs_buf);
    default:
        return ZY_OBJ_NULL;
    }
}

// ---- iteration ----

struct array_it_t {
    zy_obj_base_t base;
    // Refers to the array record and not to its storage, so a reallocation between two steps is
    // picked up at the next one.
    zy_obj_array_t *array;
    // Elements to skip before the first one; it is fixed when the iterator is created.
    size_t offset;
    size_t cur;
};
// The iterator is built inside the caller's buffer instead of on the heap, so it must not outgrow
// it.
static_assert(sizeof(array_it_t) <= sizeof(zy_obj_iter_buf_t));

static zy_obj_t array_it_iternext(zy_obj_t self_in) {
    array_it_t *self = ZY_OBJ_TO_PTR<array_it_t>(self_in);
    // The live length: the array may grow or shrink while it is iterated.
    if (self->cur < self->array->len) {
        return zy_binary_get_val_array(array_code(self->array), self->array->items,
                                       self->offset + self->cur++);
    }
    return ZY_OBJ_STOP_ITERATION;
}

ZY_DEFINE_CONST_OBJ_TYPE(zy_type_array_it, ZY_QSTR_iterator, ZY_TYPE_FLAG_ITER_IS_ITERNEXT,
                         iternext, array_it_iternext);

static zy_obj_t array_getiter(zy_obj_t o_in, zy_obj_iter_buf_t *iter_buf) {
    zy_obj_array_t *array = ZY_OBJ_TO_PTR<zy_obj_array_t>(o_in);
    array_it_t *o = reinterpret_cast<array_it_t *>(iter_buf);
    o->base.type = &zy_type_array_it;
    o->array = array;
    // Taking free for an array or bytearray would be wrong, as it counts spare slots there.
    o->offset = array_is_view(array) ? array->free : 0;
    o->cur = 0;
    return ZY_OBJ_FROM_PTR(o);
}

// ---- memoryview methods ----

static zy_obj_t memoryview_cast(zy_obj_t self_in, zy_obj_t typecode_in) {
    const zy_obj_array_t *self = ZY_OBJ_TO_PTR<zy_obj_array_t>(self_in);
    size_t len;
    const char *code_str = zy_obj_str_get_data(typecode_in, &len);
    char code = len > 0 ? code_str[0] : 0;
    size_t new_sz = zy_binary_get_size('@', code, nullptr);
    size_t old_sz = array_item_size(self);
    // The cast keeps the byte range and only recounts it. A view of 8 one-byte elements with free
    // 4, cast to 4-byte elements, gets len 2 and free 1; with free 2 it would be refused, since 2
    // % 4 is not 0.
    size_t nbytes = self->len * old_sz;
    size_t offset_bytes = self->free * old_sz;
    // The offset counts elements, so a view that does not start on a boundary of the new
    // element size could not keep its exact start: such a cast is refused.
    if (nbytes % new_sz != 0 || offset_bytes % new_sz != 0) {
        zy_raise_TypeError(ZY_MSG(memoryview_cast_length));
    }
    // A cast to smaller elements multiplies the offset, so one that was within the limit before
    // may exceed it now.
    if (offset_bytes / new_sz > ARRAY_MAX_VIEW_OFFSET) {
        zy_raise_msg(&zy_type_OverflowError, ZY_MSG(memoryview_offset_too_large));
    }
    // Write permission carries over, so a cast cannot make a read-only view writable.
    uint8_t flags = (uint8_t)(self->typecode & ZY_OBJ_ARRAY_TYPECODE_FLAG_RW);
    zy_obj_array_t *view = ZY_OBJ_TO_PTR<zy_obj_array_t>(
        zy_obj_new_memoryview((uint8_t)(code | flags), nbytes / new_sz, self->items));
    view->free = offset_bytes / new_sz;
    return ZY_OBJ_FROM_PTR(view);
}
static ZY_DEFINE_CONST_FUN_OBJ_2(memoryview_cast_obj, memoryview_cast);

static const zy_rom_map_elem_t memoryview_locals_dict_table[] = {
    {ZY_ROM_QSTR(ZY_QSTR_cast), ZY_ROM_PTR(&memoryview_cast_obj)},
    {ZY_ROM_QSTR(ZY_QSTR_hex), ZY_ROM_PTR(&bytes_hex_as_str_obj)},
};
static ZY_DEFINE_CONST_DICT(memoryview_locals_dict, memoryview_locals_dict_table);

// ---- the types ----

ZY_DEFINE_CONST_OBJ_TYPE(zy_type_bytearray, ZY_QSTR_bytearray,
                         ZY_TYPE_FLAG_EQ_CHECKS_OTHER_TYPE | ZY_TYPE_FLAG_SUBSCR_ALLOWS_STACK_SLICE,
                         make_new, bytearray_make_new, print, array_print, unary_op, array_unary_op,
                         binary_op, array_binary_op, subscr, array_subscr, getiter, array_getiter,
                         buffer, array_get_buffer, locals_dict, &zy_obj_bytearray_locals_dict);

ZY_DEFINE_CONST_OBJ_TYPE(zy_type_array, ZY_QSTR_array, ZY_TYPE_FLAG_EQ_CHECKS_OTHER_TYPE, make_new,
                         array_make_new, print, array_print, unary_op, array_unary_op, binary_op,
                         array_binary_op, subscr, array_subscr, getiter, array_getiter, buffer,
                         array_get_buffer, locals_dict, &zy_obj_array_locals_dict);

// Registers no print handler, and array_print relies on that. array_subscr reads the bounds from a
// slice object and keeps no reference to it, which is what lets the slice live on the stack.
ZY_DEFINE_CONST_OBJ_TYPE(zy_type_memoryview, ZY_QSTR_memoryview,
                         ZY_TYPE_FLAG_EQ_CHECKS_OTHER_TYPE | ZY_TYPE_FLAG_SUBSCR_ALLOWS_STACK_SLICE,
                         make_new, memoryview_make_new, unary_op, array_unary_op, binary_op,
                         array_binary_op, subscr, array_subscr, getiter, array_getiter, buffer,
                         array_get_buffer, locals_dict, &memoryview_locals_dict);

// ---- the array module ----

static const zy_rom_map_elem_t array_module_globals_table[] = {
    {ZY_ROM_QSTR(ZY_QSTR___name__), ZY_ROM_QSTR(ZY_QSTR_array)},
    {ZY_ROM_QSTR(ZY_QSTR_array), ZY_ROM_PTR(&zy_type_array)},
};
static ZY_DEFINE_CONST_DICT(array_module_globals, array_module_globals_table);

// The module record takes a non-const dictionary pointer, but the table behind it is constant and
// must not be written through it.
const zy_obj_module_t zy_module_array = {{&zy_type_module},
                                         const_cast<zy_obj_dict_t *>(&array_module_globals)};
