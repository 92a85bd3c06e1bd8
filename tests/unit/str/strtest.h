#pragma once
// Helpers for the str/bytes unit tests: build values, call methods by name the way the
// interpreter does (zy_load_method + zy_call_method_n_kw), and reduce a result to text: the
// repr of the value, or "!TypeName" for the exception it raised. Tables of (expression text,
// computation, expected text) then read like the Python they stand for.

#include <functional>
#include <string>
#include <vector>

#include "py/objstr.h"
#include "tests/unit/zytest.h"

inline zy_obj_t S(const char *s) {
    return zy_obj_new_str(s, strlen(s));
}
// A heap str even when the text is interned.
inline zy_obj_t SH(const char *s) {
    return zy_obj_new_str_copy(&zy_type_str, reinterpret_cast<const uint8_t *>(s), strlen(s));
}
inline zy_obj_t B(const char *s) {
    return zy_obj_new_bytes(reinterpret_cast<const uint8_t *>(s), strlen(s));
}
inline zy_obj_t Bn(const char *s, size_t n) {
    return zy_obj_new_bytes(reinterpret_cast<const uint8_t *>(s), n);
}
inline zy_obj_t I(zy_int_t v) {
    return zy_obj_new_int(v);
}
inline zy_obj_t F(float v) {
    return zy_obj_new_float(v);
}
inline zy_obj_t N() {
    return zy_const_none;
}
inline zy_obj_t T(std::initializer_list<zy_obj_t> items) {
    return zy_obj_new_tuple(items.size(), items.begin());
}
inline zy_obj_t L(std::initializer_list<zy_obj_t> items) {
    return zy_obj_new_list(items.size(), items.begin());
}

// self.name(*args, **kw) where kw holds (name, value) pairs.
inline zy_obj_t call(zy_obj_t self, const char *name, std::initializer_list<zy_obj_t> args = {},
                     std::initializer_list<std::pair<const char *, zy_obj_t>> kw = {}) {
    std::vector<zy_obj_t> a(2 + args.size() + 2 * kw.size());
    zy_load_method(self, qstr_from_str(name), a.data());
    size_t i = 2;
    for (zy_obj_t o : args) {
        a[i++] = o;
    }
    for (auto &p : kw) {
        a[i++] = ZY_OBJ_NEW_QSTR(qstr_from_str(p.first));
        a[i++] = p.second;
    }
    return zy_call_method_n_kw(args.size(), kw.size(), a.data());
}

// type(*args)
inline zy_obj_t make(const zy_obj_type_t *type, std::initializer_list<zy_obj_t> args = {}) {
    return zy_call_function_n_kw(ZY_OBJ_FROM_PTR(type), args.size(), 0, args.begin());
}

inline zy_obj_t binop(zy_binary_op_t op, zy_obj_t a, zy_obj_t b) {
    return zy_binary_op(op, a, b);
}

// The repr of what f returns, or "!TypeName" when it raises.
inline std::string eval_repr(const std::function<zy_obj_t()> &f) {
    zy_obj_t result = ZY_OBJ_NULL;
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        result = f();
        nlr_pop();
    } else {
        return std::string("!") + qstr_str(zy_obj_get_type_qstr(ZY_OBJ_FROM_PTR(nlr.ret_val)));
    }
    return zy_test_print(result, PRINT_REPR);
}

// The str form (the text itself for a str result).
inline std::string eval_str(const std::function<zy_obj_t()> &f) {
    zy_obj_t result = ZY_OBJ_NULL;
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        result = f();
        nlr_pop();
    } else {
        return std::string("!") + qstr_str(zy_obj_get_type_qstr(ZY_OBJ_FROM_PTR(nlr.ret_val)));
    }
    return zy_test_print(result, PRINT_STR);
}

struct str_case_t {
    const char *expr; // the Python the case stands for
    std::function<zy_obj_t()> run;
    const char *expect; // repr of the result, or !ExceptionType
};

inline void run_cases(const std::vector<str_case_t> &cases) {
    for (const auto &c : cases) {
        EXPECT_EQ(eval_repr(c.run), c.expect) << c.expr;
    }
}

#define CASE(expr, code, expect)                                                                   \
    {                                                                                              \
        expr, [&]() -> zy_obj_t { return code; }, expect                                           \
    }
