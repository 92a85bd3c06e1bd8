// Unary and binary operators: small-int fast paths, fallbacks, exception matching.

#include "tests/unit/runtime/rt_fixture.h"

// Runs the unary and binary operator entry points on small ints, heap ints, bools, strings, tuples
// and singletons. Most checks pass a lambda to outcome and compare text, so a printed result and a
// raised "Type: message" fit the same expectation. Checks that depend on identity, null or an
// exact bool compare the returned handles directly. The small-int and overflow tables belong
// together: the first stays inside the small range, the second crosses its edges.
class RtOps : public ZyTest {};

static zy_obj_t bin(zy_binary_op_t op, zy_obj_t a, zy_obj_t b) {
    return zy_binary_op(op, a, b);
}

// Division rounds toward minus infinity, unlike C: 7 // -2 is -4, and -7 % 3 is 2 because the
// remainder takes the divisor's sign. The divmod row keeps the identity -4 * 2 + 1 == -7. -1 << 30
// lands exactly on the smallest small int. A right shift by 100 exceeds the width of a C integer,
// where a plain C shift is undefined, so the result has to come from the sign alone.
TEST_F(RtOps, SmallIntTable) {
    struct {
        zy_binary_op_t op;
        zy_int_t a, b;
        const char *want;
    } cases[] = {
        {ZY_BINARY_OP_FLOOR_DIVIDE, 7, -2, "-4"},
        {ZY_BINARY_OP_MODULO, -7, 3, "2"},
        {ZY_BINARY_OP_DIVMOD, -7, 2, "(-4, 1)"},
        {ZY_BINARY_OP_TRUE_DIVIDE, 1, 4, "0.25"},
        {ZY_BINARY_OP_POWER, 3, 4, "81"},
        {ZY_BINARY_OP_POWER, 5, 0, "1"},
        {ZY_BINARY_OP_POWER, -2, 29, "-536870912"},
        {ZY_BINARY_OP_LSHIFT, 1, 29, "536870912"},
        {ZY_BINARY_OP_LSHIFT, -1, 30, "-1073741824"},
        {ZY_BINARY_OP_RSHIFT, -1, 100, "-1"},
        {ZY_BINARY_OP_RSHIFT, 12345, 31, "0"},
        {ZY_BINARY_OP_INPLACE_ADD, 2, 3, "5"},
        {ZY_BINARY_OP_INPLACE_XOR, 6, 3, "5"},
        {ZY_BINARY_OP_MULTIPLY, 32767, 32767, "1073676289"},
        {ZY_BINARY_OP_LESS_EQUAL, 3, 3, "True"},
        {ZY_BINARY_OP_LSHIFT, 1, -1, "ValueError: negative shift count"},
        {ZY_BINARY_OP_RSHIFT, 1, -1, "ValueError: negative shift count"},
        {ZY_BINARY_OP_TRUE_DIVIDE, 7, 0, "ZeroDivisionError: division by zero"},
        {ZY_BINARY_OP_DIVMOD, 7, 0, "ZeroDivisionError: division by zero"},
        {ZY_BINARY_OP_MODULO, 7, 0, "ZeroDivisionError: division by zero"},
        {ZY_BINARY_OP_MAT_MULTIPLY, 1, 2,
         "TypeError: unsupported types for __matmul__: 'int', 'int'"},
    };
    for (auto &c : cases) {
        // The operator number and operands go into the message because every row shares this one
        // expectation, and a failing row doesn't stop the rest.
        EXPECT_EQ(outcome([&] { return bin(c.op, I(c.a), I(c.b)); }), c.want)
            << "op " << (int)c.op << " " << c.a << ", " << c.b;
    }
}

// Results that leave the small-int range continue as heap ints; nothing wraps.
TEST_F(RtOps, OverflowPromotes) {
    // The small range is -2^30 to 2^30 - 1, so dividing its minimum by -1 gives 2^30, one past the
    // top. 65536 * 65536 is 2^32, which 32-bit arithmetic would turn into 0, and 3 ** 40 is too
    // big even for a signed 64-bit integer.
    struct {
        zy_binary_op_t op;
        zy_int_t a, b;
        const char *want;
    } cases[] = {
        {ZY_BINARY_OP_LSHIFT, 1, 40, "1099511627776"},
        {ZY_BINARY_OP_LSHIFT, 3, 30, "3221225472"},
        {ZY_BINARY_OP_POWER, 2, 31, "2147483648"},
        {ZY_BINARY_OP_POWER, 3, 40, "12157665459056928801"},
        {ZY_BINARY_OP_FLOOR_DIVIDE, ZY_SMALL_INT_MIN, -1, "1073741824"},
        {ZY_BINARY_OP_MULTIPLY, 65536, 65536, "4294967296"},
        {ZY_BINARY_OP_INPLACE_MULTIPLY, -65536, 65536, "-4294967296"},
        {ZY_BINARY_OP_ADD, ZY_SMALL_INT_MAX, 1, "1073741824"},
        {ZY_BINARY_OP_SUBTRACT, ZY_SMALL_INT_MIN, 1, "-1073741825"},
    };
    for (auto &c : cases) {
        EXPECT_EQ(outcome([&] { return bin(c.op, I(c.a), I(c.b)); }), c.want)
            << "op " << (int)c.op << " " << c.a << ", " << c.b;
    }
    // The range has one more negative value than positive, so negating its minimum must also
    // promote.
    EXPECT_EQ(outcome([&] { return zy_unary_op(ZY_UNARY_OP_NEGATIVE, I(ZY_SMALL_INT_MIN)); }),
              "1073741824");
}

TEST_F(RtOps, MixedAndReflected) {
    // bool delegates to int, including the reflected question int asks it.
    EXPECT_EQ(outcome([&] { return bin(ZY_BINARY_OP_ADD, I(1), zy_const_true); }), "2");
    // Subtraction shows that the operand order survives the reflected call: 5 - True is 4, where
    // swapped operands would give -4.
    EXPECT_EQ(outcome([&] { return bin(ZY_BINARY_OP_SUBTRACT, I(5), zy_const_true); }), "4");
    EXPECT_EQ(outcome([&] { return bin(ZY_BINARY_OP_MULTIPLY, I(2), zy_const_none); }),
              "TypeError: unsupported types for __mul__: 'int', 'NoneType'");
    // An in-place failure names the plain method.
    EXPECT_EQ(outcome([&] { return bin(ZY_BINARY_OP_INPLACE_ADD, zy_const_none, I(1)); }),
              "TypeError: unsupported types for __add__: 'NoneType', 'int'");
    // Two separately built 1s must be identical, so identity on small ints follows the value.
    EXPECT_EQ(outcome([&] { return bin(ZY_BINARY_OP_IS, I(1), I(1)); }), "True");
}

TEST_F(RtOps, ContainsFallsBackToIteration) {
    // Finding "x" means comparing it with 1 first, so elements of unrelated types must count as
    // unequal rather than raise.
    zy_obj_t t = tuple({I(1), S("x"), I(3)});
    EXPECT_EQ(outcome([&] { return bin(ZY_BINARY_OP_IN, S("x"), t); }), "True");
    EXPECT_EQ(outcome([&] { return bin(ZY_BINARY_OP_IN, I(2), t); }), "False");
    EXPECT_EQ(outcome([&] { return bin(ZY_BINARY_OP_NOT_IN, I(2), t); }), "True");
    // The right operand is the container. The message complains about iteration, not about
    // unsupported operand types, because iterating is the last thing tried.
    EXPECT_EQ(outcome([&] { return bin(ZY_BINARY_OP_IN, I(2), I(5)); }),
              "TypeError: 'int' object isn't iterable");
}

TEST_F(RtOps, ExceptionMatch) {
    zy_obj_t exc = zy_obj_new_exception(&zy_type_KeyError);
    zy_obj_t lookup = ZY_OBJ_FROM_PTR(&zy_type_LookupError);
    zy_obj_t value = ZY_OBJ_FROM_PTR(&zy_type_ValueError);
    // KeyError matches through its base class LookupError, not only by exact type.
    EXPECT_EQ(bin(ZY_BINARY_OP_EXCEPTION_MATCH, exc, lookup), zy_const_true);
    EXPECT_EQ(bin(ZY_BINARY_OP_EXCEPTION_MATCH, exc, value), zy_const_false);
    // One matching entry is enough, and here it comes second, so the search must go on past
    // ValueError.
    EXPECT_EQ(bin(ZY_BINARY_OP_EXCEPTION_MATCH, exc, tuple({value, lookup})), zy_const_true);
    // ValueError doesn't match, so the search reaches the int, which is no exception class and
    // raises.
    EXPECT_TRUE(zy_test_exc_is(zy_test_catch([&] {
                                   bin(ZY_BINARY_OP_EXCEPTION_MATCH, exc, tuple({value, I(1)}));
                               }),
                               &zy_type_TypeError));
    // The list holds a class that would match, yet it is refused: a group of classes has to be a
    // tuple.
    EXPECT_TRUE(zy_test_exc_is(
        zy_test_catch([&] { bin(ZY_BINARY_OP_EXCEPTION_MATCH, exc, list({lookup})); }),
        &zy_type_TypeError));
}

TEST_F(RtOps, Unary) {
    EXPECT_EQ(outcome([&] { return zy_unary_op(ZY_UNARY_OP_INVERT, I(5)); }), "-6");
    EXPECT_EQ(outcome([&] { return zy_unary_op(ZY_UNARY_OP_ABS, I(-7)); }), "7");
    EXPECT_EQ(outcome([&] { return zy_unary_op(ZY_UNARY_OP_NOT, I(0)); }), "True");
    // This operator reports "no int conversion" with a null handle instead of raising, so callers
    // must test for it.
    EXPECT_EQ(zy_unary_op(ZY_UNARY_OP_INT_MAYBE, zy_const_none), ZY_OBJ_NULL);
    EXPECT_EQ(zy_unary_op(ZY_UNARY_OP_BOOL, zy_const_ellipsis), zy_const_true);
    EXPECT_EQ(outcome([&] { return zy_unary_op(ZY_UNARY_OP_NEGATIVE, zy_const_none); }),
              "TypeError: unsupported type for __neg__: 'NoneType'");
    // A heap string with its hash not yet computed hashes as the interned string does.
    zy_obj_t heap = zy_obj_new_str_copy(&zy_type_str, (const uint8_t *)"append", 6);
    // Zero marks the hash as not computed, which forces the operator to derive it from the text.
    ZY_OBJ_TO_PTR<zy_obj_str_t>(heap)->hash = 0;
    EXPECT_EQ(zy_unary_op(ZY_UNARY_OP_HASH, heap),
              zy_unary_op(ZY_UNARY_OP_HASH, ZY_OBJ_NEW_QSTR(ZY_QSTR_append)));
    // No unary slot: the identity hash, stable for the object.
    EXPECT_EQ(zy_unary_op(ZY_UNARY_OP_HASH, zy_const_ellipsis),
              zy_unary_op(ZY_UNARY_OP_HASH, zy_const_ellipsis));
}
