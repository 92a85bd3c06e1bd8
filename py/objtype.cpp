// The type of types and Python class records: class creation, the class lookup that finds
// attributes and special methods along the bases, class attributes, the root type `object`,
// the staticmethod/classmethod wrappers and the subclass tests. Instances are in
// objinstance.cpp.

#include "py/objtype.h"
#include "py/mapkeys.h"
#include "py/methodcache.h"
#include "py/runtime.h"
#include "py/mpprint.h"
#include "py/objstr.h"
#include "supervisor/shared/translate/translate.h"

// ---- the parent slot ----

// The parent of a type (a type record or a tuple of them), or nullptr when it has none.
static const void *type_parent(const zy_obj_type_t *type) {
    return ZY_OBJ_TYPE_HAS_SLOT(type, parent) ? ZY_OBJ_TYPE_GET_SLOT(type, parent) : nullptr;
}

static bool parent_is_tuple(const void *parent) {
    return static_cast<const zy_obj_base_t *>(parent)->type == &zy_type_tuple;
}

// ---- class lookup ----

// Whether a built-in type has the native slot named by a slot_index_* byte offset; an
// iterator flag stands in for the iter slot.
static bool native_has_slot_at(const zy_obj_type_t *type, size_t slot_offset) {
    if (reinterpret_cast<const uint8_t *>(type)[slot_offset] != 0) {
        return true;
    }
    return slot_offset == ZY_CLASS_SLOT_OFFSET(iter) && (type->flags & ZY_TYPE_FLAG_ITER_MASK);
}

// The native part (possibly still the marker) of the instance a lookup is for, or NULL when
// the lookup is not for an instance of a class with a native base.
static zy_obj_t lookup_native_part(const class_lookup_data *lookup) {
    if (lookup->is_type || !zy_obj_is_instance(lookup->obj)) {
        return ZY_OBJ_NULL;
    }
    const zy_obj_type_t *native = nullptr;
    const zy_obj_type_t *cls = ZY_OBJ_TO_PTR<zy_obj_base_t>(lookup->obj)->type;
    if (zy_obj_type_count_native_bases(cls, &native) == 0) {
        return ZY_OBJ_NULL;
    }
    return ZY_OBJ_TO_PTR<zy_obj_instance_t>(lookup->obj)->subobj[0];
}

// Outcome of a walk along the bases besides what it put in dest: the class whose dictionary
// held the attribute, and whether the outcome depends on nothing but the classes' dictionaries
// (no built-in type was met, whose answers may depend on the instance).
struct class_lookup_walk_t {
    const zy_obj_type_t *owner;
    bool cacheable;
};

static void class_lookup_walk(class_lookup_data *lookup, const zy_obj_type_t *type,
                              class_lookup_walk_t *walk) {
    for (;;) {
        bool native = zy_obj_type_is_native(type);
        if (native) {
            walk->cacheable = false;
        }
        zy_obj_t part;
        if (lookup->slot_offset != 0 && native && native_has_slot_at(type, lookup->slot_offset)) {
            lookup->dest[0] = ZY_OBJ_SENTINEL; // the native slot answers instead
            return;
        }
        if (ZY_OBJ_TYPE_HAS_SLOT(type, locals_dict)) {
            zy_map_t *map = const_cast<zy_map_t *>(&ZY_OBJ_TYPE_GET_SLOT(type, locals_dict)->map);
            zy_map_elem_t *elem = zy_map_lookup(map, ZY_OBJ_NEW_QSTR(lookup->attr), ZY_MAP_LOOKUP);
            if (elem != nullptr) {
                walk->owner = type;
                zy_obj_t member = elem->value;
                if (lookup->is_type) {
                    // A class method found in a base binds to the class searched, not the base.
                    zy_convert_member_lookup(ZY_OBJ_NULL,
                                             ZY_OBJ_TO_PTR<const zy_obj_type_t>(lookup->obj),
                                             member, lookup->dest);
                } else if (native && type != &zy_type_object &&
                           (part = lookup_native_part(lookup)) != ZY_OBJ_NULL) {
                    // A built-in type's members act on the built-in object, so they are bound
                    // to the native part (a property's getter runs on it), which must exist.
                    zy_obj_assert_native_inited(part);
                    zy_convert_member_lookup(part, type, member, lookup->dest);
                } else if (zy_obj_is_exact_type(member, &zy_type_property)) {
                    lookup->dest[0] = member; // the caller runs the accessors
                } else {
                    zy_convert_member_lookup(lookup->obj, type, member, lookup->dest);
                }
                return;
            }
        }
        if (native && type != &zy_type_object) {
            // Attributes a built-in type answers through its attr slot.
            part = lookup_native_part(lookup);
            if (part != ZY_OBJ_NULL && part != ZY_OBJ_FROM_PTR(&zy_native_base_init_wrapper_obj)) {
                zy_load_method_maybe(part, lookup->attr, lookup->dest);
                if (lookup->dest[0] != ZY_OBJ_NULL) {
                    return;
                }
            }
        }
        const void *parent = type_parent(type);
        if (parent == nullptr) {
            return;
        }
        if (parent_is_tuple(parent)) {
            const zy_obj_tuple_t *bases = static_cast<const zy_obj_tuple_t *>(parent);
            if (bases->len == 0) {
                return;
            }
            for (size_t i = 0; i + 1 < bases->len; i++) {
                const zy_obj_type_t *b = ZY_OBJ_TO_PTR<const zy_obj_type_t>(bases->items[i]);
                if (b == &zy_type_object) {
                    continue;
                }
                class_lookup_walk(lookup, b, walk);
                if (lookup->dest[0] != ZY_OBJ_NULL) {
                    return;
                }
            }
            type = ZY_OBJ_TO_PTR<const zy_obj_type_t>(bases->items[bases->len - 1]);
        } else {
            type = static_cast<const zy_obj_type_t *>(parent);
        }
        if (type == &zy_type_object) {
            return;
        }
    }
}

// Class lookup cache: for a (class, attribute, mode) it remembers which class along the bases
// holds the attribute, or that none does. It is a pure hint over the walk above:
// - an entry is only kept for walks that met Python classes alone, whose outcome is fixed by
//   which keys their dictionaries hold;
// - an entry is valid only while no map has gained or lost a key since it was made (the map
//   keys epoch), so a class attribute added or deleted anywhere forgets every entry; a new
//   class also moves the epoch, so a class record reusing a dead one's memory cannot match;
// - the value is always read again from the owner's dictionary, so replaced values are seen,
//   and a key that has gone from there makes the full walk run.
// It holds no object references of its own (class records are found from live instances and
// classes), so the collector need not see it.
#define CLASS_LOOKUP_CACHE_SIZE (128)
struct class_lookup_cache_entry_t {
    uint32_t epoch;
    const zy_obj_type_t *type;
    const zy_obj_type_t *owner; // null: the attribute is not found along the bases
    uint16_t attr;
    uint8_t slot_offset;
    uint8_t is_type;
};
static class_lookup_cache_entry_t class_lookup_cache[CLASS_LOOKUP_CACHE_SIZE];

zy_instance_method_cache_entry_t zy_instance_method_cache[ZY_INSTANCE_METHOD_CACHE_SIZE];

// The base of t in *next (null when t has none); false when t has several.
static bool single_base(const zy_obj_type_t *t, const zy_obj_type_t **next) {
    const void *parent = type_parent(t);
    if (parent != nullptr && parent_is_tuple(parent)) {
        const zy_obj_tuple_t *bases = static_cast<const zy_obj_tuple_t *>(parent);
        if (bases->len != 1) {
            return false;
        }
        parent = ZY_OBJ_TO_PTR<const zy_obj_type_t>(bases->items[0]);
    }
    *next = static_cast<const zy_obj_type_t *>(parent);
    return true;
}

void zy_instance_method_cache_fill(const zy_obj_type_t *type, qstr attr) {
    if (!zy_type_methods_are_cacheable(type) || zy_instance_method_attr_is_special(attr)) {
        return;
    }
    const uint32_t epoch = zy_map_keys_epoch;
    // The walk of class_lookup_walk for a line of Python classes: the first dictionary along
    // it that holds the name decides. Built-in classes and several bases are left to the walk.
    for (const zy_obj_type_t *t = type; t != &zy_type_object;) {
        if (zy_obj_type_is_native(t)) {
            return;
        }
        if (ZY_OBJ_TYPE_HAS_SLOT(t, locals_dict)) {
            zy_map_t *map = const_cast<zy_map_t *>(&ZY_OBJ_TYPE_GET_SLOT(t, locals_dict)->map);
            zy_map_elem_t *elem = zy_map_lookup(map, ZY_OBJ_NEW_QSTR(attr), ZY_MAP_LOOKUP);
            if (elem != nullptr) {
                if (!zy_obj_is_exact_type(elem->value, &zy_type_fun_bc)) {
                    return;
                }
                zy_instance_method_cache_entry_t *entry = zy_cache_pair_fill(
                    zy_instance_method_cache_slot(type, attr), zy_instance_cache_key(type, attr));
                entry->type = type;
                entry->map = map;
                entry->elem = elem;
                entry->epoch = epoch;
                entry->attr = attr;
                entry->own = t == type;
                return;
            }
        }
        const zy_obj_type_t *next;
        if (!single_base(t, &next) || next == nullptr) {
            return;
        }
        t = next;
    }
}

zy_instance_store_cache_entry_t zy_instance_store_cache[ZY_INSTANCE_STORE_CACHE_SIZE];

void zy_instance_store_cache_fill(const zy_obj_type_t *type, qstr attr) {
    if (!zy_type_methods_are_cacheable(type) || zy_instance_method_attr_is_special(attr)) {
        return;
    }
    // Only lines of Python classes, whose lookups are decided by their dictionaries' keys.
    for (const zy_obj_type_t *t = type; t != &zy_type_object;) {
        if (zy_obj_type_is_native(t)) {
            return;
        }
        const zy_obj_type_t *next;
        if (!single_base(t, &next)) {
            return;
        }
        if (next == nullptr) {
            break;
        }
        t = next;
    }
    zy_instance_store_cache_entry_t *entry = zy_cache_pair_fill(
        zy_instance_store_cache_slot(type, attr), zy_instance_cache_key(type, attr));
    entry->type = type;
    entry->attr = attr;
    entry->epoch = zy_map_keys_epoch;
}

void zy_map_keys_epoch_wrapped() {
    memset(class_lookup_cache, 0, sizeof(class_lookup_cache));
    memset(zy_instance_method_cache, 0, sizeof(zy_instance_method_cache));
    memset(zy_instance_store_cache, 0, sizeof(zy_instance_store_cache));
    zy_load_global_cache_clear();
}

static inline class_lookup_cache_entry_t *class_lookup_cache_slot(const zy_obj_type_t *type,
                                                                  qstr attr) {
    // Class records are heap blocks (16-byte aligned); mix the block number with the name.
    size_t h = ((uintptr_t)type >> 4) * 31u + (size_t)attr;
    return &class_lookup_cache[(h ^ (h >> 7)) & (CLASS_LOOKUP_CACHE_SIZE - 2)];
}

// Tells the entry for this lookup of type (whatever its epoch).
static inline auto class_lookup_cache_key(const zy_obj_type_t *type, const class_lookup_data *lookup) {
    return [=](const class_lookup_cache_entry_t &e) {
        return e.type == type && e.attr == lookup->attr && e.slot_offset == lookup->slot_offset &&
               e.is_type == lookup->is_type;
    };
}

void zy_obj_class_lookup(class_lookup_data *lookup, const zy_obj_type_t *type) {
    zy_assert(lookup->dest[0] == ZY_OBJ_NULL && lookup->dest[1] == ZY_OBJ_NULL);
    const uint32_t epoch = zy_map_keys_epoch;
    class_lookup_cache_entry_t *const pair = class_lookup_cache_slot(type, lookup->attr);
    const auto is_key = class_lookup_cache_key(type, lookup);
    const class_lookup_cache_entry_t *found = zy_cache_pair_find(pair, is_key);
    if (found != nullptr && found->epoch == epoch) {
        const zy_obj_type_t *owner = found->owner;
        if (owner == nullptr) {
            return;
        }
        zy_map_t *map = const_cast<zy_map_t *>(&ZY_OBJ_TYPE_GET_SLOT(owner, locals_dict)->map);
        zy_map_elem_t *elem = zy_map_lookup(map, ZY_OBJ_NEW_QSTR(lookup->attr), ZY_MAP_LOOKUP);
        if (elem != nullptr) {
            // The conversions of the walk for a member found in a Python class.
            zy_obj_t member = elem->value;
            if (lookup->is_type) {
                zy_convert_member_lookup(ZY_OBJ_NULL,
                                         ZY_OBJ_TO_PTR<const zy_obj_type_t>(lookup->obj), member,
                                         lookup->dest);
            } else if (zy_obj_is_exact_type(member, &zy_type_property)) {
                lookup->dest[0] = member;
            } else {
                zy_convert_member_lookup(lookup->obj, owner, member, lookup->dest);
            }
            return;
        }
    }
    class_lookup_walk_t walk = {nullptr, true};
    class_lookup_walk(lookup, type, &walk);
    if (walk.cacheable && lookup->attr <= 0xffff && lookup->slot_offset <= 0xff &&
        lookup->dest[0] != ZY_OBJ_SENTINEL) {
        // The epoch read before the walk: a walk that changed some map leaves a stale entry.
        class_lookup_cache_entry_t *entry = zy_cache_pair_fill(pair, is_key);
        entry->epoch = epoch;
        entry->type = type;
        entry->owner = walk.owner;
        entry->attr = (uint16_t)lookup->attr;
        entry->slot_offset = (uint8_t)lookup->slot_offset;
        entry->is_type = lookup->is_type;
    }
}

size_t zy_obj_type_count_native_bases(const zy_obj_type_t *type, const zy_obj_type_t **last) {
    size_t count = 0;
    for (;;) {
        if (type == &zy_type_object) {
            return count;
        }
        if (zy_obj_type_is_native(type)) {
            // Built-in types are leaves here: their own parents are not other native parts.
            *last = type;
            return count + 1;
        }
        const void *parent = type_parent(type);
        if (parent == nullptr) {
            return count;
        }
        if (parent_is_tuple(parent)) {
            const zy_obj_tuple_t *bases = static_cast<const zy_obj_tuple_t *>(parent);
            for (size_t i = 0; i < bases->len; i++) {
                count += zy_obj_type_count_native_bases(
                    ZY_OBJ_TO_PTR<const zy_obj_type_t>(bases->items[i]), last);
            }
            return count;
        }
        type = static_cast<const zy_obj_type_t *>(parent);
    }
}

// ---- class creation ----

// Fixed slot positions of a class record.
enum : uint8_t {
    CLASS_SLOT_MAKE_NEW = 1,
    CLASS_SLOT_PRINT,
    CLASS_SLOT_CALL,
    CLASS_SLOT_UNARY_OP,
    CLASS_SLOT_BINARY_OP,
    CLASS_SLOT_ATTR,
    CLASS_SLOT_SUBSCR,
    CLASS_SLOT_ITER,
    CLASS_SLOT_BUFFER,
    CLASS_SLOT_LOCALS_DICT,
    CLASS_SLOT_PARENT,
    CLASS_SLOT_PROTOCOL,
};

// A class dictionary entry that needs the descriptor and __setattr__ handling of instances.
static bool is_special_accessor(zy_obj_t key, zy_obj_t value) {
    if (key == ZY_OBJ_NEW_QSTR(ZY_QSTR___setattr__) ||
        key == ZY_OBJ_NEW_QSTR(ZY_QSTR___delattr__)) {
        return true;
    }
    if (zy_obj_is_exact_type(value, &zy_type_property)) {
        return true;
    }
    static constexpr uint16_t descriptor_methods[] = {ZY_QSTR___get__, ZY_QSTR___set__,
                                                      ZY_QSTR___delete__};
    for (uint16_t q : descriptor_methods) {
        zy_obj_t dest[2];
        zy_load_method_protected(value, q, dest, true);
        if (dest[0] != ZY_OBJ_NULL) {
            return true;
        }
    }
    return false;
}

static bool has_set_name(zy_obj_t value) {
    zy_obj_t dest[2];
    zy_load_method_maybe(value, ZY_QSTR___set_name__, dest);
    // Only a bound method counts: a class holding __set_name__ as a function is not the
    // descriptor, its instances are.
    return dest[0] != ZY_OBJ_NULL && dest[1] != ZY_OBJ_NULL;
}

static zy_obj_t static_class_method_make_new(const zy_obj_type_t *self, size_t n_args, size_t n_kw,
                                             const zy_obj_t *args);

zy_obj_t zy_obj_new_type(qstr name, zy_obj_t bases_tuple, zy_obj_t locals_dict) {
    if (!zy_obj_is_exact_type(bases_tuple, &zy_type_tuple) ||
        !zy_obj_is_dict_or_ordereddict(locals_dict)) {
        zy_raise_TypeError(nullptr);
    }
    const zy_obj_tuple_t *bases = ZY_OBJ_TO_PTR<zy_obj_tuple_t>(bases_tuple);
    uint16_t flags = ZY_TYPE_FLAG_INSTANCE_TYPE | ZY_TYPE_FLAG_EQ_NOT_REFLEXIVE |
                     ZY_TYPE_FLAG_EQ_CHECKS_OTHER_TYPE | ZY_TYPE_FLAG_EQ_HAS_NEQ_TEST;
    for (size_t i = 0; i < bases->len; i++) {
        if (!zy_obj_is_exact_type(bases->items[i], &zy_type_type)) {
            zy_raise_TypeError(nullptr);
        }
        zy_obj_type_t *b = ZY_OBJ_TO_PTR<zy_obj_type_t>(bases->items[i]);
        if (!ZY_OBJ_TYPE_HAS_SLOT(b, make_new)) {
            zy_raise_TypeError_varg(ZY_MSG(type_q_not_acceptable_base_type), (qstr)b->name);
        }
        if (!zy_obj_type_is_native(b)) {
            // Only heap records are writable; a flag added to a class later must know that
            // subclasses have already copied its flags.
            b->flags |= ZY_TYPE_FLAG_IS_SUBCLASSED;
        }
        flags |= b->flags & ZY_TYPE_FLAG_HAS_SPECIAL_ACCESSORS;
    }
    const void *protocol = nullptr;
    if (bases->len > 0) {
        protocol =
            ZY_OBJ_TYPE_GET_SLOT_OR_NULL(ZY_OBJ_TO_PTR<zy_obj_type_t>(bases->items[0]), protocol);
    }

    size_t n_slots = 10 + (bases->len > 0 ? 1 : 0) + (protocol != nullptr ? 1 : 0);
    zy_obj_full_type_t *o = static_cast<zy_obj_full_type_t *>(
        m_malloc0(offsetof(zy_obj_full_type_t, slots) + n_slots * sizeof(zy_type_slot_t)));
    o->base.type = &zy_type_type;
    o->flags = flags;
    o->name = (uint16_t)name;
    zy_obj_type_t *t = reinterpret_cast<zy_obj_type_t *>(o);
    // The record may reuse the memory of a dead class: cached lookups must not take it for that.
    zy_map_keys_changed();
    t->slot_index_make_new = CLASS_SLOT_MAKE_NEW;
    t->slot_index_print = CLASS_SLOT_PRINT;
    t->slot_index_call = CLASS_SLOT_CALL;
    t->slot_index_unary_op = CLASS_SLOT_UNARY_OP;
    t->slot_index_binary_op = CLASS_SLOT_BINARY_OP;
    t->slot_index_attr = CLASS_SLOT_ATTR;
    t->slot_index_subscr = CLASS_SLOT_SUBSCR;
    t->slot_index_iter = CLASS_SLOT_ITER;
    t->slot_index_buffer = CLASS_SLOT_BUFFER;
    t->slot_index_locals_dict = CLASS_SLOT_LOCALS_DICT;
    t->slots[CLASS_SLOT_MAKE_NEW - 1].make_new = zy_obj_instance_make_new;
    t->slots[CLASS_SLOT_PRINT - 1].print = zy_obj_instance_print;
    t->slots[CLASS_SLOT_CALL - 1].call = zy_obj_instance_call;
    t->slots[CLASS_SLOT_UNARY_OP - 1].unary_op = zy_obj_instance_unary_op;
    t->slots[CLASS_SLOT_BINARY_OP - 1].binary_op = zy_obj_instance_binary_op;
    t->slots[CLASS_SLOT_ATTR - 1].attr = zy_obj_instance_attr;
    t->slots[CLASS_SLOT_SUBSCR - 1].subscr = zy_obj_instance_subscr;
    t->slots[CLASS_SLOT_ITER - 1].getiter = zy_obj_instance_getiter;
    t->slots[CLASS_SLOT_BUFFER - 1].buffer = zy_obj_instance_get_buffer;
    zy_obj_dict_t *locals = ZY_OBJ_TO_PTR<zy_obj_dict_t>(locals_dict);
    t->slots[CLASS_SLOT_LOCALS_DICT - 1].locals_dict = locals;
    if (bases->len > 0) {
        t->slot_index_parent = CLASS_SLOT_PARENT;
        t->slots[CLASS_SLOT_PARENT - 1].parent =
            bases->len == 1 ? ZY_OBJ_TO_PTR<const void>(bases->items[0]) : bases;
        if (protocol != nullptr) {
            t->slot_index_protocol = CLASS_SLOT_PROTOCOL;
            t->slots[CLASS_SLOT_PROTOCOL - 1].protocol = protocol;
        }
    }

    // Special accessors, and the values to tell their name once the class exists (noted now,
    // in table order, because __set_name__ may change the dictionary).
    zy_map_t *map = &locals->map;
    size_t n_set_name = 0;
    zy_obj_t *set_name = nullptr;
    for (size_t i = 0; i < map->alloc; i++) {
        if (!zy_map_slot_is_filled(map, i)) {
            continue;
        }
        zy_obj_t key = map->table[i].key;
        zy_obj_t value = map->table[i].value;
        if (!(t->flags & ZY_TYPE_FLAG_HAS_SPECIAL_ACCESSORS) && is_special_accessor(key, value)) {
            t->flags |= ZY_TYPE_FLAG_HAS_SPECIAL_ACCESSORS;
        }
        if (has_set_name(value)) {
            if (set_name == nullptr) {
                set_name = m_new<zy_obj_t>(2 * map->used);
            }
            set_name[2 * n_set_name] = value;
            set_name[2 * n_set_name + 1] = key;
            n_set_name++;
        }
    }

    const zy_obj_type_t *native_base = nullptr;
    if (zy_obj_type_count_native_bases(t, &native_base) > 1) {
        zy_raise_TypeError(ZY_MSG(multiple_bases_layout_conflict));
    }

    zy_map_elem_t *elem = zy_map_lookup(map, ZY_OBJ_NEW_QSTR(ZY_QSTR___new__), ZY_MAP_LOOKUP);
    if (elem != nullptr && zy_obj_is_obj(elem->value) &&
        zy_obj_get_type(elem->value)->name == ZY_QSTR_function) {
        // __new__ is implicitly a static method.
        elem->value = static_class_method_make_new(&zy_type_staticmethod, 1, 0, &elem->value);
    }

    for (size_t i = 0; i < n_set_name; i++) {
        zy_obj_t dest[4];
        zy_load_method(set_name[2 * i], ZY_QSTR___set_name__, dest);
        dest[2] = ZY_OBJ_FROM_PTR(t);
        dest[3] = set_name[2 * i + 1];
        zy_call_method_n_kw(2, 0, dest);
    }
    if (set_name != nullptr) {
        m_free(set_name);
    }
    return ZY_OBJ_FROM_PTR(t);
}

// ---- the type `type` ----

static void type_print(const zy_print_t *print, zy_obj_t self_in, zy_print_kind_t kind) {
    (void)kind;
    const zy_obj_type_t *self = ZY_OBJ_TO_PTR<const zy_obj_type_t>(self_in);
    zy_printf(print, "<class '%q'>", (qstr)self->name);
}

static zy_obj_t type_make_new(const zy_obj_type_t *type_in, size_t n_args, size_t n_kw,
                              const zy_obj_t *args) {
    (void)type_in;
    zy_arg_check_num(n_args, n_kw, 1, 3, false);
    if (n_args == 1) {
        return ZY_OBJ_FROM_PTR(zy_obj_get_type(args[0]));
    }
    if (n_args == 3) {
        return zy_obj_new_type(zy_obj_str_get_qstr(args[0]), args[1], args[2]);
    }
    zy_raise_TypeError(ZY_MSG(type_takes_1_or_3_args));
}

static zy_obj_t type_call(zy_obj_t self_in, size_t n_args, size_t n_kw, const zy_obj_t *args) {
    const zy_obj_type_t *self = ZY_OBJ_TO_PTR<const zy_obj_type_t>(self_in);
    if (!ZY_OBJ_TYPE_HAS_SLOT(self, make_new)) {
        zy_raise_TypeError_varg(ZY_MSG(cant_create_q_instances), (qstr)self->name);
    }
    return ZY_OBJ_TYPE_GET_SLOT(self, make_new)(self, n_args, n_kw, args);
}

// A read-only view of a class dictionary: the constant one itself, or a fixed copy.
static zy_obj_t type_dict(const zy_obj_type_t *self) {
    const zy_obj_dict_t *dict = ZY_OBJ_TYPE_GET_SLOT_OR_NULL(self, locals_dict);
    if (dict == nullptr) {
        dict = &zy_const_empty_dict_obj;
    }
    if (dict->map.is_fixed) {
        return ZY_OBJ_FROM_PTR(dict);
    }
    zy_obj_t copy = zy_obj_dict_copy(ZY_OBJ_FROM_PTR(dict));
    ZY_OBJ_TO_PTR<zy_obj_dict_t>(copy)->map.is_fixed = 1;
    return copy;
}

static zy_obj_t type_bases(const zy_obj_type_t *self) {
    if (self == &zy_type_object) {
        return zy_const_empty_tuple;
    }
    const void *parent = type_parent(self);
    zy_obj_t p = ZY_OBJ_FROM_PTR(parent != nullptr ? parent : &zy_type_object);
    if (parent_is_tuple(ZY_OBJ_TO_PTR(p))) {
        return p;
    }
    return zy_obj_new_tuple(1, &p);
}

static void type_attr(zy_obj_t self_in, qstr attr, zy_obj_t *dest) {
    zy_obj_type_t *self = ZY_OBJ_TO_PTR<zy_obj_type_t>(self_in);
    if (dest[0] == ZY_OBJ_NULL) {
        if (attr == ZY_QSTR___name__) {
            dest[0] = ZY_OBJ_NEW_QSTR(self->name);
        } else if (attr == ZY_QSTR___dict__) {
            dest[0] = type_dict(self);
        } else if (attr == ZY_QSTR___bases__) {
            dest[0] = type_bases(self);
        } else {
            class_lookup_data lookup = {self_in, attr, 0, dest, true};
            zy_obj_class_lookup(&lookup, self);
        }
        return;
    }
    // Store or delete: only a class dictionary that is ours to change.
    if (!ZY_OBJ_TYPE_HAS_SLOT(self, locals_dict)) {
        return;
    }
    zy_map_t *map = const_cast<zy_map_t *>(&ZY_OBJ_TYPE_GET_SLOT(self, locals_dict)->map);
    if (map->is_fixed) {
        return;
    }
    zy_obj_t key = ZY_OBJ_NEW_QSTR(attr);
    if (dest[1] == ZY_OBJ_NULL) {
        if (zy_map_lookup(map, key, ZY_MAP_LOOKUP_REMOVE_IF_FOUND) != nullptr) {
            dest[0] = ZY_OBJ_NULL;
        }
        return;
    }
    if (!(self->flags & ZY_TYPE_FLAG_HAS_SPECIAL_ACCESSORS) && is_special_accessor(key, dest[1])) {
        if (self->flags & ZY_TYPE_FLAG_IS_SUBCLASSED) {
            // Subclasses copied the flags when they were made; they would not see the change.
            zy_raise_AttributeError(ZY_MSG(cant_add_special_method_to_subclassed_class));
        }
        self->flags |= ZY_TYPE_FLAG_HAS_SPECIAL_ACCESSORS;
    }
    zy_map_lookup(map, key, ZY_MAP_LOOKUP_ADD_IF_NOT_FOUND)->value = dest[1];
    dest[0] = ZY_OBJ_NULL;
}

ZY_DEFINE_CONST_OBJ_TYPE(zy_type_type, ZY_QSTR_type, ZY_TYPE_FLAG_NONE, make_new, type_make_new,
                         print, type_print, call, type_call, attr, type_attr);

// ---- object ----

static zy_obj_t object_make_new(const zy_obj_type_t *type, size_t n_args, size_t n_kw,
                                const zy_obj_t *args) {
    (void)args;
    zy_arg_check_num(n_args, n_kw, 0, 0, false);
    zy_obj_base_t *o = zy_obj_malloc<zy_obj_base_t>(type);
    return ZY_OBJ_FROM_PTR(o);
}

static void object_print(const zy_print_t *print, zy_obj_t self_in, zy_print_kind_t kind) {
    (void)kind;
    zy_printf(print, "<%q object at %p>", (qstr)zy_obj_get_type_qstr(self_in),
              ZY_OBJ_TO_PTR(self_in));
}

static zy_obj_t object___init__(zy_obj_t self) {
    (void)self;
    return zy_const_none;
}
static ZY_DEFINE_CONST_FUN_OBJ_1(object___init___obj, object___init__);

static zy_obj_t object___new__(zy_obj_t cls) {
    if (!zy_obj_is_exact_type(cls, &zy_type_type) ||
        zy_obj_type_is_native(ZY_OBJ_TO_PTR<zy_obj_type_t>(cls))) {
        zy_raise_TypeError(ZY_MSG(arg_must_be_user_type));
    }
    const zy_obj_type_t *native_base;
    return ZY_OBJ_FROM_PTR(zy_obj_new_instance(ZY_OBJ_TO_PTR<zy_obj_type_t>(cls), &native_base));
}
static ZY_DEFINE_CONST_FUN_OBJ_1(object___new___fun_obj, object___new__);
static ZY_DEFINE_CONST_STATICMETHOD_OBJ(object___new___obj, &object___new___fun_obj);

// The member map of a class instance for object.__setattr__/__delattr__, and the name.
static zy_map_t *object_members_for(zy_obj_t self_in, zy_obj_t name, zy_obj_t *key) {
    if (!zy_obj_is_instance(self_in)) {
        zy_raise_TypeError(ZY_MSG(arg_must_be_user_type));
    }
    if (!zy_obj_is_str(name)) {
        zy_raise_TypeError(nullptr);
    }
    *key = ZY_OBJ_NEW_QSTR(zy_obj_str_get_qstr(name));
    return &ZY_OBJ_TO_PTR<zy_obj_instance_t>(self_in)->members;
}

static zy_obj_t object___setattr__(zy_obj_t self_in, zy_obj_t name, zy_obj_t value) {
    zy_obj_t key;
    zy_map_t *members = object_members_for(self_in, name, &key);
    zy_map_lookup(members, key, ZY_MAP_LOOKUP_ADD_IF_NOT_FOUND)->value = value;
    return zy_const_none;
}
static ZY_DEFINE_CONST_FUN_OBJ_3(object___setattr___obj, object___setattr__);

static zy_obj_t object___delattr__(zy_obj_t self_in, zy_obj_t name) {
    zy_obj_t key;
    zy_map_t *members = object_members_for(self_in, name, &key);
    if (zy_map_lookup(members, key, ZY_MAP_LOOKUP_REMOVE_IF_FOUND) == nullptr) {
        zy_raise_AttributeError(ZY_MSG(no_such_attribute));
    }
    return zy_const_none;
}
static ZY_DEFINE_CONST_FUN_OBJ_2(object___delattr___obj, object___delattr__);

static const zy_rom_map_elem_t object_locals_dict_table[] = {
    {ZY_ROM_QSTR(ZY_QSTR___init__), ZY_ROM_PTR(&object___init___obj)},
    {ZY_ROM_QSTR(ZY_QSTR___new__), ZY_ROM_PTR(&object___new___obj)},
    {ZY_ROM_QSTR(ZY_QSTR___setattr__), ZY_ROM_PTR(&object___setattr___obj)},
    {ZY_ROM_QSTR(ZY_QSTR___delattr__), ZY_ROM_PTR(&object___delattr___obj)},
};
static ZY_DEFINE_CONST_DICT(object_locals_dict, object_locals_dict_table);

ZY_DEFINE_CONST_OBJ_TYPE(zy_type_object, ZY_QSTR_object, ZY_TYPE_FLAG_NONE, make_new,
                         object_make_new, print, object_print, locals_dict, &object_locals_dict);

// ---- staticmethod and classmethod ----

static zy_obj_t static_class_method_make_new(const zy_obj_type_t *self, size_t n_args, size_t n_kw,
                                             const zy_obj_t *args) {
    zy_arg_check_num(n_args, n_kw, 1, 1, false);
    zy_rom_obj_static_class_method_t *o = zy_obj_malloc<zy_rom_obj_static_class_method_t>(self);
    o->fun = args[0];
    return ZY_OBJ_FROM_PTR(o);
}

ZY_DEFINE_CONST_OBJ_TYPE(zy_type_staticmethod, ZY_QSTR_staticmethod, ZY_TYPE_FLAG_NONE, make_new,
                         static_class_method_make_new, print, object_print);
ZY_DEFINE_CONST_OBJ_TYPE(zy_type_classmethod, ZY_QSTR_classmethod, ZY_TYPE_FLAG_NONE, make_new,
                         static_class_method_make_new, print, object_print);

// ---- subclass tests ----

bool zy_obj_is_subclass_fast(zy_obj_t object, zy_obj_t classinfo) {
    for (;;) {
        if (object == classinfo) {
            return true;
        }
        if (!zy_obj_is_exact_type(object, &zy_type_type)) {
            return false;
        }
        const void *parent = type_parent(ZY_OBJ_TO_PTR<const zy_obj_type_t>(object));
        if (parent == nullptr) {
            // Every type derives from object, whether or not it names it.
            return classinfo == ZY_OBJ_FROM_PTR(&zy_type_object);
        }
        if (parent_is_tuple(parent)) {
            const zy_obj_tuple_t *bases = static_cast<const zy_obj_tuple_t *>(parent);
            if (bases->len == 0) {
                return false;
            }
            for (size_t i = 0; i + 1 < bases->len; i++) {
                if (zy_obj_is_subclass_fast(bases->items[i], classinfo)) {
                    return true;
                }
            }
            object = bases->items[bases->len - 1];
        } else {
            object = ZY_OBJ_FROM_PTR(parent);
        }
    }
}

zy_obj_t zy_obj_is_subclass(zy_obj_t object, zy_obj_t classinfo) {
    size_t len;
    const zy_obj_t *items;
    if (zy_obj_is_exact_type(classinfo, &zy_type_type)) {
        len = 1;
        items = &classinfo;
    } else if (zy_obj_is_exact_type(classinfo, &zy_type_tuple)) {
        len = ZY_OBJ_TO_PTR<zy_obj_tuple_t>(classinfo)->len;
        items = ZY_OBJ_TO_PTR<zy_obj_tuple_t>(classinfo)->items;
    } else {
        zy_raise_TypeError(ZY_MSG(issubclass_arg2_must_be_class));
    }
    for (size_t i = 0; i < len; i++) {
        if (!zy_obj_is_exact_type(items[i], &zy_type_type)) {
            zy_raise_TypeError(ZY_MSG(issubclass_arg2_must_be_class));
        }
        if (items[i] == ZY_OBJ_FROM_PTR(&zy_type_object) ||
            zy_obj_is_subclass_fast(object, items[i])) {
            return zy_const_true;
        }
    }
    return zy_const_false;
}
