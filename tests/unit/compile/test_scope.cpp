// Scope analysis: parameter slots, cells and free variables, seen through the preludes and
// operations of the compiled functions, and the scope helpers themselves.

#include "tests/unit/compile/compile_fixture.h"
#include "py/scope.h"

using Scopes = CompileTest;

TEST_F(Scopes, ParameterSlots) {
    zy_raw_code_t *rc = compile("def f(a, *args, b, **kw):\n    return a, b, args, kw\n");
    ASSERT_NE(rc, nullptr);
    const zy_raw_code_t *f = child(rc, {0});
    zy_bytecode_prelude_t p = prelude(f);
    EXPECT_EQ(p.sig.n_pos_args, 1u);
    EXPECT_EQ(p.sig.n_kwonly_args, 1u);
    EXPECT_EQ(p.sig.scope_flags, 0x06u); // VARARGS | VARKEYWORDS
    EXPECT_EQ(arg_names(f), "a b");
    // slots a=0, b=1, args=2, kw=3, loaded in source order
    EXPECT_EQ(code(f), "B0 B1 B2 B3 2A 04 63");
}

TEST_F(Scopes, TwoLevelClosure) {
    zy_raw_code_t *rc = compile("def outer():\n    x = 1\n    def mid():\n"
                                "        def inner():\n            return x\n"
                                "        return inner\n    return mid\n");
    ASSERT_NE(rc, nullptr);
    const zy_raw_code_t *outer = child(rc, {0});
    const zy_raw_code_t *mid = child(outer, {0});
    const zy_raw_code_t *inner = child(mid, {0});
    // outer keeps x in a cell (after its plain local mid) and closes mid over it
    EXPECT_EQ(cells(outer), std::vector<int>{1});
    EXPECT_TRUE(has_opcode(outer, ZY_BC_MAKE_CLOSURE));
    EXPECT_TRUE(has_opcode(outer, ZY_BC_STORE_DEREF));
    // mid never mentions x but passes it through as its hidden first argument
    EXPECT_EQ(prelude(mid).sig.n_pos_args, 1u);
    EXPECT_EQ(arg_names(mid), "*");
    EXPECT_TRUE(has_opcode(mid, ZY_BC_MAKE_CLOSURE));
    // inner reads the cell through its free slot 0
    EXPECT_EQ(code(inner), "25 00 63");
}

TEST_F(Scopes, ClassBodyClosesOverFunctionVariable) {
    zy_raw_code_t *rc = compile("def f():\n    y = 2\n    class C:\n        z = y\n    return C\n");
    ASSERT_NE(rc, nullptr);
    const zy_raw_code_t *f = child(rc, {0});
    const zy_raw_code_t *body = child(f, {0});
    EXPECT_EQ(cells(f), std::vector<int>{1}); // C is slot 0, the cell y slot 1
    EXPECT_TRUE(has_opcode(body, ZY_BC_LOAD_DEREF));
    EXPECT_TRUE(has_opcode(body, ZY_BC_LOAD_NAME)); // __name__ is still a name load
}

TEST_F(Scopes, NonlocalAndGlobal) {
    zy_raw_code_t *rc = compile("def f():\n    n = 0\n    def g():\n        nonlocal n\n"
                                "        n += 1\n    return g\n");
    ASSERT_NE(rc, nullptr);
    const zy_raw_code_t *g = child(rc, {0, 0});
    EXPECT_TRUE(has_opcode(g, ZY_BC_LOAD_DEREF));
    EXPECT_TRUE(has_opcode(g, ZY_BC_STORE_DEREF));

    rc = compile("x = 0\ndef f():\n    global x\n    x = 1\n");
    ASSERT_NE(rc, nullptr);
    EXPECT_TRUE(has_opcode(child(rc, {0}), ZY_BC_STORE_GLOBAL));
}

TEST_F(Scopes, ParameterCaptured) {
    // A captured parameter keeps its argument slot and becomes a cell there.
    zy_raw_code_t *rc = compile("def f(a, b):\n    return lambda: b\n");
    ASSERT_NE(rc, nullptr);
    const zy_raw_code_t *f = child(rc, {0});
    EXPECT_EQ(cells(f), std::vector<int>{1});
    EXPECT_EQ(arg_names(f), "a b");
}

TEST_F(Scopes, WalrusInComprehensionBindsOutside) {
    zy_raw_code_t *rc = compile("def f(xs):\n    [last := x for x in xs]\n    return last\n");
    ASSERT_NE(rc, nullptr);
    const zy_raw_code_t *f = child(rc, {0});
    EXPECT_TRUE(has_opcode(f, ZY_BC_LOAD_DEREF)); // `last` lives in f's cell
    EXPECT_TRUE(has_opcode(child(f, {0}), ZY_BC_STORE_DEREF));
}

TEST_F(Scopes, Helpers) {
    scope_t *module = scope_new(SCOPE_MODULE, ZY_PARSE_NODE_NULL, ZY_EMIT_OPT_NONE);
    EXPECT_EQ(module->simple_name, ZY_QSTR__lt_module_gt_);
    // Growth past the initial capacity keeps earlier records and their contents.
    for (qstr q = ZY_QSTR_abs; q < ZY_QSTR_abs + 20; ++q) {
        id_info_t *id = scope_find_or_add_id(module, q, ID_INFO_KIND_LOCAL);
        EXPECT_EQ(id->kind, ID_INFO_KIND_LOCAL);
        EXPECT_EQ(id->flags, 0);
    }
    EXPECT_EQ(module->id_info_len, 20);
    id_info_t *again = scope_find_or_add_id(module, ZY_QSTR_abs + 3, ID_INFO_KIND_FREE);
    EXPECT_EQ(again->kind, ID_INFO_KIND_LOCAL); // existing record unchanged
    EXPECT_EQ(scope_find(module, ZY_QSTR_zip), nullptr);

    scope_t *lam = scope_new(SCOPE_LAMBDA, ZY_PARSE_NODE_NULL, ZY_EMIT_OPT_NONE);
    lam->parent = module;
    EXPECT_EQ(scope_find_global(lam, ZY_QSTR_abs + 3), again);
    // A name only the module binds stays global.
    id_info_t *id = scope_find_or_add_id(lam, ZY_QSTR_abs, ID_INFO_KIND_GLOBAL_IMPLICIT);
    scope_check_to_close_over(lam, id);
    EXPECT_EQ(id->kind, ID_INFO_KIND_GLOBAL_IMPLICIT);
    scope_free(lam);
    scope_free(module);
}
