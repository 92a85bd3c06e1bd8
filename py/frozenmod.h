#pragma once
// Frozen modules: Python modules compiled at build time (tools/makefrozen.py runs zarnic-cross
// over every .py under frozen/) into .zyc images linked into the program as constant data.
// The importer finds them after sys.path, as it finds the extensible built-in modules, so a
// file of the same name on the drive or in /lib takes precedence. A frozen package's __path__
// starts with ZY_FROZEN_PATH_PREFIX, which names no file, so its sub-modules are looked up
// here too.

#include <cstddef>
#include <cstdint>

struct zy_frozen_module_t {
    const char *name; // dotted module name: "asyncio", "asyncio.core"
    const uint8_t *zyc;
    uint32_t zyc_len;
    bool is_package; // made from a package's __init__.py
};

struct zy_frozen_table_t {
    size_t n;
    const zy_frozen_module_t *modules; // sorted by name
};

#define ZY_FROZEN_PATH_PREFIX "<frozen>/"

// The frozen module called name (len bytes), or null. Programs built without frozen modules
// (the tools) have an empty table.
const zy_frozen_module_t *zy_frozen_find(const char *name, size_t len);
