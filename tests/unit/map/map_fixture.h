#pragma once
// Shared helpers of the map and dict tests: a minimal interpreter (heap, Python stack, runtime
// start-up) with automatic collection off, so objects held only by test locals stay alive;
// a capturing print channel; and helpers to call dict methods from the type's method table
// and to catch what a call raises.

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "py/gc.h"
#include "py/mpprint.h"
#include "py/nlr.h"
#include "py/pystack.h"
#include "py/runtime.h"
#include "py/zystate.h"

namespace map_test {

class Interp : public ::testing::Test {
  protected:
    void SetUp() override {
        gc_init(heap, heap + sizeof(heap));
        zy_pystack_init(pystack, pystack + sizeof(pystack));
        zy_init();
        // Test locals are not roots the collector can see: never collect during a test.
        ZY_STATE_MEM(gc_auto_collect_enabled) = 0;
    }
    void TearDown() override {
#if ZYLO_DEBUG_ALLOC_FAIL
        gc_debug_fail_countdown = 0;
#endif
        gc_deinit();
    }
    alignas(16) static inline uint8_t heap[2 * 1024 * 1024];
    alignas(16) static inline uint8_t pystack[4096];
};

inline zy_obj_t I(zy_int_t v) {
    return ZY_OBJ_NEW_SMALL_INT(v);
}
inline zy_obj_t Q(const char *s) {
    return ZY_OBJ_NEW_QSTR(qstr_from_str(s));
}

inline zy_obj_t tuple(std::initializer_list<zy_obj_t> items) {
    return zy_obj_new_tuple(items.size(), items.begin());
}
inline zy_obj_t list(std::initializer_list<zy_obj_t> items) {
    return zy_obj_new_list(items.size(), const_cast<zy_obj_t *>(items.begin()));
}

struct Capture {
    std::string out;
    zy_print_t print{this, [](void *data, const char *str, size_t len) {
                         static_cast<Capture *>(data)->out.append(str, len);
                     }};
};

inline std::string repr(zy_obj_t o, zy_print_kind_t kind = PRINT_REPR) {
    Capture c;
    zy_obj_print_helper(&c.print, o, kind);
    return c.out;
}

// The exception f raises, or NULL when it returns normally. f must not construct anything
// with a destructor: the jump does not run it.
template <typename F> zy_obj_t raised(F f) {
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        f();
        nlr_pop();
        return ZY_OBJ_NULL;
    }
    return ZY_OBJ_FROM_PTR(nlr.ret_val);
}

inline const zy_obj_type_t *type_of(zy_obj_t exc) {
    return exc == ZY_OBJ_NULL ? nullptr : zy_obj_get_type(exc);
}

// The single argument of an exception (KeyError(key)), or NULL when it has not exactly one.
inline zy_obj_t exc_arg(zy_obj_t exc) {
    zy_obj_exception_t *e = ZY_OBJ_TO_PTR<zy_obj_exception_t>(exc);
    return e->args != nullptr && e->args->len == 1 ? e->args->items[0] : ZY_OBJ_NULL;
}
inline size_t exc_nargs(zy_obj_t exc) {
    zy_obj_exception_t *e = ZY_OBJ_TO_PTR<zy_obj_exception_t>(exc);
    return e->args != nullptr ? e->args->len : 0;
}

// An entry of dict's method table (shared by OrderedDict).
inline zy_obj_t dict_method(qstr name) {
    const zy_obj_dict_t *locals = ZY_OBJ_TYPE_GET_SLOT(&zy_type_dict, locals_dict);
    zy_map_elem_t *e =
        zy_map_lookup(const_cast<zy_map_t *>(&locals->map), ZY_OBJ_NEW_QSTR(name), ZY_MAP_LOOKUP);
    return e != nullptr ? e->value : ZY_OBJ_NULL;
}

// Calls a dict method with positional arguments (self first) and keyword pairs.
inline zy_obj_t call(qstr name, std::initializer_list<zy_obj_t> pos,
                     std::initializer_list<zy_obj_t> kw_pairs = {}) {
    // A plain array: the call may raise, and a jump would skip a destructor.
    zy_obj_t args[8];
    size_t n = 0;
    for (zy_obj_t a : pos) {
        args[n++] = a;
    }
    for (zy_obj_t a : kw_pairs) {
        args[n++] = a;
    }
    return zy_call_function_n_kw(dict_method(name), pos.size(), kw_pairs.size() / 2, args);
}

inline zy_obj_t new_ordered() {
    const zy_obj_type_t *t = &zy_type_ordereddict;
    return ZY_OBJ_TYPE_GET_SLOT(t, make_new)(t, 0, 0, nullptr);
}

inline zy_map_t *map_of(zy_obj_t dict) {
    return zy_obj_dict_get_map(dict);
}

// Keys of a dict in iteration order.
inline std::vector<zy_obj_t> keys_of(zy_obj_t dict) {
    std::vector<zy_obj_t> out;
    zy_obj_iter_buf_t buf;
    zy_obj_t it = zy_getiter(dict, &buf);
    for (zy_obj_t k; (k = zy_iternext(it)) != ZY_OBJ_STOP_ITERATION;) {
        out.push_back(k);
    }
    return out;
}

} // namespace map_test
