// The interpreter on compiled Python: control flow through finally blocks, exception chaining
// and tracebacks, argument binding, closures, generators and coroutines. Each case runs a
// module and compares the repr of its global `r` (or the escaping exception).

#include "tests/unit/vm/vm_fixture.h"

namespace {

// One module and its outcome. Both pointers refer to string literals, so copies of a case stay
// valid for the whole run.
struct source_case_t {
    const char *src;
    // The repr of r, or "!" followed by the exception's type and message when one escapes the
    // module.
    const char *expected;
};

// WithParamInterface adds only the parameter. VmTest is already a test fixture, and TestWithParam
// would bring in a second ::testing::Test base.
class VmSource : public VmTest, public ::testing::WithParamInterface<source_case_t> {};

// The source is printed on failure because the generated test name carries only an index.
TEST_P(VmSource, Runs) {
    const source_case_t &c = GetParam();
    EXPECT_EQ(result(c.src), c.expected) << c.src;
}

// In the first case 2 is skipped by continue, and break at 5 also skips the loop's else, leaving
// 1, 3, 4. In the nested loops each pass of i appends 3, then the break in finally drops the
// pending continue, so 4 is never reached. The tuple (i, j, out) is built before the finally
// blocks run, yet it shows their appends because it holds the list itself. f(0) goes round once
// with x false and returns from inside the try on the second pass, so each pass must leave the
// handler stack balanced.
const source_case_t control_cases[] = {
    {"r = []\ni = 0\nwhile i < 6:\n    i += 1\n    if i == 2:\n        continue\n"
     "    if i == 5:\n        break\n    r.append(i)\nelse:\n    r.append('else')\n",
     "[1, 3, 4]"},
    {"for x in [1, 2]:\n    pass\nelse:\n    r = 'else'\n", "'else'"},
    // break and continue leave try blocks through their finally code
    {"r = []\nfor i in [1, 2, 3]:\n    try:\n        if i == 2:\n            break\n"
     "        r.append(i)\n    finally:\n        r.append(-i)\n",
     "[1, -1, -2]"},
    {"r = []\nfor i in [1, 2]:\n    try:\n        continue\n    finally:\n        r.append(i)\n"
     "r.append('end')\n",
     "[1, 2, 'end']"},
    {"r = []\nwhile True:\n    try:\n        try:\n            break\n        finally:\n"
     "            r.append('a')\n    finally:\n        r.append('b')\nr.append('c')\n",
     "['a', 'b', 'c']"},
    // a break inside a finally block cancels the continue that entered it
    {"r = []\nfor i in [1, 2]:\n    for j in [3, 4]:\n        try:\n            continue\n"
     "        finally:\n            r.append(j)\n            break\n    r.append(i)\n",
     "[3, 1, 3, 2]"},
    // ... and the exception that entered it
    {"r = []\nfor i in [1]:\n    try:\n        raise ValueError\n    finally:\n"
     "        r.append(1)\n        break\nr.append(2)\n",
     "[1, 2]"},
    // return through finally blocks and for loops
    {"def f():\n    try:\n        return 1\n    finally:\n        return 2\nr = f()\n", "2"},
    {"def f():\n    try:\n        raise ValueError\n    finally:\n        return 'gone'\nr = f()\n",
     "'gone'"},
    {"def f():\n    out = []\n    try:\n        for i in [1, 2]:\n            for j in [3, 4]:\n"
     "                try:\n                    return (i, j, out)\n                finally:\n"
     "                    out.append(j)\n    finally:\n        out.append('outer')\nr = f()\n",
     "(1, 3, [3, 'outer'])"},
    {"def f(x):\n    while True:\n        try:\n            if x:\n                return 'ret'\n"
     "            x = 1\n        except ValueError:\n            pass\nr = f(0)\n",
     "'ret'"},
    // the iterator protocol ends loops through StopIteration
    {"def g():\n    yield 1\n    yield 2\nr = []\nfor v in g():\n    r.append(v)\n", "[1, 2]"},
    {"r = 0\nfor k in {'a': 1, 'b': 2}:\n    r += len(k)\n", "2"},
    {"r = (1 < 2) and 'x' or 'y'\n", "'x'"},
};
// Test names are built from this prefix and the case's position, as in Control/VmSource.Runs/0, so
// inserting a case renumbers those after it.
INSTANTIATE_TEST_SUITE_P(Control, VmSource, ::testing::ValuesIn(control_cases));

// "from" sets the cause and the suppress flag but does not erase the context: raised inside a
// handler, KeyError(2) from None still records (1,). In the case before it the ValueError is
// created but never raised, so the context is None. Raising 5 is itself a TypeError, which the
// handler can catch. Deleting a captured variable empties its cell, so the inner function fails
// with the same message as an unbound local. In the last case the first handler has ended, and the
// later KeyError must not pick up its exception.
const source_case_t exception_cases[] = {
    {"try:\n    try:\n        raise ValueError(1)\n    except ValueError:\n        raise "
     "KeyError(2)\n"
     "except KeyError as e:\n    r = (e.args, e.__context__.args, e.__cause__)\n",
     "((2,), (1,), None)"},
    {"try:\n    raise KeyError(2) from ValueError(1)\nexcept KeyError as e:\n"
     "    r = (e.__cause__.args, e.__context__, e.__suppress_context__)\n",
     "((1,), None, True)"},
    {"try:\n    try:\n        raise ValueError(1)\n    except ValueError:\n"
     "        raise KeyError(2) from None\nexcept KeyError as e:\n"
     "    r = (e.__cause__, e.__context__.args, e.__suppress_context__)\n",
     "(None, (1,), True)"},
    // an exception raised by a called function gets the context of the active handler
    {"def g():\n    raise KeyError(1)\ntry:\n    raise ValueError(0)\nexcept ValueError:\n"
     "    try:\n        g()\n    except KeyError as e:\n        r = e.__context__.args\n",
     "(0,)"},
    {"def f():\n    try:\n        raise ValueError(5)\n    except ValueError:\n        raise\n"
     "try:\n    f()\nexcept ValueError as e:\n    r = e.args\n",
     "(5,)"},
    {"raise\n", "!RuntimeError: no active exception to reraise"},
    {"try:\n    pass\nfinally:\n    r = 'fin'\n", "'fin'"},
    {"try:\n    raise ValueError\nexcept (KeyError, ValueError):\n    r = 'tuple'\n", "'tuple'"},
    {"try:\n    raise 5\nexcept TypeError:\n    r = 'not an exception'\n", "'not an exception'"},
    {"def f():\n    x = x\nf()\n", "!NameError: local variable referenced before assignment"},
    {"def f():\n    x = 1\n    def g():\n        return x\n    del x\n    return g()\nr = f()\n",
     "!NameError: local variable referenced before assignment"},
    // the handled exception is no longer active after its except block
    {"try:\n    raise ValueError\nexcept ValueError:\n    pass\ntry:\n    raise KeyError\n"
     "except KeyError as e:\n    r = e.__context__\n",
     "None"},
};
INSTANTIATE_TEST_SUITE_P(Exceptions, VmSource, ::testing::ValuesIn(exception_cases));

// The unpacked call spreads 1, 2, 3 over a, b and *c, and z lands in **g. The two keyword-only
// errors differ by path: with no keywords in the call the message is general, and with some it
// names 'k'. For f(a) called with b=1, the unknown keyword is reported before the missing a. A
// missing positional is given by its index from zero, so #0 is a. A duplicate is caught whether
// the keyword is written out or comes from a ** mapping.
const source_case_t function_cases[] = {
    {"def f(a, b=2, *c, d, e=5, **g):\n    return (a, b, c, d, e, g)\nr = f(1, d=4)\n",
     "(1, 2, (), 4, 5, {})"},
    {"def f(a, b=2, *c, d, e=5, **g):\n    return (a, b, c, d, e, g)\n"
     "r = f(*[1, 2, 3], d=0, **{'z': 9})\n",
     "(1, 2, (3,), 0, 5, {'z': 9})"},
    {"def f(a, b):\n    return a\nr = f(1, 2, 3)\n",
     "!TypeError: function takes 2 positional arguments but 3 were given"},
    {"def f(a, b):\n    return a\nr = f(1, a=1)\n",
     "!TypeError: function got multiple values for argument 'a'"},
    {"def f(a, b):\n    return a\nr = f(1, **{'a': 2})\n",
     "!TypeError: function got multiple values for argument 'a'"},
    {"def f(a):\n    return a\nr = f(b=1)\n", "!TypeError: unexpected keyword argument 'b'"},
    {"def f(a, *, k):\n    return a\nr = f(1)\n",
     "!TypeError: function missing keyword-only argument"},
    {"def f(a, *, k):\n    return a\nr = f(a=1)\n",
     "!TypeError: function missing required keyword argument 'k'"},
    {"def f(a, b, c=3):\n    return a\nr = f(c=1, b=2)\n",
     "!TypeError: function missing required positional argument #0"},
    {"f = lambda x, y=10: x + y\nr = (f(1), f(1, 2), f.__name__)\n", "(11, 3, '<lambda>')"},
    {"def named():\n    pass\nr = named.__name__\n", "'named'"},
    {"def f():\n    return f.__globals__ is g\ng = globals()\nr = f()\n", "True"},
};
INSTANTIATE_TEST_SUITE_P(Functions, VmSource, ::testing::ValuesIn(function_cases));

// Closures share a cell with the enclosing function, not a copy of the value. The three inc calls
// therefore count to 3, both lambdas see the final i and give [2, 2], and g sees the parameter x
// after it was changed from 1 to 2. In outer, a must pass through mid for inner to reach it.
// Captured values must not disturb argument binding: with a = 0 captured, the call (1, 2, 3, 4,
// x=5) still fills b, c, *args and **kw from its own arguments.
const source_case_t closure_cases[] = {
    {"def make():\n    n = 0\n    def inc():\n        nonlocal n\n        n += 1\n        return "
     "n\n"
     "    return inc\nc = make()\nc()\nc()\nr = c()\n",
     "3"},
    {"def f():\n    fs = []\n    for i in [1, 2]:\n        fs.append(lambda: i)\n"
     "    return [g() for g in fs]\nr = f()\n",
     "[2, 2]"},
    {"def f(x):\n    def g():\n        return x\n    x = x + 1\n    return g()\nr = f(1)\n", "2"},
    {"def outer(a):\n    def mid(b):\n        def inner(c):\n            return (a, b, c)\n"
     "        return inner\n    return mid\nr = outer(1)(2)(3)\n",
     "(1, 2, 3)"},
    {"def f(a):\n    def g(b, c=5, *args, **kw):\n        return (a, b, c, args, kw)\n"
     "    return g\nr = f(0)(1, 2, 3, 4, x=5)\n",
     "(0, 1, 2, (3, 4), {'x': 5})"},
    {"def f():\n    x = 1\n    def g():\n        return x\n    return g\nr = f().__name__\n",
     "'g'"},
};
INSTANTIATE_TEST_SUITE_P(Closures, VmSource, ::testing::ValuesIn(closure_cases));

// In the first case send(10) makes x 10 and yields 11, and send(7) ends the generator with 7 * 2 =
// 14 as StopIteration's argument. pend_throw stores an exception for the next resume and returns
// the one stored before, here None. Under yield from, send(4) reaches inner, whose return value 40
// becomes the value of the expression, while a plain list gives None. Closing unwinds inner before
// outer. The yield after raise StopIteration is never reached, but it is what makes gen a
// generator. A StopIteration escaping the body becomes a RuntimeError, so it cannot pass for a
// normal end.
const source_case_t generator_cases[] = {
    {"def gen():\n    x = yield 1\n    y = yield x + 1\n    return y * 2\ng = gen()\na = next(g)\n"
     "b = g.send(10)\ntry:\n    g.send(7)\nexcept StopIteration as e:\n    r = (a, b, e.args)\n",
     "(1, 11, (14,))"},
    {"def gen():\n    yield 1\ng = gen()\nr = g.send(5)\n",
     "!TypeError: can't send non-None value to a just-started generator"},
    {"def gen():\n    yield 1\ng = gen()\nr = [g.send(None)]\ntry:\n    next(g)\n"
     "except StopIteration as e:\n    r.append(e.args)\n",
     "[1, ()]"},
    {"def gen():\n    try:\n        yield 1\n    except ValueError as e:\n"
     "        yield ('caught', e.args)\ng = gen()\nnext(g)\nr = g.throw(ValueError(3))\n",
     "('caught', (3,))"},
    {"def gen():\n    try:\n        yield 1\n    except ValueError as e:\n        yield e.args\n"
     "g = gen()\nnext(g)\nr = g.throw(ValueError, ValueError(4))\n",
     "(4,)"},
    // an exception thrown into a fresh generator finishes it
    {"def gen():\n    yield 1\ng = gen()\ntry:\n    g.throw(KeyError(1))\nexcept KeyError as e:\n"
     "    r = [e.args]\ntry:\n    next(g)\nexcept StopIteration:\n    r.append('finished')\n",
     "[(1,), 'finished']"},
    {"log = []\ndef gen():\n    try:\n        yield 1\n    finally:\n        log.append('fin')\n"
     "g = gen()\nnext(g)\nr = (g.close(), log, g.close())\n",
     "(None, ['fin'], None)"},
    {"def gen():\n    try:\n        yield 1\n    except GeneratorExit:\n        yield 2\n"
     "g = gen()\nnext(g)\nr = g.close()\n",
     "!RuntimeError: generator ignored GeneratorExit"},
    {"def gen():\n    yield 1\nr = gen().close()\n", "None"},
    {"def gen():\n    try:\n        yield 1\n        yield 2\n    except ValueError:\n"
     "        yield 'pended'\ng = gen()\nnext(g)\nprev = g.pend_throw(ValueError())\n"
     "r = (prev, next(g))\n",
     "(None, 'pended')"},
    {"def gen():\n    yield 1\ng = gen()\ng.pend_throw(KeyError(9))\ntry:\n    next(g)\n"
     "except KeyError as e:\n    r = e.args\n",
     "(9,)"},
    {"def inner():\n    x = yield 1\n    return x * 10\ndef outer():\n    v = yield from inner()\n"
     "    yield v\ng = outer()\na = next(g)\nb = g.send(4)\nr = (a, b)\n",
     "(1, 40)"},
    {"def gen():\n    v = yield from [1, 2]\n    yield v\nr = []\nfor x in gen():\n    "
     "r.append(x)\n",
     "[1, 2, None]"},
    {"log = []\ndef inner():\n    try:\n        yield 1\n    finally:\n"
     "        log.append('inner')\ndef outer():\n    try:\n        yield from inner()\n"
     "    finally:\n        log.append('outer')\ng = outer()\nnext(g)\ng.close()\nr = log\n",
     "['inner', 'outer']"},
    {"def inner():\n    try:\n        yield 1\n    except ValueError:\n        yield 'inner "
     "caught'\n"
     "def outer():\n    yield from inner()\ng = outer()\nnext(g)\nr = g.throw(ValueError)\n",
     "'inner caught'"},
    {"def gen():\n    raise StopIteration\n    yield\ntry:\n    next(gen())\n"
     "except RuntimeError as e:\n    r = e.args\n",
     "('generator raised StopIteration',)"},
    {"def gen():\n    next(g)\n    yield\ng = gen()\nnext(g)\n",
     "!ValueError: generator already executing"},
    {"def gen():\n    yield 1\nr = gen.__name__\n", "'gen'"},
    {"async def inner():\n    return 5\nasync def outer():\n    x = await inner()\n"
     "    return x + 1\nc = outer()\ntry:\n    c.send(None)\nexcept StopIteration as e:\n"
     "    r = (e.args, c.__await__() is c)\n",
     "((6,), True)"},
};
INSTANTIATE_TEST_SUITE_P(Generators, VmSource, ::testing::ValuesIn(generator_cases));

// Entries read from the innermost frame outwards. Each line is the one executing in that frame:
// the raise in f, then the two pending calls.
TEST_F(VmTest, TracebackLinesThroughCalls) {
    zy_obj_t exc = run("def f():\n"
                       "    x = 1\n"
                       "    raise ValueError(x)\n"
                       "def g():\n"
                       "    f()\n"
                       "g()\n");
    ASSERT_TRUE(zy_test_exc_is(exc, &zy_type_ValueError)) << zy_test_exc(exc);
    EXPECT_EQ(vm_traceback_lines(exc), "f:3 g:5 <module>:6");
}

TEST_F(VmTest, ReRaiseKeepsTheOriginalTraceback) {
    zy_obj_t exc = run("def f():\n"
                       "    raise KeyError\n"
                       "try:\n"
                       "    f()\n"
                       "except KeyError:\n"
                       "    x = 1\n"
                       "    raise\n");
    ASSERT_TRUE(zy_test_exc_is(exc, &zy_type_KeyError)) << zy_test_exc(exc);
    EXPECT_EQ(vm_traceback_lines(exc), "f:2 <module>:4");
}

TEST_F(VmTest, ExceptionInFinallyAndExceptKeepsLines) {
    zy_obj_t exc = run("try:\n"
                       "    raise KeyError\n"
                       "finally:\n"
                       "    y = 2\n"
                       "    raise ValueError\n");
    ASSERT_TRUE(zy_test_exc_is(exc, &zy_type_ValueError)) << zy_test_exc(exc);
    EXPECT_EQ(vm_traceback_lines(exc), "<module>:5");
    zy_obj_t ctx = zy_obj_exception_get_native(exc)->context;
    ASSERT_TRUE(zy_test_exc_is(ctx, &zy_type_KeyError));
    EXPECT_EQ(vm_traceback_lines(ctx), "<module>:2");
}

// f never stops calling itself, so the interpreter has to turn exhaustion into a catchable
// exception instead of overrunning its stack.
TEST_F(VmTest, DeepRecursionIsARuntimeError) {
    zy_obj_t exc = run("def f(n):\n    return f(n + 1)\nf(0)\n");
    EXPECT_TRUE(zy_test_exc_is(exc, &zy_type_RuntimeError)) << zy_test_exc(exc);
    // Unwinding must release the Python stack space of every abandoned call. Any left over would
    // shrink what later code can use.
    EXPECT_EQ(zy_pystack_usage(), 0u);
}

} // namespace
