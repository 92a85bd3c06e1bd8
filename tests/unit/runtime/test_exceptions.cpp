// Exceptions: printed forms, attributes, traceback printing with limits and chaining, the
// traceback module, and construction when the heap is exhausted.

#include "tests/unit/runtime/rt_fixture.h"

// Builds exception objects directly and checks their printed text, their attributes and their
// tracebacks. `exc_args` makes an exception from a list of arguments, `with_traceback` adds three
// fixed entries, and `printed_exception` renders the whole chain into a string. The order in which
// entries are added matters, since printing reverses it and limits count from one end or the
// other. The same exceptions then go through the `traceback` module, whose limit and chain options
// must agree with direct printing. The last test builds exceptions while the heap is locked.
class RtExc : public ZyTest {};

static zy_obj_t exc_args(const zy_obj_type_t *t, std::initializer_list<zy_obj_t> args) {
    return zy_obj_new_exception_args(t, args.size(), args.begin());
}

// A limit of 0 prints all entries, a positive one keeps that many of the outermost and a negative
// one that many of the innermost.
static std::string printed_exception(zy_obj_t exc, zy_int_t limit = 0) {
    vstr_t v;
    zy_print_t print;
    vstr_init_print(&v, 16, &print);
    zy_obj_print_exception_with_limit(&print, exc, limit);
    // Copies by length, so no terminator is needed, and does so before `vstr_clear` gives the
    // buffer up.
    std::string s(v.buf, v.len);
    vstr_clear(&v);
    return s;
}

TEST_F(RtExc, PrintedForms) {
    zy_obj_t bare = zy_obj_new_exception(&zy_type_ValueError);
    EXPECT_EQ(zy_test_print(bare, PRINT_EXC), "ValueError: ");
    EXPECT_EQ(zy_test_print(bare, PRINT_STR), "");
    EXPECT_EQ(zy_test_print(bare, PRINT_REPR), "ValueError()");
    // Several arguments print as a tuple, with strings quoted; a single one prints as itself, so
    // the KeyError below gives k without quotes.
    zy_obj_t two = exc_args(&zy_type_ValueError, {I(1), S("a")});
    EXPECT_EQ(zy_test_print(two, PRINT_STR), "(1, 'a')");
    EXPECT_EQ(zy_test_print(exc_args(&zy_type_KeyError, {S("k")}), PRINT_STR), "k");
    EXPECT_EQ(zy_test_print(exc_args(&zy_type_OSError, {I(2)}), PRINT_EXC),
              "OSError: [Errno 2] No such file/directory");
    EXPECT_EQ(zy_test_print(exc_args(&zy_type_OSError, {I(2), S("f.txt")}), PRINT_EXC),
              "OSError: [Errno 2] No such file/directory: f.txt");
    // A code without a descriptive text shows its name; unknown codes print plainly; only
    // exact OSError gets the errno form.
    EXPECT_EQ(zy_test_print(exc_args(&zy_type_OSError, {I(11)}), PRINT_EXC),
              "OSError: [Errno 11] EAGAIN");
    EXPECT_EQ(zy_test_print(exc_args(&zy_type_OSError, {I(9999)}), PRINT_EXC), "OSError: 9999");
    EXPECT_EQ(zy_test_print(exc_args(&zy_type_TimeoutError, {I(2)}), PRINT_EXC), "TimeoutError: 2");
}

TEST_F(RtExc, Attributes) {
    // Goes through `outcome`, so a missing attribute becomes comparable text and string values
    // appear in quotes.
    auto attr = [](zy_obj_t o, const char *name) {
        return outcome([&] { return zy_load_attr(o, qstr_from_str(name)); });
    };
    // A second argument replaces the built-in text for the code; with the code alone the text is
    // looked up, and an unknown code gives None.
    EXPECT_EQ(attr(exc_args(&zy_type_OSError, {I(2), S("x")}), "strerror"), "'x'");
    EXPECT_EQ(attr(exc_args(&zy_type_OSError, {I(2)}), "strerror"), "'No such file/directory'");
    EXPECT_EQ(attr(exc_args(&zy_type_OSError, {I(9999)}), "strerror"), "None");
    EXPECT_EQ(attr(zy_obj_new_exception(&zy_type_OSError), "errno"), "None");
    // `filename2` is the fifth argument; the fourth is skipped over.
    EXPECT_EQ(attr(exc_args(&zy_type_OSError, {I(1), I(2), S("a"), I(4), S("b")}), "filename2"),
              "'b'");
    EXPECT_EQ(attr(exc_args(&zy_type_StopIteration, {I(5)}), "value"), "5");
    EXPECT_EQ(attr(zy_obj_new_exception(&zy_type_StopIteration), "value"), "None");
    // `value` belongs to StopIteration; another exception with the same single argument does not
    // have it.
    EXPECT_EQ(attr(exc_args(&zy_type_ValueError, {I(5)}), "value"),
              "AttributeError: 'ValueError' object has no attribute 'value'");
    EXPECT_EQ(attr(exc_args(&zy_type_ValueError, {I(5)}), "args"), "(5,)");

    zy_obj_t e = zy_obj_new_exception(&zy_type_ValueError);
    EXPECT_EQ(zy_test_exc(zy_test_catch([&] { zy_store_attr(e, ZY_QSTR___cause__, I(1)); })),
              "TypeError: __cause__ must be BaseException or None, not int");
    // The rejected store just above must not have switched the flag on; the accepted store of None
    // below does.
    EXPECT_EQ(attr(e, "__suppress_context__"), "False");
    zy_store_attr(e, ZY_QSTR___cause__, zy_const_none);
    EXPECT_EQ(attr(e, "__suppress_context__"), "True");
    EXPECT_EQ(attr(e, "__cause__"), "None");
    EXPECT_TRUE(zy_test_exc_is(
        zy_test_catch([&] { zy_store_attr(e, ZY_QSTR___traceback__, I(1)); }), &zy_type_TypeError));
    // `args` can be read but not assigned.
    EXPECT_TRUE(zy_test_exc_is(zy_test_catch([&] { zy_store_attr(e, ZY_QSTR_args, I(1)); }),
                               &zy_type_AttributeError));
}

static zy_obj_t with_traceback(const zy_obj_type_t *t, const char *msg) {
    zy_obj_t e = exc_args(t, {S(msg)});
    // Stored innermost first, as the interpreter adds them while unwinding.
    zy_obj_exception_add_traceback(e, qstr_from_str("m.py"), 3, qstr_from_str("inner"));
    zy_obj_exception_add_traceback(e, qstr_from_str("m.py"), 7, qstr_from_str("outer"));
    zy_obj_exception_add_traceback(e, qstr_from_str("m.py"), 9, ZY_QSTR__lt_module_gt_);
    return e;
}

TEST_F(RtExc, TracebackLimits) {
    zy_obj_t e = with_traceback(&zy_type_ValueError, "bad");
    EXPECT_EQ(printed_exception(e), "Traceback (most recent call last):\n"
                                    "  File \"m.py\", line 9, in <module>\n"
                                    "  File \"m.py\", line 7, in outer\n"
                                    "  File \"m.py\", line 3, in inner\n"
                                    "ValueError: bad\n");
    EXPECT_EQ(printed_exception(e, 1), "Traceback (most recent call last):\n"
                                       "  File \"m.py\", line 9, in <module>\n"
                                       "ValueError: bad\n");
    EXPECT_EQ(printed_exception(e, -2), "Traceback (most recent call last):\n"
                                        "  File \"m.py\", line 3, in inner\n"
                                        "  File \"m.py\", line 7, in outer\n"
                                        "ValueError: bad\n");
    // A limit above the number of entries acts like no limit.
    EXPECT_EQ(printed_exception(e, 10), printed_exception(e, 0));
    // An unknown block prints no name.
    zy_obj_t f = zy_obj_new_exception(&zy_type_KeyError);
    // Block 0 stands for an unknown name, so the ", in ..." part is left out.
    zy_obj_exception_add_traceback(f, qstr_from_str("m.py"), 1, 0);
    EXPECT_EQ(printed_exception(f), "Traceback (most recent call last):\n"
                                    "  File \"m.py\", line 1\nKeyError: \n");
}

TEST_F(RtExc, Chaining) {
    zy_obj_t first = exc_args(&zy_type_KeyError, {S("a")});
    zy_obj_t second = exc_args(&zy_type_ValueError, {S("b")});
    zy_store_attr(second, ZY_QSTR___context__, first);
    // The earlier exception is printed first, then the linking sentence, then the one that was
    // passed in.
    EXPECT_EQ(printed_exception(second),
              "KeyError: a\n\nDuring handling of the above exception, another exception "
              "occurred:\n\nValueError: b\n");
    zy_obj_t cause = exc_args(&zy_type_OSError, {S("c")});
    zy_store_attr(second, ZY_QSTR___cause__, cause); // also suppresses the context
    // KeyError is still stored as the context, but a cause takes its place and changes the linking
    // sentence.
    EXPECT_EQ(printed_exception(second),
              "OSError: c\n\nThe above exception was the direct cause of the following "
              "exception:\n\nValueError: b\n");
    // A cycle is printed once.
    zy_store_attr(cause, ZY_QSTR___cause__, second);
    std::string text = printed_exception(second);
    // `find` and `rfind` agree only if the text occurs at most once; a chain that went round the
    // cycle again would make them differ.
    EXPECT_EQ(text.find("ValueError: b"), text.rfind("ValueError: b")) << text;
    EXPECT_EQ(text.find("OSError: c"), text.rfind("OSError: c")) << text;
}

TEST_F(RtExc, TracebackModule) {
    zy_obj_t mod = zy_import_name(ZY_QSTR_traceback, zy_const_none, I(0));
    zy_obj_t fmt = zy_load_attr(mod, ZY_QSTR_format_exception);
    zy_obj_t e = with_traceback(&zy_type_ValueError, "bad");
    zy_obj_t ctx = exc_args(&zy_type_KeyError, {S("k")});
    zy_store_attr(e, ZY_QSTR___context__, ctx);
    // Lays out the positionals first and then key/value pairs, as `zy_call_function_n_kw` expects.
    // The result is the repr of a list, so line breaks appear as a backslash and n in the expected
    // texts.
    auto format = [&](std::initializer_list<zy_obj_t> args,
                      std::initializer_list<std::pair<const char *, zy_obj_t>> kw) {
        zy_obj_t flat[12];
        size_t n = 0;
        for (zy_obj_t a : args) {
            flat[n++] = a;
        }
        for (auto &p : kw) {
            flat[n++] = ZY_OBJ_NEW_QSTR(qstr_from_str(p.first));
            flat[n++] = p.second;
        }
        return outcome([&] { return zy_call_function_n_kw(fmt, args.size(), kw.size(), flat); });
    };
    // With the chain off, the KeyError context is absent although it is still attached to `e`.
    EXPECT_EQ(format({e}, {{"limit", I(1)}, {"chain", zy_const_false}}),
              "['Traceback (most recent call last):\\n  File \"m.py\", line 9, in "
              "<module>\\nValueError: bad\\n']");
    EXPECT_EQ(format({e}, {{"limit", I(-1)}, {"chain", zy_const_false}}),
              "['Traceback (most recent call last):\\n  File \"m.py\", line 3, in "
              "inner\\nValueError: bad\\n']");
    // value and tb given: tb None drops the entries; the chain still prints.
    EXPECT_EQ(format({zy_const_none, e, zy_const_none}, {}),
              "['KeyError: k\\n\\nDuring handling of the above exception, another exception "
              "occurred:\\n\\nValueError: bad\\n']");
    // Everything is restored afterwards.
    EXPECT_NE(printed_exception(e).find("line 7"), std::string::npos);
    // Two positionals give a value without a tb, which is refused; the accepted forms pass the
    // exception alone or all three.
    EXPECT_EQ(format({e, e}, {}), "ValueError: value and tb must be given together");
    EXPECT_EQ(format({I(1)}, {}), "TypeError: invalid exception");
    EXPECT_EQ(format({e}, {{"file", I(1)}}), "TypeError: unexpected keyword argument 'file'");
    EXPECT_TRUE(format({e, e, I(3)}, {}).rfind("TypeError: tb", 0) == 0);
}

TEST_F(RtExc, ConstructionWithExhaustedHeap) {
    // Fill the heap, then build exceptions: they must still be usable objects.
    gc_lock();
    // The cast passes the name number through the variable arguments as a `qstr`, not as the
    // enumeration's own type.
    zy_obj_t e = zy_obj_new_exception_msg_varg(&zy_type_ValueError, ZY_MSG(name_q_not_defined),
                                               (qstr)ZY_QSTR_len);
    gc_unlock();
    EXPECT_TRUE(zy_obj_is_exception_instance(e));
    // Runs after the unlock, and compares just the type prefix because the message need not
    // survive without heap memory.
    EXPECT_EQ(zy_test_print(e, PRINT_EXC).rfind("ValueError: ", 0), 0u);
    gc_lock();
    zy_obj_exception_add_traceback(e, ZY_QSTR_len, 1, 0); // dropped, not a crash
    // The earlier exception serves as the single argument here; only the kind of object that comes
    // back is checked, not whether the argument was kept.
    zy_obj_t g = zy_obj_new_exception_args(&zy_type_KeyError, 1, &e);
    gc_unlock();
    EXPECT_TRUE(zy_obj_is_exception_instance(g));
}
