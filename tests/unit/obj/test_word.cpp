// The object word: encodings of every kind and the type each word reads as.

#include <cmath>
#include <cstring>

#include "tests/unit/zytest.h"

// Pins the bit layout of object words and the type that each kind of word reads as. Float tests
// pass raw 32-bit patterns through bits_of and float_of, which copy bytes with memcpy because a
// pointer cast would break the aliasing rules. The Word tests only encode and decode, so they run
// without a fixture, while the TypeOf tests use ZyTest because they create objects and print them.
// Expected words are literal numbers, so a change of encoding has to be made here too.
static uint32_t bits_of(float f) {
    uint32_t u;
    memcpy(&u, &f, 4);
    return u;
}
static float float_of(uint32_t u) {
    float f;
    memcpy(&f, &u, 4);
    return f;
}

TEST(Word, FloatEncoding) {
    // pi, e and NaN encode as fixed words; the two lowest mantissa bits are rebuilt from bits 2-3.
    EXPECT_EQ(zy_obj_new_float(float_of(0x40490FDB)), 0xC0C90FDAu);
    // The expected word is the pattern with its two lowest bits set to binary 10, plus 0x80800000
    // modulo 2^32: 0x402DF854 becomes 0x402DF856, then 0xC0ADF856.
    EXPECT_EQ(zy_obj_new_float(float_of(0x402DF854)), 0xC0ADF856u);
    // Bits 2-3 of the 4 in the last hex digit are 01, and decoding copies them into the two lost
    // bits, so 0x402DF854 comes back as 0x402DF855.
    EXPECT_EQ(bits_of(zy_obj_float_get(zy_obj_new_float(float_of(0x402DF854)))), 0x402DF855u);
    EXPECT_EQ(zy_obj_new_float(NAN), 0x00400002u);
    // Sign and payload of a NaN are dropped, so each NaN tried here shares one word and reads back
    // as 0x7FC00000.
    EXPECT_EQ(zy_obj_new_float(float_of(0xFFC12345)), 0x00400002u); // any NaN
    EXPECT_EQ(bits_of(zy_obj_float_get(zy_obj_new_float(NAN))), 0x7FC00000u);
    // +inf has a word with the top nine bits clear and is still a float, not a qstr/immediate.
    zy_obj_t inf = zy_obj_new_float(INFINITY);
    // 0x7F800002 + 0x80800000 overflows 32 bits and leaves 2.
    EXPECT_EQ(inf, 0x00000002u);
    EXPECT_TRUE(zy_obj_is_float(inf));
    EXPECT_FALSE(zy_obj_is_qstr(inf));
    EXPECT_EQ(zy_obj_float_get(inf), INFINITY);
    EXPECT_EQ(zy_obj_float_get(zy_obj_new_float(-INFINITY)), -INFINITY);
    EXPECT_EQ(zy_obj_float_get(zy_obj_new_float(0.0f)), 0.0f);
    // -0.0 compares equal to 0.0, so only the sign bit shows that it survived.
    EXPECT_TRUE(std::signbit(zy_obj_float_get(zy_obj_new_float(-0.0f))));
    static_assert(zy_obj_float_encode_bits(0x40490FDB) == 0xC0C90FDAu, "usable at compile time");
}

TEST(Word, FloatRoundTripKeepsAllButTwoBits) {
    // A fixed seed makes the sequence of patterns, and with it a failure, repeatable. The unsigned
    // multiplication is meant to wrap.
    uint32_t seed = 12345;
    for (int i = 0; i < 100000; i++) {
        seed = seed * 1103515245u + 12345u;
        uint32_t u = seed ^ (seed >> 7) << 9;
        float f = float_of(u);
        // NaNs collapse to one word and can't round-trip bit by bit.
        if (std::isnan(f)) {
            continue;
        }
        zy_obj_t w = zy_obj_new_float(f);
        ASSERT_TRUE(zy_obj_is_float(w)) << std::hex << u;
        // A float word must not pass the test of another kind, since the kind is told from the
        // bits alone.
        ASSERT_FALSE(zy_obj_is_small_int(w) || zy_obj_is_qstr(w) || zy_obj_is_immediate_obj(w) ||
                     zy_obj_is_obj(w));
        uint32_t back = bits_of(zy_obj_float_get(w));
        ASSERT_EQ(back & ~3u, u & ~3u) << std::hex << u;
        // The two bits given up to the tag come back as a copy of bits 2-3, which keeps the result
        // close to the original.
        ASSERT_EQ(back & 3u, (u >> 2) & 3u) << std::hex << u;
    }
}

TEST(Word, SmallIntQstrImmediate) {
    // The value is shifted left by one with bit 0 set as the tag: 5 * 2 + 1 = 11.
    EXPECT_EQ(ZY_OBJ_NEW_SMALL_INT(5), 11u);
    EXPECT_EQ(ZY_OBJ_SMALL_INT_VALUE(ZY_OBJ_NEW_SMALL_INT(-1)), -1);
    EXPECT_EQ(ZY_OBJ_SMALL_INT_VALUE(ZY_OBJ_NEW_SMALL_INT(ZY_SMALL_INT_MIN)), ZY_SMALL_INT_MIN);
    EXPECT_EQ(ZY_OBJ_SMALL_INT_VALUE(ZY_OBJ_NEW_SMALL_INT(ZY_SMALL_INT_MAX)), ZY_SMALL_INT_MAX);
    EXPECT_TRUE(ZY_SMALL_INT_FITS(ZY_SMALL_INT_MIN));
    EXPECT_TRUE(ZY_SMALL_INT_FITS(ZY_SMALL_INT_MAX));
    EXPECT_FALSE(ZY_SMALL_INT_FITS(ZY_SMALL_INT_MAX + 1));
    EXPECT_FALSE(ZY_SMALL_INT_FITS(ZY_SMALL_INT_MIN - 1));
    // The qstr number sits above a low nibble of 6, giving 60 * 16 + 6 = 966. This also fixes
    // append as number 60.
    EXPECT_EQ(ZY_OBJ_NEW_QSTR(ZY_QSTR_append), (60u << 4) | 6);
    EXPECT_EQ(zy_const_none, 0x0Eu);
    EXPECT_EQ(zy_const_false, 0x1Eu);
    EXPECT_EQ(zy_const_true, 0x3Eu);
    EXPECT_EQ(ZY_OBJ_NULL, 0u);
    EXPECT_EQ(ZY_OBJ_SENTINEL, 4u);
    EXPECT_TRUE(zy_obj_is_qstr(ZY_OBJ_NEW_QSTR(ZY_QSTR_append)));
    // This word and that of True end in binary 10 just as a float does, so telling them apart
    // takes the higher bits as well.
    EXPECT_FALSE(zy_obj_is_float(ZY_OBJ_NEW_QSTR(ZY_QSTR_append)));
    EXPECT_FALSE(zy_obj_is_float(zy_const_true));
}

class TypeOf : public ZyTest {};

// Covers words that carry their value, immediates and pointers to objects. Infinity and NaN are
// included because their float words have small values that resemble other kinds, and a type
// object reads as an instance of type.
TEST_F(TypeOf, EveryKind) {
    struct {
        zy_obj_t word;
        const zy_obj_type_t *type;
        const char *name;
    } cases[] = {
        {ZY_OBJ_NEW_SMALL_INT(-7), &zy_type_int, "int"},
        {ZY_OBJ_NEW_QSTR(ZY_QSTR_append), &zy_type_str, "str"},
        {ZY_OBJ_NEW_QSTR(ZY_QSTR_), &zy_type_str, "str"},
        {zy_const_none, &zy_type_NoneType, "NoneType"},
        {zy_const_false, &zy_type_bool, "bool"},
        {zy_const_true, &zy_type_bool, "bool"},
        {zy_obj_new_float(1.5f), &zy_type_float, "float"},
        {zy_obj_new_float(INFINITY), &zy_type_float, "float"},
        {zy_obj_new_float(NAN), &zy_type_float, "float"},
        {zy_const_empty_tuple, &zy_type_tuple, "tuple"},
        {zy_obj_new_list(0, nullptr), &zy_type_list, "list"},
        {zy_obj_new_dict(0), &zy_type_dict, "dict"},
        {zy_const_ellipsis, &zy_type_singleton, ""},
        {ZY_OBJ_FROM_PTR(&zy_type_int), &zy_type_type, "type"},
    };
    for (auto &c : cases) {
        EXPECT_EQ(zy_obj_get_type(c.word), c.type) << c.name;
        EXPECT_STREQ(zy_obj_get_type_str(c.word), c.name);
    }
}

TEST_F(TypeOf, CompactSlots) {
    // bool lists make_new, print, unary_op and binary_op, numbered in that order.
    EXPECT_EQ(zy_type_bool.slot_index_make_new, 1);
    EXPECT_EQ(zy_type_bool.slot_index_print, 2);
    EXPECT_EQ(zy_type_bool.slot_index_unary_op, 3);
    EXPECT_EQ(zy_type_bool.slot_index_binary_op, 4);
    // Index 0 means that the type has no such slot, which is why numbering starts at 1.
    EXPECT_EQ(zy_type_bool.slot_index_call, 0);
    EXPECT_EQ(zy_type_bool.slot_index_locals_dict, 0);
    EXPECT_EQ(zy_type_NoneType.slot_index_print, 1);
    EXPECT_EQ(zy_type_NoneType.slot_index_make_new, 0);
    EXPECT_EQ(zy_type_bool.flags, ZY_TYPE_FLAG_EQ_CHECKS_OTHER_TYPE | ZY_TYPE_FLAG_PRINT_JSON);
    EXPECT_EQ(zy_type_NoneType.flags, ZY_TYPE_FLAG_PRINT_JSON);
    EXPECT_EQ(zy_type_singleton.name, ZY_QSTR_);
}

TEST_F(TypeOf, PrintForms) {
    EXPECT_EQ(zy_test_print(zy_const_none), "None");
    EXPECT_EQ(zy_test_print(zy_const_none, PRINT_JSON), "null");
    EXPECT_EQ(zy_test_print(zy_const_true), "True");
    EXPECT_EQ(zy_test_print(zy_const_false, PRINT_JSON), "false");
    EXPECT_EQ(zy_test_print(zy_const_ellipsis), "Ellipsis");
    EXPECT_EQ(zy_test_print(zy_const_notimplemented), "NotImplemented");
    // The null word is not an object, yet printing it must give a text and not follow it as a
    // pointer.
    EXPECT_EQ(zy_test_print(ZY_OBJ_NULL), "(nil)");
    // JSON of a type without the JSON flag is refused.
    zy_obj_t exc = zy_test_catch([] { zy_test_print(zy_const_ellipsis, PRINT_JSON); });
    EXPECT_TRUE(zy_test_exc_is(exc, &zy_type_TypeError)) << zy_test_exc(exc);
}
