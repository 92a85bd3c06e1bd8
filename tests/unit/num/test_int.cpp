// Integers: arbitrary-precision arithmetic against CPython's results, the small/heap boundary,
// conversions, text in any base, bytes and the error paths.

#include <cmath>
#include <string>

#include "py/mpz.h"
#include "py/objint.h"
#include "py/parsenum.h"
#include "tests/unit/zytest.h"

namespace {

// Runs integer operations on operands written as decimal text and compares the printed results
// with expected text, so a small int and a heap int of equal value satisfy the same check.
// Operands come from N or I, pass through the operator or conversion under test, and come back as
// text through S. Calls expected to raise run inside zy_test_catch, whose result is ZY_OBJ_NULL
// when nothing was raised. The tests on bare mpz_t numbers manage storage themselves: each number
// is initialised before use and released with mpz_deinit.
class Int : public ZyTest {
  public:
    // Set in the constructor, which the test framework runs before SetUp and before the test body.
    Int() { heap_size = 64 * 1024; }
};

// Malformed text raises ValueError instead of returning a marker, so a call that might fail
// belongs inside zy_test_catch. The base is fixed at 10; prefixed or other-base text is parsed
// directly in ParseText.
zy_obj_t N(const char *text) {
    return zy_parse_num_integer(text, strlen(text), 10, nullptr);
}
// The caller must keep v within ZY_SMALL_INT_MIN to ZY_SMALL_INT_MAX, which is -1073741824 to
// 1073741823. Larger operands go through N.
zy_obj_t I(zy_int_t v) {
    return ZY_OBJ_NEW_SMALL_INT(v);
}
// The text does not show which representation the value has, so tests that care about small versus
// heap also check is_heap_int or compare the object words.
std::string S(zy_obj_t o) {
    return zy_test_print(o, PRINT_REPR);
}
// Serves as the guard before an object is cast to zy_obj_int_t: a small int is held in the word
// itself and has no record to point to.
bool is_heap_int(zy_obj_t o) {
    return zy_obj_is_exact_type(o, &zy_type_int);
}

struct op_name_t {
    const char *name;
    zy_binary_op_t op;
};
// Names are matched whole, so "<" and "<<" cannot be confused and the order of entries does not
// matter. "pow3" has no entry because it takes three operands and run_case handles it before any
// lookup.
constexpr op_name_t op_names[] = {
    {"+", ZY_BINARY_OP_ADD},         {"-", ZY_BINARY_OP_SUBTRACT},
    {"*", ZY_BINARY_OP_MULTIPLY},    {"//", ZY_BINARY_OP_FLOOR_DIVIDE},
    {"%", ZY_BINARY_OP_MODULO},      {"&", ZY_BINARY_OP_AND},
    {"|", ZY_BINARY_OP_OR},          {"^", ZY_BINARY_OP_XOR},
    {"<<", ZY_BINARY_OP_LSHIFT},     {">>", ZY_BINARY_OP_RSHIFT},
    {"**", ZY_BINARY_OP_POWER},      {"divmod", ZY_BINARY_OP_DIVMOD},
    {"<", ZY_BINARY_OP_LESS},        {"==", ZY_BINARY_OP_EQUAL},
    {">=", ZY_BINARY_OP_MORE_EQUAL},
};

// The operands are decimal text. c is parsed as a number for "pow3" alone; for other operations it
// just appears in the failure message. result is either the printed value or the exception text
// that zy_test_exc gives.
struct int_case_t {
    const char *op, *a, *b, *c, *result;
};
const int_case_t int_cases[] = {
#include "int_cases.inc"
};

zy_binary_op_t op_of(const char *name) {
    for (const op_name_t &o : op_names) {
        if (strcmp(o.name, name) == 0) {
            return o.op;
        }
    }
    // A mistyped name is recorded as a failure, and ADD is returned merely so that the remaining
    // cases still run.
    ADD_FAILURE() << "unknown op " << name;
    return ZY_BINARY_OP_ADD;
}

// Gives one string for either outcome: the printed result, or the exception text if anything
// raised. A row can therefore expect an error in the same column as a value.
std::string run_case(const int_case_t &c) {
    std::string out;
    zy_obj_t exc = zy_test_catch([&] {
        // Parsing happens inside the caught lambda, so a bad operand shows up as this row's
        // exception text and does not escape the test.
        zy_obj_t a = N(c.a), b = N(c.b);
        zy_obj_t r = strcmp(c.op, "pow3") == 0 ? zy_obj_int_pow3(a, b, N(c.c))
                                               : zy_binary_op(op_of(c.op), a, b);
        out = S(r);
    });
    return exc != ZY_OBJ_NULL ? zy_test_exc(exc) : out;
}

} // namespace

// Hundreds of operations on operands of up to 700 bits, results from CPython.
TEST_F(Int, MatchesCPythonOnLargeOperands) {
    int failures = 0;
    for (const int_case_t &c : int_cases) {
        std::string got = run_case(c);
        // The short circuit counts mismatches alone, and the details of the first ten are printed.
        // Later ones still raise the count that is checked after the loop.
        if (got != c.result && ++failures <= 10) {
            ADD_FAILURE() << c.a << " " << c.op << " " << c.b << " " << c.c << "\n  got  " << got
                          << "\n  want " << c.result;
        }
        // Collect now and then so that a missing root shows up as a wrong digit.
        gc_collect();
    }
    EXPECT_EQ(failures, 0);
}

TEST_F(Int, SmallHeapBoundary) {
    // The small range is -2^30 to 2^30 - 1, so adding 1 to the maximum gives 2^30, the first
    // positive value that needs a heap int.
    zy_obj_t max = I(ZY_SMALL_INT_MAX);
    zy_obj_t up = zy_binary_op(ZY_BINARY_OP_ADD, max, I(1));
    EXPECT_TRUE(is_heap_int(up));
    EXPECT_EQ(S(up), "1073741824");
    zy_obj_t down = zy_binary_op(ZY_BINARY_OP_SUBTRACT, up, I(1));
    EXPECT_TRUE(zy_obj_is_small_int(down));
    // Compares object words, not numeric values: this passes only if the subtraction narrowed its
    // result back to the small form.
    EXPECT_EQ(down, max);

    // The range has one more negative value than positive ones, so dividing the minimum by -1,
    // negating it or taking its absolute value gives 2^30 and must promote.
    zy_obj_t min = I(ZY_SMALL_INT_MIN);
    EXPECT_EQ(S(zy_binary_op(ZY_BINARY_OP_FLOOR_DIVIDE, min, I(-1))), "1073741824");
    EXPECT_EQ(S(zy_unary_op(ZY_UNARY_OP_NEGATIVE, min)), "1073741824");
    EXPECT_EQ(S(zy_unary_op(ZY_UNARY_OP_ABS, min)), "1073741824");
    // Narrowing: a heap result that fits comes back small.
    EXPECT_EQ(zy_unary_op(ZY_UNARY_OP_NEGATIVE, up), min);
    // Heap ints that hold small values behave like them.
    zy_obj_t five = zy_obj_new_int_from_ll(5);
    // Confirms that this constructor does not narrow. The checks that follow depend on it, since
    // they need a heap int holding a value that would fit a small one.
    EXPECT_TRUE(is_heap_int(five));
    EXPECT_TRUE(zy_obj_equal(five, I(5)));
    EXPECT_TRUE(zy_obj_equal(I(5), five));
    // Equal ints must hash alike whatever their representation, otherwise the dictionary lookup at
    // the end of this test could search in the wrong place.
    EXPECT_EQ(zy_unary_op(ZY_UNARY_OP_HASH, five), zy_unary_op(ZY_UNARY_OP_HASH, I(5)));
    EXPECT_EQ(zy_obj_get_int(five), 5);
    EXPECT_EQ(zy_binary_op(ZY_BINARY_OP_LESS, I(4), five), zy_const_true);
    // hash(2**40) keeps the low bits only.
    EXPECT_EQ(zy_unary_op(ZY_UNARY_OP_HASH, N("1099511627776")), I(0));
    zy_obj_t d = zy_obj_new_dict(0);
    // Stores under the heap 5 and looks up with the small 5, which needs both the hash and the
    // equality test to ignore the representation.
    zy_obj_dict_store(d, five, I(1));
    EXPECT_EQ(zy_obj_dict_get(d, I(5)), I(1));
}

// Small-int results that overflow continue as heap ints (runtime fast path promotion).
TEST_F(Int, SmallOverflowPromotes) {
    // Both operands pass through I, so they must lie in the small range; just the results leave
    // it. The powers probe 64-bit limits as well: 3**40 lies between 2^63 and 2^64, and (-2)**63
    // is exactly the lowest signed 64-bit value.
    struct {
        zy_binary_op_t op;
        zy_int_t a, b;
        const char *want;
    } cases[] = {
        {ZY_BINARY_OP_MULTIPLY, 1 << 29, 1 << 29, "288230376151711744"},
        {ZY_BINARY_OP_MULTIPLY, -(1 << 30), 3, "-3221225472"},
        {ZY_BINARY_OP_LSHIFT, 1, 40, "1099511627776"},
        {ZY_BINARY_OP_LSHIFT, -3, 31, "-6442450944"},
        {ZY_BINARY_OP_POWER, 3, 40, "12157665459056928801"},
        {ZY_BINARY_OP_POWER, -2, 63, "-9223372036854775808"},
        {ZY_BINARY_OP_ADD, ZY_SMALL_INT_MIN, -1, "-1073741825"},
    };
    for (const auto &c : cases) {
        std::string got;
        zy_obj_t exc = zy_test_catch([&] { got = S(zy_binary_op(c.op, I(c.a), I(c.b))); });
        // If the operation raises, got is still empty, so the exception text is compared instead
        // and the failure message shows what was raised.
        EXPECT_EQ(exc == ZY_OBJ_NULL ? got : zy_test_exc(exc), c.want) << c.a << " op " << c.b;
    }
}

TEST_F(Int, FloorSemanticsAndShifts) {
    // Division rounds towards minus infinity and the remainder takes the divisor's sign: 7 // -2
    // is -4 and 7 % -2 is -1, since -4 * -2 - 1 = 7. Right shift floors too, so -1 >> 100 stays
    // -1. Bitwise operations treat negatives as two's complement with endless sign bits, so -5 &
    // 255 is 251. The small and the large operands check the same rules in both representations.
    struct {
        const char *a;
        zy_binary_op_t op;
        const char *b, *want;
    } cases[] = {
        {"7", ZY_BINARY_OP_FLOOR_DIVIDE, "-2", "-4"},
        {"7", ZY_BINARY_OP_MODULO, "-2", "-1"},
        {"-7", ZY_BINARY_OP_FLOOR_DIVIDE, "2", "-4"},
        {"-7", ZY_BINARY_OP_MODULO, "2", "1"},
        {"7000000000000", ZY_BINARY_OP_FLOOR_DIVIDE, "-2", "-3500000000000"},
        {"7000000000001", ZY_BINARY_OP_MODULO, "-2", "-1"},
        {"-7000000000001", ZY_BINARY_OP_FLOOR_DIVIDE, "2", "-3500000000001"},
        {"-7000000000001", ZY_BINARY_OP_MODULO, "2", "1"},
        {"-1", ZY_BINARY_OP_RSHIFT, "100", "-1"},
        {"-1099511627777", ZY_BINARY_OP_RSHIFT, "1", "-549755813889"},
        {"1099511627776", ZY_BINARY_OP_RSHIFT, "100", "0"},
        {"-5", ZY_BINARY_OP_AND, "255", "251"},
        {"-5", ZY_BINARY_OP_OR, "1099511627776", "-5"},
        {"-1", ZY_BINARY_OP_XOR, "1099511627776", "-1099511627777"},
        {"2", ZY_BINARY_OP_POWER, "-1", "0.5"},
        {"0", ZY_BINARY_OP_POWER, "0", "1"},
        {"1099511627776", ZY_BINARY_OP_TRUE_DIVIDE, "4", "274878000000.0"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(S(zy_binary_op(c.op, N(c.a), N(c.b))), c.want) << c.a << " op " << c.b;
    }
    // Mixing with a float gives a float: the exact product is 1649267441664, and the expected text
    // is its shorter rounded form.
    EXPECT_EQ(S(zy_binary_op(ZY_BINARY_OP_MULTIPLY, N("1099511627776"), zy_obj_new_float(1.5f))),
              "1649267400000.0");
    // 2^40 is 1099511627776, slightly more than 1e12, so the comparison is false.
    EXPECT_EQ(S(zy_binary_op(ZY_BINARY_OP_LESS, N("1099511627776"), zy_obj_new_float(1e12f))),
              "False");
    // Inversion is -x - 1, which makes the magnitude grow by one for a positive operand and shrink
    // by one for a negative one.
    EXPECT_EQ(S(zy_unary_op(ZY_UNARY_OP_INVERT, N("1099511627776"))), "-1099511627777");
    EXPECT_EQ(S(zy_unary_op(ZY_UNARY_OP_INVERT, N("-1099511627776"))), "1099511627775");
}

TEST_F(Int, Pow3) {
    // The result takes the sign of the modulus: 81 = -17 * -5 - 4, so the answer is -4. The next
    // check does the same for an exponent of zero, where 1 modulo -7 is -6.
    EXPECT_EQ(S(zy_obj_int_pow3(I(3), I(4), I(-5))), "-4");
    EXPECT_EQ(S(zy_obj_int_pow3(I(5), I(0), I(-7))), "-6");
    EXPECT_EQ(S(zy_obj_int_pow3(I(2), I(-1), I(5))), "0");
    // Modulo 1 everything is 0, so the result for a zero exponent must still be reduced instead of
    // being returned as 1.
    EXPECT_EQ(S(zy_obj_int_pow3(I(7), I(0), I(1))), "0");
    // find returns 0 only when the text starts with the exception name; a name found later, or not
    // found, gives another number.
    EXPECT_EQ(
        zy_test_exc(zy_test_catch([] { zy_obj_int_pow3(I(2), I(3), I(0)); })).find("ValueError"),
        0u);
    // Repeats the zero modulus as a heap int, which a check against the small zero's word alone
    // would not recognise.
    EXPECT_EQ(zy_test_exc(zy_test_catch([] {
                  zy_obj_int_pow3(I(2), I(3), zy_obj_new_int_from_ll(0));
              })).find("ValueError"),
              0u);
    EXPECT_EQ(zy_test_exc(zy_test_catch([] {
                  zy_obj_int_pow3(zy_obj_new_float(2.0f), I(3), I(5));
              })).find("TypeError"),
              0u);
}

TEST_F(Int, Errors) {
    // The last row shifts by 2^40 bits, a result far larger than this fixture's heap, and expects
    // OverflowError. The negative shift counts expect ValueError.
    struct {
        const char *a;
        zy_binary_op_t op;
        const char *b, *exc;
    } cases[] = {
        {"1099511627776", ZY_BINARY_OP_FLOOR_DIVIDE, "0", "ZeroDivisionError"},
        {"1099511627776", ZY_BINARY_OP_MODULO, "0", "ZeroDivisionError"},
        {"1099511627776", ZY_BINARY_OP_DIVMOD, "0", "ZeroDivisionError"},
        {"1099511627776", ZY_BINARY_OP_TRUE_DIVIDE, "0", "ZeroDivisionError"},
        {"1099511627776", ZY_BINARY_OP_LSHIFT, "-1", "ValueError"},
        {"1099511627776", ZY_BINARY_OP_RSHIFT, "-1", "ValueError"},
        {"1", ZY_BINARY_OP_LSHIFT, "1099511627776", "OverflowError"},
    };
    for (const auto &c : cases) {
        zy_obj_t exc = zy_test_catch([&] { zy_binary_op(c.op, N(c.a), N(c.b)); });
        // rfind with position 0 can match only at the start, which makes it a prefix test: the
        // exception type is fixed but its message is free to change.
        EXPECT_EQ(zy_test_exc(exc).rfind(c.exc, 0), 0u)
            << c.a << " op " << c.b << ": " << zy_test_exc(exc);
    }
    EXPECT_EQ(zy_test_exc(zy_test_catch([] {
                  zy_obj_int_get_checked(N("2147483648"));
              })).rfind("OverflowError", 0),
              0u);
    // The accepted range is symmetric: -2147483647 is returned below, while -2147483648 raises
    // although a 32-bit signed integer could hold it.
    EXPECT_EQ(zy_test_exc(zy_test_catch([] {
                  zy_obj_int_get_checked(N("-2147483648"));
              })).rfind("OverflowError", 0),
              0u);
    EXPECT_EQ(zy_obj_int_get_checked(N("2147483647")), 2147483647);
    EXPECT_EQ(zy_obj_int_get_checked(N("-2147483647")), -2147483647);
    // 4294967297 is 2^32 + 1, and truncation keeps the low 32 bits, leaving 1.
    EXPECT_EQ(zy_obj_int_get_truncated(N("4294967297")), 1);
}

TEST_F(Int, ParseText) {
    // Base 0 takes the base from the prefix and refuses a leading zero on a non-zero number, so
    // "00" parses and "012" does not. "zz" in base 36 is 35 * 36 + 35 = 1295. The text of twenty
    // nines ending in x puts the bad character after the value has outgrown 64 bits.
    struct {
        const char *text;
        int base;
        const char *want; // a value, or the exception type
    } cases[] = {
        {"0x1F", 0, "31"},
        {"0x1F", 16, "31"},
        {"0o17", 0, "15"},
        {"00", 0, "0"},
        {"012", 0, "ValueError"},
        {"1_000", 10, "1000"},
        {" -42 ", 10, "-42"},
        {"", 10, "ValueError"},
        {"+", 10, "ValueError"},
        {"1_000_000_000_000", 10, "1000000000000"},
        {"-0b"
         "1111111111111111111111111111111111111111",
         0, "-1099511627775"},
        {"zz", 36, "1295"},
        {"ZZZZZZZZZZZZZZZZ", 36, "7958661109946400884391935"},
        {"1073741824", 10, "1073741824"},
        {"-1073741824", 10, "-1073741824"},
        {"99999999999999999999x", 10, "ValueError"},
        {"12", 1, "ValueError"},
        {"12", 37, "ValueError"},
        {"0x", 16, "ValueError"},
        {"\t7\n", 8, "7"},
    };
    for (const auto &c : cases) {
        std::string got;
        zy_obj_t exc = zy_test_catch(
            [&] { got = S(zy_parse_num_integer(c.text, strlen(c.text), c.base, nullptr)); });
        if (exc != ZY_OBJ_NULL) {
            // Keeps the part before the first colon, so just the exception type is compared. If
            // there is no colon, find returns npos and substr keeps the whole text.
            got = zy_test_exc(exc).substr(0, zy_test_exc(exc).find(':'));
        }
        EXPECT_EQ(got, c.want) << "'" << c.text << "' base " << c.base;
    }
}

TEST_F(Int, FromFloat) {
    EXPECT_EQ(S(zy_obj_new_int_from_float(1099511627776.0f)), "1099511627776");
    EXPECT_TRUE(is_heap_int(zy_obj_new_int_from_float(1099511627776.0f)));
    // Conversion truncates towards zero, unlike the floor rule of integer division: -3.75 becomes
    // -3, and -0.5 becomes a plain 0 without a sign.
    EXPECT_EQ(S(zy_obj_new_int_from_float(-3.75f)), "-3");
    EXPECT_EQ(S(zy_obj_new_int_from_float(-0.5f)), "0");
    EXPECT_EQ(S(zy_obj_new_int_from_float(-0.0f)), "0");
    // -2^30 still fits the small range while +2^30 in the next check does not, so the pair covers
    // both sides of the boundary.
    EXPECT_EQ(S(zy_obj_new_int_from_float(-1073741824.0f)), "-1073741824");
    EXPECT_EQ(S(zy_obj_new_int_from_float(1073741824.0f)), "1073741824");
    // The largest finite float in magnitude is 2^128 - 2^104, and an integer conversion must
    // produce each of its 39 digits exactly.
    EXPECT_EQ(S(zy_obj_new_int_from_float(-3.4028235e38f)),
              "-340282346638528859811704183484516925440");
    // 12345678 is below 2^24 and multiplying by 1024 changes just the exponent, so the float holds
    // the product exactly and the expected digits are not rounded.
    EXPECT_EQ(S(zy_obj_new_int_from_float(12345678.0f * 1024.0f)), "12641974272");
    EXPECT_EQ(zy_test_exc(zy_test_catch([] { zy_obj_new_int_from_float(NAN); })),
              "ValueError: can't convert NaN to int");
    EXPECT_EQ(zy_test_exc(zy_test_catch([] { zy_obj_new_int_from_float(-INFINITY); })),
              "OverflowError: can't convert inf to int");
    // And back: heap ints convert to the nearest float, overflowing to infinity.
    EXPECT_EQ(zy_obj_int_as_float(N("16777217")), 16777216.0f);
    // A power of two converts exactly. The value above, 16777217, needs 25 bits and lies halfway
    // between 16777216 and 16777218, so it goes to the even neighbour.
    EXPECT_EQ(zy_obj_int_as_float(N("-1099511627776")), -1099511627776.0f);
    EXPECT_TRUE(std::isinf(zy_obj_int_as_float(N("1"
                                                 "000000000000000000000000000000000000000000"))));
}

TEST_F(Int, Formatted) {
    // Separators count from the right, every three digits in the decimal rows and every four in
    // the hexadecimal one, with none in front of the first digit. The prefix follows the sign and
    // is copied as given, while base_char sets the case of the digits: 'A' gives "-0xFFFFFFFFF"
    // with a lower-case x.
    struct {
        const char *value;
        int base;
        const char *prefix;
        char base_char, comma;
        const char *want;
    } cases[] = {
        {"1234567", 10, nullptr, 'a', ',', "1,234,567"},
        {"68719476735", 16, nullptr, 'a', '_', "f_ffff_ffff"},
        {"-68719476735", 16, "0x", 'A', 0, "-0xFFFFFFFFF"},
        {"-255", 16, "0x", 'a', 0, "-0xff"},
        {"1000", 10, nullptr, 'a', ',', "1,000"},
        {"100", 10, nullptr, 'a', ',', "100"},
        {"1099511627776", 2, "0b", 'a', 0, "0b10000000000000000000000000000000000000000"},
        {"-123456789012345678901234567890", 10, nullptr, 'a', ',',
         "-123,456,789,012,345,678,901,234,567,890"},
        {"0", 8, "0o", 'a', 0, "0o0"},
    };
    for (const auto &c : cases) {
        // Eight bytes are too few for most of these results, which makes the formatter replace the
        // buffer through buf and size.
        char stack[8];
        char *buf = stack;
        size_t size = sizeof(stack), len = 0;
        char *s = zy_obj_int_formatted(&buf, &size, &len, N(c.value), c.base, c.prefix, c.base_char,
                                       c.comma);
        // The text is read from the returned pointer and len, while buf is what has to be
        // released. The copy into a string must come before the free.
        EXPECT_EQ(std::string(s, len), c.want);
        if (buf != stack) {
            m_free(buf);
        }
    }
}

TEST_F(Int, Bytes) {
    uint8_t buf[16];
    // The fourth argument selects big-endian order and the fifth a signed value. 1024 is 0x0400,
    // so little-endian output puts the zero byte first.
    zy_obj_int_to_bytes(I(1024), 2, buf, false, false, true);
    EXPECT_EQ(buf[0], 0x00);
    EXPECT_EQ(buf[1], 0x04);
    zy_obj_int_to_bytes(I(-1), 4, buf, true, true, true);
    EXPECT_EQ(std::string((char *)buf, 4), std::string(4, '\xff'));
    zy_obj_int_to_bytes(I(5), 8, buf, true, false, true);
    // The explicit length is needed because the literal contains zero bytes; without it the string
    // would end at the first one and be empty.
    EXPECT_EQ(std::string((char *)buf, 8), std::string("\0\0\0\0\0\0\0\x05", 8));
    zy_obj_int_to_bytes(N("-2"), 6, buf, false, true, true);
    EXPECT_EQ(std::string((char *)buf, 6), std::string("\xfe\xff\xff\xff\xff\xff", 6));
    // -2^127 is the lowest value that fits 16 signed bytes: the sign bit alone is set.
    zy_obj_int_to_bytes(N("-170141183460469231731687303715884105728"), 16, buf, true, true, true);
    EXPECT_EQ(std::string((char *)buf, 16), "\x80" + std::string(15, '\0'));
    struct {
        zy_obj_t v;
        size_t len;
        bool is_signed;
    } overflows[] = {
        {I(256), 1, false},
        {I(-1), 2, false},
        {I(128), 1, true},
        {I(-129), 1, true},
        {N("18446744073709551616"), 8, false},
        {N("9223372036854775808"), 8, true},
        {N("-9223372036854775809"), 8, true},
        {N("-4294967296"), 8, false},
        {I(1), 0, false},
    };
    for (const auto &o : overflows) {
        zy_obj_t exc =
            zy_test_catch([&] { zy_obj_int_to_bytes(o.v, o.len, buf, true, o.is_signed, true); });
        EXPECT_EQ(zy_test_exc(exc).rfind("OverflowError", 0), 0u) << S(o.v) << " in " << o.len;
    }
    // The counterpart to the overflow row ending in 809: -2^63 itself fits eight signed bytes
    // exactly.
    zy_obj_int_to_bytes(N("-9223372036854775808"), 8, buf, true, true, true);
    EXPECT_EQ(std::string((char *)buf, 8), std::string("\x80\0\0\0\0\0\0\0", 8));

    // Leading zero bytes in big-endian input must not affect the value. In this function the byte
    // order comes first, then the length.
    const uint8_t one[] = {0, 0, 0, 0, 1};
    EXPECT_EQ(S(zy_obj_int_from_bytes_impl(true, 5, one)), "1");
    uint8_t ff[16];
    memset(ff, 0xff, sizeof(ff));
    // The bytes are read as unsigned, so sixteen 0xFF bytes give 2^128 - 1 and not -1.
    EXPECT_EQ(S(zy_obj_int_from_bytes_impl(false, 16, ff)),
              "340282366920938463463374607431768211455");
}

TEST_F(Int, MpzDigitsNormalisedAndMaxsize) {
    EXPECT_EQ(S(ZY_OBJ_FROM_PTR(&zy_sys_maxsize_obj)), "2147483647");
    EXPECT_EQ(zy_obj_get_int(ZY_OBJ_FROM_PTR(&zy_sys_maxsize_obj)), 2147483647);
    // Results are trimmed: a difference of equal magnitudes is a canonical zero.
    zy_obj_t a = N("123456789012345678901234567890");
    zy_obj_t z = zy_binary_op(ZY_BINARY_OP_SUBTRACT, a, a);
    EXPECT_EQ(z, I(0));
    zy_obj_t q = zy_binary_op(ZY_BINARY_OP_DIVMOD, a, a);
    EXPECT_EQ(S(q), "(1, 0)");
    mpz_t m;
    mpz_init_from_int(&m, -65536);
    // The destination is also both operands, so the digits are overwritten while being read. The
    // magnitude 0x10000 has a zero low digit, and its two's complement carry must pass through
    // that digit to keep two digits and the sign.
    mpz_and_inpl(&m, &m, &m);
    EXPECT_EQ(m.len, 2u);
    EXPECT_EQ(m.neg, 1u);
    // Seventeen bits is one whole digit plus one bit. -65536 / 131072 is -0.5, which floors to -1,
    // so the discarded bits must still influence the result.
    mpz_shr_inpl(&m, &m, 17);
    zy_int_t v;
    ASSERT_TRUE(mpz_as_int_checked(&m, &v));
    EXPECT_EQ(v, -1);
    mpz_deinit(&m);
}

// A left shift by whole digits writes one digit above the shifted top: the destination must
// have room for it, or the write lands in the next heap block (four digits shifted by 64
// bits needed exactly one block and overwrote the start of the next one).
TEST_F(Int, ShiftLeftByWholeDigitsHasRoomForItsTopDigit) {
    for (size_t count : {16u, 32u, 64u, 17u, 80u}) {
        mpz_t src, dest;
        mpz_init_from_int(&src, 0);
        mpz_set_from_ll(&src, 0x4000000000000001ll, true); // four digits
        ASSERT_EQ(src.len, 4u);
        mpz_init_zero(&dest);
        mpz_shl_inpl(&dest, &src, count);
        // Room is needed for the source digits, the whole digits shifted in and one more: for 64
        // bits that is 4 + 4 + 1 = 9.
        EXPECT_GE(dest.alloc, src.len + count / 16 + 1) << count;
        mpz_deinit(&src);
        mpz_deinit(&dest);
    }
    // The same shift through the operator: (2^62 + 1) << 64 is 2^126 + 2^64.
    EXPECT_EQ(S(zy_binary_op(ZY_BINARY_OP_LSHIFT, N("4611686018427387905"), I(64))),
              "85070591730234615884290395931651604480");
}

// Carries and borrows that run the whole length of a number, for every length up to well past
// the widths the digit loops take per step. With n digits of 0xFFFF as a: a + 1 is 2^(16n);
// 2^(16n) - a borrows through every digit of both and leaves 1; a + a carries out of every
// digit pair and equals a << 1; a * a (one long row per digit pair) equals (a << 16n) - a;
// and dividing d * d + (d - 1) by d gives d with remainder d - 1, for d of n digits with the
// top bit set and with it clear (an all-ones divisor would hide errors: its partial products
// end in zero words).
TEST_F(Int, CarriesAndBorrowsThroughEveryDigit) {
    for (size_t n = 1; n <= 40; n++) {
        SCOPED_TRACE(n);
        // A digit holds 16 bits, or four hexadecimal characters, so 4 * n characters of 'f' fill
        // exactly n digits.
        std::string hex(4 * n, 'f');
        mpz_t a, one, sum, diff, dbl, sq, ref, rest, quo, rem;
        for (mpz_t *z : {&a, &one, &sum, &diff, &dbl, &sq, &ref, &rest, &quo, &rem}) {
            mpz_init_zero(z);
        }
        mpz_set_from_str(&a, hex.data(), hex.size(), false, 16);
        ASSERT_EQ(a.len, n);
        mpz_set_from_int(&one, 1);
        mpz_add_inpl(&sum, &a, &one);
        ASSERT_EQ(sum.len, n + 1);
        EXPECT_EQ(sum.dig[n], 1u);
        // Returns how many digits remain once zeros at the high end are dropped. Zero means the n
        // digits below the top one are all zero, so the sum is exactly 2^(16n).
        EXPECT_EQ(mpn_remove_trailing_zeros(sum.dig, sum.dig + n), 0u);
        mpz_sub_inpl(&diff, &sum, &a);
        EXPECT_EQ(mpz_cmp(&diff, &one), 0);
        mpz_add_inpl(&dbl, &a, &a);
        mpz_shl_inpl(&ref, &a, 1);
        EXPECT_EQ(mpz_cmp(&dbl, &ref), 0);
        mpz_mul_inpl(&sq, &a, &a);
        mpz_shl_inpl(&ref, &a, 16 * n);
        // The destination doubles as the first operand. For n = 1 the identity reads 65535 * 65536
        // - 65535 = 4294836225, which is 65535 squared.
        mpz_sub_inpl(&ref, &ref, &a);
        EXPECT_EQ(mpz_cmp(&sq, &ref), 0);
        // 0x9e37 has its top bit set and 0x0c5a has it clear. The latter is still non-zero, so the
        // repeated text keeps n digits after parsing.
        for (const char *digit : {"9e37", "0c5a"}) {
            std::string text;
            for (size_t k = 0; k < n; k++) {
                text += digit;
            }
            mpz_set_from_str(&a, text.data(), text.size(), false, 16);
            mpz_mul_inpl(&sq, &a, &a);
            mpz_sub_inpl(&rest, &a, &one);
            mpz_add_inpl(&sq, &sq, &rest);
            // For n = 1 and digit 0c5a, d is 3162: 3162 * 3162 + 3161 = 10001405, and dividing by
            // 3162 must give back 3162 with remainder 3161.
            mpz_divmod_inpl(&quo, &rem, &sq, &a);
            EXPECT_EQ(mpz_cmp(&quo, &a), 0) << digit;
            EXPECT_EQ(mpz_cmp(&rem, &rest), 0) << digit;
        }
        for (mpz_t *z : {&a, &one, &sum, &diff, &dbl, &sq, &ref, &rest, &quo, &rem}) {
            mpz_deinit(z);
        }
    }
}

// Operands and results at the edges of 64-bit machine arithmetic, where the straight path
// either finishes the operation or hands it to the digit code: every result is the same value,
// small when it fits the small range, and otherwise a normalised heap int.
TEST_F(Int, EdgesOfMachineArithmetic) {
    // The first two rows straddle the unsigned 64-bit limit: (2^32 - 1)(2^32 + 1) is 2^64 - 1, and
    // 2^32 * 2^32 is 2^64. The divisions by 2^64 - 1 need the floor correction: -7 gives quotient
    // -1 and remainder 2^64 - 1 - 7.
    struct {
        const char *op, *a, *b, *want;
    } cases[] = {
        {"*", "4294967295", "4294967297", "18446744073709551615"},
        {"*", "4294967296", "4294967296", "18446744073709551616"},
        {"*", "-18446744073709551615", "1", "-18446744073709551615"},
        {"+", "18446744073709551615", "1", "18446744073709551616"},
        {"-", "-18446744073709551615", "1", "-18446744073709551616"},
        {"-", "1073741824", "1073741824", "0"},
        {"+", "-1073741825", "1", "-1073741824"},
        {"//", "-9223372036854775808", "-1", "9223372036854775808"},
        {"//", "-7", "18446744073709551615", "-1"},
        {"%", "-7", "18446744073709551615", "18446744073709551608"},
        {"%", "18446744073709551615", "-1073741824", "-1"},
        {"&", "-9223372036854775808", "-1", "-9223372036854775808"},
        {"^", "-4294967296", "4294967295", "-1"},
        {"|", "-1073741825", "65535", "-1073741825"},
        {"<", "-4294967296", "-4294967295", "True"},
        {"<", "4294967296", "-4294967296", "False"},
        {">=", "-18446744073709551615", "-18446744073709551615", "True"},
        {"==", "4294967296", "-4294967296", "False"},
        {"==", "18446744073709551616", "18446744073709551616", "True"},
    };
    for (const auto &c : cases) {
        zy_obj_t r = zy_binary_op(op_of(c.op), N(c.a), N(c.b));
        EXPECT_EQ(S(r), c.want) << c.a << " " << c.op << " " << c.b;
        // Comparison rows return True or False and narrowed results are small ints; neither has an
        // mpz to inspect.
        if (is_heap_int(r)) {
            const mpz_t *z = &ZY_OBJ_TO_PTR<zy_obj_int_t>(r)->mpz;
            zy_int_t v;
            // A heap result must lie outside the small range. v is read only after the conversion
            // has succeeded.
            EXPECT_FALSE(mpz_as_int_checked(z, &v) && ZY_SMALL_INT_FITS(v)) << c.want;
            // Fatal on purpose: with a length of zero the next line would index outside the
            // digits.
            ASSERT_GT(z->len, 0u);
            EXPECT_NE(z->dig[z->len - 1], 0) << c.want;
            EXPECT_GE(z->alloc, z->len);
        }
        gc_collect();
    }
    // Heap ints holding small values (a constructor makes them) against small ints.
    zy_obj_t zero = zy_obj_new_int_from_ll(0), minus5 = zy_obj_new_int_from_ll(-5);
    EXPECT_TRUE(zy_obj_equal(zero, I(0)));
    EXPECT_EQ(zy_binary_op(ZY_BINARY_OP_LESS, minus5, I(-4)), zy_const_true);
    EXPECT_EQ(zy_binary_op(ZY_BINARY_OP_MORE_EQUAL, zero, minus5), zy_const_true);
    // The sum is zero and must come back as the small 0, even though the left operand is a heap
    // int and the operation is the in-place one.
    EXPECT_EQ(zy_binary_op(ZY_BINARY_OP_INPLACE_ADD, minus5, I(5)), I(0));
    EXPECT_EQ(zy_binary_op(ZY_BINARY_OP_MULTIPLY, minus5, zero), I(0));
    // A heap zero must be recognised as a zero divisor and give the same exception text as the
    // small zero.
    EXPECT_EQ(zy_test_exc(zy_test_catch([&] { zy_binary_op(ZY_BINARY_OP_MODULO, I(7), zero); })),
              zy_test_exc(zy_test_catch([&] { zy_binary_op(ZY_BINARY_OP_MODULO, I(7), I(0)); })));
}

#if ZYLO_DEBUG_ALLOC_FAIL
// A heap result takes two allocations, the record and then its digits: either one failing
// raises MemoryError and leaves the operands as they were.
TEST_F(Int, MemoryErrorOnEitherAllocationOfAResult) {
    // Created before the countdown is armed, since parsing 2^32 allocates a heap int of its own
    // and would use up the count.
    zy_obj_t a = N("4294967296");
    for (int countdown : {1, 2}) {
        gc_debug_fail_countdown = countdown;
        zy_obj_t exc = zy_test_catch([&] { zy_binary_op(ZY_BINARY_OP_MULTIPLY, a, I(1 << 20)); });
        // Disarmed before the checks, so that printing and the next round cannot trip over a
        // countdown still running.
        gc_debug_fail_countdown = 0;
        EXPECT_TRUE(zy_test_exc_is(exc, &zy_type_MemoryError)) << countdown;
        EXPECT_EQ(S(a), "4294967296");
    }
    // With the countdown off the same product succeeds, 2^32 * 2^20 = 2^52, showing that the
    // failed attempts left the heap usable.
    EXPECT_EQ(S(zy_binary_op(ZY_BINARY_OP_MULTIPLY, a, I(1 << 20))), "4503599627370496");
}
#endif
