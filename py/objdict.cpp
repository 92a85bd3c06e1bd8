// The dict and OrderedDict types, their views (keys, values, items) and the view iterator.
//
// A dict object is a type word and a zy_map_t: hashed for dict, ordered (dense, insertion
// order) for OrderedDict. Iteration walks slot indices 0 … alloc−1 and skips empty and
// deleted slots; the iterator re-reads the map on every step, so a dict changed while it is
// iterated gives unspecified items but never touches freed memory. The iterator fits the
// four-word buffer callers of getiter supply, so `for k in d` allocates nothing.
//
// A dict whose map is fixed (constant tables, read-only copies) refuses every change with a
// bare TypeError.

#include "py/obj.h"
#include "py/mapkeys.h"
#include "py/runtime.h"
#include "py/mpprint.h"
#include "supervisor/shared/translate/translate.h"

// Implements the built-in mappings as Python objects by putting type slots, methods and C entry
// points on top of the map functions. A dict receiver first goes through dict_native, which finds
// the record behind a subclass instance; methods that change it then test the fixed flag before
// touching the map. Access by key goes through zy_map_lookup, while popitem, copy and move_to_end
// edit the table directly. Iteration, printing, comparison and update share dict_iter_next, a walk
// whose whole state is one index. Views hold a pointer to the dict record and not to its table, so
// they show later changes.
struct zy_obj_dict_view_t {
    zy_obj_base_t base;
    zy_obj_dict_t *dict;
    zy_dict_view_kind_t kind;
};

// base has to stay the first field: dict_view_it_new lays this record over a caller's buffer and
// hands it out as an ordinary object, whose type word is read from the start. A new field must
// keep the record within the size and alignment asserted below, or that cast would write past the
// buffer.
struct zy_obj_dict_view_it_t {
    zy_obj_base_t base;
    zy_dict_view_kind_t kind;
    zy_obj_dict_t *dict;
    size_t cur; // next slot index to look at
};
static_assert(sizeof(zy_obj_dict_view_it_t) <= sizeof(zy_obj_iter_buf_t),
              "the view iterator must fit the caller's iterator buffer");
static_assert(alignof(zy_obj_dict_view_it_t) <= alignof(zy_obj_iter_buf_t));

// Declared early because zy_obj_is_dict_or_ordereddict compares against its address. Both built-in
// types carry this constructor in make_new, so the pointer doubles as the mark of a native dict
// record.
static zy_obj_t dict_make_new(const zy_obj_type_t *type, size_t n_args, size_t n_kw,
                              const zy_obj_t *args);
static zy_obj_t dict_view_it_iternext(zy_obj_t self_in);

// ---- helpers ----

bool zy_obj_is_dict_or_ordereddict(zy_obj_t o) {
    // Small ints, qstrs and other immediate values have no type word, so they are turned away
    // before the pointer is followed.
    if (!zy_obj_is_obj(o)) {
        return false;
    }
    const zy_obj_type_t *type = ZY_OBJ_TO_PTR<zy_obj_base_t>(o)->type;
    // One comparison accepts both built-in types. An instance of a Python subclass fails it,
    // because its class has a different make_new; dict_native then looks for the native part.
    return ZY_OBJ_TYPE_HAS_SLOT(type, make_new) &&
           ZY_OBJ_TYPE_GET_SLOT(type, make_new) == dict_make_new;
}

// The dict record behind self: self itself, or the native part of an instance of a Python
// subclass of dict or OrderedDict.
static inline zy_obj_dict_t *dict_native(zy_obj_t self_in) {
    if (zy_obj_is_exact_type(self_in, &zy_type_dict)) {
        return ZY_OBJ_TO_PTR<zy_obj_dict_t>(self_in); // the usual receiver, without the slot test
    }
    if (!zy_obj_is_dict_or_ordereddict(self_in)) {
        zy_obj_t native = zy_obj_cast_to_native_base(self_in, &zy_type_dict);
        // A method taken from dict can be called on an unrelated object, so the result of the cast
        // is tested before it is used as a record. self_in is replaced only after this test, which
        // lets the error name the type of the original receiver.
        if (!zy_obj_is_dict_or_ordereddict(native)) {
            zy_raise_TypeError_varg(ZY_MSG(q_must_be_of_type_q_not_q), (qstr)ZY_QSTR_self,
                                    (qstr)ZY_QSTR_dict, (qstr)zy_obj_get_type_qstr(self_in));
        }
        self_in = native;
    }
    return ZY_OBJ_TO_PTR<zy_obj_dict_t>(self_in);
}

ZY_NORETURN static void dict_raise_fixed() {
    nlr_raise(zy_obj_new_exception(&zy_type_TypeError));
}

static inline void dict_check_mutable(const zy_obj_dict_t *dict) {
    if (dict->map.is_fixed) {
        dict_raise_fixed();
    }
}

ZY_NORETURN static void dict_raise_key_error(zy_obj_t key) {
    zy_raise_type_arg(&zy_type_KeyError, key);
}

// Next live slot at or after *cur, or nullptr at the end of the table.
static zy_map_elem_t *dict_iter_next(zy_obj_dict_t *dict, size_t *cur) {
    zy_map_t *map = &dict->map;
    // Bound and table are read from the map on this call, so a table replaced since the last step
    // is picked up. A hit leaves the cursor one past the slot: with alloc 4 and slots 0 and 3
    // filled, the calls return slot 0 (cursor 1), slot 3 (cursor 4) and then nullptr.
    for (size_t i = *cur; i < map->alloc; ++i) {
        if (zy_map_slot_is_filled(map, i)) {
            *cur = i + 1;
            return &map->table[i];
        }
    }
    // The scan is over. A map cleared (and refilled) during the scan may now be smaller
    // than the index: the index is simply past its end.
    if (*cur < map->alloc) {
        *cur = map->alloc;
    }
    zy_assert(map->used == 0 || *cur >= map->alloc);
    return nullptr;
}

// A new, empty dict of a built-in dict type (ordered for OrderedDict), presized n slots.
static zy_obj_dict_t *dict_new_of_type(const zy_obj_type_t *type, size_t n) {
    zy_obj_dict_t *dict = ZY_OBJ_TO_PTR<zy_obj_dict_t>(zy_obj_new_dict(n));
    // zy_obj_new_dict gives a plain dict, so the type and the ordered flag are set together here
    // and must agree: the type decides how the dict prints and compares, the flag how the map
    // stores its entries. Both have to be set before the first insertion, because a dense table
    // and a hashed one place entries differently.
    dict->base.type = type;
    dict->map.is_ordered = type == &zy_type_ordereddict;
    return dict;
}

// Inserts or overwrites in a record that is already resolved. The lookup returns the slot of the
// existing key or a newly added one, so its result is used without a null test. zy_obj_dict_store
// and dict_update_from both store through here and so pass the fixed test.
static void dict_store_native(zy_obj_dict_t *dict, zy_obj_t key, zy_obj_t value) {
    dict_check_mutable(dict);
    zy_map_lookup(&dict->map, key, ZY_MAP_LOOKUP_ADD_IF_NOT_FOUND)->value = value;
}

// update() without the argument counting: `other` (may be NULL) then the keyword pairs.
static void dict_update_from(zy_obj_t self_in, zy_obj_dict_t *self, zy_obj_t other,
                             const zy_map_t *kwargs) {
    // Tested up front so that a fixed dict is refused even when there is nothing to add, as in
    // update() without arguments.
    dict_check_mutable(self);
    if (other != ZY_OBJ_NULL) {
        if (zy_obj_is_dict_or_ordereddict(other)) {
            zy_obj_dict_t *src = ZY_OBJ_TO_PTR<zy_obj_dict_t>(other);
            // A dict updated with itself would just write its own values back, so the walk is
            // skipped.
            if (src != self && other != self_in) {
                size_t cur = 0;
                // Values from src replace those already stored under the same key. New keys arrive
                // in slot order, which is insertion order when src is ordered.
                for (zy_map_elem_t *e; (e = dict_iter_next(src, &cur)) != nullptr;) {
                    dict_store_native(self, e->key, e->value);
                }
            }
        } else {
            zy_obj_iter_buf_t outer_buf;
            // Other objects are read as an iterable of two-item iterables: [("a", 1), "bc"] stores
            // 1 under "a" and "c" under "b". The outer and inner iterators need separate buffers,
            // since the outer one is still in use while a pair is read.
            zy_obj_t iter = zy_getiter(other, &outer_buf);
            for (zy_obj_t item; (item = zy_iternext(iter)) != ZY_OBJ_STOP_ITERATION;) {
                zy_obj_iter_buf_t inner_buf;
                zy_obj_t inner = zy_getiter(item, &inner_buf);
                zy_obj_t key = zy_iternext(inner);
                // Starting from the end marker sends an empty item straight to the length error
                // below, without asking the exhausted inner iterator again.
                zy_obj_t value = ZY_OBJ_STOP_ITERATION;
                if (key != ZY_OBJ_STOP_ITERATION) {
                    value = zy_iternext(inner);
                }
                // Accepts exactly two items: ("a",) leaves value at the end marker, and ("a", 1,
                // 2) yields a third item. The test runs pair by pair, so pairs stored before a bad
                // one stay in the dict.
                if (value == ZY_OBJ_STOP_ITERATION || zy_iternext(inner) != ZY_OBJ_STOP_ITERATION) {
                    zy_raise_ValueError(ZY_MSG(dict_update_wrong_length));
                }
                dict_store_native(self, key, value);
            }
        }
    }
    // Keyword pairs are stored last and therefore win: dict([("a", 1)], a=2) ends with 2 under
    // "a".
    if (kwargs != nullptr) {
        for (size_t i = 0; i < kwargs->alloc; ++i) {
            if (zy_map_slot_is_filled(kwargs, i)) {
                dict_store_native(self, kwargs->table[i].key, kwargs->table[i].value);
            }
        }
    }
}

// ---- the C interface ----

void zy_obj_dict_init(zy_obj_dict_t *dict, size_t n_args) {
    // The caller supplies the record and this fills it in. n_args is the number of slots to
    // reserve, not a count of arguments.
    dict->base.type = &zy_type_dict;
    zy_map_init(&dict->map, n_args);
}

zy_obj_t zy_obj_new_dict(size_t n_args) {
    zy_obj_dict_t *dict = zy_obj_malloc<zy_obj_dict_t>(&zy_type_dict);
    zy_obj_dict_init(dict, n_args);
    return ZY_OBJ_FROM_PTR(dict);
}

size_t zy_obj_dict_len(zy_obj_t self_in) {
    return dict_native(self_in)->map.used;
}

// Lookup for d[key]: a missing key raises KeyError carrying the key itself. dict_get_helper is the
// variant that falls back to a default.
zy_obj_t zy_obj_dict_get(zy_obj_t self_in, zy_obj_t index) {
    zy_map_elem_t *elem = zy_map_lookup(&dict_native(self_in)->map, index, ZY_MAP_LOOKUP);
    if (elem == nullptr) {
        dict_raise_key_error(index);
    }
    return elem->value;
}

// Returns self_in and not the native record, so a caller that passed a subclass instance gets the
// same object back.
zy_obj_t zy_obj_dict_store(zy_obj_t self_in, zy_obj_t key, zy_obj_t value) {
    dict_store_native(dict_native(self_in), key, value);
    return self_in;
}

// get, setdefault and pop share this: kind LOOKUP, ADD_IF_NOT_FOUND or REMOVE_IF_FOUND.
// args are self, key and an optional default.
static zy_obj_t dict_get_helper(size_t n_args, const zy_obj_t *args, zy_map_lookup_kind_t kind) {
    zy_obj_dict_t *self = dict_native(args[0]);
    // Plain get skips this test, so constant tables stay readable. setdefault and pop raise on a
    // fixed dict whatever the key, even where nothing would have changed.
    if (kind != ZY_MAP_LOOKUP) {
        dict_check_mutable(self);
    }
    zy_map_elem_t *elem = zy_map_lookup(&self->map, args[1], kind);
    // ADD_IF_NOT_FOUND returns a slot for a new key too, with a null value. That null is what
    // tells a key just added from one that was there before.
    if (elem != nullptr && elem->value != ZY_OBJ_NULL) {
        zy_obj_t value = elem->value;
        if (kind == ZY_MAP_LOOKUP_REMOVE_IF_FOUND) {
            // A removal returns the freed slot with its value still in place. Once read, the value
            // is wiped, so the table no longer keeps the object alive for the garbage collector.
            elem->value = ZY_OBJ_NULL;
        }
        return value;
    }
    // Two arguments mean that no default was given: pop(k) raises for a missing key where pop(k,
    // None) returns None. get and setdefault use None as their default instead.
    if (kind == ZY_MAP_LOOKUP_REMOVE_IF_FOUND && n_args == 2) {
        dict_raise_key_error(args[1]);
    }
    zy_obj_t value = n_args > 2 ? args[2] : zy_const_none;
    if (kind == ZY_MAP_LOOKUP_ADD_IF_NOT_FOUND) {
        // Completes the slot the lookup has just added; left null, the key would still count as
        // missing here. The object stored is also the one returned, so a list passed to setdefault
        // can be filled through the result.
        elem->value = value;
    }
    return value;
}

zy_obj_t zy_obj_dict_delete(zy_obj_t self_in, zy_obj_t key) {
    // Passing two arguments tells the helper that there is no default, so deleting a missing key
    // raises KeyError.
    zy_obj_t args[2] = {self_in, key};
    dict_get_helper(2, args, ZY_MAP_LOOKUP_REMOVE_IF_FOUND);
    return self_in;
}

zy_obj_t zy_obj_dict_copy(zy_obj_t self_in) {
    zy_obj_dict_t *self = dict_native(self_in);
    // Reserves alloc slots and not just used ones, because the table is copied slot for slot and a
    // key's place depends on the table size. Keys and values are copied as references. The
    // original's is_fixed is not carried over.
    zy_obj_dict_t *other = ZY_OBJ_TO_PTR<zy_obj_dict_t>(zy_obj_new_dict(self->map.alloc));
    // The type comes from the native record, so copying an instance of a Python subclass gives a
    // plain dict or OrderedDict.
    other->base.type = self->base.type;
    other->map.used = self->map.used;
    other->map.all_keys_are_qstrs = self->map.all_keys_are_qstrs;
    other->map.is_ordered = self->map.is_ordered;
    if (self->map.alloc > 0) {
        // Slot for slot, deleted slots included, so the copy probes exactly like the original.
        zy_map_keys_changed();
        memcpy(other->map.table, self->map.table, self->map.alloc * sizeof(zy_map_elem_t));
    }
    return ZY_OBJ_FROM_PTR(other);
}

// ---- type slots ----

// A JSON key must be a string: a qstr or an object that shares str's binary operations.
static bool dict_json_key_is_string(zy_obj_t key) {
    if (zy_obj_is_qstr(key)) {
        return true;
    }
    if (!zy_obj_is_obj(key)) {
        return false;
    }
    const zy_obj_type_t *type = ZY_OBJ_TO_PTR<zy_obj_base_t>(key)->type;
    return ZY_OBJ_TYPE_HAS_SLOT(type, binary_op) && ZY_OBJ_TYPE_HAS_SLOT(&zy_type_str, binary_op) &&
           ZY_OBJ_TYPE_GET_SLOT(type, binary_op) == ZY_OBJ_TYPE_GET_SLOT(&zy_type_str, binary_op);
}

static void dict_print(const zy_print_t *print, zy_obj_t self_in, zy_print_kind_t kind) {
    zy_obj_dict_t *self = dict_native(self_in);
    // Taken from the receiver and not from the record, so a subclass instance prints under its own
    // class name, in the form OrderedDict({'a': 1}). An exact dict prints its braces alone.
    const zy_obj_type_t *type = zy_obj_get_type(self_in);
    const char *item_separator = ", ";
    const char *key_separator = ": ";
    const bool is_json = kind == PRINT_JSON;
    if (is_json) {
        // JSON printing is always done through the extended channel, which names the
        // separators the caller chose.
        const zy_print_ext_t *ext = reinterpret_cast<const zy_print_ext_t *>(print);
        item_separator = ext->item_separator;
        key_separator = ext->key_separator;
    } else {
        // str() and repr() of a dict give the same text: forcing the repr kind keeps the quotes
        // around strings inside it.
        kind = PRINT_REPR;
        if (type != &zy_type_dict) {
            zy_printf(print, "%q(", (qstr)type->name);
        }
    }
    zy_print_str(print, "{");
    bool first = true;
    size_t cur = 0;
    for (zy_map_elem_t *e; (e = dict_iter_next(self, &cur)) != nullptr;) {
        if (!first) {
            zy_print_str(print, item_separator);
        }
        first = false;
        // JSON object keys must be strings, so the key 1 comes out as "1". A string key already
        // gets its quotes from its own JSON printing and must not be given a second pair.
        bool quote_key = is_json && !dict_json_key_is_string(e->key);
        if (quote_key) {
            zy_print_str(print, "\"");
        }
        zy_obj_print_helper(print, e->key, kind);
        if (quote_key) {
            zy_print_str(print, "\"");
        }
        zy_print_str(print, key_separator);
        zy_obj_print_helper(print, e->value, kind);
    }
    zy_print_str(print, "}");
    if (!is_json && type != &zy_type_dict) {
        zy_print_str(print, ")");
    }
}

// Also serves the views, which pass their dict on, so the length and truth of a view are those of
// its dict.
static zy_obj_t dict_unary_op(zy_unary_op_t op, zy_obj_t self_in) {
    zy_obj_dict_t *self = dict_native(self_in);
    switch (op) {
    case ZY_UNARY_OP_BOOL:
        return zy_obj_new_bool(self->map.used != 0);
    case ZY_UNARY_OP_LEN:
        return ZY_OBJ_NEW_SMALL_INT((zy_int_t)self->map.used);
    default:
        return ZY_OBJ_NULL; // dicts are unhashable
    }
}

static bool dict_equal(zy_obj_dict_t *lhs, zy_obj_t rhs_in) {
    if (!zy_obj_is_obj(rhs_in)) {
        return false;
    }
    if (lhs->base.type == &zy_type_ordereddict &&
        zy_obj_is_exact_type(rhs_in, &zy_type_ordereddict)) {
        // Order matters: entries are compared pairwise and both must run out together.
        zy_obj_dict_t *rhs = ZY_OBJ_TO_PTR<zy_obj_dict_t>(rhs_in);
        size_t c1 = 0, c2 = 0;
        for (;;) {
            zy_map_elem_t *e1 = dict_iter_next(lhs, &c1);
            zy_map_elem_t *e2 = dict_iter_next(rhs, &c2);
            if (e1 == nullptr || e2 == nullptr) {
                // At least one side has run out here, so the pointers are equal just when both
                // ended on the same step.
                return e1 == e2;
            }
            if (!zy_obj_equal(e1->key, e2->key) || !zy_obj_equal(e1->value, e2->value)) {
                return false;
            }
        }
    }
    if (!zy_obj_is_exact_type(rhs_in, &zy_type_dict)) {
        return false;
    }
    zy_obj_dict_t *rhs = ZY_OBJ_TO_PTR<zy_obj_dict_t>(rhs_in);
    // Without the count test {"a": 1} would equal {"a": 1, "b": 2}, since the loop below looks for
    // the left keys only. With equal counts and unique keys, finding each left entry on the right
    // is enough.
    if (lhs->map.used != rhs->map.used) {
        return false;
    }
    size_t cur = 0;
    for (zy_map_elem_t *e; (e = dict_iter_next(lhs, &cur)) != nullptr;) {
        zy_map_elem_t *other = zy_map_lookup(&rhs->map, e->key, ZY_MAP_LOOKUP);
        if (other == nullptr || !zy_obj_equal(e->value, other->value)) {
            return false;
        }
    }
    return true;
}

static zy_obj_t dict_binary_op(zy_binary_op_t op, zy_obj_t lhs_in, zy_obj_t rhs_in) {
    zy_obj_dict_t *lhs = dict_native(lhs_in);
    switch (op) {
    case ZY_BINARY_OP_CONTAINS:
        return zy_obj_new_bool(zy_map_lookup(&lhs->map, rhs_in, ZY_MAP_LOOKUP) != nullptr);
    case ZY_BINARY_OP_EQUAL:
        return zy_obj_new_bool(dict_equal(lhs, rhs_in));
    case ZY_BINARY_OP_OR: {
        // Working on a copy leaves the left operand unchanged, and the update lets the right side
        // win: {"a": 1, "b": 2} | {"b": 3} gives 1 under "a" and 3 under "b".
        zy_obj_t result = zy_obj_dict_copy(ZY_OBJ_FROM_PTR(lhs));
        dict_update_from(result, ZY_OBJ_TO_PTR<zy_obj_dict_t>(result), rhs_in, nullptr);
        return result;
    }
    case ZY_BINARY_OP_INPLACE_OR:
        // Changes the receiver itself and returns lhs_in, so after d |= other the name still
        // refers to the same object.
        dict_update_from(lhs_in, lhs, rhs_in, nullptr);
        return lhs_in;
    default:
        return ZY_OBJ_NULL;
    }
}

// One slot serves three operations, told apart by value: null deletes, the sentinel loads,
// anything else is stored. After a delete or store, None is returned as a non-null sign that the
// operation was handled.
static zy_obj_t dict_subscr(zy_obj_t self_in, zy_obj_t index, zy_obj_t value) {
    if (value == ZY_OBJ_NULL) {
        zy_obj_dict_delete(self_in, index);
        return zy_const_none;
    }
    if (value == ZY_OBJ_SENTINEL) {
        return zy_obj_dict_get(self_in, index);
    }
    zy_obj_dict_store(self_in, index, value);
    return zy_const_none;
}

static zy_obj_t dict_view_it_new(zy_obj_dict_t *dict, zy_dict_view_kind_t kind,
                                 zy_obj_iter_buf_t *iter_buf) {
    // An iterator built in the caller's buffer lives no longer than that buffer; with nullptr it
    // goes on the heap and can outlive the call. The type is set below in either case, because a
    // raw buffer has not been through the allocator.
    zy_obj_dict_view_it_t *it = iter_buf != nullptr
                                    ? reinterpret_cast<zy_obj_dict_view_it_t *>(iter_buf)
                                    : zy_obj_malloc<zy_obj_dict_view_it_t>(&zy_type_dict_view_it);
    it->base.type = &zy_type_dict_view_it;
    it->kind = kind;
    it->dict = dict;
    it->cur = 0;
    return ZY_OBJ_FROM_PTR(it);
}

static zy_obj_t dict_getiter(zy_obj_t self_in, zy_obj_iter_buf_t *iter_buf) {
    return dict_view_it_new(dict_native(self_in), ZY_DICT_VIEW_KEYS, iter_buf);
}

// ---- methods ----

static zy_obj_t dict_clear(zy_obj_t self_in) {
    zy_obj_dict_t *self = dict_native(self_in);
    dict_check_mutable(self);
    zy_map_clear(&self->map);
    return zy_const_none;
}
static ZY_DEFINE_CONST_FUN_OBJ_1(dict_clear_obj, dict_clear);

static ZY_DEFINE_CONST_FUN_OBJ_1(dict_copy_obj, zy_obj_dict_copy);

static zy_obj_t dict_fromkeys(size_t n_args, const zy_obj_t *args) {
    zy_obj_t cls = args[0];
    zy_obj_t iterable = args[1];
    // The same object is stored under every key, so a list given as value is shared by them.
    zy_obj_t value = n_args > 2 ? args[2] : zy_const_none;
    const zy_obj_type_t *type = ZY_OBJ_TO_PTR<zy_obj_type_t>(cls);
    zy_obj_iter_buf_t iter_buf;

    if (!(ZY_OBJ_TYPE_HAS_SLOT(type, make_new) &&
          ZY_OBJ_TYPE_GET_SLOT(type, make_new) == dict_make_new)) {
        // A Python subclass: its instances are class instances, not dict records, so build
        // one by calling the class and fill it through its own item assignment.
        zy_obj_t dict = zy_call_function_0(cls);
        zy_obj_t iter = zy_getiter(iterable, &iter_buf);
        for (zy_obj_t key; (key = zy_iternext(iter)) != ZY_OBJ_STOP_ITERATION;) {
            zy_obj_subscr(dict, key, value);
        }
        return dict;
    }

    size_t n = 0;
    // The length is just a hint for sizing the table. An iterable without one, such as a
    // generator, starts from 0 and the table grows; duplicate keys leave some reserved slots
    // unused.
    zy_obj_t len = zy_obj_len_maybe(iterable);
    if (len != ZY_OBJ_NULL && zy_obj_is_small_int(len) && ZY_OBJ_SMALL_INT_VALUE(len) > 0) {
        n = (size_t)ZY_OBJ_SMALL_INT_VALUE(len);
    }
    zy_obj_dict_t *dict = dict_new_of_type(type, n);
    zy_obj_t iter = zy_getiter(iterable, &iter_buf);
    for (zy_obj_t key; (key = zy_iternext(iter)) != ZY_OBJ_STOP_ITERATION;) {
        zy_map_lookup(&dict->map, key, ZY_MAP_LOOKUP_ADD_IF_NOT_FOUND)->value = value;
    }
    return ZY_OBJ_FROM_PTR(dict);
}
static ZY_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(dict_fromkeys_fun_obj, 2, 3, dict_fromkeys);
static ZY_DEFINE_CONST_CLASSMETHOD_OBJ(dict_fromkeys_obj, &dict_fromkeys_fun_obj);

static zy_obj_t dict_get(size_t n_args, const zy_obj_t *args) {
    return dict_get_helper(n_args, args, ZY_MAP_LOOKUP);
}
static ZY_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(dict_get_obj, 2, 3, dict_get);

// The receiver is resolved once, when the view is made. The view's own functions then use
// view->dict directly.
static zy_obj_t dict_view_new(zy_obj_t self_in, zy_dict_view_kind_t kind) {
    zy_obj_dict_view_t *view = zy_obj_malloc<zy_obj_dict_view_t>(&zy_type_dict_view);
    view->dict = dict_native(self_in);
    view->kind = kind;
    return ZY_OBJ_FROM_PTR(view);
}

static zy_obj_t dict_items(zy_obj_t self_in) {
    return dict_view_new(self_in, ZY_DICT_VIEW_ITEMS);
}
static ZY_DEFINE_CONST_FUN_OBJ_1(dict_items_obj, dict_items);

static zy_obj_t dict_keys(zy_obj_t self_in) {
    return dict_view_new(self_in, ZY_DICT_VIEW_KEYS);
}
static ZY_DEFINE_CONST_FUN_OBJ_1(dict_keys_obj, dict_keys);

static zy_obj_t dict_values(zy_obj_t self_in) {
    return dict_view_new(self_in, ZY_DICT_VIEW_VALUES);
}
static ZY_DEFINE_CONST_FUN_OBJ_1(dict_values_obj, dict_values);

static zy_obj_t dict_move_to_end(size_t n_args, const zy_obj_t *pos_args, zy_map_t *kw_args) {
    static constexpr zy_arg_t allowed[] = {
        {ZY_QSTR_key, ZY_ARG_REQUIRED | ZY_ARG_OBJ, {.u_obj = ZY_OBJ_NULL}},
        {ZY_QSTR_last, ZY_ARG_BOOL, {.u_bool = true}},
    };
    zy_arg_val_t vals[ZY_ARRAY_SIZE(allowed)];
    // self is taken off before parsing, so key is vals[0] and last is vals[1]. Without last, the
    // entry goes to the end.
    zy_arg_parse_all(n_args - 1, pos_args + 1, kw_args, ZY_ARRAY_SIZE(allowed), allowed, vals);

    zy_obj_dict_t *self = dict_native(pos_args[0]);
    // Both types share one method table, so a plain dict gets this far too. Its hashed slots have
    // no order to change, and it is refused.
    if (self->base.type != &zy_type_ordereddict) {
        nlr_raise(zy_obj_new_exception(&zy_type_TypeError));
    }
    dict_check_mutable(self);
    zy_obj_t key = vals[0].u_obj;
    zy_map_t *map = &self->map;
    zy_map_elem_t *elem = zy_map_lookup(map, key, ZY_MAP_LOOKUP);
    if (elem == nullptr) {
        dict_raise_key_error(key);
    }
    size_t pos = (size_t)(elem - map->table);
    // Saved by value, because the memmove below overwrites the slot that elem points to.
    zy_map_elem_t moved = *elem;
    if (vals[1].u_bool) {
        // Entries after pos move down by one. Moving B in A B C D has pos 1 and used 4, so two
        // entries (C and D) move and B lands in slot 3, giving A C D B. The ranges overlap, which
        // memcpy does not allow.
        memmove(&map->table[pos], &map->table[pos + 1],
                (map->used - pos - 1) * sizeof(zy_map_elem_t));
        map->table[map->used - 1] = moved;
    } else {
        // Entries before pos move up by one. Moving C in A B C D has pos 2, so A and B go to slots
        // 1 and 2 and C to slot 0, giving C A B D. Neither direction changes used.
        memmove(&map->table[1], &map->table[0], pos * sizeof(zy_map_elem_t));
        map->table[0] = moved;
    }
    return zy_const_none;
}
static ZY_DEFINE_CONST_FUN_OBJ_KW(dict_move_to_end_obj, 2, dict_move_to_end);

static zy_obj_t dict_pop(size_t n_args, const zy_obj_t *args) {
    return dict_get_helper(n_args, args, ZY_MAP_LOOKUP_REMOVE_IF_FOUND);
}
static ZY_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(dict_pop_obj, 2, 3, dict_pop);

static zy_obj_t dict_popitem(zy_obj_t self_in) {
    zy_obj_dict_t *self = dict_native(self_in);
    dict_check_mutable(self);
    zy_map_t *map = &self->map;
    if (map->used == 0) {
        zy_raise_msg(&zy_type_KeyError, ZY_MSG(popitem_dict_empty));
    }
    zy_map_elem_t *elem;
    if (map->is_ordered) {
        // An ordered table is dense, so with used at 3 the last entry is in slot 2 and that one is
        // taken. A hashed table gives up its first filled slot, which says nothing about insertion
        // order.
        elem = &map->table[map->used - 1];
    } else {
        size_t cur = 0;
        elem = dict_iter_next(self, &cur);
    }
    // Key and value are taken out before the slot is wiped below.
    zy_obj_t items[2] = {elem->key, elem->value};
    zy_map_keys_changed();
    map->used -= 1;
    // The sentinel marks the slot as deleted, not empty. In a hashed table another key may have
    // been placed further on because this slot was taken; a probe has to continue past it, and an
    // empty mark would hide that key.
    elem->key = ZY_OBJ_SENTINEL;
    elem->value = ZY_OBJ_NULL;
    return zy_obj_new_tuple(2, items);
}
static ZY_DEFINE_CONST_FUN_OBJ_1(dict_popitem_obj, dict_popitem);

static zy_obj_t dict_setdefault(size_t n_args, const zy_obj_t *args) {
    return dict_get_helper(n_args, args, ZY_MAP_LOOKUP_ADD_IF_NOT_FOUND);
}
static ZY_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(dict_setdefault_obj, 2, 3, dict_setdefault);

static zy_obj_t dict_update(size_t n_args, const zy_obj_t *args, zy_map_t *kwargs) {
    // n_args includes self, so the range 1 to 2 allows at most one positional source. kwargs may
    // be null, hence the guarded count.
    zy_arg_check_num(n_args, kwargs != nullptr ? kwargs->used : 0, 1, 2, true);
    dict_update_from(args[0], dict_native(args[0]), n_args > 1 ? args[1] : ZY_OBJ_NULL, kwargs);
    return zy_const_none;
}
static ZY_DEFINE_CONST_FUN_OBJ_KW(dict_update_obj, 1, dict_update);

// Both types use this table, so a name added here appears on dict and OrderedDict alike. The last
// three entries make item access callable by name, beside the subscr slot.
static const zy_rom_map_elem_t dict_locals_dict_table[] = {
    {ZY_ROM_QSTR(ZY_QSTR_clear), ZY_ROM_PTR(&dict_clear_obj)},
    {ZY_ROM_QSTR(ZY_QSTR_copy), ZY_ROM_PTR(&dict_copy_obj)},
    {ZY_ROM_QSTR(ZY_QSTR_fromkeys), ZY_ROM_PTR(&dict_fromkeys_obj)},
    {ZY_ROM_QSTR(ZY_QSTR_get), ZY_ROM_PTR(&dict_get_obj)},
    {ZY_ROM_QSTR(ZY_QSTR_items), ZY_ROM_PTR(&dict_items_obj)},
    {ZY_ROM_QSTR(ZY_QSTR_keys), ZY_ROM_PTR(&dict_keys_obj)},
    {ZY_ROM_QSTR(ZY_QSTR_move_to_end), ZY_ROM_PTR(&dict_move_to_end_obj)},
    {ZY_ROM_QSTR(ZY_QSTR_pop), ZY_ROM_PTR(&dict_pop_obj)},
    {ZY_ROM_QSTR(ZY_QSTR_popitem), ZY_ROM_PTR(&dict_popitem_obj)},
    {ZY_ROM_QSTR(ZY_QSTR_setdefault), ZY_ROM_PTR(&dict_setdefault_obj)},
    {ZY_ROM_QSTR(ZY_QSTR_update), ZY_ROM_PTR(&dict_update_obj)},
    {ZY_ROM_QSTR(ZY_QSTR_values), ZY_ROM_PTR(&dict_values_obj)},
    {ZY_ROM_QSTR(ZY_QSTR___getitem__), ZY_ROM_PTR(&zy_op_getitem_obj)},
    {ZY_ROM_QSTR(ZY_QSTR___setitem__), ZY_ROM_PTR(&zy_op_setitem_obj)},
    {ZY_ROM_QSTR(ZY_QSTR___delitem__), ZY_ROM_PTR(&zy_op_delitem_obj)},
};
static ZY_DEFINE_CONST_DICT(dict_locals_dict, dict_locals_dict_table);

static zy_obj_t dict_make_new(const zy_obj_type_t *type, size_t n_args, size_t n_kw,
                              const zy_obj_t *args) {
    zy_arg_check_num(n_args, n_kw, 0, 1, true);
    // Only the two built-in types own dict records; should a Python subclass be passed,
    // its native part is a record of the built-in type it derives from.
    if (type != &zy_type_dict && type != &zy_type_ordereddict) {
        type = zy_obj_is_subclass_fast(ZY_OBJ_FROM_PTR(type), ZY_OBJ_FROM_PTR(&zy_type_ordereddict))
                   ? &zy_type_ordereddict
                   : &zy_type_dict;
    }
    zy_obj_dict_t *dict = dict_new_of_type(type, 0);
    if (n_args > 0 || n_kw > 0) {
        zy_map_t kwargs;
        // Keyword arguments follow the positional ones in args as key and value pairs, so that
        // part of the array serves as the map's table without a copy. The map borrows the caller's
        // array and is used for this one call.
        zy_map_init_fixed_table(&kwargs, n_kw, args + n_args);
        zy_obj_t dict_obj = ZY_OBJ_FROM_PTR(dict);
        dict_update_from(dict_obj, dict, n_args > 0 ? args[0] : ZY_OBJ_NULL, &kwargs);
    }
    return ZY_OBJ_FROM_PTR(dict);
}

ZY_DEFINE_CONST_OBJ_TYPE(zy_type_dict, ZY_QSTR_dict, ZY_TYPE_FLAG_PRINT_JSON, make_new,
                         dict_make_new, print, dict_print, unary_op, dict_unary_op, binary_op,
                         dict_binary_op, subscr, dict_subscr, getiter, dict_getiter, locals_dict,
                         &dict_locals_dict);

// With dict as parent, an isinstance test against dict accepts an OrderedDict. The slot functions
// are the same for both; behaviour differs through the record's type and its is_ordered flag.
ZY_DEFINE_CONST_OBJ_TYPE(zy_type_ordereddict, ZY_QSTR_OrderedDict, ZY_TYPE_FLAG_PRINT_JSON,
                         make_new, dict_make_new, print, dict_print, unary_op, dict_unary_op,
                         binary_op, dict_binary_op, subscr, dict_subscr, getiter, dict_getiter,
                         parent, &zy_type_dict, locals_dict, &dict_locals_dict);

// A static empty dict without a table; with alloc at 0 a walk over it ends at once.
const zy_obj_dict_t zy_const_empty_dict_obj = {{&zy_type_dict}, {1, 1, 1, 0, 0, nullptr}};

// ---- views ----

static constexpr qstr_short_t dict_view_names[] = {ZY_QSTR_dict_items, ZY_QSTR_dict_keys,
                                                   ZY_QSTR_dict_values};
// dict_view_print uses the kind as an index into dict_view_names, so the enum values must follow
// the order of that table: kind 1 has to find dict_keys.
static_assert(ZY_DICT_VIEW_ITEMS == 0 && ZY_DICT_VIEW_KEYS == 1 && ZY_DICT_VIEW_VALUES == 2);

static zy_obj_t dict_view_it_iternext(zy_obj_t self_in) {
    zy_obj_dict_view_it_t *self = ZY_OBJ_TO_PTR<zy_obj_dict_view_it_t>(self_in);
    zy_map_elem_t *e = dict_iter_next(self->dict, &self->cur);
    if (e == nullptr) {
        return ZY_OBJ_STOP_ITERATION;
    }
    switch (self->kind) {
    case ZY_DICT_VIEW_ITEMS: {
        zy_obj_t items[2] = {e->key, e->value};
        return zy_obj_new_tuple(2, items);
    }
    case ZY_DICT_VIEW_KEYS:
        return e->key;
    default:
        return e->value;
    }
}

ZY_DEFINE_CONST_OBJ_TYPE(zy_type_dict_view_it, ZY_QSTR_iterator, ZY_TYPE_FLAG_ITER_IS_ITERNEXT,
                         iternext, dict_view_it_iternext);

static zy_obj_t dict_view_getiter(zy_obj_t self_in, zy_obj_iter_buf_t *iter_buf) {
    zy_obj_dict_view_t *self = ZY_OBJ_TO_PTR<zy_obj_dict_view_t>(self_in);
    return dict_view_it_new(self->dict, self->kind, iter_buf);
}

static void dict_view_print(const zy_print_t *print, zy_obj_t self_in, zy_print_kind_t kind) {
    (void)kind;
    zy_obj_dict_view_t *self = ZY_OBJ_TO_PTR<zy_obj_dict_view_t>(self_in);
    zy_printf(print, "%q([", (qstr)dict_view_names[self->kind]);
    // The iterator lives on the stack, so walking the view allocates none, although an items view
    // still builds a tuple for each entry. Its type is known here, so its step function is called
    // directly.
    zy_obj_iter_buf_t iter_buf;
    zy_obj_t iter = dict_view_getiter(self_in, &iter_buf);
    bool first = true;
    for (zy_obj_t item; (item = dict_view_it_iternext(iter)) != ZY_OBJ_STOP_ITERATION;) {
        if (!first) {
            zy_print_str(print, ", ");
        }
        first = false;
        zy_obj_print_helper(print, item, PRINT_REPR);
    }
    zy_print_str(print, "])");
}

static zy_obj_t dict_view_unary_op(zy_unary_op_t op, zy_obj_t self_in) {
    zy_obj_dict_view_t *self = ZY_OBJ_TO_PTR<zy_obj_dict_view_t>(self_in);
    if (op == ZY_UNARY_OP_HASH && self->kind == ZY_DICT_VIEW_VALUES) {
        // Values views compare by identity, so they hash by identity.
        return ZY_OBJ_NEW_SMALL_INT((zy_int_t)self_in);
    }
    // Hashing a keys or items view ends in the default case of dict_unary_op, so these views are
    // unhashable, as dicts are.
    return dict_unary_op(op, ZY_OBJ_FROM_PTR(self->dict));
}

static zy_obj_t dict_view_binary_op(zy_binary_op_t op, zy_obj_t lhs_in, zy_obj_t rhs_in) {
    zy_obj_dict_view_t *lhs = ZY_OBJ_TO_PTR<zy_obj_dict_view_t>(lhs_in);
    // Only "in" on a keys view is handled, and it costs one map lookup, not a walk over the view.
    // Null tells the caller that this type does not provide the operation.
    if (lhs->kind != ZY_DICT_VIEW_KEYS || op != ZY_BINARY_OP_CONTAINS) {
        return ZY_OBJ_NULL;
    }
    return dict_binary_op(op, ZY_OBJ_FROM_PTR(lhs->dict), rhs_in);
}

ZY_DEFINE_CONST_OBJ_TYPE(zy_type_dict_view, ZY_QSTR_dict_view, ZY_TYPE_FLAG_NONE, print,
                         dict_view_print, unary_op, dict_view_unary_op, binary_op,
                         dict_view_binary_op, getiter, dict_view_getiter);
