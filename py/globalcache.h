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

// The pair of entries where a name may be remembered (see zy_cache_pair_find).
inline zy_global_cache_entry_t *zy_global_cache_slot(const zy_obj_dict_t *globals, qstr qst) {
    size_t h = ((uintptr_t)globals >> 4) + (size_t)qst * 7u;
    return &zy_global_cache[(h ^ (h >> 6)) & (ZY_GLOBAL_CACHE_SIZE - 2)];
}

inline auto zy_global_cache_key(const zy_obj_dict_t *globals, qstr qst) {
    return [=](const zy_global_cache_entry_t &e) { return e.globals == globals && e.name == qst; };
}

// The value of the global name qst when the cache still knows where it is.
inline bool zy_load_global_cached(qstr qst, zy_obj_t *value) {
    zy_obj_dict_t *globals = ZY_STATE_THREAD(dict_globals);
    const zy_global_cache_entry_t *entry =
        zy_cache_pair_find(zy_global_cache_slot(globals, qst), zy_global_cache_key(globals, qst));
    if (entry == nullptr || ZY_STATE_VM(zy_module_builtins_override_dict) != nullptr) {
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
