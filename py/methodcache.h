#pragma once
// Method lookups in the constant method tables of native types. A table that cannot change
// gives the same member for the same name every time, so the member (or its absence) is
// remembered per type, table and name; tables of classes made at run time are never
// remembered. The interpreter loop answers a method load from here when the member is a
// built-in method that binds the object, and the type has no attribute handler of its own.

#include "py/obj.h"

struct zy_native_method_cache_entry_t {
    const zy_obj_type_t *type;
    const zy_obj_dict_t *locals;
    qstr attr;
    zy_obj_t member; // null: the table has no such name
    bool binds;      // member is a built-in function that binds the object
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
// (dest[0] the function, dest[1] obj); false when the full lookup must decide.
inline bool zy_load_method_cached(zy_obj_t obj, qstr attr, zy_obj_t *dest) {
    const zy_obj_type_t *type = zy_obj_get_type(obj);
    if (attr == ZY_QSTR___class__ || attr == ZY_QSTR___next__ ||
        (type->flags & ZY_TYPE_FLAG_INSTANCE_TYPE) || ZY_OBJ_TYPE_HAS_SLOT(type, attr) ||
        !ZY_OBJ_TYPE_HAS_SLOT(type, locals_dict)) {
        return false;
    }
    const zy_native_method_cache_entry_t *entry = zy_native_method_cache_slot(type, attr);
    if (entry->type != type || entry->attr != attr || !entry->binds ||
        entry->locals != ZY_OBJ_TYPE_GET_SLOT(type, locals_dict)) {
        return false;
    }
    dest[0] = entry->member;
    dest[1] = obj;
    return true;
}
