#pragma once
// Method lookups in the constant method tables of native types. A table that cannot change
// gives the same member for the same name every time, so the member (or its absence) is
// remembered per type, table and name; tables of classes made at run time are never
// remembered. The interpreter loop answers a method load from here when the member is a
// built-in method that binds the object, and the type has no attribute handler of its own.

#include "py/mapkeys.h"
#include "py/obj.h"
#include "py/objfun.h"
#include "py/objtype.h"

struct zy_native_method_cache_entry_t {
    const zy_obj_type_t *type;
    const zy_obj_dict_t *locals;
    qstr attr;
    zy_obj_t member; // null: the table has no such name
    // member is a built-in function that binds the object, and a method load of attr on type
    // takes it from the table (the type has no attribute handler, attr is not __next__)
    bool binds;
};
#define ZY_NATIVE_METHOD_CACHE_SIZE (64)
extern zy_native_method_cache_entry_t zy_native_method_cache[ZY_NATIVE_METHOD_CACHE_SIZE];

inline zy_native_method_cache_entry_t *zy_native_method_cache_slot(const zy_obj_type_t *type,
                                                                   qstr attr) {
    size_t h = ((uintptr_t)type >> 2) * 17u + (size_t)attr;
    return &zy_native_method_cache[(h ^ (h >> 6)) & (ZY_NATIVE_METHOD_CACHE_SIZE - 1)];
}

// A built-in function that a method lookup binds to the object it was found for.
inline bool zy_native_method_binds(zy_obj_t member) {
    return zy_obj_is_obj(member) && (ZY_OBJ_TO_PTR<zy_obj_base_t>(member)->type->flags &
                                     (ZY_TYPE_FLAG_BINDS_SELF | ZY_TYPE_FLAG_BUILTIN_FUN)) ==
                                        (ZY_TYPE_FLAG_BINDS_SELF | ZY_TYPE_FLAG_BUILTIN_FUN);
}

// The method pair for obj.attr when the cache already knows it to be a bound built-in method
// (dest[0] the function, dest[1] obj); false when the full lookup must decide. The tests that
// depend only on the type and the name (no attribute handler, not __next__; __class__ is
// never remembered) were made when the entry was filled, so a hit on the same type record,
// name and table needs no more.
inline bool zy_load_method_cached(zy_obj_t obj, qstr attr, zy_obj_t *dest) {
    const zy_obj_type_t *type = zy_obj_get_type(obj);
    const zy_native_method_cache_entry_t *entry = zy_native_method_cache_slot(type, attr);
    if (entry->type != type || entry->attr != attr || !entry->binds ||
        (type->flags & ZY_TYPE_FLAG_INSTANCE_TYPE) || !ZY_OBJ_TYPE_HAS_SLOT(type, locals_dict) ||
        entry->locals != ZY_OBJ_TYPE_GET_SLOT(type, locals_dict)) {
        return false;
    }
    dest[0] = entry->member;
    dest[1] = obj;
    return true;
}

// Methods of Python classes: for a class and a name, the dictionary entry (of the class itself
// or of a class along a single line of bases) that holds a plain function of that name. Only
// classes whose instances take the instance attribute handler are remembered. An entry is
// checked again on every use:
// - the entry must still lie in the owner's table and hold the name; the value is read from
//   it, so replaced values are seen, and it must still be a plain function;
// - an entry whose owner is a base also needs the map-keys epoch where it stood: a class
//   between gaining the name, or a class record being reused, moves it on;
// - the instance's own attribute of that name comes first, so it is looked for each time.
// Nothing here keeps an object alive: entries are found from live instances only.
struct zy_instance_method_cache_entry_t {
    const zy_obj_type_t *type;
    const zy_map_t *map; // the owner's dictionary
    zy_map_elem_t *elem;
    uint32_t epoch; // for an owner other than the class itself
    qstr attr;
    bool own; // found in the class itself
};
#define ZY_INSTANCE_METHOD_CACHE_SIZE (64)
extern zy_instance_method_cache_entry_t zy_instance_method_cache[ZY_INSTANCE_METHOD_CACHE_SIZE];

inline zy_instance_method_cache_entry_t *zy_instance_method_cache_slot(const zy_obj_type_t *type,
                                                                       qstr attr) {
    size_t h = ((uintptr_t)type >> 4) * 31u + (size_t)attr;
    return &zy_instance_method_cache[(h ^ (h >> 6)) & (ZY_INSTANCE_METHOD_CACHE_SIZE - 2)];
}

// Tells the entry (of either instance cache, see zy_cache_pair_find) for a class and a name.
inline auto zy_instance_cache_key(const zy_obj_type_t *type, qstr attr) {
    return [=](const auto &e) { return e.type == type && e.attr == attr; };
}

// A class whose instances' methods the cache may remember: attributes are found by the
// instance handler, the instance's members first, then the classes' dictionaries. Properties
// and other special accessors make no difference to a plain function found there, which has
// no __get__ and so comes back as found, bound to the instance.
inline bool zy_type_methods_are_cacheable(const zy_obj_type_t *type) {
    return (type->flags & ZY_TYPE_FLAG_INSTANCE_TYPE) && ZY_OBJ_TYPE_HAS_SLOT(type, attr) &&
           ZY_OBJ_TYPE_GET_SLOT(type, attr) == zy_obj_instance_attr;
}

// Names whose method loads take another way than the dictionaries.
inline bool zy_instance_method_attr_is_special(qstr attr) {
    return attr == ZY_QSTR___class__ || attr == ZY_QSTR___next__ || attr == ZY_QSTR___dict__;
}

// Whether the instance's own attributes include key (an interned name).
inline bool zy_instance_members_hold(zy_obj_t obj, zy_obj_t key) {
    zy_map_t *members = &ZY_OBJ_TO_PTR<zy_obj_instance_t>(obj)->members;
    if (members->all_keys_are_qstrs && members->alloc <= 16) {
        // Instances hold a few attributes, usually not the name asked for: in a small table
        // of interned names, a word test of every slot answers without the hash.
        const zy_map_elem_t *table = members->table;
        for (size_t i = 0; i < members->alloc; i++) {
            if (table[i].key == key) {
                return true;
            }
        }
        return false;
    }
    return members->alloc != 0 && zy_map_lookup(members, key, ZY_MAP_LOOKUP) != nullptr;
}

// The method pair for obj.attr (dest[0] the function, dest[1] obj) when obj is an instance of a
// class with plain attributes and the cache knows where the function is; false when the full
// lookup must decide.
inline bool zy_load_instance_method_cached(zy_obj_t obj, const zy_obj_type_t *type, qstr attr,
                                           zy_obj_t *dest) {
    const zy_instance_method_cache_entry_t *entry = zy_cache_pair_find(
        zy_instance_method_cache_slot(type, attr), zy_instance_cache_key(type, attr));
    if (entry == nullptr || (!entry->own && entry->epoch != zy_map_keys_epoch)) {
        return false;
    }
    const zy_map_t *map = entry->map;
    zy_map_elem_t *elem = entry->elem;
    zy_obj_t key = ZY_OBJ_NEW_QSTR(attr);
    if ((size_t)(elem - map->table) >= map->alloc || elem->key != key ||
        !zy_obj_is_exact_type(elem->value, &zy_type_fun_bc)) {
        return false;
    }
    if (entry->own && map != &ZY_OBJ_TYPE_GET_SLOT(type, locals_dict)->map) {
        return false;
    }
    if (zy_instance_members_hold(obj, key)) {
        return false;
    }
    dest[0] = elem->value;
    dest[1] = obj;
    return true;
}

// Remembers where a method load on an instance of type found the plain function it bound,
// when the classes allow (see above).
void zy_instance_method_cache_fill(const zy_obj_type_t *type, qstr attr);

// Attribute stores on instances of classes with special accessors: for a class and a name, that
// the store goes into the instance's members, as it does when the classes hold neither the
// name nor __setattr__. That is fixed by which keys the classes' dictionaries hold, so an entry
// is valid while the map-keys epoch stands where it stood after the store that made it (a
// store of a new attribute moves it on, and the next store makes the entry again). The
// instance's own __setattr__ would take the store instead, so it is looked for each time.
struct zy_instance_store_cache_entry_t {
    const zy_obj_type_t *type;
    uint32_t epoch;
    qstr attr;
};
#define ZY_INSTANCE_STORE_CACHE_SIZE (32)
extern zy_instance_store_cache_entry_t zy_instance_store_cache[ZY_INSTANCE_STORE_CACHE_SIZE];

inline zy_instance_store_cache_entry_t *zy_instance_store_cache_slot(const zy_obj_type_t *type,
                                                                     qstr attr) {
    size_t h = ((uintptr_t)type >> 4) * 31u + (size_t)attr;
    return &zy_instance_store_cache[(h ^ (h >> 5)) & (ZY_INSTANCE_STORE_CACHE_SIZE - 2)];
}

// Whether obj.attr = value goes straight into the members of obj, an instance of type (a class
// whose methods are cacheable).
inline bool zy_instance_store_is_plain(zy_obj_t obj, const zy_obj_type_t *type, qstr attr) {
    if (!(type->flags & ZY_TYPE_FLAG_HAS_SPECIAL_ACCESSORS)) {
        return true;
    }
    const zy_instance_store_cache_entry_t *entry = zy_cache_pair_find(
        zy_instance_store_cache_slot(type, attr), zy_instance_cache_key(type, attr));
    return entry != nullptr && entry->epoch == zy_map_keys_epoch &&
           !zy_instance_members_hold(obj, ZY_OBJ_NEW_QSTR(ZY_QSTR___setattr__));
}

// Remembers that a store of attr on an instance of type went into its members because the
// classes hold neither attr nor __setattr__.
void zy_instance_store_cache_fill(const zy_obj_type_t *type, qstr attr);
