// Built-in functions called through the builtins table, and the gc and errno modules.

#include <algorithm>
#include <vector>
#include "tests/unit/runtime/rt_fixture.h"

// Fetches built-ins by name from the builtins table and calls them with ready-made objects,
// comparing the result with an expected text. `outcome` turns both a returned value and a raised
// exception into one string, so a table row can state either kind in the same form. Where the
// wording does not matter, a test compares just the "TypeError" prefix or the exception type.
// Printed output is read through a stdout capture, which has to be ended before its text can be
// compared. The last two tests also reach the runtime through module import and the global names.
class RtBuiltins : public ZyTest {};

static zy_obj_t F(float f) {
    return zy_obj_new_float(f);
}

TEST_F(RtBuiltins, Round) {
    // The arrays behind the `args` lists live as long as `cases`, because the rows are built by
    // aggregate initialization. A row copied to somewhere longer-lived would refer to a dead
    // array.
    struct {
        std::initializer_list<zy_obj_t> args;
        const char *want;
    } cases[] = {
        {{F(2.5f)}, "2"},
        {{F(3.5f)}, "4"},
        {{F(-0.5f)}, "0"},
        {{I(1234), I(-2)}, "1200"},
        {{I(1250), I(-2)}, "1200"},
        {{I(1350), I(-2)}, "1400"},
        {{I(-1250), I(-2)}, "-1200"},
        {{I(7), I(2)}, "7"},
        {{I(7)}, "7"},
        {{F(1.25f), I(1)}, "1.2"},
        {{F(INFINITY)}, "OverflowError: can't convert inf to int"},
        {{F(NAN)}, "ValueError: can't convert NaN to int"},
    };
    for (auto &c : cases) {
        EXPECT_EQ(outcome([&] { return call("round", c.args); }), c.want);
    }
    EXPECT_TRUE(zy_test_exc_is(zy_test_catch([] { call("round", {F(INFINITY)}); }),
                               &zy_type_OverflowError));
    EXPECT_TRUE(
        zy_test_exc_is(zy_test_catch([] { call("round", {F(NAN)}); }), &zy_type_ValueError));
    // This is 2 to the power 40, which a float holds exactly but 32 bits do not, so a conversion
    // by way of a 32-bit integer would show up here.
    EXPECT_EQ(outcome([] { return call("round", {F(1099511627776.0f)}); }), "1099511627776");
}

TEST_F(RtBuiltins, MinMax) {
    EXPECT_EQ(outcome([] { return call("min", {list({})}); }),
              "ValueError: arg is an empty sequence");
    EXPECT_EQ(outcome([] { return call("min", {list({})}, {{"default", I(5)}}); }), "5");
    // Among equal keys the first wins.
    EXPECT_EQ(outcome([] { return call("max", {I(1), I(2), F(2.0f)}); }), "2");
    // A single argument is taken as an iterable to search; with several, as in the next check, the
    // arguments themselves are compared.
    EXPECT_EQ(outcome([] { return call("max", {list({I(3), I(9), I(9)})}); }), "9");
    EXPECT_EQ(outcome([] { return call("min", {I(4), I(-1), I(7)}); }), "-1");
    zy_obj_t neg = builtin("abs");
    // The keys are 3 and 1, so the item 1 is smallest; without the key the answer would be -3.
    EXPECT_EQ(outcome([&] { return call("min", {list({I(-3), I(1)})}, {{"key", neg}}); }), "1");
    // `rfind` with position 0 can match only at the start of the string, so a result of 0 means
    // "has this prefix".
    EXPECT_EQ(outcome([] { return call("min", {}); }).rfind("TypeError", 0), 0u);
}

TEST_F(RtBuiltins, CharactersAndNumbers) {
    // `ord` counts characters, not bytes: the three bytes e2 82 ac decode to 2*4096 + 2*64 + 44 =
    // 8364. For `chr`, 0x110000 is the first value past the last code point, and -1 covers the
    // other end of the range.
    struct {
        const char *fn;
        zy_obj_t arg;
        const char *want;
    } cases[] = {
        {"chr", I(0x110000), "ValueError: chr() arg not in range(0x110000)"},
        {"chr", I(-1), "ValueError: chr() arg not in range(0x110000)"},
        {"chr", I(65), "'A'"},
        {"ord", S("\xe2\x82\xac"), "8364"},
        {"ord", zy_obj_new_bytes((const uint8_t *)"a", 1), "97"},
        {"ord", S("ab"), "TypeError: ord() expected a character, but string of length 2 found"},
        {"ord", I(1), "TypeError: can't convert 'int' object to str implicitly"},
        {"bin", I(5), "'0b101'"},
        {"bin", I(0), "'0b0'"},
        {"hex", I(-255), "'-0xff'"},
        {"oct", I(8), "'0o10'"},
        {"abs", I(-4), "4"},
        {"len", tuple({I(1), I(2)}), "2"},
        {"len", I(1), "TypeError: object of type 'int' has no len()"},
        {"callable", builtin("len"), "True"},
        {"callable", I(1), "False"},
    };
    for (auto &c : cases) {
        EXPECT_EQ(outcome([&] { return call(c.fn, {c.arg}); }), c.want) << c.fn;
    }
    EXPECT_EQ(call("ord", {call("chr", {I(0x10FFFF)})}), I(0x10FFFF));
    // chr results are interned, so a repeat allocates nothing.
    EXPECT_TRUE(zy_obj_is_qstr(call("chr", {I(0x20AC)})));
}

TEST_F(RtBuiltins, SumAnyAllPowDivmod) {
    EXPECT_EQ(outcome([] { return call("sum", {list({})}); }), "0");
    EXPECT_EQ(outcome([] { return call("sum", {list({I(1), I(2), I(3)}), I(10)}); }), "16");
    EXPECT_EQ(outcome([] { return call("all", {list({I(1), I(0)})}); }), "False");
    EXPECT_EQ(outcome([] { return call("all", {list({})}); }), "True");
    EXPECT_EQ(outcome([] { return call("any", {list({I(0), I(2)})}); }), "True");
    EXPECT_EQ(outcome([] { return call("pow", {I(3), I(4), I(5)}); }), "1");
    // (-3) to the power 3 is -27, and -27 = -6*5 + 3, so the result takes the sign of the modulus;
    // C's % operator would give -2.
    EXPECT_EQ(outcome([] { return call("pow", {I(-3), I(3), I(5)}); }), "3");
    EXPECT_EQ(outcome([] { return call("pow", {I(2), I(3), zy_const_none}); }), "8");
    EXPECT_EQ(outcome([] {
                  return call("divmod", {I(7), I(0)});
              }),
              "ZeroDivisionError: division by zero");
}

TEST_F(RtBuiltins, AttributeFunctions) {
    // An explicit None counts as a default and is returned; only leaving the third argument out
    // makes the missing attribute an error, as the next check shows.
    EXPECT_EQ(outcome([] { return call("getattr", {I(1), S("nope"), zy_const_none}); }), "None");
    EXPECT_EQ(outcome([] {
                  return call("getattr", {I(1), S("nope")});
              }),
              "AttributeError: 'int' object has no attribute 'nope'");
    EXPECT_EQ(outcome([] { return call("hasattr", {I(1), S("nope")}); }), "False");
    zy_obj_t e = zy_obj_new_exception(&zy_type_ValueError);
    EXPECT_EQ(outcome([&] { return call("hasattr", {e, S("args")}); }), "True");
    EXPECT_EQ(outcome([&] { return call("getattr", {e, I(3)}); }).rfind("TypeError", 0), 0u);
    EXPECT_EQ(outcome([&] { return call("setattr", {e, S("__cause__"), zy_const_none}); }), "None");
    // Depends on the `setattr` just before it: storing `__cause__`, even as None, switches this
    // flag on.
    EXPECT_EQ(outcome([&] { return call("getattr", {e, S("__suppress_context__")}); }), "True");
}

TEST_F(RtBuiltins, IsinstanceIssubclass) {
    zy_obj_t str_t = ZY_OBJ_FROM_PTR(&zy_type_str), obj_t = ZY_OBJ_FROM_PTR(&zy_type_object);
    zy_obj_t int_t = ZY_OBJ_FROM_PTR(&zy_type_int);
    EXPECT_EQ(outcome([&] { return call("isinstance", {I(1), tuple({str_t, obj_t})}); }), "True");
    EXPECT_EQ(outcome([&] { return call("isinstance", {I(1), int_t}); }), "True");
    EXPECT_EQ(outcome([&] { return call("isinstance", {I(1), str_t}); }), "False");
    EXPECT_EQ(outcome([&] {
                  return call("isinstance", {I(1), list({int_t})});
              }).rfind("TypeError", 0),
              0u);
    EXPECT_EQ(outcome([&] {
                  return call("issubclass", {I(1), int_t});
              }),
              "TypeError: issubclass() arg 1 must be a class");
    zy_obj_t ke = ZY_OBJ_FROM_PTR(&zy_type_KeyError);
    EXPECT_EQ(outcome([&] {
                  return call("issubclass", {ke, ZY_OBJ_FROM_PTR(&zy_type_LookupError)});
              }),
              "True");
    // Nested tuples are not searched.
    EXPECT_EQ(outcome([&] {
                  return call("issubclass", {ke, tuple({tuple({ke})})});
              }).rfind("TypeError", 0),
              0u);
}

TEST_F(RtBuiltins, IterNextRepr) {
    zy_obj_t it = call("iter", {tuple({I(1)})});
    EXPECT_EQ(call("next", {it}), I(1));
    EXPECT_EQ(outcome([&] { return call("next", {it}); }), "StopIteration: ");
    // `repr` returns a string and `outcome` then takes the repr of that string, which is where the
    // outer quotes come from.
    EXPECT_EQ(outcome([] { return call("repr", {tuple({I(1)})}); }), "'(1,)'");
    EXPECT_EQ(outcome([] { return call("hash", {list({})}); }),
              "TypeError: unhashable type: 'list'");
}

TEST_F(RtBuiltins, PrintToFileObjectWithoutWrite) {
    testing::internal::CaptureStdout();
    std::string r = outcome([] { return call("print", {I(1)}, {{"file", I(5)}}); });
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(r, "OSError: [Errno 95] EOPNOTSUPP");
    // The empty capture shows that the file object is rejected before any text goes out, not after
    // a partial write to stdout.
    EXPECT_EQ(out, "");
    testing::internal::CaptureStdout();
    call("print", {I(1), I(2)}, {{"sep", S("-")}, {"end", S("!")}});
    call("print", {});
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "1-2!\n");
    EXPECT_EQ(outcome([] { return call("print", {}, {{"sep", I(1)}}); }).rfind("TypeError", 0), 0u);
}

TEST_F(RtBuiltins, HelpModulesColumns) {
    testing::internal::CaptureStdout();
    call("help", {S("modules")});
    std::string out = testing::internal::GetCapturedStdout();
    // The module names, sorted, in 4 columns filled column by column at 18-character stops.
    std::string block = out.substr(0, out.find("\n\n") + 1);
    std::vector<std::string> names;
    size_t pos = 0;
    while (pos < block.size()) {
        size_t start = block.find_first_not_of(" \n", pos);
        if (start == std::string::npos) {
            break;
        }
        size_t end = block.find_first_of(" \n", start);
        names.push_back(block.substr(start, end - start));
        pos = end;
    }
    // If the output had no blank line, `npos + 1` would wrap to 0, `block` would be empty and the
    // test would stop here.
    ASSERT_GE(names.size(), 5u);
    std::vector<std::string> sorted = names;
    std::sort(sorted.begin(), sorted.end());
    // The expected layout below is rebuilt from the printed names themselves, so it cannot notice
    // an absent module; these fixed names can.
    for (const char *m : {"builtins", "errno", "gc", "sys", "traceback"}) {
        EXPECT_TRUE(std::binary_search(sorted.begin(), sorted.end(), std::string(m))) << m;
    }
    // Rounds up: 5 names need (5 + 3) / 4 = 2 rows, which puts indices 0, 2, 4 in the first row
    // and 1, 3 in the second.
    size_t rows = (sorted.size() + 3) / 4;
    std::string expect;
    for (size_t r = 0; r < rows; r++) {
        for (size_t c = 0; c < 4 && c * rows + r < sorted.size(); c++) {
            // The last name in a row gets no padding. With 5 names in 2 rows, index 3 is last in
            // its row because the next column would need index 5.
            bool last = c == 3 || (c + 1) * rows + r >= sorted.size();
            std::string name = sorted[c * rows + r];
            expect += last ? name : name + std::string(18 - name.size(), ' ');
        }
        expect += "\n";
    }
    EXPECT_EQ(block, expect);
}

TEST_F(RtBuiltins, ErrnoAndGcModules) {
    zy_obj_t errno_mod = zy_import_name(ZY_QSTR_errno, zy_const_none, I(0));
    zy_obj_t codes = zy_load_attr(errno_mod, ZY_QSTR_errorcode);
    EXPECT_EQ(zy_test_print(zy_obj_dict_get(codes, I(2)), PRINT_STR), "ENOENT");
    EXPECT_EQ(zy_load_attr(errno_mod, ZY_QSTR_EROFS), I(30));
    // An exact count, so adding or removing an error code means updating it.
    EXPECT_EQ(zy_obj_dict_len(codes), 25u);
    zy_obj_t gc_mod = zy_import_name(ZY_QSTR_gc, zy_const_none, I(0));
    zy_call_function_0(zy_load_attr(gc_mod, ZY_QSTR_disable));
    EXPECT_EQ(zy_call_function_0(zy_load_attr(gc_mod, ZY_QSTR_isenabled)), zy_const_false);
    zy_call_function_0(zy_load_attr(gc_mod, ZY_QSTR_enable));
    EXPECT_EQ(zy_call_function_0(zy_load_attr(gc_mod, ZY_QSTR_isenabled)), zy_const_true);
    // The amount varies with what the heap holds, so only the kind of value is checked.
    EXPECT_TRUE(zy_obj_is_small_int(zy_call_function_0(zy_load_attr(gc_mod, ZY_QSTR_mem_free))));
    EXPECT_EQ(outcome([] { return zy_import_name(qstr_from_str("nosuch"), zy_const_none, I(0)); }),
              "ImportError: no module named 'nosuch'");
}

TEST_F(RtBuiltins, ReplPrintSetsUnderscore) {
    testing::internal::CaptureStdout();
    call("__repl_print__", {I(3)});
    call("__repl_print__", {zy_const_none});
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "3\n");
    // Still 3 after the second call, so None is neither printed nor stored in `_`.
    EXPECT_EQ(zy_load_global(ZY_QSTR__), I(3));
}
