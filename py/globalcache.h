#pragma once
// Global-name lookups remember where they found a name: the globals dictionary, the name and
// the entry found. An entry of the globals themselves is used again while it still lies in
// the dictionary's table and holds the name: keys are unique, so it is then the name's entry
// (value updates are seen through it). A name found in the builtins also needs the globals to
// be without it, which holds while the map-change epoch stands where it stood: any insertion
// or removal of a key in any map moves it on. Nothing is remembered while a builtins override
// dictionary exists. The interpreter loop answers LOAD_GLOBAL from here when it can.

#include "py/mapkeys.h"
#include "py/obj.h"
#include "py/zystate.h"

struct zy_global_cache_entry_t {
    const zy_obj_dict_t *globals;
    qstr name;
    uint32_t epoch; // for names found in the builtins
    zy_map_elem_t *elem;
    bool in_globals;
};
#define ZY_GLOBAL_CACHE_SIZE (64)
extern zy_global_cache_entry_t zy_global_cache[ZY_GLOBAL_CACHE_SIZE];

// The pair of entries where a name may be remembered (two, so that two names a loop uses in
// turn cannot keep pushing each other out).
inline zy_global_cache_entry_t *zy_global_cache_slot(const zy_obj_dict_t *globals, qstr qst) {
    size_t h = ((uintptr_t)globals >> 4) + (size_t)qst * 7u;
    return &zy_global_cache[(h ^ (h >> 6)) & (ZY_GLOBAL_CACHE_SIZE - 2)];
}

// The entry of the pair to fill for a name: the one holding it already, otherwise the first,
// after moving its former name to the second.
inline zy_global_cache_entry_t *zy_global_cache_entry_to_fill(const zy_obj_dict_t *globals,
                                                              qstr qst) {
    zy_global_cache_entry_t *pair = zy_global_cache_slot(globals, qst);
    if (pair[1].globals == globals && pair[1].name == qst) {
        return &pair[1];
    }
    if (!(pair[0].globals == globals && pair[0].name == qst)) {
        pair[1] = pair[0];
    }
    return &pair[0];
}

// The value of the global name qst when the cache still knows where it is.
inline bool zy_load_global_cached(qstr qst, zy_obj_t *value) {
    zy_obj_dict_t *globals = ZY_STATE_THREAD(dict_globals);
    const zy_global_cache_entry_t *entry = zy_global_cache_slot(globals, qst);
    if (entry->globals != globals || entry->name != qst) {
        ++entry;
        if (entry->globals != globals || entry->name != qst) {
            return false;
        }
    }
    if (ZY_STATE_VM(zy_module_builtins_override_dict) != nullptr) {
        return false;
    }
    zy_map_elem_t *elem = entry->elem;
    if (entry->in_globals ? (size_t)(elem - globals->map.table) < globals->map.alloc &&
                                elem->key == ZY_OBJ_NEW_QSTR(qst)
                          : entry->epoch == zy_map_keys_epoch) {
        *value = elem->value;
        return true;
    }
    return false;
}
