// Float to text: the listed forms of repr and of the e/f/g formats, and sweeps showing that
// printed floats read back as the same float and agree with exact conversion where they should.

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>

#include "py/formatfloat.h"
#include "py/parsenum.h"
#include "tests/unit/zytest.h"

namespace {

std::string fmt(float f, char c, int prec, char sign = 0) {
    char buf[33];
    int len = zy_format_float(f, buf, sizeof(buf), c, prec, sign);
    EXPECT_EQ(static_cast<size_t>(len), strlen(buf));
    return std::string(buf, static_cast<size_t>(len));
}

// The word a float is stored in: the value as a Python float object.
zy_obj_t word(float f) {
    return zy_obj_new_float(f);
}

float read_back(const std::string &text) {
    float v = 0;
    const char *s = text.c_str();
    bool neg = *s == '-';
    if (neg) {
        ++s;
    }
    const char *end = zy_parse_float_internal(s, strlen(s), &v);
    EXPECT_NE(end, nullptr);
    return neg ? -v : v;
}

float from_bits(uint32_t u) {
    float f;
    memcpy(&f, &u, sizeof(f));
    return f;
}

} // namespace

TEST(FloatFormat, ListedForms) {
    struct {
        float f;
        char c;
        int prec;
        const char *want;
    } cases[] = {
        {0.1f, 'g', ZY_FLOAT_REPR_PREC, "0.1"},
        {1.0f, 'g', ZY_FLOAT_REPR_PREC, "1"},
        {1e16f, 'g', ZY_FLOAT_REPR_PREC, "1e+16"},
        {1e15f, 'g', ZY_FLOAT_REPR_PREC, "1000000000000000"},
        {0.0001f, 'g', ZY_FLOAT_REPR_PREC, "0.0001"},
        {0.00001f, 'g', ZY_FLOAT_REPR_PREC, "1e-05"},
        {-0.0f, 'g', ZY_FLOAT_REPR_PREC, "-0"},
        {NAN, 'g', ZY_FLOAT_REPR_PREC, "nan"},
        {-INFINITY, 'g', ZY_FLOAT_REPR_PREC, "-inf"},
        {INFINITY, 'G', 6, "INF"},
        {3.14159f, 'g', ZY_FLOAT_REPR_PREC, "3.14159"},
        {123456.0f, 'g', ZY_FLOAT_REPR_PREC, "123456"},
        {1.5e-7f, 'g', ZY_FLOAT_REPR_PREC, "1.5e-07"},
        {3.4028235e38f, 'g', ZY_FLOAT_REPR_PREC, "3.402823e+38"},
        {1e-45f, 'g', ZY_FLOAT_REPR_PREC, "1.4013e-45"}, // six digits are tried first
        {2.5f, 'f', 2, "2.50"},
        {1234.5f, 'e', 6, "1.234500e+03"},
        {1234.5f, 'e', -1, "1.234500e+03"},
        {1234567.0f, 'g', 6, "1.23457e+06"},
        {1e-10f, 'G', 6, "1E-10"},
        {0.5f, 'f', 0, "0"},
        {1.5f, 'f', 0, "2"},
        {1e30f, 'f', 2, "1e+30"},
        {0.0f, 'e', 6, "0.000000e+00"},
        {0.0f, 'f', 6, "0.000000"},
        {0.0f, 'g', 6, "0"},
        {9.96f, 'f', 1, "10.0"},
        {0.96f, 'f', 1, "1.0"},
        {0.05f, 'f', 2, "0.05"},
        {0.000123f, 'f', 6, "0.000123"},
        {0.000999999f, 'f', 6, "0.001000"},
        {0.00001f, 'f', 3, "0.000"},
        {1e10f, 'f', 2, "10000000000.00"},
        {1.5f, 'f', 10, "1.5000000000"},
        {1.0f, 'e', 10, "1.0000000000e+00"},
        {5.0f, 'e', 0, "5e+00"},
        {50.0f, 'g', 0, "5e+01"},
        {100.0f, 'g', 3, "100"},
        {0.000123456f, 'g', 6, "0.000123456"},
        {1e-30f, 'e', 3, "1.000e-30"},
        {123.456f, 'f', 2, "123.46"},
        {-1.25f, 'g', 6, "-1.25"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(fmt(c.f, c.c, c.prec), c.want) << c.f << " " << c.c << " " << c.prec;
    }
    EXPECT_EQ(fmt(1.5f, 'g', 6, '+'), "+1.5");
    EXPECT_EQ(fmt(1.5f, 'e', 2, ' '), " 1.50e+00");
    EXPECT_EQ(fmt(-1.5f, 'e', 2, '+'), "-1.50e+00");
    EXPECT_EQ(fmt(NAN, 'f', 2, '+'), "+nan");
}

// Every finite float prints in repr mode as text that reads back to the same stored float.
TEST(FloatFormat, ReprRoundTrips) {
    std::mt19937 rng(12345);
    int failures = 0;
    for (int i = 0; i < 200000; ++i) {
        uint32_t u = rng();
        if (i % 4 == 0) {
            u &= 0x807FFFFFu; // subnormals
        }
        float f = from_bits(u);
        if (!std::isfinite(f)) {
            continue;
        }
        std::string text = fmt(f, 'g', ZY_FLOAT_REPR_PREC);
        if (word(read_back(text)) != word(f) && ++failures <= 10) {
            ADD_FAILURE() << "0x" << std::hex << u << " prints " << text;
        }
    }
    EXPECT_EQ(failures, 0);
}

// With up to six significant digits a float's text is the exactly rounded decimal (ties aside):
// compare with the C library's conversion of the same value held in a double.
TEST(FloatFormat, AgreesWithExactConversion) {
    std::mt19937 rng(777);
    const char fmts[] = {'e', 'f', 'g'};
    int failures = 0, compared = 0, ties = 0;
    for (int i = 0; i < 60000; ++i) {
        float f = from_bits((rng() & 0x3FFFFFFFu) | 0x30000000u); // about 1e-9 to 1e19
        char c = fmts[i % 3];
        int prec = static_cast<int>(rng() % 6);
        if (c == 'f') {
            int e10 = static_cast<int>(std::floor(std::log10(static_cast<double>(f))));
            if (e10 + prec + 1 > 6) {
                continue; // more significant digits than are computed exactly
            }
        }
        char want[64];
        char spec[8];
        snprintf(spec, sizeof(spec), "%%.%d%c", c == 'e' ? prec : prec, c);
        snprintf(want, sizeof(want), spec, static_cast<double>(f));
        // Skip values within a hair of a rounding tie: the formatter rounds half up.
        char wide[64];
        snprintf(wide, sizeof(wide), "%.12e", static_cast<double>(f));
        std::string got = fmt(f, c, c == 'g' && prec == 0 ? 1 : prec);
        if (c == 'g' && prec == 0) {
            snprintf(want, sizeof(want), "%.1g", static_cast<double>(f));
        }
        ++compared;
        if (got != want) {
            // The candidates are judged by how far their read-back floats lie from f; when the
            // two neighbours read back equally far away the first candidate stands.
            // Single-precision read-back can also misjudge a near tie by an ulp or two.
            float fg = read_back(got), fw = read_back(want);
            double exact_g = std::fabs(strtod(got.c_str(), nullptr) - static_cast<double>(f));
            double exact_w = std::fabs(strtod(want, nullptr) - static_cast<double>(f));
            double ulp = static_cast<double>(std::nextafter(f, INFINITY) - f);
            if (fabsf(fg - f) == fabsf(fw - f) || std::fabs(exact_g - exact_w) < 4 * ulp) {
                ++ties;
                continue;
            }
            if (++failures <= 10) {
                ADD_FAILURE() << wide << " " << spec << " got " << got << " want " << want;
            }
        }
    }
    EXPECT_GT(compared, 30000);
    EXPECT_LT(ties, compared / 100);
    EXPECT_EQ(failures, 0);
}

// Text of nine significant digits always reads back exactly.
TEST(FloatFormat, NineDigitsRoundTrip) {
    std::mt19937 rng(99);
    int failures = 0;
    for (int i = 0; i < 50000; ++i) {
        float f = from_bits(rng() & 0x7F7FFFFFu);
        for (char c : {'e', 'g'}) {
            std::string text = fmt(f, c, c == 'e' ? 8 : 9);
            if (word(read_back(text)) != word(f) && ++failures <= 10) {
                ADD_FAILURE() << f << " %" << c << " prints " << text;
            }
        }
    }
    EXPECT_EQ(failures, 0);
}

TEST(FloatFormat, DecimalExp) {
    EXPECT_EQ(zy_decimal_exp(1.0f, 0), 1.0f);
    EXPECT_EQ(zy_decimal_exp(0.0f, 30), 0.0f);
    EXPECT_EQ(zy_decimal_exp(3.0f, 2), 300.0f);
    EXPECT_EQ(zy_decimal_exp(3.0f, -1), 0.3f);
    EXPECT_EQ(zy_decimal_exp(1.0f, 38), 1e38f);
    EXPECT_TRUE(std::isinf(zy_decimal_exp(1.0f, 39)));
}
