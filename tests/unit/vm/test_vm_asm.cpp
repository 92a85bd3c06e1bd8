// The interpreter loop and argument binding on hand-assembled bytecode: what the loop does
// with each instruction does not depend on what the compiler chooses to emit.

#include "tests/unit/vm/vm_fixture.h"

#include "py/vm_ops.h"

namespace {

// def f(a, b=2, *c, d, e=5, **g): return (a, b, c, d, e, g)
// Slots: a 0, b 1, d 2, e 3, *c 4, **g 5.
class ArgBinding : public VmTest {
  protected:
    zy_obj_t f = ZY_OBJ_NULL;
    void SetUp() override {
        VmTest::SetUp();
        fun_desc_t d;
        d.n_state = 6 + 6;
        d.flags = ZY_SCOPE_FLAG_VARARGS | ZY_SCOPE_FLAG_VARKEYWORDS | ZY_SCOPE_FLAG_DEFKWARGS;
        d.n_pos = 2;
        d.n_kwonly = 2;
        d.n_def = 1;
        d.params = {"a", "b", "d", "e"};
        d.code = {0xb0, 0xb1, 0xb4, 0xb2, 0xb3, 0xb5, ZY_BC_BUILD_TUPLE, 6, ZY_BC_RETURN_VALUE};
        zy_obj_t two = ZY_OBJ_NEW_SMALL_INT(2);
        zy_obj_t kwdefs = zy_obj_new_dict(1);
        zy_obj_dict_store(kwdefs, ZY_OBJ_NEW_QSTR(qstr_from_str("e")), ZY_OBJ_NEW_SMALL_INT(5));
        f = make_fun(d, zy_obj_new_tuple(1, &two), kwdefs);
    }

    // Calls f with positionals and then "name=value" keyword pairs of small ints.
    std::string call(std::initializer_list<int> pos,
                     std::initializer_list<std::pair<const char *, int>> kw) {
        std::vector<zy_obj_t> args;
        for (int v : pos) {
            args.push_back(ZY_OBJ_NEW_SMALL_INT(v));
        }
        for (auto &p : kw) {
            args.push_back(ZY_OBJ_NEW_QSTR(qstr_from_str(p.first)));
            args.push_back(ZY_OBJ_NEW_SMALL_INT(p.second));
        }
        zy_obj_t ret = ZY_OBJ_NULL;
        zy_obj_t exc = zy_test_catch(
            [&] { ret = zy_call_function_n_kw(f, pos.size(), kw.size(), args.data()); });
        return exc != ZY_OBJ_NULL ? "!" + zy_test_exc(exc) : zy_test_print(ret);
    }
};

TEST_F(ArgBinding, EveryKindOfParameter) {
    EXPECT_EQ(call({1}, {{"d", 4}}), "(1, 2, (), 4, 5, {})");
    EXPECT_EQ(call({1, 7, 8, 9}, {{"d", 4}, {"e", 6}, {"z", 3}}), "(1, 7, (8, 9), 4, 6, {'z': 3})");
    EXPECT_EQ(call({}, {{"d", 4}, {"b", 3}, {"a", 1}}), "(1, 3, (), 4, 5, {})");
    EXPECT_EQ(call({}, {{"b", 3}, {"d", 4}}),
              "!TypeError: function missing required positional argument #0");
    EXPECT_EQ(call({1}, {}), "!TypeError: function missing required keyword argument 'd'");
    EXPECT_EQ(call({1}, {{"a", 2}, {"d", 4}}),
              "!TypeError: function got multiple values for argument 'a'");
    EXPECT_EQ(call({1}, {{"d", 4}, {"z", 1}, {"z", 2}}),
              "!TypeError: function got multiple values for argument 'z'");
}

TEST_F(VmTest, PlainParametersAndTheirErrors) {
    // def g(a, b): return (a, b)
    fun_desc_t d;
    d.n_state = 4;
    d.n_pos = 2;
    d.params = {"a", "b"};
    d.code = {0xb0, 0xb1, ZY_BC_BUILD_TUPLE, 2, ZY_BC_RETURN_VALUE};
    zy_obj_t g = make_fun(d);
    zy_obj_t args[6] = {ZY_OBJ_NEW_SMALL_INT(1), ZY_OBJ_NEW_SMALL_INT(2), ZY_OBJ_NEW_SMALL_INT(3)};
    auto call = [&](size_t n_pos, size_t n_kw) {
        zy_obj_t ret = ZY_OBJ_NULL;
        zy_obj_t exc = zy_test_catch([&] { ret = zy_call_function_n_kw(g, n_pos, n_kw, args); });
        return exc != ZY_OBJ_NULL ? "!" + zy_test_exc(exc) : zy_test_print(ret);
    };
    EXPECT_EQ(call(2, 0), "(1, 2)");
    EXPECT_EQ(call(3, 0), "!TypeError: function takes 2 positional arguments but 3 were given");
    EXPECT_EQ(call(1, 0), "!TypeError: function takes 2 positional arguments but 1 were given");
    args[1] = ZY_OBJ_NEW_QSTR(qstr_from_str("c"));
    EXPECT_EQ(call(1, 1), "!TypeError: unexpected keyword argument 'c'");
    args[1] = ZY_OBJ_NEW_QSTR(qstr_from_str("a"));
    EXPECT_EQ(call(1, 1), "!TypeError: function got multiple values for argument 'a'");
    args[1] = ZY_OBJ_NEW_QSTR(qstr_from_str("b"));
    EXPECT_EQ(call(1, 1), "(1, 3)");

    // def h(*, k): keyword-only without a default and no keywords given.
    fun_desc_t dk;
    dk.n_state = 2;
    dk.n_kwonly = 1;
    dk.params = {"k"};
    dk.code = {0xb0, ZY_BC_RETURN_VALUE};
    zy_obj_t h = make_fun(dk);
    zy_obj_t exc = zy_test_catch([&] { zy_call_function_0(h); });
    EXPECT_EQ(zy_test_exc(exc), "TypeError: function missing keyword-only argument");
}

TEST_F(VmTest, CapturedParameterBecomesACellHoldingTheArgument) {
    // def f(x): (x is captured) return the cell's content and the slot itself
    fun_desc_t d;
    d.n_state = 3;
    d.n_pos = 1;
    d.params = {"x"};
    d.cells = {0};
    d.code = {ZY_BC_LOAD_DEREF, 0, 0xb0, ZY_BC_BUILD_TUPLE, 2, ZY_BC_RETURN_VALUE};
    zy_obj_t f = make_fun(d);
    zy_obj_t ret = zy_call_function_1(f, ZY_OBJ_NEW_SMALL_INT(7));
    zy_obj_t *items;
    zy_obj_get_array_fixed_n(ret, 2, &items);
    EXPECT_EQ(items[0], ZY_OBJ_NEW_SMALL_INT(7));
    ASSERT_TRUE(zy_obj_is_exact_type(items[1], &zy_type_cell));
    EXPECT_EQ(zy_obj_cell_get(items[1]), ZY_OBJ_NEW_SMALL_INT(7));
}

TEST_F(VmTest, UnknownOpcodeAndUnboundLocal) {
    fun_desc_t d;
    d.code = {ZY_BC_LOAD_CONST_NONE, 0x00};
    zy_obj_t exc = zy_test_catch([&] { zy_call_function_0(make_fun(d)); });
    EXPECT_TRUE(zy_test_exc_is(exc, &zy_type_NotImplementedError));

    fun_desc_t u;
    u.code = {0xb3, ZY_BC_RETURN_VALUE};
    exc = zy_test_catch([&] { zy_call_function_0(make_fun(u)); });
    EXPECT_TRUE(zy_test_exc_is(exc, &zy_type_NameError)) << zy_test_exc(exc);
}

TEST_F(VmTest, PendingExceptionRaisedAtJumpsOnly) {
    zy_obj_t kbd = ZY_STATE_VM(zy_kbd_exception);
    // Straight-line code: the pending exception stays pending.
    fun_desc_t s;
    s.code = {0x81, 0x82, 0xd7 + ZY_BINARY_OP_ADD, ZY_BC_RETURN_VALUE};
    zy_obj_t f = make_fun(s);
    ZY_STATE_VM(zy_pending_exception) = kbd;
    zy_obj_t ret = ZY_OBJ_NULL;
    zy_obj_t exc = zy_test_catch([&] { ret = zy_call_function_0(f); });
    EXPECT_EQ(exc, ZY_OBJ_NULL);
    EXPECT_EQ(ret, ZY_OBJ_NEW_SMALL_INT(3));
    EXPECT_EQ(ZY_STATE_VM(zy_pending_exception), kbd);

    // while True: pass  — the backward jump raises it.
    fun_desc_t l;
    l.code = {ZY_BC_JUMP, 0x40 - 2};
    zy_obj_t loop = make_fun(l);
    exc = zy_test_catch([&] { zy_call_function_0(loop); });
    EXPECT_EQ(exc, kbd);
    EXPECT_EQ(ZY_STATE_VM(zy_pending_exception), ZY_OBJ_NULL);
}

TEST_F(VmTest, TracebackLineComesFromTheLineTable) {
    // Line 1: None; line 4 (3 bytes later): raise None -> TypeError at line 4.
    fun_desc_t d;
    d.line_table = {(uint8_t)((3 << 5) | 1)}; // advance 1 byte and 3 lines
    d.code = {ZY_BC_LOAD_CONST_NONE, ZY_BC_LOAD_CONST_NONE, ZY_BC_RAISE_OBJ};
    zy_obj_t exc = zy_test_catch([&] { zy_call_function_0(make_fun(d)); });
    ASSERT_TRUE(zy_test_exc_is(exc, &zy_type_TypeError)) << zy_test_exc(exc);
    EXPECT_EQ(vm_traceback_lines(exc), "f:4");
}

TEST_F(VmTest, ExceptionHandlerStackAndReturnThroughFinally) {
    // try: raise None  except: return 1   (handler at the POP_TOP)
    //   0 SETUP_EXCEPT +3   2 LOAD_CONST_NONE  3 RAISE_OBJ ...  (never returns normally)
    //   4 POP_TOP 5 LOAD 1 6 POP_EXCEPT_JUMP +0 -> falls to 8 RETURN_VALUE
    fun_desc_t d;
    d.n_exc_stack = 1;
    d.code = {ZY_BC_SETUP_EXCEPT,    2, ZY_BC_LOAD_CONST_NONE, ZY_BC_RAISE_OBJ, ZY_BC_POP_TOP, 0x81,
              ZY_BC_POP_EXCEPT_JUMP, 0, ZY_BC_RETURN_VALUE};
    EXPECT_EQ(zy_call_function_0(make_fun(d)), ZY_OBJ_NEW_SMALL_INT(1));

    // try: return 1  finally: return 2  -> 2
    //   0 SETUP_FINALLY +2  2 LOAD 1  3 RETURN_VALUE  4 LOAD 2  5 RETURN_VALUE
    fun_desc_t r;
    r.n_exc_stack = 1;
    r.code = {ZY_BC_SETUP_FINALLY, 2, 0x81, ZY_BC_RETURN_VALUE, 0x82, ZY_BC_RETURN_VALUE};
    EXPECT_EQ(zy_call_function_0(make_fun(r)), ZY_OBJ_NEW_SMALL_INT(2));

    // try: return 1  finally: pass  -> 1 (END_FINALLY resumes the return)
    fun_desc_t p;
    p.n_exc_stack = 1;
    p.code = {ZY_BC_SETUP_FINALLY, 2, 0x81, ZY_BC_RETURN_VALUE, ZY_BC_END_FINALLY};
    EXPECT_EQ(zy_call_function_0(make_fun(p)), ZY_OBJ_NEW_SMALL_INT(1));
}

TEST_F(VmTest, ClosureArgumentsOnTheHeapOnlyBeyondFiveWords) {
    // def f(*args): return None  wrapped in a closure over one cell.
    fun_desc_t d;
    d.n_state = 2;
    d.flags = ZY_SCOPE_FLAG_VARARGS;
    d.code = {ZY_BC_LOAD_CONST_NONE, ZY_BC_RETURN_VALUE};
    zy_obj_t cell = zy_obj_new_cell(zy_const_none);
    zy_obj_t clo = zy_obj_new_closure(make_fun(d), 1, &cell);
    zy_obj_t args[5];
    for (int i = 0; i < 5; i++) {
        args[i] = ZY_OBJ_NEW_SMALL_INT(i);
    }
    // The *args tuple is the only allocation of the call itself when the array fits.
    gc_debug_fail_countdown = 2;
    zy_obj_t exc = zy_test_catch([&] { zy_call_function_n_kw(clo, 4, 0, args); });
    EXPECT_EQ(exc, ZY_OBJ_NULL);
    gc_debug_fail_countdown = 2;
    exc = zy_test_catch([&] { zy_call_function_n_kw(clo, 5, 0, args); });
    EXPECT_TRUE(zy_test_exc_is(exc, &zy_type_MemoryError)) << zy_test_exc(exc);
}

} // namespace
