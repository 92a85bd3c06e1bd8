#pragma once
// A count of changes to the key sets of maps, for caches that remember where a key was found
// (the class lookup cache). Any insertion, removal, clear or rehash of any map moves it on;
// value updates of existing keys do not.

#include <cstdint>

extern uint32_t zy_map_keys_epoch;

// Forgets every entry of the caches that hold epochs; run when the count wraps, so that an
// entry made 2**32 changes ago cannot look current.
void zy_map_keys_epoch_wrapped();

inline void zy_map_keys_changed() {
    if (++zy_map_keys_epoch == 0) [[unlikely]] {
        zy_map_keys_epoch_wrapped();
    }
}

// The lookup caches keep their entries in pairs: a key may sit in either entry of its pair, so
// that two keys a loop uses in turn cannot keep pushing each other out. `is_key` tells whether
// an entry is the one for the key sought.
template <typename Entry, typename IsKey> inline Entry *zy_cache_pair_find(Entry *pair, IsKey is_key) {
    return is_key(pair[0]) ? &pair[0] : is_key(pair[1]) ? &pair[1] : nullptr;
}

// The entry of the pair to fill for a key: the one holding it already, otherwise the first,
// whose former key moves to the second.
template <typename Entry, typename IsKey> inline Entry *zy_cache_pair_fill(Entry *pair, IsKey is_key) {
    if (is_key(pair[1])) {
        return &pair[1];
    }
    if (!is_key(pair[0])) {
        pair[1] = pair[0];
    }
    return &pair[0];
}
