// Bytecode the compiler generates for small programs, checked byte for byte where the encoding
// is fixed, and by the presence or absence of opcodes where only the choice matters.

#include "tests/unit/compile/compile_fixture.h"

using Bytecode = CompileTest;

TEST_F(Bytecode, WorkedExampleFunction) {
    zy_raw_code_t *rc = compile("def f(x):\n    return x + 1\n");
    ASSERT_NE(rc, nullptr);
    EXPECT_EQ(str(0), "<string>"); // the source file is always string 0
    EXPECT_EQ(str(1), "<module>");
    EXPECT_EQ(str(2), "f");
    EXPECT_EQ(str(3), "x");
    const zy_raw_code_t *f = child(rc, {0});
    EXPECT_EQ(hex(f->fun_data, f->fun_data_len), "11 06 02 03 20 B0 81 F2 63");
    // module: MAKE_FUNCTION 0, STORE_NAME f, LOAD_CONST_NONE, RETURN_VALUE
    EXPECT_EQ(code(rc), "32 00 16 02 51 63");
}

TEST_F(Bytecode, NameOperationsByScope) {
    // Only read at module level: a name load; only read in a function: a global load.
    zy_raw_code_t *rc = compile("print(x)\ndef f():\n    return x\n");
    ASSERT_NE(rc, nullptr);
    EXPECT_TRUE(has_opcode(rc, ZY_BC_LOAD_NAME));
    EXPECT_FALSE(has_opcode(rc, ZY_BC_LOAD_GLOBAL));
    const zy_raw_code_t *f = child(rc, {0});
    EXPECT_TRUE(has_opcode(f, ZY_BC_LOAD_GLOBAL));
    EXPECT_FALSE(has_opcode(f, ZY_BC_LOAD_NAME));

    // global x in a function: stores go to STORE_GLOBAL, and the module uses its name ops.
    rc = compile("def g():\n    global x\n    x = 1\n");
    ASSERT_NE(rc, nullptr);
    EXPECT_TRUE(has_opcode(child(rc, {0}), ZY_BC_STORE_GLOBAL));
}

TEST_F(Bytecode, Loops) {
    // while True: no test and no entry jump -> body then a backward JUMP only.
    zy_raw_code_t *rc = compile("while True:\n    f()\n");
    ASSERT_NE(rc, nullptr);
    EXPECT_EQ(code(rc), "11 02 34 00 59 42 39 51 63");

    // while 0: only the else body.
    rc = compile("while 0:\n    f()\nelse:\n    g()\n");
    ASSERT_NE(rc, nullptr);
    EXPECT_EQ(code(rc), "11 02 34 00 59 51 63");

    // while x: entry jump to the test at the end.
    rc = compile("while x:\n    f()\n");
    ASSERT_NE(rc, nullptr);
    EXPECT_EQ(code(rc), "42 45 11 02 34 00 59 11 03 43 37 51 63");
}

TEST_F(Bytecode, IfConstantBranches) {
    zy_raw_code_t *rc = compile("if 1:\n    a()\nelse:\n    b()\n");
    ASSERT_NE(rc, nullptr);
    EXPECT_EQ(code(rc), "11 02 34 00 59 51 63");
    EXPECT_EQ(str(2), "a");

    rc = compile("if 0:\n    a()\nelif x:\n    b()\nelse:\n    c()\n");
    ASSERT_NE(rc, nullptr);
    // LOAD_NAME x, POP_JUMP_IF_FALSE, b(), JUMP end, c()
    std::vector<unsigned> ops = opcodes(rc);
    std::vector<unsigned> want = {ZY_BC_LOAD_NAME,       ZY_BC_POP_JUMP_IF_FALSE, ZY_BC_LOAD_NAME,
                                  ZY_BC_CALL_FUNCTION,   ZY_BC_POP_TOP,           ZY_BC_JUMP,
                                  ZY_BC_LOAD_NAME,       ZY_BC_CALL_FUNCTION,     ZY_BC_POP_TOP,
                                  ZY_BC_LOAD_CONST_NONE, ZY_BC_RETURN_VALUE};
    EXPECT_EQ(ops, want);
}

TEST_F(Bytecode, ForRange) {
    // Descending constant step: counter on the stack, compared with "more".
    zy_raw_code_t *rc = compile("for i in range(10, 0, -2):\n    f(i)\n");
    ASSERT_NE(rc, nullptr);
    // 8A (10), JUMP +12, L+2: DUP_TOP, STORE_NAME i, f(i), L+1: 7E (-2), inplace add,
    // L+3: DUP_TOP, 80 (0), more, POP_JUMP_IF_TRUE -17, L: POP_TOP
    EXPECT_EQ(code(rc), "8A 42 4C 57 16 02 11 03 11 02 34 01 59 7E E5 57 80 D8 43 2F 59 51 63");

    // A variable end stays on the stack under the counter: DUP_TOP_TWO, ROT_TWO.
    rc = compile("for i in range(n):\n    pass\n");
    ASSERT_NE(rc, nullptr);
    EXPECT_TRUE(has_opcode(rc, ZY_BC_DUP_TOP_TWO));
    EXPECT_FALSE(has_opcode(rc, ZY_BC_GET_ITER_STACK));

    // A variable step needs a real range object.
    rc = compile("for i in range(0, n, s):\n    pass\n");
    ASSERT_NE(rc, nullptr);
    EXPECT_TRUE(has_opcode(rc, ZY_BC_GET_ITER_STACK));
    EXPECT_TRUE(has_opcode(rc, ZY_BC_FOR_ITER));
}

TEST_F(Bytecode, Assignments) {
    // a, b = b, a: a stack swap, no tuple built or unpacked.
    zy_raw_code_t *rc = compile("a, b = b, a\n");
    ASSERT_NE(rc, nullptr);
    EXPECT_EQ(code(rc), "11 02 11 03 5A 16 03 16 02 51 63");

    // a, b = 1, 2: a constant tuple, unpacked.
    rc = compile("a, b = 1, 2\n");
    ASSERT_NE(rc, nullptr);
    EXPECT_EQ(code(rc), "23 00 30 02 16 02 16 03 51 63");
    EXPECT_EQ(n_obj, 1u);

    // a = b = v: value once, DUP_TOP, stores from the left.
    rc = compile("a = b = v\n");
    ASSERT_NE(rc, nullptr);
    EXPECT_EQ(code(rc), "11 02 57 16 03 16 04 51 63");
    EXPECT_EQ(str(3), "a");

    // x.y += 1: DUP_TOP, LOAD_ATTR, ..., ROT_TWO, STORE_ATTR. (The attribute name is used
    // in the scope pass already, so it takes string 2 before x.)
    rc = compile("x.y += 1\n");
    ASSERT_NE(rc, nullptr);
    EXPECT_EQ(code(rc), "11 03 57 13 02 81 E5 5A 18 02 51 63");

    // a[i] -= 2: DUP_TOP_TWO, LOAD_SUBSCR, ..., ROT_THREE, STORE_SUBSCR.
    rc = compile("a[i] -= 2\n");
    ASSERT_NE(rc, nullptr);
    EXPECT_EQ(code(rc), "11 02 11 03 58 55 82 E6 5B 56 51 63");

    // *a, b = x: UNPACK_EX with 0 before and 1 after (operand 0 | 1 << 8).
    rc = compile("*a, b = x\n");
    ASSERT_NE(rc, nullptr);
    EXPECT_EQ(code(rc), "11 02 31 82 00 16 03 16 04 51 63");

    // [] = x unpacks nothing.
    rc = compile("[] = x\n");
    ASSERT_NE(rc, nullptr);
    EXPECT_EQ(code(rc), "11 02 30 00 51 63");
}

TEST_F(Bytecode, DictValuesBeforeKeys) {
    zy_raw_code_t *rc = compile("x = {f(): g()}\n");
    ASSERT_NE(rc, nullptr);
    // BUILD_MAP 1, g(), f(), STORE_MAP
    EXPECT_EQ(code(rc), "2C 01 11 02 34 00 11 03 34 00 62 16 04 51 63");
    EXPECT_EQ(str(2), "g");
    EXPECT_EQ(str(3), "f");
}

TEST_F(Bytecode, CallArguments) {
    // f(*a, b): bitmap 0b1 pushed before CALL_FUNCTION_VAR_KW with 2 positional.
    zy_raw_code_t *rc = compile("f(*a, b)\n");
    ASSERT_NE(rc, nullptr);
    EXPECT_EQ(code(rc), "11 02 11 03 11 04 81 35 02 59 51 63");

    // keywords and **: name string then value; ** is a null key.
    rc = compile("f(k=1, **d)\n");
    ASSERT_NE(rc, nullptr);
    EXPECT_EQ(code(rc), "11 03 10 02 81 53 11 04 80 35 84 00 59 51 63");

    // a.m(x) calls the method directly.
    rc = compile("a.m(x)\n");
    ASSERT_NE(rc, nullptr);
    EXPECT_EQ(code(rc), "11 03 14 02 11 04 36 01 59 51 63");
}

TEST_F(Bytecode, ComparisonChain) {
    zy_raw_code_t *rc = compile("a < b < c\n");
    ASSERT_NE(rc, nullptr);
    std::vector<unsigned> want = {ZY_BC_LOAD_NAME,
                                  ZY_BC_LOAD_NAME,
                                  ZY_BC_DUP_TOP,
                                  ZY_BC_ROT_THREE,
                                  ZY_BC_BINARY_OP_MULTI + ZY_BINARY_OP_LESS,
                                  ZY_BC_JUMP_IF_FALSE_OR_POP,
                                  ZY_BC_LOAD_NAME,
                                  ZY_BC_BINARY_OP_MULTI + ZY_BINARY_OP_LESS,
                                  ZY_BC_JUMP,
                                  ZY_BC_ROT_TWO,
                                  ZY_BC_POP_TOP,
                                  ZY_BC_POP_TOP,
                                  ZY_BC_LOAD_CONST_NONE,
                                  ZY_BC_RETURN_VALUE};
    EXPECT_EQ(opcodes(rc), want);

    // not in / is not: the operation followed by unary not.
    rc = compile("a not in b\n");
    ASSERT_NE(rc, nullptr);
    EXPECT_EQ(code(rc), "11 02 11 03 DD D3 59 51 63");
}

TEST_F(Bytecode, Slices) {
    struct {
        const char *src;
        const char *code;
    } cases[] = {
        {"a[i:j]\n", "11 02 11 03 11 04 2E 02 55 59 51 63"},
        {"a[i:j:k]\n", "11 02 11 03 11 04 11 05 2E 03 55 59 51 63"},
        {"a[:j]\n", "11 02 51 11 03 2E 02 55 59 51 63"},
        {"a[i:]\n", "11 02 11 03 51 2E 02 55 59 51 63"},
        {"a[::]\n", "11 02 51 51 2E 02 55 59 51 63"},
        {"a[i:j:]\n", "11 02 11 03 11 04 2E 02 55 59 51 63"},
    };
    for (auto &c : cases) {
        zy_raw_code_t *rc = compile(c.src);
        ASSERT_NE(rc, nullptr) << c.src;
        EXPECT_EQ(code(rc), c.code) << c.src;
    }
}

TEST_F(Bytecode, ExceptAsClearsName) {
    zy_raw_code_t *rc = compile("try:\n    f()\nexcept E as e:\n    g(e)\n");
    ASSERT_NE(rc, nullptr);
    std::vector<unsigned> ops = opcodes(rc);
    // SETUP_EXCEPT, body, POP_EXCEPT_JUMP, DUP_TOP, E, match, POP_JUMP_IF_FALSE, STORE e,
    // SETUP_FINALLY, handler, None, None, STORE e, DELETE e, END_FINALLY, POP_EXCEPT_JUMP,
    // END_FINALLY
    std::vector<unsigned> want = {
        ZY_BC_SETUP_EXCEPT,      ZY_BC_LOAD_NAME,
        ZY_BC_CALL_FUNCTION,     ZY_BC_POP_TOP,
        ZY_BC_POP_EXCEPT_JUMP,   ZY_BC_DUP_TOP,
        ZY_BC_LOAD_NAME,         ZY_BC_BINARY_OP_MULTI + ZY_BINARY_OP_EXCEPTION_MATCH,
        ZY_BC_POP_JUMP_IF_FALSE, ZY_BC_STORE_NAME,
        ZY_BC_SETUP_FINALLY,     ZY_BC_LOAD_NAME,
        ZY_BC_LOAD_NAME,         ZY_BC_CALL_FUNCTION,
        ZY_BC_POP_TOP,           ZY_BC_LOAD_CONST_NONE,
        ZY_BC_LOAD_CONST_NONE,   ZY_BC_STORE_NAME,
        ZY_BC_DELETE_NAME,       ZY_BC_END_FINALLY,
        ZY_BC_POP_EXCEPT_JUMP,   ZY_BC_END_FINALLY,
        ZY_BC_LOAD_CONST_NONE,   ZY_BC_RETURN_VALUE};
    EXPECT_EQ(ops, want);
    // one except level for the try and one for the name's finally
    EXPECT_EQ(prelude(rc).sig.n_exc_stack, 2u);
}

TEST_F(Bytecode, BreakOutOfForInsideTry) {
    // The unwind leaves the try first, then drops the iterator (bit 7 of the depth byte).
    zy_raw_code_t *rc = compile("for x in y:\n    try:\n        break\n    finally:\n"
                                "        f()\n");
    ASSERT_NE(rc, nullptr);
    std::string c = code(rc);
    size_t at = c.find("40 ");
    ASSERT_NE(at, std::string::npos) << c;
    // UNWIND_JUMP <1-byte offset> 0x81
    EXPECT_EQ(c.substr(at + 6, 2), "81") << c;

    // A plain break out of a for: four POP_TOPs then JUMP.
    rc = compile("for x in y:\n    break\n");
    ASSERT_NE(rc, nullptr);
    EXPECT_NE(code(rc).find("59 59 59 59 42"), std::string::npos) << code(rc);
}

TEST_F(Bytecode, ImportForms) {
    zy_raw_code_t *rc = compile("import a.b.c\n");
    ASSERT_NE(rc, nullptr);
    EXPECT_EQ(code(rc), "80 51 1B 02 16 03 51 63");
    EXPECT_EQ(str(2), "a.b.c");
    EXPECT_EQ(str(3), "a");

    rc = compile("import a.b.c as d\n");
    ASSERT_NE(rc, nullptr);
    EXPECT_EQ(code(rc), "80 51 1B 02 13 03 13 04 16 05 51 63");
    EXPECT_EQ(str(5), "d");

    rc = compile("from ... import p, q as r\n");
    ASSERT_NE(rc, nullptr);
    EXPECT_EQ(code(rc), "83 10 02 10 03 2A 02 1B 04 1C 02 16 02 1C 03 16 05 59 51 63");
    EXPECT_EQ(str(4), "");

    rc = compile("from m import *\n");
    ASSERT_NE(rc, nullptr);
    EXPECT_EQ(code(rc), "80 10 02 2A 01 1B 03 69 51 63");
    EXPECT_EQ(str(2), "*");
}

TEST_F(Bytecode, ReplPrintsExpressions) {
    zy_raw_code_t *rc = compile("1 + x\n", nullptr, true, ZY_PARSE_SINGLE_INPUT);
    ASSERT_NE(rc, nullptr);
    EXPECT_EQ(code(rc), "11 02 81 11 03 F2 34 01 59 51 63");
    EXPECT_EQ(str(2), "__repl_print__");

    // A lone constant in a module generates nothing.
    rc = compile("x\n'doc'\n");
    ASSERT_NE(rc, nullptr);
    EXPECT_EQ(code(rc), "11 02 59 51 63");
}

TEST_F(Bytecode, EvalInputReturnsValue) {
    zy_raw_code_t *rc = compile("a + 1", nullptr, false, ZY_PARSE_EVAL_INPUT);
    ASSERT_NE(rc, nullptr);
    EXPECT_EQ(code(rc), "11 02 81 F2 63");
}

TEST_F(Bytecode, Defaults) {
    // Positional defaults become a tuple, with a null for the keyword dictionary.
    zy_raw_code_t *rc = compile("def f(a, b=1, *, c=2):\n    pass\n");
    ASSERT_NE(rc, nullptr);
    // 81 BUILD_TUPLE 1, BUILD_MAP 0, 82 LOAD_CONST_STRING c STORE_MAP, MAKE_FUNCTION_DEFARGS 0
    EXPECT_EQ(code(rc), "81 2A 01 2C 00 82 10 02 62 33 00 16 03 51 63");
    zy_bytecode_prelude_t p = prelude(child(rc, {0}));
    EXPECT_EQ(p.sig.n_def_pos_args, 1u);
    EXPECT_EQ(p.sig.scope_flags & 0x08, 0x08u); // DEFKWARGS

    rc = compile("def f(a=1):\n    pass\n");
    ASSERT_NE(rc, nullptr);
    EXPECT_EQ(code(rc), "81 2A 01 53 33 00 16 02 51 63");
}

TEST_F(Bytecode, ClassDefinition) {
    zy_raw_code_t *rc = compile("class C(B):\n    x = 1\n");
    ASSERT_NE(rc, nullptr);
    // LOAD_BUILD_CLASS, MAKE_FUNCTION 0, LOAD_CONST_STRING C, LOAD_NAME B, CALL_FUNCTION 3
    EXPECT_EQ(code(rc), "54 32 00 10 02 11 03 34 03 16 02 51 63");
    const zy_raw_code_t *body = child(rc, {0});
    // __name__ -> __module__, "C" -> __qualname__, x = 1, return None (no __class__ cell)
    std::vector<unsigned> want = {ZY_BC_LOAD_NAME,
                                  ZY_BC_STORE_NAME,
                                  ZY_BC_LOAD_CONST_STRING,
                                  ZY_BC_STORE_NAME,
                                  ZY_BC_LOAD_CONST_SMALL_INT_MULTI + 17,
                                  ZY_BC_STORE_NAME,
                                  ZY_BC_LOAD_CONST_NONE,
                                  ZY_BC_RETURN_VALUE};
    EXPECT_EQ(opcodes(body), want);
}

TEST_F(Bytecode, SuperUsesClassCell) {
    zy_raw_code_t *rc = compile("class C:\n    def f(self):\n        return super().f()\n");
    ASSERT_NE(rc, nullptr);
    const zy_raw_code_t *body = child(rc, {0});
    const zy_raw_code_t *f = child(body, {0});
    EXPECT_TRUE(has_opcode(f, ZY_BC_LOAD_SUPER_METHOD));
    EXPECT_TRUE(has_opcode(f, ZY_BC_LOAD_DEREF)); // __class__ is free in the method
    // The class body returns its __class__ cell (the slot itself, a fast load).
    std::vector<unsigned> ops = opcodes(body);
    ASSERT_GE(ops.size(), 2u);
    EXPECT_EQ(ops[ops.size() - 2], ZY_BC_LOAD_FAST_MULTI + 0);
    EXPECT_EQ(cells(body).size(), 1u);
}

TEST_F(Bytecode, Comprehensions) {
    zy_raw_code_t *rc = compile("[x for x in y if x]\n");
    ASSERT_NE(rc, nullptr);
    // string 2 is the comprehension's name, used in its scope pass
    EXPECT_EQ(code(rc), "32 00 11 03 34 01 59 51 63");
    EXPECT_EQ(str(2), "<listcomp>");
    const zy_raw_code_t *lc = child(rc, {0});
    // BUILD_LIST 0, LOAD_FAST 0, GET_ITER_STACK, FOR_ITER, STORE_FAST 1, LOAD_FAST 1,
    // POP_JUMP_IF_FALSE top, LOAD_FAST 1, STORE_COMP (5 << 2 | list), JUMP top, RETURN_VALUE
    EXPECT_EQ(code(lc), "2B 00 B0 5F 4B 09 C1 B1 44 3A B1 2F 14 42 35 63");

    // A generator expression: the iterator is made outside and passed in.
    rc = compile("g = (x for x in y)\n");
    ASSERT_NE(rc, nullptr);
    EXPECT_EQ(code(rc), "32 00 11 03 5E 34 01 16 04 51 63");
    const zy_raw_code_t *ge = child(rc, {0});
    EXPECT_TRUE(ge->is_generator);
    EXPECT_EQ(code(ge).substr(0, 11), "53 B0 53 53");
}

TEST_F(Bytecode, AsyncForms) {
    zy_raw_code_t *rc = compile("async def f():\n    await g()\n");
    ASSERT_NE(rc, nullptr);
    const zy_raw_code_t *f = child(rc, {0});
    EXPECT_TRUE(f->is_generator);
    EXPECT_TRUE(f->is_async);
    EXPECT_EQ(prelude(f).sig.scope_flags & 0x11, 0x11u);
    // g(), LOAD_METHOD __await__, CALL_METHOD 0, LOAD_CONST_NONE, YIELD_FROM, POP_TOP
    std::vector<unsigned> want = {ZY_BC_LOAD_GLOBAL, ZY_BC_CALL_FUNCTION,   ZY_BC_LOAD_METHOD,
                                  ZY_BC_CALL_METHOD, ZY_BC_LOAD_CONST_NONE, ZY_BC_YIELD_FROM,
                                  ZY_BC_POP_TOP,     ZY_BC_LOAD_CONST_NONE, ZY_BC_RETURN_VALUE};
    EXPECT_EQ(opcodes(f), want);

    rc = compile("async def f():\n    async for x in y:\n        pass\n"
                 "    async with m as z:\n        pass\n");
    ASSERT_NE(rc, nullptr);
    EXPECT_TRUE(has_opcode(child(rc, {0}), ZY_BC_SETUP_FINALLY));
}

TEST_F(Bytecode, CompiledModuleRuns) {
    // zy_compile gives a function over the current globals that runs the module code.
    std::string src = "def f(a, *r, k=2):\n    return [a + x * k for x in r]\nres = f(1, 2, 3)\n";
    zy_obj_t exc = zy_test_catch([&] {
        zy_lexer_t *lex =
            zy_lexer_new_from_str_len(ZY_QSTR__lt_string_gt_, src.data(), src.size(), 0);
        zy_parse_tree_t tree = zy_parse(lex, ZY_PARSE_FILE_INPUT);
        zy_obj_t fun = zy_compile(&tree, ZY_QSTR__lt_string_gt_, false);
        zy_call_function_0(fun);
    });
    ASSERT_EQ(exc, ZY_OBJ_NULL) << zy_test_exc(exc);
    zy_obj_t res = zy_obj_dict_get(ZY_OBJ_FROM_PTR(ZY_STATE_THREAD(dict_globals)),
                                   ZY_OBJ_NEW_QSTR(qstr_from_str("res")));
    EXPECT_EQ(zy_test_print(res), "[5, 7]");
}
