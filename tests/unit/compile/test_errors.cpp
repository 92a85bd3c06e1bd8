// Every compile error: its type, the line reported in the traceback entry and the block name.

#include "tests/unit/compile/compile_fixture.h"

using CompileErrors = CompileTest;

TEST_F(CompileErrors, SyntaxErrorsWithLines) {
    struct {
        const char *src;
        size_t line;
    } cases[] = {
        // parameters
        {"x = 1\ndef f(a, a):\n    pass\n", 2},
        {"def f(**k, a):\n    pass\n", 1},
        {"def f(*a, *b):\n    pass\n", 1},
        {"x = 1\ndef f(a=1, b):\n    pass\n", 2},
        {"f = lambda a, a: 0\n", 1},
        // global / nonlocal
        {"x = 1\nnonlocal x\n", 2},
        {"def f():\n    nonlocal x\n", 2},
        {"def f():\n    x = 1\n    global x\n", 3},
        {"def f():\n    x = 1\n    def g():\n        x = 2\n        nonlocal x\n", 5},
        // zylo decorators
        {"@zylo.native\ndef f():\n    pass\n", 1},
        {"@zylo.viper(optional=False)\ndef f():\n    pass\n", 1},
        {"@zylo.other\ndef f():\n    pass\n", 1},
        {"@zylo.bytecode.x\ndef f():\n    pass\n", 1},
        // targets
        {"x = 1\n*a\n", 2},
        {"f() = 1\n", 1},
        {"x = 1\n1 = x\n", 2},
        {"[x for x in y] = 1\n", 1},
        {"a, b += 1\n", 1},
        {"*a, *b = c\n", 1},
        {"(x := 1) = 2\n", 1},
        {"f(1 := 2)\n", 1},
        // deletion
        {"del f()\n", 1},
        {"del (x for x in y)\n", 1},
        {"del ()\n", 1},
        {"del [a, b]\n", 1},
        // flow
        {"x = 1\nbreak\n", 2},
        {"continue\n", 1},
        {"def f():\n    pass\nwhile x:\n    def g():\n        break\n", 5},
        {"x = 1\nreturn 5\n", 2},
        {"class C:\n    return 1\n", 2},
        {"yield 1\n", 1},
        {"x = await y\n", 1},
        {"[(yield) for x in y]\n", 1},
        {"async def f():\n    yield from g()\n", 2},
        {"def f():\n    async for x in y:\n        pass\n", 2},
        {"def f():\n    async with m:\n        pass\n    yield\n", 2},
        // exceptions and imports
        {"try:\n    pass\nexcept:\n    pass\nexcept E:\n    pass\n", 3},
        {"def f():\n    from m import *\n", 2},
        // displays and calls
        {"{1: 2, 3}\n", 1},
        {"{1, 2: 3}\n", 1},
        {"f(k=1, a)\n", 1},
        {"f(**k, a)\n", 1},
        {"f(k=1, *a)\n", 1},
        {"f(**k, *a)\n", 1},
        {"f(a.b=1)\n", 1},
        {"def f():\n    return super()\n", 2},
    };
    for (auto &c : cases) {
        // Declared inside the loop so that an exception from an earlier case can't satisfy the
        // checks of this one.
        zy_obj_t exc = ZY_OBJ_NULL;
        zy_raw_code_t *rc = compile(c.src, &exc);
        EXPECT_EQ(rc, nullptr) << c.src;
        // This must be an ASSERT: exc_line is only meaningful once an exception of the expected
        // type is known to exist.
        ASSERT_TRUE(zy_test_exc_is(exc, &zy_type_SyntaxError)) << c.src << zy_test_exc(exc);
        EXPECT_EQ(exc_line(exc), c.line) << c.src << zy_test_exc(exc);
    }
}

TEST_F(CompileErrors, AcceptedForms) {
    // Several entries sit just on the permitted side of a rule tested in SyntaxErrorsWithLines.
    // The native and viper decorators pass with optional=True, a keyword-only parameter without a
    // default may follow one that has a default, and a yield may come before an async with.
    // Repeating a global declaration is also accepted, whereas declaring a name global after
    // assigning it is not.
    const char *ok[] = {
        "f(*a, b)\n",
        "f(a, *b, c, *d, k=1, **e)\n",
        "@zylo.bytecode\ndef f():\n    pass\n",
        "@zylo.native(optional=True)\ndef f():\n    pass\n",
        "@zylo.viper(optional=True)\ndef f():\n    pass\n",
        "def f():\n    yield\n    async with m:\n        pass\n",
        "def f(a, *, b, c=1, **d):\n    pass\n",
        "def f(*, a=1, b):\n    pass\n",
        "x: int\ndef f():\n    y: int\n    y = 1\n",
        "x: int = 5\n",
        "def f():\n    x = 1\n    def g():\n        nonlocal x\n        x = 2\n",
        "def f():\n    global x\n    global x\n",
        "import a.b as c, d\nfrom . import e\nfrom .. m import n\n",
        "del a, b.c, d[1], (e, f)\n",
        "[a, *b] = c\n",
        "(a, b), c = d\n",
    };
    for (const char *src : ok) {
        zy_obj_t exc = ZY_OBJ_NULL;
        EXPECT_NE(compile(src, &exc), nullptr) << src << zy_test_exc(exc);
    }
}

TEST_F(CompileErrors, StarBitmapLimit) {
    // Position 29 still fits the small-int bitmap; position 30 does not.
    std::string args29, args30;
    // Arguments count from 0, so 29 plain ones put *b at position 29, and the extra one in args30
    // moves it to 30.
    for (int i = 0; i < 29; ++i) {
        args29 += "a, ";
    }
    args30 = args29 + "a, ";
    zy_obj_t exc = ZY_OBJ_NULL;
    EXPECT_NE(compile("f(" + args29 + "*b)\n", &exc), nullptr) << zy_test_exc(exc);
    EXPECT_EQ(compile("f(" + args30 + "*b)\n", &exc), nullptr);
    EXPECT_TRUE(zy_test_exc_is(exc, &zy_type_SyntaxError));
}

TEST_F(CompileErrors, TracebackNamesTheBlock) {
    zy_obj_t exc = ZY_OBJ_NULL;
    compile("x = 1\ndef outer():\n    def inner():\n        return\n        break\n", &exc);
    ASSERT_TRUE(zy_test_exc_is(exc, &zy_type_SyntaxError));
    EXPECT_EQ(exc_line(exc), 5u);
    EXPECT_EQ(exc_block(exc), "inner");
    zy_obj_exception_t *e = zy_obj_exception_get_native(exc);
    // The first slot of a traceback entry holds the source file name as an interned string.
    EXPECT_EQ(std::string(qstr_str(e->traceback->data[0])), "<string>");

    // The same exc variable is reused, so the block name read next must come from this second
    // compilation.
    compile("x = 1\nbreak\n", &exc);
    EXPECT_EQ(exc_block(exc), "<module>");
}

TEST_F(CompileErrors, OnlyTheFirstErrorIsKept) {
    zy_obj_t exc = ZY_OBJ_NULL;
    compile("x = 1\nbreak\ncontinue\nreturn\n", &exc);
    ASSERT_TRUE(zy_test_exc_is(exc, &zy_type_SyntaxError));
    EXPECT_EQ(exc_line(exc), 2u);
    zy_obj_exception_t *e = zy_obj_exception_get_native(exc);
    // An entry takes three slots, so a second one added for a later error would make the length 6.
    EXPECT_EQ(e->traceback->len, 3u); // one entry
}

TEST_F(CompileErrors, AssertIsDroppedWhenOptimising) {
    // With the optimise value at its default, the assertion is compiled and its raise appears in
    // the code.
    zy_raw_code_t *rc = compile("assert x, 'm'\n");
    ASSERT_NE(rc, nullptr);
    EXPECT_TRUE(has_opcode(rc, ZY_BC_RAISE_OBJ));
    ZY_STATE_VM(zy_optimise_value) = 1;
    rc = compile("assert x, 'm'\n");
    // Restored before the assertion below, because a failing ASSERT_NE returns at once and would
    // leave the setting changed.
    ZY_STATE_VM(zy_optimise_value) = 0;
    ASSERT_NE(rc, nullptr);
    // Only LOAD_CONST_NONE and RETURN_VALUE remain, so neither the condition x nor the message is
    // evaluated.
    EXPECT_EQ(code(rc), "51 63");
}

TEST_F(CompileErrors, DeepNestingRaisesInsteadOfCrashing) {
    // Each level recurses in the compiler; past the machine-stack limit (made small here, as
    // on the board) the compilation must end with an exception, releasing what it allocated.
    zy_stack_set_limit(32 * 1024);
    // Each pair is the text that opens and closes one level; unary minus needs no closer. Together
    // they cover operators, list displays, call arguments and tuples, and "[" for example builds
    // "if [[...y...]]:".
    const char *shapes[][2] = {{"-", ""}, {"[", "]"}, {"f(", ")"}, {"(1, ", ")"}};
    for (auto &shape : shapes) {
        std::string src = "if ";
        // At 2000 levels, a 32 KiB limit leaves about 16 bytes per level, too little for a
        // recursive call, so the limit is reached well before the innermost y.
        for (int i = 0; i < 2000; ++i) {
            src += shape[0];
        }
        src += "y";
        for (int i = 0; i < 2000; ++i) {
            src += shape[1];
        }
        src += ":\n    pass\n";
        zy_obj_t exc = ZY_OBJ_NULL;
        zy_raw_code_t *rc = compile(src, &exc);
        EXPECT_EQ(rc, nullptr) << shape[0];
        // The type matters: a SyntaxError here would mean the source was rejected for its form and
        // the stack limit was never exercised.
        EXPECT_TRUE(zy_test_exc_is(exc, &zy_type_RuntimeError)) << shape[0] << zy_test_exc(exc);
    }
    // Still usable afterwards.
    EXPECT_NE(compile("x = -(-y)\n"), nullptr);
}
