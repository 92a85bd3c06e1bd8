#pragma once
// Helpers shared by the runtime tests: building values and calling built-ins by name.

#include <cmath>

#include "tests/unit/zytest.h"
#include "py/pystack.h"
#include "supervisor/shared/translate/translate.h"

inline zy_obj_t I(zy_int_t v) {
    return ZY_OBJ_NEW_SMALL_INT(v);
}
inline zy_obj_t S(const char *s) {
    return zy_obj_new_str(s, strlen(s));
}
inline zy_obj_t tuple(std::initializer_list<zy_obj_t> items) {
    return zy_obj_new_tuple(items.size(), items.begin());
}
inline zy_obj_t list(std::initializer_list<zy_obj_t> items) {
    return zy_obj_new_list(items.size(), items.begin());
}

// The object a builtins-table name stands for.
inline zy_obj_t builtin(const char *name) {
    zy_map_elem_t *e = zy_map_lookup(const_cast<zy_map_t *>(&zy_module_builtins_globals.map),
                                     ZY_OBJ_NEW_QSTR(qstr_from_str(name)), ZY_MAP_LOOKUP);
    return e ? e->value : ZY_OBJ_NULL;
}

// Calls a built-in with positionals and (name, value) keyword pairs.
inline zy_obj_t call(const char *name, std::initializer_list<zy_obj_t> args,
                     std::initializer_list<std::pair<const char *, zy_obj_t>> kw = {}) {
    zy_obj_t flat[16];
    size_t n = 0;
    for (zy_obj_t a : args) {
        flat[n++] = a;
    }
    for (auto &p : kw) {
        flat[n++] = ZY_OBJ_NEW_QSTR(qstr_from_str(p.first));
        flat[n++] = p.second;
    }
    return zy_call_function_n_kw(builtin(name), args.size(), kw.size(), flat);
}

// repr of what f returns, or "TypeName: message" of what it raises.
template <typename F> std::string outcome(F &&f) {
    zy_obj_t result = ZY_OBJ_NULL;
    zy_obj_t exc = zy_test_catch([&] { result = f(); });
    if (exc != ZY_OBJ_NULL) {
        return zy_test_exc(exc);
    }
    return zy_test_print(result, PRINT_REPR);
}
