// set and frozenset: one implementation over the open-addressing word set of the map module.
// A frozenset is a set record whose type forbids the mutating methods and allows hashing.

#include "py/mpprint.h"
#include "py/objseq.h"
#include "py/runtime.h"
#include "supervisor/shared/translate/translate.h"

// Implements the Python-visible behaviour of both set types: construction, printing, iteration,
// methods and operators. A method first resolves its receiver to a zy_obj_set_t record, through
// set_native for reading or set_native_mutable for changing, and then works on the embedded table,
// mostly with zy_set_lookup and a lookup kind. Non-mutating methods such as set_union alter a
// fresh copy from set_copy directly, which is allowed even for a frozenset because nobody else
// holds the copy yet. The operators reuse the methods. Type tests match exactly, so a subclass
// instance passes them only after set_native has unwrapped it.
static bool is_set_or_frozenset(zy_obj_t o) {
    return zy_obj_is_exact_type(o, &zy_type_set) || zy_obj_is_exact_type(o, &zy_type_frozenset);
}

// The set record behind self: itself or the native part of an instance of a subclass.
static zy_obj_set_t *set_native(zy_obj_t self_in) {
    if (!is_set_or_frozenset(self_in)) {
        zy_obj_t native = zy_obj_cast_to_native_base(self_in, &zy_type_set);
        // The result of the cast is tested again, so a receiver with no set record behind it
        // raises TypeError instead of being read as a zy_obj_set_t below.
        if (!is_set_or_frozenset(native)) {
            zy_raise_TypeError_varg(ZY_MSG(q_must_be_of_type_q_not_q), (qstr)ZY_QSTR_self,
                                    (qstr)ZY_QSTR_set, (qstr)zy_obj_get_type_qstr(self_in));
        }
        self_in = native;
    }
    return ZY_OBJ_TO_PTR<zy_obj_set_t>(self_in);
}

// The receiver of a mutating method: a frozenset (which may be hashed and so must not change)
// is refused.
static zy_obj_set_t *set_native_mutable(zy_obj_t self_in) {
    zy_obj_set_t *self = set_native(self_in);
    // The test looks at the resolved record and not at self_in, so an instance of a subclass is
    // judged by the native record it wraps.
    if (self->base.type != &zy_type_set) {
        zy_raise_TypeError_varg(ZY_MSG(q_must_be_of_type_q_not_q), (qstr)ZY_QSTR_self,
                                (qstr)ZY_QSTR_set, (qstr)self->base.type->name);
    }
    return self;
}

// n is the table size to start with. It may be 0 for a set that grows as items are added, while
// set_copy passes the exact size it is about to fill.
static zy_obj_set_t *set_alloc(const zy_obj_type_t *type, size_t n) {
    zy_obj_set_t *o = zy_obj_malloc<zy_obj_set_t>(type);
    zy_set_init(&o->set, n);
    return o;
}

zy_obj_t zy_obj_new_set(size_t n_args, zy_obj_t *items) {
    zy_obj_set_t *o = set_alloc(&zy_type_set, n_args);
    // Equal items collapse into one: for the items 1, 1, 2 the table is sized for three but ends
    // with used at 2.
    for (size_t i = 0; i < n_args; i++) {
        zy_set_lookup(&o->set, items[i], ZY_MAP_LOOKUP_ADD_IF_NOT_FOUND);
    }
    return ZY_OBJ_FROM_PTR(o);
}

void zy_obj_set_store(zy_obj_t self_in, zy_obj_t item) {
    zy_set_lookup(&set_native(self_in)->set, item, ZY_MAP_LOOKUP_ADD_IF_NOT_FOUND);
}

// Applies one lookup kind to every item of an iterable.
static void set_lookup_all(zy_obj_set_t *self, zy_obj_t iterable, zy_map_lookup_kind_t kind) {
    // The iterator may live inside this stack buffer, so it must not be kept after the function
    // returns.
    zy_obj_iter_buf_t iter_buf;
    zy_obj_t iter = zy_getiter(iterable, &iter_buf);
    zy_obj_t item;
    // The lookup kind alone decides whether this unites, subtracts or toggles. There is no
    // rollback: if the iterator raises halfway, the items already handled stay applied.
    while ((item = zy_iternext(iter)) != ZY_OBJ_STOP_ITERATION) {
        zy_set_lookup(&self->set, item, kind);
    }
}

static void set_print(const zy_print_t *print, zy_obj_t self_in, zy_print_kind_t kind) {
    (void)kind;
    zy_obj_set_t *self = set_native(self_in);
    bool is_frozen = self->base.type == &zy_type_frozenset;
    // An empty set cannot be shown as {} because that is the repr of an empty dict. The two
    // strings join up for the other type, so an empty frozenset prints as frozenset().
    if (self->set.used == 0) {
        if (is_frozen) {
            zy_print_str(print, "frozen");
        }
        zy_print_str(print, "set()");
        return;
    }
    if (is_frozen) {
        zy_print_str(print, "frozenset(");
    }
    zy_print_str(print, "{");
    bool first = true;
    // Items appear in table order, not insertion order. The loop must run to alloc and not to
    // used, because filled slots can have gaps between them.
    for (size_t i = 0; i < self->set.alloc; i++) {
        if (zy_set_slot_is_filled(&self->set, i)) {
            if (!first) {
                zy_print_str(print, ", ");
            }
            first = false;
            zy_obj_print_helper(print, self->set.table[i], PRINT_REPR);
        }
    }
    zy_print_str(print, "}");
    if (is_frozen) {
        zy_print_str(print, ")");
    }
}

static zy_obj_t set_make_new(const zy_obj_type_t *type, size_t n_args, size_t n_kw,
                             const zy_obj_t *args) {
    zy_arg_check_num(n_args, n_kw, 0, 1, false);
    // The record is built as a plain set and filled straight through its table, so a frozenset
    // takes the same path as a set without meeting set_native_mutable. With no argument it stays
    // empty.
    zy_obj_set_t *o = set_alloc(&zy_type_set, 0);
    if (n_args == 1) {
        set_lookup_all(o, args[0], ZY_MAP_LOOKUP_ADD_IF_NOT_FOUND);
    }
    // The requested type is stamped on only once the contents are complete.
    o->base.type = type;
    return ZY_OBJ_FROM_PTR(o);
}

// ---- iteration ----

static zy_obj_t set_it_iternext(zy_obj_t self_in) {
    zy_obj_polymorph_iter_t *self = ZY_OBJ_TO_PTR<zy_obj_polymorph_iter_t>(self_in);
    // The table pointer and size are read afresh: the set may have been rehashed.
    zy_set_t *set = &ZY_OBJ_TO_PTR<zy_obj_set_t>(self->obj)->set;
    // cur is the next slot to examine, not a count of items returned. With alloc 4 and slots 1 and
    // 3 filled, the first call returns slot 1 and sets cur to 2, the second returns slot 3 and
    // sets cur to 4, and the third stops.
    for (size_t i = self->cur; i < set->alloc; i++) {
        if (zy_set_slot_is_filled(set, i)) {
            self->cur = i + 1;
            return set->table[i];
        }
    }
    // Parking cur at the end makes further calls stop at once, as long as the table has not grown
    // in between.
    self->cur = set->alloc;
    return ZY_OBJ_STOP_ITERATION;
}

static zy_obj_t set_getiter(zy_obj_t set_in, zy_obj_iter_buf_t *iter_buf) {
    // The iterator is built in the caller's buffer without a heap allocation, so that buffer has
    // to outlive the iteration.
    zy_obj_polymorph_iter_t *o = reinterpret_cast<zy_obj_polymorph_iter_t *>(iter_buf);
    o->base.type = &zy_type_polymorph_iter;
    o->iternext = set_it_iternext;
    // The native record is stored, not the instance of a subclass; set_it_iternext relies on this
    // when it casts obj without a check.
    o->obj = ZY_OBJ_FROM_PTR(set_native(set_in));
    o->cur = 0;
    return ZY_OBJ_FROM_PTR(o);
}

// ---- methods ----

static zy_obj_t set_add(zy_obj_t self_in, zy_obj_t item) {
    zy_set_lookup(&set_native_mutable(self_in)->set, item, ZY_MAP_LOOKUP_ADD_IF_NOT_FOUND);
    return zy_const_none;
}
static ZY_DEFINE_CONST_FUN_OBJ_2(set_add_obj, set_add);

static zy_obj_t set_clear(zy_obj_t self_in) {
    zy_set_clear(&set_native_mutable(self_in)->set);
    return zy_const_none;
}
static ZY_DEFINE_CONST_FUN_OBJ_1(set_clear_obj, set_clear);

// Same type, same table size and item positions.
static zy_obj_t set_copy(zy_obj_t self_in) {
    zy_obj_set_t *self = set_native(self_in);
    // A frozenset copies to a frozenset, and the methods that start from a copy keep the
    // receiver's type in the same way. The new table must have exactly the old size, both for the
    // block copy below and because an item's slot depends on the table size.
    zy_obj_set_t *other = set_alloc(self->base.type, self->set.alloc);
    other->set.used = self->set.used;
    if (self->set.alloc != 0) {
        // Slots are copied as they stand, so no item is hashed or compared again. An empty set
        // without a table skips this.
        memcpy(other->set.table, self->set.table, self->set.alloc * sizeof(zy_obj_t));
    }
    return ZY_OBJ_FROM_PTR(other);
}
static ZY_DEFINE_CONST_FUN_OBJ_1(set_copy_obj, set_copy);

static zy_obj_t set_discard(zy_obj_t self_in, zy_obj_t item) {
    // The lookup result is ignored, so a missing item is no error; set_remove uses the same lookup
    // but raises.
    zy_set_lookup(&set_native_mutable(self_in)->set, item, ZY_MAP_LOOKUP_REMOVE_IF_FOUND);
    return zy_const_none;
}
static ZY_DEFINE_CONST_FUN_OBJ_2(set_discard_obj, set_discard);

// difference_update on self for each of the others.
static void set_diff_in_place(zy_obj_set_t *self, size_t n, const zy_obj_t *others) {
    for (size_t i = 0; i < n; i++) {
        // Subtracting a set from itself leaves nothing, so it is cleared directly instead of
        // removing entries from the very table being iterated.
        if (others[i] == ZY_OBJ_FROM_PTR(self)) {
            zy_set_clear(&self->set);
        } else {
            set_lookup_all(self, others[i], ZY_MAP_LOOKUP_REMOVE_IF_FOUND);
        }
    }
}

static zy_obj_t set_difference(size_t n_args, const zy_obj_t *args) {
    // With no other arguments the loop does not run and the result is simply this copy.
    zy_obj_t copy = set_copy(args[0]);
    // The receiver itself among the others must still clear the copy.
    zy_obj_set_t *c = ZY_OBJ_TO_PTR<zy_obj_set_t>(copy);
    for (size_t i = 1; i < n_args; i++) {
        if (args[i] == args[0]) {
            zy_set_clear(&c->set);
        } else {
            set_lookup_all(c, args[i], ZY_MAP_LOOKUP_REMOVE_IF_FOUND);
        }
    }
    return copy;
}
static ZY_DEFINE_CONST_FUN_OBJ_VAR(set_difference_obj, 1, set_difference);

static zy_obj_t set_difference_update(size_t n_args, const zy_obj_t *args) {
    // args[0] is the receiver, so the others start at args + 1 and number n_args - 1.
    set_diff_in_place(set_native_mutable(args[0]), n_args - 1, args + 1);
    return zy_const_none;
}
static ZY_DEFINE_CONST_FUN_OBJ_VAR(set_difference_update_obj, 1, set_difference_update);

static zy_obj_t set_intersect(zy_obj_t self_in, zy_obj_t other, bool update) {
    // Only the updating form insists on a mutable receiver; a frozenset may be intersected as long
    // as a new object is returned.
    zy_obj_set_t *self = update ? set_native_mutable(self_in) : set_native(self_in);
    // Intersecting with itself changes nothing, so the update is already done and the other form
    // needs only a copy.
    if (other == self_in) {
        return update ? zy_const_none : set_copy(self_in);
    }
    // Matches are gathered in a separate record because self's table has to stay whole for the
    // lookups. If iterating other raises, self is therefore still unchanged.
    zy_obj_set_t *out = set_alloc(&zy_type_set, 0);
    zy_obj_iter_buf_t iter_buf;
    zy_obj_t iter = zy_getiter(other, &iter_buf);
    zy_obj_t item;
    while ((item = zy_iternext(iter)) != ZY_OBJ_STOP_ITERATION) {
        // other can be any iterable, and repeated items in it are added only once. The result
        // holds the objects that other yields, not the equal ones stored in self.
        if (zy_set_lookup(&self->set, item, ZY_MAP_LOOKUP) != ZY_OBJ_NULL) {
            zy_set_lookup(&out->set, item, ZY_MAP_LOOKUP_ADD_IF_NOT_FOUND);
        }
    }
    if (!update) {
        return ZY_OBJ_FROM_PTR(out);
    }
    // The old table is freed only now that no lookup needs it; the null test covers a receiver
    // that never had a table.
    if (self->set.table != nullptr) {
        m_free(self->set.table);
    }
    self->set = out->set;
    // self has just taken over this table by a plain struct copy. Emptying out leaves the table
    // with one owner, so it cannot be reached or released through both records.
    out->set.table = nullptr;
    out->set.alloc = 0;
    out->set.used = 0;
    return zy_const_none;
}

static zy_obj_t set_intersection(zy_obj_t self_in, zy_obj_t other) {
    return set_intersect(self_in, other, false);
}
static ZY_DEFINE_CONST_FUN_OBJ_2(set_intersection_obj, set_intersection);

static zy_obj_t set_intersection_update(zy_obj_t self_in, zy_obj_t other) {
    return set_intersect(self_in, other, true);
}
static ZY_DEFINE_CONST_FUN_OBJ_2(set_intersection_update_obj, set_intersection_update);

static zy_obj_t set_isdisjoint(zy_obj_t self_in, zy_obj_t other) {
    zy_obj_set_t *self = set_native(self_in);
    zy_obj_iter_buf_t iter_buf;
    zy_obj_t iter = zy_getiter(other, &iter_buf);
    zy_obj_t item;
    // The first shared item settles the answer, so the rest of other is not consumed. An empty
    // other gives True.
    while ((item = zy_iternext(iter)) != ZY_OBJ_STOP_ITERATION) {
        if (zy_set_lookup(&self->set, item, ZY_MAP_LOOKUP) != ZY_OBJ_NULL) {
            return zy_const_false;
        }
    }
    return zy_const_true;
}
static ZY_DEFINE_CONST_FUN_OBJ_2(set_isdisjoint_obj, set_isdisjoint);

// Whether a is a (proper) subset of b; sides that are not sets are first made into temporary
// sets, whose tables are released again afterwards.
static bool set_issubset_internal(zy_obj_t a, zy_obj_t b, bool proper) {
    bool cleanup_a = false, cleanup_b = false;
    if (!is_set_or_frozenset(a)) {
        // Any iterable is accepted this way, and duplicates vanish: [1, 1, 2] becomes a set with
        // used at 2, which the size comparison below depends on.
        a = set_make_new(&zy_type_set, 1, 0, &a);
        cleanup_a = true;
    }
    if (!is_set_or_frozenset(b)) {
        b = set_make_new(&zy_type_set, 1, 0, &b);
        cleanup_b = true;
    }
    zy_obj_set_t *sa = ZY_OBJ_TO_PTR<zy_obj_set_t>(a);
    zy_obj_set_t *sb = ZY_OBJ_TO_PTR<zy_obj_set_t>(b);
    bool result = true;
    // Equal sizes rule out a proper subset without looking at any item. If a is the larger side
    // the loop still gives the right answer: {1, 2, 3} must miss at least one item in {1, 2}.
    if (proper && sa->set.used == sb->set.used) {
        result = false;
    } else {
        // Each item of a has to be found in b, and the first miss ends the search. An empty a has
        // nothing to miss and so is a subset of whatever b is.
        for (size_t i = 0; i < sa->set.alloc; i++) {
            if (zy_set_slot_is_filled(&sa->set, i) &&
                zy_set_lookup(&sb->set, sa->set.table[i], ZY_MAP_LOOKUP) == ZY_OBJ_NULL) {
                result = false;
                break;
            }
        }
    }
    // Only sets made above are cleared, never the caller's own, and only after the result has been
    // worked out.
    if (cleanup_a) {
        zy_set_clear(&sa->set);
    }
    if (cleanup_b) {
        zy_set_clear(&sb->set);
    }
    return result;
}

static zy_obj_t set_issubset(zy_obj_t self_in, zy_obj_t other) {
    // Passing the native record lets an instance of a subclass be used directly, without building
    // a temporary set for it.
    return zy_obj_new_bool(
        set_issubset_internal(ZY_OBJ_FROM_PTR(set_native(self_in)), other, false));
}
static ZY_DEFINE_CONST_FUN_OBJ_2(set_issubset_obj, set_issubset);

static zy_obj_t set_issuperset(zy_obj_t self_in, zy_obj_t other) {
    // The operands are swapped: self contains all of other exactly when other is a subset of self.
    return zy_obj_new_bool(
        set_issubset_internal(other, ZY_OBJ_FROM_PTR(set_native(self_in)), false));
}
static ZY_DEFINE_CONST_FUN_OBJ_2(set_issuperset_obj, set_issuperset);

static zy_obj_t set_pop(zy_obj_t self_in) {
    zy_obj_set_t *self = set_native_mutable(self_in);
    // Which item comes out is decided by the table, so callers cannot rely on an order.
    // ZY_OBJ_NULL is the sign that the set was empty.
    zy_obj_t obj = zy_set_remove_first(&self->set);
    if (obj == ZY_OBJ_NULL) {
        zy_raise_msg_varg(&zy_type_KeyError, ZY_MSG(pop_from_an_empty_q), (qstr)ZY_QSTR_set);
    }
    return obj;
}
static ZY_DEFINE_CONST_FUN_OBJ_1(set_pop_obj, set_pop);

static zy_obj_t set_remove(zy_obj_t self_in, zy_obj_t item) {
    zy_obj_set_t *self = set_native_mutable(self_in);
    // One lookup both removes the item and reports whether it was there, so the table is not
    // searched twice.
    if (zy_set_lookup(&self->set, item, ZY_MAP_LOOKUP_REMOVE_IF_FOUND) == ZY_OBJ_NULL) {
        zy_raise_type_arg(&zy_type_KeyError, item);
    }
    return zy_const_none;
}
static ZY_DEFINE_CONST_FUN_OBJ_2(set_remove_obj, set_remove);

static zy_obj_t set_symmetric_difference_update(zy_obj_t self_in, zy_obj_t other) {
    set_lookup_all(set_native_mutable(self_in), other,
                   ZY_MAP_LOOKUP_ADD_IF_NOT_FOUND_OR_REMOVE_IF_FOUND);
    return zy_const_none;
}
static ZY_DEFINE_CONST_FUN_OBJ_2(set_symmetric_difference_update_obj,
                                 set_symmetric_difference_update);

static zy_obj_t set_symmetric_difference(zy_obj_t self_in, zy_obj_t other) {
    // The toggling below works on this copy, so neither operand is changed and a frozenset
    // receiver is accepted.
    zy_obj_t copy = set_copy(self_in);
    set_lookup_all(ZY_OBJ_TO_PTR<zy_obj_set_t>(copy), other,
                   ZY_MAP_LOOKUP_ADD_IF_NOT_FOUND_OR_REMOVE_IF_FOUND);
    return copy;
}
static ZY_DEFINE_CONST_FUN_OBJ_2(set_symmetric_difference_obj, set_symmetric_difference);

static zy_obj_t set_update(size_t n_args, const zy_obj_t *args) {
    zy_obj_set_t *self = set_native_mutable(args[0]);
    // Arguments are applied one after another; if a later one raises, the items of the earlier
    // ones remain in the set.
    for (size_t i = 1; i < n_args; i++) {
        set_lookup_all(self, args[i], ZY_MAP_LOOKUP_ADD_IF_NOT_FOUND);
    }
    return zy_const_none;
}
static ZY_DEFINE_CONST_FUN_OBJ_VAR(set_update_obj, 1, set_update);

static zy_obj_t set_union(zy_obj_t self_in, zy_obj_t other) {
    // Existing items win: an item of other that equals one already in the copy does not replace
    // it.
    zy_obj_t copy = set_copy(self_in);
    set_lookup_all(ZY_OBJ_TO_PTR<zy_obj_set_t>(copy), other, ZY_MAP_LOOKUP_ADD_IF_NOT_FOUND);
    return copy;
}
static ZY_DEFINE_CONST_FUN_OBJ_2(set_union_obj, set_union);

static zy_obj_t set_contains(zy_obj_t self_in, zy_obj_t item) {
    zy_obj_set_t *self = set_native(self_in);
    return zy_obj_new_bool(zy_set_lookup(&self->set, item, ZY_MAP_LOOKUP) != ZY_OBJ_NULL);
}
static ZY_DEFINE_CONST_FUN_OBJ_2(set_contains_obj, set_contains);

// ---- operators ----

static zy_obj_t set_unary_op(zy_unary_op_t op, zy_obj_t self_in) {
    zy_obj_set_t *self = set_native(self_in);
    switch (op) {
    case ZY_UNARY_OP_BOOL:
        return zy_obj_new_bool(self->set.used != 0);
    case ZY_UNARY_OP_LEN:
        return ZY_OBJ_NEW_SMALL_INT((zy_int_t)self->set.used);
    case ZY_UNARY_OP_HASH:
        // Only a frozenset gets a hash, since its contents stay fixed; a set falls through to
        // ZY_OBJ_NULL.
        if (zy_obj_is_exact_type(self_in, &zy_type_frozenset)) {
            // A sum, so the hash does not depend on the table order.
            zy_uint_t hash = (zy_uint_t)(uintptr_t)&zy_type_frozenset;
            // Equal frozensets can have different table sizes and slot orders yet must hash alike.
            // Items hashing to 3 and 5 add 8 in whichever order they are met. The sum is unsigned,
            // so overflow simply wraps.
            for (size_t i = 0; i < self->set.alloc; i++) {
                if (zy_set_slot_is_filled(&self->set, i)) {
                    zy_obj_t h = zy_unary_op(ZY_UNARY_OP_HASH, self->set.table[i]);
                    hash += (zy_uint_t)zy_obj_get_int_truncated(h);
                }
            }
            return ZY_OBJ_NEW_SMALL_INT((zy_int_t)hash);
        }
        return ZY_OBJ_NULL;
    default:
        return ZY_OBJ_NULL;
    }
}

static zy_obj_t set_binary_op(zy_binary_op_t op, zy_obj_t lhs, zy_obj_t rhs) {
    // This comes before the check on rhs because here rhs is the item looked for, which need not
    // be a set.
    if (op == ZY_BINARY_OP_CONTAINS) {
        return set_contains(lhs, rhs);
    }
    // The operators are stricter than the methods: {1}.union([2]) works, but {1} | [2] ends here
    // as unsupported.
    if (!is_set_or_frozenset(rhs)) {
        return ZY_OBJ_NULL;
    }
    // Decides what the in-place operators do. An exact set is changed and returned itself, so
    // other references see the change; for any other lhs a new object is returned and the old one
    // is left alone.
    bool update = zy_obj_is_exact_type(lhs, &zy_type_set);
    // The variadic methods expect the receiver and the other operand as an array.
    zy_obj_t pair[2] = {lhs, rhs};
    switch (op) {
    case ZY_BINARY_OP_OR:
        return set_union(lhs, rhs);
    case ZY_BINARY_OP_XOR:
        return set_symmetric_difference(lhs, rhs);
    case ZY_BINARY_OP_AND:
        return set_intersection(lhs, rhs);
    case ZY_BINARY_OP_SUBTRACT:
        return set_difference(2, pair);
    case ZY_BINARY_OP_INPLACE_OR:
        if (update) {
            set_update(2, pair);
            return lhs;
        }
        return set_union(lhs, rhs);
    case ZY_BINARY_OP_INPLACE_XOR:
        if (update) {
            set_symmetric_difference_update(lhs, rhs);
            return lhs;
        }
        return set_symmetric_difference(lhs, rhs);
    case ZY_BINARY_OP_INPLACE_AND:
        if (update) {
            set_intersection_update(lhs, rhs);
            return lhs;
        }
        return set_intersection(lhs, rhs);
    case ZY_BINARY_OP_INPLACE_SUBTRACT:
        if (update) {
            set_difference_update(2, pair);
            return lhs;
        }
        return set_difference(2, pair);
    case ZY_BINARY_OP_LESS:
        return zy_obj_new_bool(set_issubset_internal(lhs, rhs, true));
    // The greater-than forms are the less-than forms with the operands swapped.
    case ZY_BINARY_OP_MORE:
        return zy_obj_new_bool(set_issubset_internal(rhs, lhs, true));
    case ZY_BINARY_OP_EQUAL:
        // With equal sizes, being a subset already means being equal, so one direction is enough.
        // The cheap size comparison goes first, and types are not compared: a set equals a
        // frozenset with the same items.
        return zy_obj_new_bool(set_native(lhs)->set.used == set_native(rhs)->set.used &&
                               set_issubset_internal(lhs, rhs, false));
    case ZY_BINARY_OP_LESS_EQUAL:
        return zy_obj_new_bool(set_issubset_internal(lhs, rhs, false));
    case ZY_BINARY_OP_MORE_EQUAL:
        return zy_obj_new_bool(set_issubset_internal(rhs, lhs, false));
    default:
        return ZY_OBJ_NULL;
    }
}

// ---- types ----

static const zy_rom_map_elem_t set_locals_dict_table[] = {
    {ZY_ROM_QSTR(ZY_QSTR_add), ZY_ROM_PTR(&set_add_obj)},
    {ZY_ROM_QSTR(ZY_QSTR_clear), ZY_ROM_PTR(&set_clear_obj)},
    {ZY_ROM_QSTR(ZY_QSTR_copy), ZY_ROM_PTR(&set_copy_obj)},
    {ZY_ROM_QSTR(ZY_QSTR_discard), ZY_ROM_PTR(&set_discard_obj)},
    {ZY_ROM_QSTR(ZY_QSTR_difference), ZY_ROM_PTR(&set_difference_obj)},
    {ZY_ROM_QSTR(ZY_QSTR_difference_update), ZY_ROM_PTR(&set_difference_update_obj)},
    {ZY_ROM_QSTR(ZY_QSTR_intersection), ZY_ROM_PTR(&set_intersection_obj)},
    {ZY_ROM_QSTR(ZY_QSTR_intersection_update), ZY_ROM_PTR(&set_intersection_update_obj)},
    {ZY_ROM_QSTR(ZY_QSTR_isdisjoint), ZY_ROM_PTR(&set_isdisjoint_obj)},
    {ZY_ROM_QSTR(ZY_QSTR_issubset), ZY_ROM_PTR(&set_issubset_obj)},
    {ZY_ROM_QSTR(ZY_QSTR_issuperset), ZY_ROM_PTR(&set_issuperset_obj)},
    {ZY_ROM_QSTR(ZY_QSTR_pop), ZY_ROM_PTR(&set_pop_obj)},
    {ZY_ROM_QSTR(ZY_QSTR_remove), ZY_ROM_PTR(&set_remove_obj)},
    {ZY_ROM_QSTR(ZY_QSTR_symmetric_difference), ZY_ROM_PTR(&set_symmetric_difference_obj)},
    {ZY_ROM_QSTR(ZY_QSTR_symmetric_difference_update),
     ZY_ROM_PTR(&set_symmetric_difference_update_obj)},
    {ZY_ROM_QSTR(ZY_QSTR_union), ZY_ROM_PTR(&set_union_obj)},
    {ZY_ROM_QSTR(ZY_QSTR_update), ZY_ROM_PTR(&set_update_obj)},
    {ZY_ROM_QSTR(ZY_QSTR___contains__), ZY_ROM_PTR(&set_contains_obj)},
};
static ZY_DEFINE_CONST_DICT(set_locals_dict, set_locals_dict_table);

ZY_DEFINE_CONST_OBJ_TYPE(zy_type_set, ZY_QSTR_set, ZY_TYPE_FLAG_NONE, make_new, set_make_new, print,
                         set_print, unary_op, set_unary_op, binary_op, set_binary_op, getiter,
                         set_getiter, locals_dict, &set_locals_dict);

// The mutating methods are left out, so they are not found on a frozenset. set_native_mutable
// still matters, because a function taken from set can be called with a frozenset as its receiver.
static const zy_rom_map_elem_t frozenset_locals_dict_table[] = {
    {ZY_ROM_QSTR(ZY_QSTR_copy), ZY_ROM_PTR(&set_copy_obj)},
    {ZY_ROM_QSTR(ZY_QSTR_difference), ZY_ROM_PTR(&set_difference_obj)},
    {ZY_ROM_QSTR(ZY_QSTR_intersection), ZY_ROM_PTR(&set_intersection_obj)},
    {ZY_ROM_QSTR(ZY_QSTR_isdisjoint), ZY_ROM_PTR(&set_isdisjoint_obj)},
    {ZY_ROM_QSTR(ZY_QSTR_issubset), ZY_ROM_PTR(&set_issubset_obj)},
    {ZY_ROM_QSTR(ZY_QSTR_issuperset), ZY_ROM_PTR(&set_issuperset_obj)},
    {ZY_ROM_QSTR(ZY_QSTR_symmetric_difference), ZY_ROM_PTR(&set_symmetric_difference_obj)},
    {ZY_ROM_QSTR(ZY_QSTR_union), ZY_ROM_PTR(&set_union_obj)},
    {ZY_ROM_QSTR(ZY_QSTR___contains__), ZY_ROM_PTR(&set_contains_obj)},
};
static ZY_DEFINE_CONST_DICT(frozenset_locals_dict, frozenset_locals_dict_table);

// Both types share the same handler functions, so a change to one of them affects both; the
// handlers tell the types apart by the address of the type record.
ZY_DEFINE_CONST_OBJ_TYPE(zy_type_frozenset, ZY_QSTR_frozenset, ZY_TYPE_FLAG_EQ_CHECKS_OTHER_TYPE,
                         make_new, set_make_new, print, set_print, unary_op, set_unary_op,
                         binary_op, set_binary_op, getiter, set_getiter, locals_dict,
                         &frozenset_locals_dict);
