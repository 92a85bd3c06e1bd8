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
