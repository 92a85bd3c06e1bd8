#pragma once
// Containers: lists, tuples (plain and attribute-named), ranges, sets and frozensets, deques,
// named tuples, the built-in iterator types, and the zy_seq_ helpers that every sequence type
// (str, bytes, bytearray, array, list, tuple) shares for slicing, repetition and comparison.
//
// Design note. A list keeps its items in a separate array of `alloc` words of which the first
// `len` are in use; the rest always hold the null word so that the collector never retains a
// stale object through them. A tuple is one allocation (header and items) and never changes
// after it is filled; the empty tuple is a single constant. Built-in sequences iterate through
// the polymorphic iterator record below, which fits the caller's four-word iterator buffer so
// that a `for` loop over a list, tuple or set allocates nothing. A deque is a fixed ring of
// maxlen + 1 slots: it never grows.

#include "py/obj.h"
#include "py/objstr.h" // the slice record and its normalisation

// ---- polymorphic iterators ----

// Payload of the polymorphic iterator: its step function (called with the iterator itself),
// the object iterated and a position. Types that need other payload words keep the first one.
struct zy_obj_polymorph_iter_t {
    zy_obj_base_t base;
    zy_fun_1_t iternext;
    zy_obj_t obj;
    size_t cur;
};
static_assert(sizeof(zy_obj_polymorph_iter_t) <= sizeof(zy_obj_iter_buf_t));

// The variant for iterators that hold a resource: `finaliser` runs when it is collected (its
// `__del__`). Such iterators live on the heap, allocated with a finaliser.
struct zy_obj_polymorph_iter_with_finaliser_t {
    zy_obj_base_t base;
    zy_fun_1_t iternext;
    zy_fun_1_t finaliser;
};

extern const zy_obj_type_t zy_type_polymorph_iter_with_finaliser;

// ---- lists ----

void zy_obj_list_init(zy_obj_list_t *o, size_t n);
// Direct access to the items of a list (or of the native list of a list subclass instance).
void zy_obj_list_get(zy_obj_t self_in, size_t *len, zy_obj_t **items);
// index must already be normalised.
zy_obj_t zy_obj_list_pop(zy_obj_t self_in, size_t index);
zy_obj_t zy_obj_list_remove(zy_obj_t self_in, zy_obj_t value);
zy_obj_t zy_obj_list_insert(zy_obj_t self_in, zy_obj_t index, zy_obj_t item);
zy_obj_t zy_obj_list_clear(zy_obj_t self_in);
// Extends by any iterable (a list is copied in one block).
zy_obj_t zy_obj_list_extend(zy_obj_t self_in, zy_obj_t arg);
zy_obj_t list_extend_from_iter(zy_obj_t list, zy_obj_t iterable);
// The `sort` method: args[0] is the list; keywords `key` and `reverse`.
zy_obj_t zy_obj_list_sort(size_t n_args, const zy_obj_t *args, zy_map_t *kwargs);

// ---- tuples ----

// Items of any tuple-compatible object (its type iterates with the tuple iterator).
void zy_obj_tuple_get(zy_obj_t self_in, size_t *len, zy_obj_t **items);
bool zy_obj_is_tuple_compatible(zy_obj_t o);
zy_obj_t zy_obj_tuple_unary_op(zy_unary_op_t op, zy_obj_t self_in);
zy_obj_t zy_obj_tuple_binary_op(zy_binary_op_t op, zy_obj_t lhs, zy_obj_t rhs);
zy_obj_t zy_obj_tuple_subscr(zy_obj_t self_in, zy_obj_t index, zy_obj_t value);

// Attribute-named tuples (what os.uname() and similar return): `len` items, then one word
// pointing at `len` qstr field names.
extern const zy_obj_type_t zy_type_attrtuple;
zy_obj_t zy_obj_new_attrtuple(const qstr *fields, size_t n, const zy_obj_t *items);
void zy_obj_attrtuple_attr(zy_obj_t self_in, qstr attr, zy_obj_t *dest);
// Prints "(f=v, ...)" for n fields.
void zy_obj_attrtuple_print_helper(const zy_print_t *print, const qstr *fields,
                                   const zy_obj_tuple_t *o);

// ---- ranges ----

struct zy_obj_range_t {
    zy_obj_base_t base;
    zy_int_t start;
    zy_int_t stop;
    zy_int_t step;
};
extern const zy_obj_type_t zy_type_range;

// ---- sequence helpers ----

// A new list of the items selected by an already normalised slice, for any step.
zy_obj_t zy_seq_extract_slice(const zy_obj_t *items, const zy_bound_slice_t *bound);
// item_size * count; OverflowError when it does not fit a signed 32-bit value.
size_t zy_seq_multiply_len(size_t item_size, size_t count);
// Writes the block of len items of item_size bytes `times` times in a row to dest.
void zy_seq_multiply(const void *items, size_t item_size, size_t len, size_t times, void *dest);
// op is one of less, more, equal, less-or-equal, more-or-equal.
bool zy_seq_cmp_bytes(zy_binary_op_t op, const uint8_t *data1, size_t len1, const uint8_t *data2,
                      size_t len2);
bool zy_seq_cmp_objs(zy_binary_op_t op, const zy_obj_t *items1, size_t len1, const zy_obj_t *items2,
                     size_t len2);
// The order of two strs (each interned or an exact str): negative, zero or positive as a comes
// before, equals or comes after b, which is what str equality and ordering decide.
int zy_seq_cmp_str_order(zy_obj_t a, zy_obj_t b);
// Bodies of index(value[, start[, end]]) (args[0] is the receiver) and count(value).
zy_obj_t zy_seq_index_obj(const zy_obj_t *items, size_t len, size_t n_args, const zy_obj_t *args);
zy_obj_t zy_seq_count_obj(const zy_obj_t *items, size_t len, zy_obj_t value);
// Byte size of an array of n object words; MemoryError when it leaves the 32-bit range.
size_t zy_seq_obj_array_bytes(size_t n, size_t header);

// ---- sets ----

struct zy_obj_set_t {
    zy_obj_base_t base;
    zy_set_t set;
};
extern const zy_obj_type_t zy_type_set;
extern const zy_obj_type_t zy_type_frozenset;
zy_obj_t zy_obj_new_set(size_t n_args, zy_obj_t *items);
void zy_obj_set_store(zy_obj_t self_in, zy_obj_t item);

// ---- built-in iterator types ----

extern const zy_obj_type_t zy_type_enumerate;
extern const zy_obj_type_t zy_type_filter;
extern const zy_obj_type_t zy_type_map;
extern const zy_obj_type_t zy_type_zip;
extern const zy_obj_type_t zy_type_reversed;

// ---- collections ----

struct zy_obj_deque_t {
    zy_obj_base_t base;
    size_t alloc; // ring slots: maxlen + 1
    size_t i_get; // oldest item
    size_t i_put; // next free slot
    zy_obj_t *items;
    zy_int_t flags; // bit 0: raise IndexError on overflow instead of discarding
};
extern const zy_obj_type_t zy_type_deque;
zy_obj_t zy_obj_deque_append(zy_obj_t self_in, zy_obj_t arg);
zy_obj_t zy_obj_deque_appendleft(zy_obj_t self_in, zy_obj_t arg);
zy_obj_t zy_obj_deque_extend(zy_obj_t self_in, zy_obj_t arg_in);

// A named tuple class: a zeroed heap type record followed by the field names.
struct zy_obj_namedtuple_type_t {
    zy_obj_full_type_t base;
    size_t n_fields;
    qstr fields[];
};
zy_obj_t zy_obj_new_namedtuple_type(qstr name, size_t n_fields, const zy_obj_t *fields);
extern const zy_obj_fun_builtin_fixed_t zy_namedtuple_obj;

struct zy_obj_module_t;
extern const zy_obj_module_t zy_module_collections;
