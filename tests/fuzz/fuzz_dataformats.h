#pragma once
// Shared set-up of the data-format fuzz targets: one interpreter on a small heap for the whole
// run, and a call of a module function that catches every Python exception (the expected
// result for bad input); crashes, hangs, sanitizer reports and assertion failures are the
// faults looked for. The heap is small so that the memory a hostile input asks for is bounded
// by it and shows up as MemoryError.

#include <cstdint>
#include <cstring>

#include "ports/host/host_port.h"
#include "py/gc.h"
#include "py/nlr.h"
#include "py/objmodule.h"
#include "py/runtime.h"
#include "py/stream.h"
#include "supervisor/port_heap.h"

namespace fuzz_dataformats {

inline bool boot_once() {
    static bool booted = false;
    static bool tried = false;
    if (!tried) {
        tried = true;
        port_heap_init();
        booted = zarnic_host_vm_start(128 * 1024, 8 * 1024);
    }
    return booted;
}

// The function `name` of a built-in module.
inline zy_obj_t module_fun(const zy_obj_module_t *module, qstr name) {
    zy_map_elem_t *e = zy_map_lookup(&module->globals->map, ZY_OBJ_NEW_QSTR(name), ZY_MAP_LOOKUP);
    return e->value;
}

// Calls fun(args...) with keyword pairs after the positionals; exceptions are swallowed.
inline void call_caught(zy_obj_t fun, size_t n_args, size_t n_kw, const zy_obj_t *args) {
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        zy_call_function_n_kw(fun, n_args, n_kw, args);
        nlr_pop();
    }
    gc_collect();
}

} // namespace fuzz_dataformats
