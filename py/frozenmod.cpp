// The table of frozen modules, when the program links one in (see frozenmod.h).

#include "py/frozenmod.h"

#include <cstring>

// Generated into the build folder and linked only into the programs that carry the modules.
extern const zy_frozen_table_t zy_frozen_table __attribute__((weak));

const zy_frozen_module_t *zy_frozen_find(const char *name, size_t len) {
    const zy_frozen_table_t *table = &zy_frozen_table;
    if (table == nullptr) {
        return nullptr;
    }
    size_t lo = 0;
    size_t hi = table->n;
    while (lo < hi) {
        size_t mid = (lo + hi) / 2;
        const char *m = table->modules[mid].name;
        int c = strncmp(m, name, len);
        if (c == 0 && m[len] != '\0') {
            c = 1; // m is longer: it sorts after name
        }
        if (c == 0) {
            return &table->modules[mid];
        }
        if (c < 0) {
            lo = mid + 1;
        } else {
            hi = mid;
        }
    }
    return nullptr;
}
