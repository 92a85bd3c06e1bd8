// str and bytes objects: construction and interning, UTF-8 indexing and slicing, iteration,
// operators, printed forms and the method-table views.

#include "strtest.h"

// Checks str and bytes objects from construction to slicing, operators, printing and method
// lookup. Most tests list CASE rows whose lambdas run inside eval_repr, so a value and a raised
// exception are both compared as text. The lambdas capture locals by reference, which holds
// because run_cases finishes before the enclosing test leaves scope. Where interning or sharing
// matters, the tests compare handles and data pointers instead, since equal text would hide a
// copy.
class StrCore : public ZyTest {};

TEST_F(StrCore, InterningAndSharing) {
    // Builders and slices hand back the interned string when the text is interned.
    zy_obj_t s = SH("xappend");
    // The source has to be a heap string, so the interned result below can only come from the
    // slice, which drops the "x" and leaves "append".
    EXPECT_FALSE(zy_obj_is_qstr(s));
    zy_obj_t tail = zy_obj_subscr(s, zy_obj_new_slice(I(1), N(), N()), ZY_OBJ_SENTINEL);
    EXPECT_EQ(tail, ZY_OBJ_NEW_QSTR(ZY_QSTR_append));
    vstr_t v;
    // Four bytes are too few for "append", so the builder also has to grow on the way.
    vstr_init(&v, 4);
    vstr_add_str(&v, "append");
    EXPECT_EQ(zy_obj_new_str_from_vstr(&v), ZY_OBJ_NEW_QSTR(ZY_QSTR_append));
    // The conversion empties the builder even when it returns an existing interned string, so v
    // can be initialised again below.
    EXPECT_EQ(v.len, 0u);

    // Builders are adopted without a copy: the data pointer is the builder's.
    vstr_init(&v, 64);
    vstr_add_str(&v, "not an interned text");
    // The pointer is read after the append, because a growing builder may move its buffer.
    const char *buf = v.buf;
    zy_obj_t heap = zy_obj_new_str_from_vstr(&v);
    size_t len;
    EXPECT_EQ(zy_obj_str_get_data(heap, &len), buf);
    EXPECT_EQ(len, 20u);
    // The text is 20 bytes long, so its terminator sits at index 20, outside the reported length.
    EXPECT_EQ(buf[20], '\0');

    // encode/decode share the data and the hash.
    zy_obj_t b = call(heap, "encode");
    EXPECT_TRUE(zy_obj_is_exact_type(b, &zy_type_bytes));
    EXPECT_EQ(zy_obj_str_get_data(b, &len), buf);
    zy_obj_t back = call(b, "decode");
    EXPECT_EQ(zy_obj_str_get_data(back, &len), buf);
    EXPECT_EQ(zy_obj_str_get_hash(back), zy_obj_str_get_hash(heap));

    // Equal texts hash alike whatever their form and type.
    EXPECT_EQ(zy_obj_str_get_hash(SH("append")),
              zy_obj_str_get_hash(ZY_OBJ_NEW_QSTR(ZY_QSTR_append)));
    EXPECT_EQ(zy_obj_str_get_hash(B("append")),
              zy_obj_str_get_hash(ZY_OBJ_NEW_QSTR(ZY_QSTR_append)));
    EXPECT_EQ(zy_obj_str_get_hash(zy_const_empty_bytes),
              zy_obj_str_get_hash(ZY_OBJ_NEW_QSTR(ZY_QSTR_)));

    // Single characters are always interned.
    EXPECT_TRUE(zy_obj_is_qstr(zy_obj_subscr(SH("qzx"), I(1), ZY_OBJ_SENTINEL)));
}

// The bad inputs cover a byte that never occurs in UTF-8, a lead byte with nothing after it, a
// continuation byte with no lead, a five-byte form and a sequence cut short. Each goes through
// both direct construction and decoding from bytes, since both paths must validate.
TEST_F(StrCore, InvalidUtf8IsRefused) {
    const char *bad[] = {"\xff", "\xc3", "\xa9", "\xf8\x88\x80\x80\x80", "a\xe2\x82"};
    for (const char *t : bad) {
        EXPECT_EQ(eval_repr([&] { return zy_obj_new_str(t, strlen(t)); }), "!UnicodeError") << t;
        EXPECT_EQ(eval_repr([&] {
                      return make(&zy_type_str, {B(t), S("utf-8")});
                  }),
                  "!UnicodeError");
    }
    // The two bytes refused separately above are valid together.
    EXPECT_EQ(eval_repr([&] { return zy_obj_new_str("\xc3\xa9", 2); }), "'é'");
}

TEST_F(StrCore, IndexingAndSlicing) {
    // ZY_OBJ_SENTINEL in the value position asks for a load. A real value there asks for a store,
    // as in the 'abc'[0] = 'x' row, which str refuses.
    auto sub = [](zy_obj_t s, zy_obj_t i) { return zy_obj_subscr(s, i, ZY_OBJ_SENTINEL); };
    auto sl = [](zy_obj_t a, zy_obj_t b, zy_obj_t c = zy_const_none) {
        return zy_obj_new_slice(a, b, c);
    };
    // The four characters take 1, 2, 3 and 4 bytes, 10 in all, so an index that counted bytes
    // instead of characters would give a wrong answer from t[2] on.
    zy_obj_t t = S("aé€😀");
    // An index out of range raises, while slice bounds are clamped: t[-100:2] starts at 0 and
    // t[3:1] is empty. A step other than 1 isn't supported for either type. Indexing bytes gives
    // an int, so b'abc'[1] is 98, and the length of bytes counts raw bytes even when they aren't
    // valid UTF-8.
    run_cases({
        CASE("'é'[0]", sub(S("é"), I(0)), "'é'"),
        CASE("len('aé€')", zy_obj_len(S("aé€")), "3"),
        CASE("t[1]", sub(t, I(1)), "'é'"),
        CASE("t[-1]", sub(t, I(-1)), "'😀'"),
        CASE("t[-4]", sub(t, I(-4)), "'a'"),
        CASE("t[4]", sub(t, I(4)), "!IndexError"),
        CASE("t[-5]", sub(t, I(-5)), "!IndexError"),
        CASE("t[True]", sub(t, zy_const_true), "'é'"),
        CASE("t['x']", sub(t, S("x")), "!TypeError"),
        CASE("t[1:]", sub(t, sl(I(1), N())), "'é€😀'"),
        CASE("t[-2:]", sub(t, sl(I(-2), N())), "'€😀'"),
        CASE("t[1:-1]", sub(t, sl(I(1), I(-1))), "'é€'"),
        CASE("t[-100:2]", sub(t, sl(I(-100), I(2))), "'aé'"),
        CASE("t[3:1]", sub(t, sl(I(3), I(1))), "''"),
        CASE("'abc'[5:]", sub(S("abc"), sl(I(5), N())), "''"),
        CASE("'abc'[::1]", sub(S("abc"), sl(N(), N(), I(1))), "'abc'"),
        CASE("'abc'[::2]", sub(S("abc"), sl(N(), N(), I(2))), "!NotImplementedError"),
        CASE("'abc'[3]", sub(S("abc"), I(3)), "!IndexError"),
        CASE("b'abc'[1]", sub(B("abc"), I(1)), "98"),
        CASE("b'abc'[-1]", sub(B("abc"), I(-1)), "99"),
        CASE("b'abc'[3]", sub(B("abc"), I(3)), "!IndexError"),
        CASE("b'abc'[1:]", sub(B("abc"), sl(I(1), N())), "b'bc'"),
        CASE("b'abc'[-9:9]", sub(B("abc"), sl(I(-9), I(9))), "b'abc'"),
        CASE("b'abc'[::-1]", sub(B("abc"), sl(N(), N(), I(-1))), "!NotImplementedError"),
        CASE("'abc'[0] = 'x'", zy_obj_subscr(S("abc"), I(0), S("x")), "!TypeError"),
        CASE("len(b'\\x80\\x80')", zy_obj_len(Bn("\x80\x80", 2)), "2"),
    });
}

TEST_F(StrCore, Iteration) {
    auto collect = [](zy_obj_t o) {
        // The caller supplies storage that the iterator may live in, so it has to outlast the
        // loop.
        zy_obj_iter_buf_t buf;
        zy_obj_t it = zy_getiter(o, &buf);
        zy_obj_t l = zy_obj_new_list(0, nullptr);
        zy_obj_t item;
        // The end is signalled by a returned marker, not a raised exception, so the loop must test
        // for it before using the item.
        while ((item = zy_iternext(it)) != ZY_OBJ_STOP_ITERATION) {
            zy_obj_list_append(l, item);
        }
        return l;
    };
    run_cases({
        CASE("list('aé€')", collect(SH("aé€")), "['a', 'é', '€']"),
        CASE("list('')", collect(S("")), "[]"),
        CASE("list(b'a\\xff')", collect(Bn("a\xff", 2)), "[97, 255]"),
    });
}

TEST_F(StrCore, Operators) {
    zy_obj_t ab = S("ab");
    // The two huge repeats straddle the length limit. 'abc' * (2**30-1) needs 3221225469 bytes,
    // more than a signed 32-bit length can hold, and raises OverflowError. 'ab' * (2**30-1) needs
    // 2147483646, one below that maximum, so it passes the length check and fails in allocation
    // with MemoryError. Comparing str with bytes for equality gives False, but ordering them
    // raises. Bytes order as unsigned values: 0x80 sorts above 0x7f, which a signed char
    // comparison would reverse.
    run_cases({
        CASE("'ab' + 'cd'", binop(ZY_BINARY_OP_ADD, ab, S("cd")), "'abcd'"),
        CASE("b'ab' + b'cd'", binop(ZY_BINARY_OP_ADD, B("ab"), B("cd")), "b'abcd'"),
        CASE("'ab' + b'cd'", binop(ZY_BINARY_OP_ADD, ab, B("cd")), "!TypeError"),
        CASE("b'ab' + 'cd'", binop(ZY_BINARY_OP_ADD, B("ab"), S("cd")), "!TypeError"),
        CASE("'ab' + 1", binop(ZY_BINARY_OP_ADD, ab, I(1)), "!TypeError"),
        CASE("'ab' * 3", binop(ZY_BINARY_OP_MULTIPLY, ab, I(3)), "'ababab'"),
        CASE("'ab' * -1", binop(ZY_BINARY_OP_MULTIPLY, ab, I(-1)), "''"),
        CASE("b'ab' * 0", binop(ZY_BINARY_OP_MULTIPLY, B("ab"), I(0)), "b''"),
        CASE("'ab' * True", binop(ZY_BINARY_OP_MULTIPLY, ab, zy_const_true), "'ab'"),
        CASE("'ab' * 'x'", binop(ZY_BINARY_OP_MULTIPLY, ab, S("x")), "!TypeError"),
        CASE("'abc' * (2**30-1)", binop(ZY_BINARY_OP_MULTIPLY, S("abc"), I(0x3FFFFFFF)),
             "!OverflowError"),
        CASE("'ab' * (2**30-1)", binop(ZY_BINARY_OP_MULTIPLY, ab, I(0x3FFFFFFF)), "!MemoryError"),
        CASE("'ab' == b'ab'", binop(ZY_BINARY_OP_EQUAL, ab, B("ab")), "False"),
        CASE("b'ab' == 'ab'", binop(ZY_BINARY_OP_EQUAL, B("ab"), ab), "False"),
        CASE("'ab' == heap 'ab'", binop(ZY_BINARY_OP_EQUAL, ab, SH("ab")), "True"),
        CASE("'ab' != 'ac'", binop(ZY_BINARY_OP_NOT_EQUAL, ab, S("ac")), "True"),
        CASE("'ab' < 'abc'", binop(ZY_BINARY_OP_LESS, ab, S("abc")), "True"),
        CASE("'ab' >= 'ab'", binop(ZY_BINARY_OP_MORE_EQUAL, ab, S("ab")), "True"),
        CASE("'é' > 'z'", binop(ZY_BINARY_OP_MORE, S("é"), S("z")), "True"),
        CASE("b'\\x80' > b'\\x7f'", binop(ZY_BINARY_OP_MORE, Bn("\x80", 1), Bn("\x7f", 1)), "True"),
        CASE("'a' < b'b'", binop(ZY_BINARY_OP_LESS, S("a"), B("b")), "!TypeError"),
        CASE("'b' in 'abc'", binop(ZY_BINARY_OP_IN, S("b"), S("abc")), "True"),
        CASE("'' in 'abc'", binop(ZY_BINARY_OP_IN, S(""), S("abc")), "True"),
        CASE("'€' in 'a€'", binop(ZY_BINARY_OP_IN, S("€"), S("a€")), "True"),
        CASE("'d' not in 'abc'", binop(ZY_BINARY_OP_NOT_IN, S("d"), S("abc")), "True"),
        CASE("1 in 'abc'", binop(ZY_BINARY_OP_IN, I(1), S("abc")), "!TypeError"),
        CASE("'a' in b'abc'", binop(ZY_BINARY_OP_IN, S("a"), B("abc")), "!TypeError"),
        CASE("b'a' in b'abc'", binop(ZY_BINARY_OP_IN, B("a"), B("abc")), "True"),
        CASE("98 in b'abc'", binop(ZY_BINARY_OP_IN, I(98), B("abc")), "True"),
        CASE("'ab' - 'a'", binop(ZY_BINARY_OP_SUBTRACT, ab, S("a")), "!TypeError"),
    });
    // An empty side gives the other operand itself.
    zy_obj_t h = SH("heap text");
    EXPECT_EQ(zy_binary_op(ZY_BINARY_OP_ADD, h, S("")), h);
    EXPECT_EQ(zy_binary_op(ZY_BINARY_OP_ADD, S(""), h), h);
    EXPECT_FALSE(zy_obj_is_true(S("")));
    EXPECT_TRUE(zy_obj_is_true(S("a")));
}

TEST_F(StrCore, PrintedForms) {
    struct {
        zy_obj_t o;
        zy_print_kind_t kind;
        // One bytes literal below is split before "A" because a hex escape takes every hex digit
        // that follows, so \x80A would be read as a single escape.
        const char *expect;
    } cases[] = {
        {S("it's"), PRINT_REPR, "\"it's\""},
        {S("a'b\"c"), PRINT_REPR, "'a\\'b\"c'"},
        {S("say \"hi\""), PRINT_REPR, "'say \"hi\"'"},
        {S("\t\n\r\\\x01\x7f"), PRINT_REPR, "'\\t\\n\\r\\\\\\x01\\x7f'"},
        {S("a\u2028b"), PRINT_REPR, "'a\\u2028b'"},
        {S("\u00a0\u00ad\u00e9"), PRINT_REPR, "'\\xa0\\xadé'"},
        {S("\u200b\uffff\U0001ffff\U0001f600"), PRINT_REPR,
         "'\\u200b\\uffff\\U0001ffff\U0001f600'"},
        {S("é"), PRINT_STR, "é"},
        {Bn("\x00\x80"
            "A",
            3),
         PRINT_REPR, "b'\\x00\\x80A'"},
        {B("it's"), PRINT_REPR, "b\"it's\""},
        {Bn("\xff\n", 2), PRINT_STR, "b'\\xff\\n'"},
        {Bn("\xff\n", 2), PRINT_RAW, "\xff\n"},
        {S("a\"\\\n\x01é"), PRINT_JSON, "\"a\\\"\\\\\\n\\u0001é\""},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(zy_test_print(c.o, c.kind), c.expect);
    }
    // The byte-level quoted form passes text through unescaped.
    vstr_t v;
    // The printer is tied to v, so what is printed through p collects in v.buf.
    zy_print_t p;
    vstr_init_print(&v, 8, &p);
    // The length counts bytes: two for é, one for the stray \x80 and one for the quote. That quote
    // makes the function choose double quotes, and the invalid byte goes through unchanged.
    zy_str_print_quoted(&p, reinterpret_cast<const uint8_t *>("é\x80'"), 4, false);
    EXPECT_EQ(std::string(v.buf, v.len), "\"é\x80'\"");
}

TEST_F(StrCore, Constructors) {
    // Without an encoding, str(b'ab') gives the printed form; with one, it decodes. The rows
    // accept 'utf8', 'utf-8' and 'UTF-8'. 'ascii' refuses non-ASCII input with UnicodeError, while
    // an unknown name such as 'latin-1' raises LookupError. For bytes, an int is a count of zero
    // bytes, so bytes(3) has length 3, but ints inside an iterable are the byte values and must
    // lie in 0 to 255. A str needs an encoding, and a bytes argument refuses one.
    run_cases({
        CASE("str()", make(&zy_type_str), "''"),
        CASE("str(12)", make(&zy_type_str, {I(12)}), "'12'"),
        CASE("str(b'ab')", make(&zy_type_str, {B("ab")}), "\"b'ab'\""),
        CASE("str(b'\\xc3\\xa9', 'utf8')", make(&zy_type_str, {Bn("\xc3\xa9", 2), S("utf8")}),
             "'é'"),
        CASE("str(b'\\xff', 'utf-8')", make(&zy_type_str, {Bn("\xff", 1), S("utf-8")}),
             "!UnicodeError"),
        CASE("str(b'\\xc3\\xa9', 'ascii')", make(&zy_type_str, {Bn("\xc3\xa9", 2), S("ascii")}),
             "!UnicodeError"),
        CASE("str(b'x', 'latin-1')", make(&zy_type_str, {B("x"), S("latin-1")}), "!LookupError"),
        CASE("str(1, 2, 3, 4)", make(&zy_type_str, {I(1), I(2), I(3), I(4)}), "!TypeError"),
        CASE("bytes()", make(&zy_type_bytes), "b''"),
        CASE("bytes(3)", make(&zy_type_bytes, {I(3)}), "b'\\x00\\x00\\x00'"),
        CASE("bytes(-1)", make(&zy_type_bytes, {I(-1)}), "!ValueError"),
        CASE("bytes([1, 255])", make(&zy_type_bytes, {L({I(1), I(255)})}), "b'\\x01\\xff'"),
        CASE("bytes([1, 256])", make(&zy_type_bytes, {L({I(1), I(256)})}), "!ValueError"),
        CASE("bytes((65,))", make(&zy_type_bytes, {T({I(65)})}), "b'A'"),
        CASE("bytes('é', 'utf-8')", make(&zy_type_bytes, {S("é"), S("utf-8")}), "b'\\xc3\\xa9'"),
        CASE("bytes('é', 'ascii')", make(&zy_type_bytes, {S("é"), S("ascii")}), "!UnicodeError"),
        CASE("bytes('x', 'latin-1')", make(&zy_type_bytes, {S("x"), S("latin-1")}), "!LookupError"),
        CASE("bytes('x')", make(&zy_type_bytes, {S("x")}), "!TypeError"),
        CASE("bytes('x', 1)", make(&zy_type_bytes, {S("x"), I(1)}), "!TypeError"),
        CASE("bytes(b'x', 'utf-8')", make(&zy_type_bytes, {B("x"), S("utf-8")}), "!TypeError"),
        CASE("bytes(1.5)", make(&zy_type_bytes, {F(1.5f)}), "!TypeError"),
        CASE("'é'.encode()", call(S("é"), "encode"), "b'\\xc3\\xa9'"),
        CASE("b'\\xc3\\xa9'.decode('UTF-8')", call(Bn("\xc3\xa9", 2), "decode", {S("UTF-8")}),
             "'é'"),
        CASE("b'\\xff'.decode()", call(Bn("\xff", 1), "decode"), "!UnicodeError"),
    });
    zy_obj_t b = B("same");
    // Bytes can't change, so the constructor may return its argument instead of a copy.
    EXPECT_EQ(make(&zy_type_bytes, {b}), b);
    EXPECT_EQ(make(&zy_type_bytes), zy_const_empty_bytes);
    // Keywords are refused by the argument checker.
    EXPECT_EQ(eval_repr([] {
                  // A keyword takes two slots, name then value, so a call with 0 positional and 1
                  // keyword argument needs an array of two.
                  zy_obj_t a[2] = {ZY_OBJ_NEW_QSTR(qstr_from_str("x")), I(1)};
                  return zy_call_function_n_kw(ZY_OBJ_FROM_PTR(&zy_type_bytes), 0, 1, a);
              }),
              "!TypeError");
}

TEST_F(StrCore, MethodTableViews) {
    auto names = [](const zy_obj_type_t *type) {
        const zy_map_t *m = &ZY_OBJ_TYPE_GET_SLOT(type, locals_dict)->map;
        std::string s;
        // The walk reads the first used entries in order without skipping empty slots, so it
        // relies on the table being dense and ordered.
        for (size_t i = 0; i < m->used; ++i) {
            s += qstr_str(ZY_OBJ_QSTR_VALUE(m->table[i].key));
            s += ' ';
        }
        return s;
    };
    // The order is part of the expectation: moving a method within the table fails this check even
    // if lookup still works.
    EXPECT_EQ(names(&zy_type_str),
              "find rfind index rindex join split splitlines rsplit startswith endswith strip "
              "lstrip rstrip format replace count partition rpartition center lower upper "
              "isspace isalpha isdigit isupper islower encode ");
    // The first 21 characters reach just into "find", which shows that bytes puts hex, fromhex and
    // decode ahead of the names that open the str list.
    EXPECT_EQ(names(&zy_type_bytes).substr(0, 21), "hex fromhex decode fi");
    // The bytearray view has 31 entries ending at index 30 with islower, whereas the str view runs
    // on to encode. Adding a method to a view means updating these counts and indexes.
    EXPECT_EQ(zy_obj_bytearray_locals_dict.map.used, 31u);
    EXPECT_EQ(zy_obj_array_locals_dict.map.used, 2u);
    EXPECT_EQ(zy_obj_array_locals_dict.map.table[1].key, ZY_OBJ_NEW_QSTR(ZY_QSTR_extend));
    EXPECT_EQ(zy_obj_bytearray_locals_dict.map.table[30].key, ZY_OBJ_NEW_QSTR(ZY_QSTR_islower));
    // The views decide which names exist, so decode is missing from str and encode from bytes, and
    // lookup fails before any call.
    EXPECT_EQ(eval_repr([] { return call(S("a"), "decode"); }), "!AttributeError");
    EXPECT_EQ(eval_repr([] { return call(B("a"), "encode"); }), "!AttributeError");
}

TEST_F(StrCore, Accessors) {
    // None is returned only if the accessor doesn't raise, which would then show up as a mismatch.
    EXPECT_EQ(eval_repr([] {
                  size_t len;
                  zy_obj_str_get_data(I(1), &len);
                  return zy_const_none;
              }),
              "!TypeError");
    EXPECT_EQ(zy_obj_str_get_qstr(SH("append")), (qstr)ZY_QSTR_append);
    EXPECT_EQ(eval_repr([] { return ZY_OBJ_NEW_QSTR(zy_obj_str_get_qstr(B("x"))); }), "!TypeError");
    // Unlike zy_obj_str_get_qstr just above, this one accepts bytes and gives the interned str
    // with the same text.
    EXPECT_EQ(zy_obj_str_intern_checked(B("append")), ZY_OBJ_NEW_QSTR(ZY_QSTR_append));
    zy_buffer_info_t bi;
    EXPECT_TRUE(zy_get_buffer(S("abc"), &bi, ZY_BUFFER_READ));
    EXPECT_EQ(bi.len, 3u);
    EXPECT_EQ(bi.typecode, 'B');
    // Bytes are immutable, so a request for a writable buffer is turned down with false rather
    // than an exception.
    EXPECT_FALSE(zy_get_buffer(B("abc"), &bi, ZY_BUFFER_RW));
    const uint8_t hay[] = "abcabc";
    // The last argument is the search direction: 1 finds the first "bc" at offset 1, and -1 finds
    // the last at offset 4. An empty needle searched from the right matches at the very end,
    // offset 6.
    EXPECT_EQ(find_subbytes(hay, 6, (const uint8_t *)"bc", 2, 1), hay + 1);
    EXPECT_EQ(find_subbytes(hay, 6, (const uint8_t *)"bc", 2, -1), hay + 4);
    EXPECT_EQ(find_subbytes(hay, 6, (const uint8_t *)"", 0, -1), hay + 6);
    // The array goes on with "c", but the stated length is 2, so a three-byte needle must not
    // match by reading past it.
    EXPECT_EQ(find_subbytes(hay, 2, (const uint8_t *)"abc", 3, 1), nullptr);
}

TEST_F(StrCore, SliceNormalisation) {
    auto indices = [](zy_obj_t start, zy_obj_t stop, zy_obj_t step, zy_int_t len) {
        zy_bound_slice_t b;
        zy_obj_slice_indices(zy_obj_new_slice(start, stop, step), len, &b);
        return T({I(b.start), I(b.stop), I(b.step)});
    };
    auto fast = [](zy_obj_t start, zy_obj_t stop, zy_obj_t step, size_t len) {
        zy_bound_slice_t b;
        // The bounds are filled in even when the result is false, so the rows can check them in
        // both cases.
        bool is_fast = zy_seq_get_fast_slice_indexes(len, zy_obj_new_slice(start, stop, step), &b);
        return T({I(b.start), I(b.stop), zy_obj_new_bool(is_fast)});
    };
    // With a negative step the defaults run backwards: for length 4, start is 3 and stop is -1,
    // meaning just before index 0, not the last element. Out-of-range bounds clamp to the same
    // ends. In the fast form, [3:1] has its stop raised to 3 so the length can't go negative. For
    // [3:1:-1], which visits 3 and 2, stop comes back as 2, the last index taken rather than the
    // exclusive bound 1.
    run_cases({
        CASE("slice(None, None, -1).indices(4)", indices(N(), N(), I(-1), 4), "(3, -1, -1)"),
        CASE("slice(-10, 10).indices(4)", indices(I(-10), I(10), N(), 4), "(0, 4, 1)"),
        CASE("slice(10, -10, -2).indices(4)", indices(I(10), I(-10), I(-2), 4), "(3, -1, -2)"),
        CASE("slice(0, 1, 0).indices(4)", indices(I(0), I(1), I(0), 4), "!ValueError"),
        CASE("fast [3:1]", fast(I(3), I(1), N(), 4), "(3, 3, True)"),
        CASE("fast [3:1:-1]", fast(I(3), I(1), I(-1), 4), "(3, 2, False)"),
        CASE("repr(slice(1, None))", zy_obj_new_slice(I(1), N(), N()), "slice(1, None, None)"),
    });
}
