// Generic object operations: truth, equality, integer extraction, indexing, length, subscripts.

#include <cmath>

#include "tests/unit/zytest.h"
#include "supervisor/shared/translate/translate.h"

// Checks operations that accept object words of different types: truth, equality, number
// extraction, indexing, length, subscripts and identity. Short helpers build the operands, and
// failing calls go through zy_test_catch so that the exception's type or text can be compared.
// Small ints and qstrs are encoded in the word itself, so such results are compared directly as
// words, while separately built tuples need zy_obj_equal. The floor division test at the end works
// on plain integers and uses no fixture.
class ObjOps : public ZyTest {};

static zy_obj_t I(zy_int_t v) {
    return ZY_OBJ_NEW_SMALL_INT(v);
}
static zy_obj_t Q(qstr q) {
    return ZY_OBJ_NEW_QSTR(q);
}
static zy_obj_t tuple(std::initializer_list<zy_obj_t> items) {
    return zy_obj_new_tuple(items.size(), items.begin());
}
static zy_obj_t list(std::initializer_list<zy_obj_t> items) {
    return zy_obj_new_list(items.size(), items.begin());
}

TEST_F(ObjOps, Truth) {
    EXPECT_FALSE(zy_obj_is_true(zy_const_none));
    EXPECT_FALSE(zy_obj_is_true(zy_const_false));
    EXPECT_TRUE(zy_obj_is_true(zy_const_true));
    EXPECT_FALSE(zy_obj_is_true(I(0)));
    EXPECT_TRUE(zy_obj_is_true(I(-3)));
    EXPECT_FALSE(zy_obj_is_true(Q(ZY_QSTR_)));
    EXPECT_TRUE(zy_obj_is_true(Q(ZY_QSTR_append)));
    EXPECT_FALSE(zy_obj_is_true(zy_const_empty_tuple));
    EXPECT_FALSE(zy_obj_is_true(zy_const_empty_bytes)); // no unary_op: decided by the length
    EXPECT_TRUE(zy_obj_is_true(zy_obj_new_bytes((const uint8_t *)"x", 1)));
    EXPECT_FALSE(zy_obj_is_true(zy_obj_new_float(0.0f)));
    // An object whose type answers neither BOOL nor LEN is true.
    EXPECT_TRUE(zy_obj_is_true(zy_const_ellipsis));
}

TEST_F(ObjOps, Equality) {
    zy_obj_t nan = zy_obj_new_float(NAN);
    zy_obj_t one_f = zy_obj_new_float(1.0f);
    // Same text as the qstr but a separate heap object, so the two words differ and equality has
    // to compare the characters.
    zy_obj_t heap_append = zy_obj_new_str_copy(&zy_type_str, (const uint8_t *)"append", 6);
    // Two distinct tuples with equal items: they are equal by content, not by identity.
    zy_obj_t t1 = tuple({I(1), I(2)});
    zy_obj_t t2 = tuple({I(1), I(2)});
    struct {
        zy_obj_t a, b;
        bool eq;
    } cases[] = {
        {I(1), I(1), true},
        {I(1), I(2), false},
        {nan, nan, false}, // float is not reflexive
        {one_f, one_f, true},
        {one_f, I(1), true}, // float checks other types
        {I(1), one_f, true}, // second pass with the operands swapped
        {I(1), Q(ZY_QSTR_append), false},
        {Q(ZY_QSTR_append), heap_append, true},
        {heap_append, Q(ZY_QSTR_append), true},
        {zy_const_true, I(1), true},
        {I(1), zy_const_true, true},
        {zy_const_false, I(0), true},
        {t1, t2, true},
        {zy_const_ellipsis, zy_const_ellipsis, true},
        {zy_const_ellipsis, zy_const_notimplemented, false}, // identity when nobody answers
    };
    for (auto &c : cases) {
        EXPECT_EQ(zy_obj_equal(c.a, c.b), c.eq)
            << zy_test_print(c.a) << " == " << zy_test_print(c.b);
        // Not-equal must be the exact complement in each row, including nan, where == is false and
        // != is true. The result is an object word, hence the comparison with zy_obj_new_bool.
        EXPECT_EQ(zy_obj_equal_not_equal(ZY_BINARY_OP_NOT_EQUAL, c.a, c.b), zy_obj_new_bool(!c.eq));
    }
}

TEST_F(ObjOps, BoolType) {
    const zy_obj_type_t *t = &zy_type_bool;
    // Calls the constructor slot directly, without a call through the type object. args holds n
    // positionals followed by nkw name/value pairs.
    auto make = [&](size_t n, size_t nkw, const zy_obj_t *args) {
        return ZY_OBJ_TYPE_GET_SLOT(t, make_new)(t, n, nkw, args);
    };
    EXPECT_EQ(make(0, 0, nullptr), zy_const_false);
    zy_obj_t one = I(1);
    // Truth values are fixed words, so the result can be compared with zy_const_true itself.
    EXPECT_EQ(make(1, 0, &one), zy_const_true);
    zy_obj_t two[2] = {I(1), I(2)};
    // The constructor accepts at most one positional argument and, as the next check shows, no
    // keywords.
    EXPECT_TRUE(zy_test_exc_is(zy_test_catch([&] { make(2, 0, two); }), &zy_type_TypeError));
    zy_obj_t kw[2] = {Q(ZY_QSTR_value), I(1)};
    EXPECT_TRUE(zy_test_exc_is(zy_test_catch([&] { make(0, 1, kw); }), &zy_type_TypeError));
    EXPECT_TRUE(
        zy_test_exc_is(zy_test_catch([] { zy_obj_len(zy_const_true); }), &zy_type_TypeError));
    // True counts as 1 in arithmetic, so the sum is the small int 2.
    EXPECT_EQ(zy_binary_op(ZY_BINARY_OP_ADD, zy_const_true, I(1)), I(2));
}

// The last argument chooses between strict indexing, which raises when out of range, and slice
// style, which clamps to 0 up to the length.
TEST_F(ObjOps, GetIndex) {
    // A negative index counts from the end: -1 + 5 = 4.
    EXPECT_EQ(zy_get_index(&zy_type_tuple, 5, I(-1), false), 4u);
    EXPECT_EQ(zy_get_index(&zy_type_tuple, 5, I(0), false), 0u);
    // Clamps to 5, the length, and not to the last index 4, because a slice end lies one past the
    // last item.
    EXPECT_EQ(zy_get_index(&zy_type_tuple, 5, I(7), true), 5u);
    // -9 + 5 = -4 is still below zero, so it clamps to 0.
    EXPECT_EQ(zy_get_index(&zy_type_tuple, 5, I(-9), true), 0u);
    EXPECT_EQ(zy_get_index(&zy_type_tuple, 5, zy_const_true, false), 1u);
    // 5 is the first index past the end of a length-5 sequence, whose last index is 4.
    zy_obj_t e = zy_test_catch([] { zy_get_index(&zy_type_tuple, 5, I(5), false); });
    EXPECT_TRUE(zy_test_exc_is(e, &zy_type_IndexError)) << zy_test_exc(e);
    // A float is refused even when its value is whole; the message below names both the sequence
    // type and the index type.
    e = zy_test_catch([] { zy_get_index(&zy_type_tuple, 5, zy_obj_new_float(1.0f), false); });
    EXPECT_TRUE(zy_test_exc_is(e, &zy_type_TypeError)) << zy_test_exc(e);
    EXPECT_EQ(zy_test_exc(e), "TypeError: tuple indices must be integers, not float");
}

TEST_F(ObjOps, IntAndFloatExtraction) {
    zy_int_t v;
    // The maybe form reports failure by returning false, while zy_obj_get_int raises TypeError for
    // a value it can't convert.
    EXPECT_TRUE(zy_obj_get_int_maybe(zy_const_true, &v));
    EXPECT_EQ(v, 1);
    EXPECT_TRUE(zy_obj_get_int_maybe(I(-42), &v));
    EXPECT_EQ(v, -42);
    EXPECT_FALSE(zy_obj_get_int_maybe(zy_const_none, &v));
    zy_obj_t e = zy_test_catch([] { zy_obj_get_int(Q(ZY_QSTR_append)); });
    EXPECT_EQ(zy_test_exc(e), "TypeError: can't convert str to int");
    EXPECT_EQ(zy_obj_get_float(I(3)), 3.0f);
    EXPECT_EQ(zy_obj_get_float(zy_const_true), 1.0f);
    e = zy_test_catch([] { zy_obj_get_float(zy_const_none); });
    EXPECT_EQ(zy_test_exc(e), "TypeError: can't convert NoneType to float");
    zy_float_t re, im;
    // A real number is accepted as a complex one with imaginary part 0.
    zy_obj_get_complex(I(2), &re, &im);
    EXPECT_EQ(re, 2.0f);
    EXPECT_EQ(im, 0.0f);
    zy_obj_get_complex(zy_obj_new_complex(1.0f, -2.0f), &re, &im);
    EXPECT_EQ(im, -2.0f);
}

TEST_F(ObjOps, LengthSubscriptArray) {
    zy_obj_t t = tuple({I(1), I(2), I(3)});
    EXPECT_EQ(zy_obj_len(t), I(3));
    EXPECT_EQ(zy_obj_len(zy_obj_new_bytes((const uint8_t *)"abcd", 4)), I(4));
    // The maybe form returns ZY_OBJ_NULL for an object without a length, where zy_obj_len raises.
    EXPECT_EQ(zy_obj_len_maybe(I(3)), ZY_OBJ_NULL);
    EXPECT_EQ(zy_test_exc(zy_test_catch([] { zy_obj_len(zy_const_none); })),
              "TypeError: object of type 'NoneType' has no len()");
    // The third argument selects the operation: ZY_OBJ_SENTINEL reads, ZY_OBJ_NULL deletes, and
    // another object is stored. The reads and refusals below use all three.
    EXPECT_EQ(zy_obj_subscr(t, I(-1), ZY_OBJ_SENTINEL), I(3));
    EXPECT_EQ(zy_test_exc(zy_test_catch([&] { zy_obj_subscr(t, I(0), I(9)); })),
              "TypeError: 'tuple' object doesn't support item assignment");
    EXPECT_EQ(zy_test_exc(zy_test_catch([&] { zy_obj_subscr(t, I(0), ZY_OBJ_NULL); })),
              "TypeError: 'tuple' object doesn't support item deletion");
    EXPECT_EQ(zy_test_exc(zy_test_catch([] { zy_obj_subscr(I(1), I(0), ZY_OBJ_SENTINEL); })),
              "TypeError: 'int' object isn't subscriptable");
    size_t len;
    zy_obj_t *items;
    zy_obj_get_array(t, &len, &items);
    EXPECT_EQ(len, 3u);
    EXPECT_EQ(items[1], I(2));
    zy_obj_t l = list({I(7), I(8)});
    // Works on a list as well as a tuple, and raises ValueError unless the length is exactly the
    // requested one.
    zy_obj_get_array_fixed_n(l, 2, &items);
    EXPECT_EQ(items[0], I(7));
    EXPECT_EQ(zy_test_exc(zy_test_catch([&] { zy_obj_get_array_fixed_n(l, 3, &items); })),
              "ValueError: requested length 3 but object has length 2");
    EXPECT_TRUE(zy_test_exc_is(zy_test_catch([] {
                                   size_t n;
                                   zy_obj_t *it;
                                   zy_obj_get_array(zy_const_none, &n, &it);
                               }),
                               &zy_type_TypeError));
}

TEST_F(ObjOps, IdentityAndCallable) {
    // The id is the word itself read as an integer, so the id of small int 5 is 11, and that of
    // None is 0x0E, or 14.
    EXPECT_EQ(zy_obj_id(I(5)), zy_obj_new_int((zy_int_t)I(5)));
    EXPECT_EQ(zy_obj_id(zy_const_none), zy_obj_new_int(0x0E));
    zy_obj_t t = tuple({I(1)});
    EXPECT_EQ(zy_identity(t), t);
    EXPECT_TRUE(zy_obj_is_callable(ZY_OBJ_FROM_PTR(&zy_type_int)));
    EXPECT_FALSE(zy_obj_is_callable(I(1)));
}

// Quotients round toward minus infinity, unlike C division, and the remainder takes the sign of
// the divisor, so that a = q * b + r holds. For -7 and 2, C gives -3 and -1, while here the answer
// is -4 and 1: -4 * 2 + 1 = -7. The last row has a remainder one below its large divisor.
TEST(SmallIntMath, FloorDivideAndModulo) {
    struct {
        zy_int_t a, b, q, r;
    } cases[] = {{7, 2, 3, 1}, {-7, 2, -4, 1}, {7, -2, -4, -1}, {-7, -2, 3, -1},
                 {6, 3, 2, 0}, {-6, 3, -2, 0}, {0, 5, 0, 0},    {-1, 0x3FFFFFFF, -1, 0x3FFFFFFE}};
    for (auto &c : cases) {
        EXPECT_EQ(zy_small_int_floor_divide(c.a, c.b), c.q) << c.a << "//" << c.b;
        EXPECT_EQ(zy_small_int_modulo(c.a, c.b), c.r) << c.a << "%" << c.b;
    }
}
