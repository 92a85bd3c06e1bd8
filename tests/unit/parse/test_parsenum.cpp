// Number text parsing: integers in every base, decimals in single precision, complex text.

#include <cmath>

#include "tests/unit/parse/parse_fixture.h"
#include "py/parsenum.h"

class ParseNum : public ParseTest {
  protected:
    // The value as text, or the exception as "Type: message".
    std::string integer(const char *s, int base) {
        std::string out;
        zy_obj_t exc = zy_test_catch(
            [&] { out = zy_test_print(zy_parse_num_integer(s, strlen(s), base, nullptr)); });
        return exc == ZY_OBJ_NULL ? out : zy_test_exc(exc);
    }
    zy_obj_t decimal(const char *s, bool allow_imag = false, bool force_complex = false) {
        return zy_parse_num_decimal(s, strlen(s), allow_imag, force_complex, nullptr);
    }
};

TEST_F(ParseNum, Integers) {
    struct {
        const char *text;
        int base;
        const char *expect;
    } cases[] = {
        {"0x1F", 0, "31"},
        {"0x1F", 16, "31"},
        {"1F", 16, "31"},
        {"0o17", 0, "15"},
        {"0B11", 0, "3"},
        {"00", 0, "0"},
        {"0", 0, "0"},
        {"1_000", 10, "1000"},
        {" -42 ", 10, "-42"},
        {"\t+7\n", 0, "7"},
        {"zz", 36, "1295"},
        {"1073741823", 10, "1073741823"},
        {"-1073741824", 10, "-1073741824"},
        {"012", 0, "ValueError: invalid syntax for integer with base 0"},
        {"0x10", 10, "ValueError: invalid syntax for integer with base 10"},
        {"0b2", 0, "ValueError: invalid syntax for integer with base 2"},
        {"", 10, "ValueError: invalid syntax for integer with base 10"},
        {"+", 10, "ValueError: invalid syntax for integer with base 10"},
        {"1 2", 10, "ValueError: invalid syntax for integer with base 10"},
        {"9", 8, "ValueError: invalid syntax for integer with base 8"},
        {"1", 1, "ValueError: base must be between 2 and 36"},
        {"1", 37, "ValueError: base must be between 2 and 36"},
        // Beyond the small-int range: heap ints.
        {"1073741824", 10, "1073741824"},
        {"1_000_000_000_000", 10, "1000000000000"},
        {"-0x1_0000_0000_0000_0000", 0, "-18446744073709551616"},
        // ... but bad text is still reported as such.
        {"99999999999x", 10, "ValueError: invalid syntax for integer with base 10"},
    };
    for (auto &c : cases) {
        std::string got = integer(c.text, c.base);
        if (std::string(c.expect).rfind("ValueError: base", 0) == 0) {
            // The range validator's own wording.
            EXPECT_EQ(got.rfind("ValueError", 0), 0u) << c.text << " -> " << got;
        } else {
            EXPECT_EQ(got, c.expect) << c.text << " base " << c.base;
        }
    }
    int base = 0;
    EXPECT_EQ(zy_parse_num_base("0x1", 3, &base), 2u);
    EXPECT_EQ(base, 16);
    base = 8;
    EXPECT_EQ(zy_parse_num_base("0x1", 3, &base), 0u);
    EXPECT_EQ(base, 8);
    base = 0;
    EXPECT_EQ(zy_parse_num_base("07", 2, &base), 0u);
    EXPECT_EQ(base, 1);
    base = 0;
    EXPECT_EQ(zy_parse_num_base("7", 1, &base), 0u);
    EXPECT_EQ(base, 10);
}

TEST_F(ParseNum, DecimalExp) {
    EXPECT_EQ(zy_decimal_exp(1.0f, 0), 1.0f);
    EXPECT_EQ(zy_decimal_exp(0.0f, 30), 0.0f);
    EXPECT_EQ(zy_decimal_exp(1.0f, 1), 10.0f);
    EXPECT_EQ(zy_decimal_exp(1.0f, -1), 0.1f);
    EXPECT_EQ(zy_decimal_exp(-3.0f, 2), -300.0f);
    EXPECT_EQ(zy_decimal_exp(1.0f, 10), 1e10f);
    EXPECT_EQ(zy_decimal_exp(12345.0f, -4), 1.2345f);
    EXPECT_EQ(zy_decimal_exp(1.0f, -20), 1e-20f);
    // Scales beyond the exponent range give inf and 0, never a NaN.
    EXPECT_TRUE(std::isinf(zy_decimal_exp(1.0f, 400)));
    EXPECT_TRUE(std::isinf(zy_decimal_exp(1.0f, 100000000)));
    EXPECT_EQ(zy_decimal_exp(1.0f, -400), 0.0f);
    EXPECT_EQ(zy_decimal_exp(4e9f, -100000000), 0.0f);
}

TEST_F(ParseNum, FloatInternal) {
    struct {
        const char *text;
        float value;
        size_t consumed;
    } cases[] = {
        {"1000.5", 1000.5f, 6},
        {"1_000.5", 1000.5f, 7},
        {"0.1", 0.1f, 3},
        {".5x", 0.5f, 2},
        {"1e3", 1000.0f, 3},
        {"1E-3", 0.001f, 4},
        {"2.5e+2", 250.0f, 6},
        {"100", 100.0f, 3},
        {"1.050", 1.05f, 5},
        {"123456789012345678901234567890", 1.2345679e29f, 30},
        {"0.000000000000000000000000000001", 1e-30f, 32},
        {"3.14159265358979323846", 3.1415927f, 22},
        {"1.5.2", 1.5f, 3},
        {"1ex", 1.0f, 2},
    };
    for (auto &c : cases) {
        float v = -1.0f;
        const char *end = zy_parse_float_internal(c.text, strlen(c.text), &v);
        ASSERT_NE(end, nullptr) << c.text;
        EXPECT_EQ((size_t)(end - c.text), c.consumed) << c.text;
        EXPECT_FLOAT_EQ(v, c.value) << c.text;
    }
    float v;
    EXPECT_EQ(zy_parse_float_internal("1e", 2, &v), nullptr);
    EXPECT_EQ(zy_parse_float_internal("1e+", 3, &v), nullptr);
}

TEST_F(ParseNum, DecimalAndComplexText) {
    EXPECT_EQ(zy_obj_float_get(decimal("  1_000.5 ")), 1000.5f);
    EXPECT_TRUE(std::isinf(zy_obj_float_get(decimal("infinity"))));
    float ninf = zy_obj_float_get(decimal("-INF"));
    EXPECT_TRUE(std::isinf(ninf) && ninf < 0);
    EXPECT_TRUE(std::isnan(zy_obj_float_get(decimal("nan"))));
    EXPECT_TRUE(std::isnan(zy_obj_float_get(decimal("-NaN"))));

    struct {
        const char *text;
        bool allow_imag, force_complex;
        float re, im;
    } complex_cases[] = {
        {"1+2j", true, true, 1.0f, 2.0f},    {"1-2j", true, true, 1.0f, -2.0f},
        {"j", true, true, 0.0f, 1.0f},       {"-j", true, true, 0.0f, -1.0f},
        {"1.5", true, true, 1.5f, 0.0f},     {"3j", true, false, 0.0f, 3.0f},
        {" 2.5J ", true, false, 0.0f, 2.5f},
    };
    for (auto &c : complex_cases) {
        zy_obj_t o = decimal(c.text, c.allow_imag, c.force_complex);
        ASSERT_TRUE(zy_obj_is_type(o, &zy_type_complex)) << c.text;
        float re, im;
        zy_obj_complex_get(o, &re, &im);
        EXPECT_EQ(re, c.re) << c.text;
        EXPECT_EQ(im, c.im) << c.text;
    }

    struct {
        const char *text;
        bool allow_imag, force_complex;
    } bad[] = {
        {"", false, false},     {"1e", false, false}, {"0x10", false, false},
        {"1.5x", false, false}, {"3j", false, false}, {"1 + 2j", true, true},
        {"1 2j", true, true},   {"1+2", true, true},  {"1j+2j", true, true},
        {"+", true, true},      {"in", false, false},
    };
    for (auto &c : bad) {
        zy_obj_t exc = zy_test_catch([&] { decimal(c.text, c.allow_imag, c.force_complex); });
        EXPECT_EQ(zy_test_exc(exc), "ValueError: invalid syntax for number") << c.text;
    }
}
