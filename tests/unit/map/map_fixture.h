#pragma once
// Shared helpers of the map and dict tests: the interpreter fixture with a port heap large
// enough for tables past the end of the size sequence, word constructors, and helpers that
// call dict methods from the type's method table and catch what a call raises.

#include <initializer_list>
#include <string>

#include "tests/unit/zytest.h"

namespace map_test {

class Interp : public ZyTest {
  protected:
    void SetUp() override {
        // The biggest test holds two tables of 55k and 82k entries at once.
        port_heap_set_size(4 * 1024 * 1024);
        ZyTest::SetUp();
    }
    void TearDown() override {
#if ZYLO_DEBUG_ALLOC_FAIL
        gc_debug_fail_countdown = 0;
#endif
        ZyTest::TearDown();
    }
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

// A print channel that keeps what is printed (for the JSON channel, which needs a base).
struct Capture {
    std::string out;
    zy_print_t print{this, [](void *data, const char *str, size_t len) {
                         static_cast<Capture *>(data)->out.append(str, len);
                     }};
};

inline std::string repr(zy_obj_t o, zy_print_kind_t kind = PRINT_REPR) {
    return zy_test_print(o, kind);
}

// The exception f raises, or NULL when it returns normally. f must not construct anything
// with a destructor: the jump does not run it.
template <typename F> zy_obj_t raised(F f) {
    return zy_test_catch(f);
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

} // namespace map_test
