// Text to float: every decimal parses to the float nearest to its exact value, ties to even.
// Halfway points between neighbouring floats are written out in full (with a last digit more
// or less), together with subnormals, the range ends and long digit strings; random decimals
// are compared with the C library's correctly rounded conversion.

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>

#include "py/parsenum.h"
#include "tests/unit/num/exact_ref.h"
#include "tests/unit/zytest.h"

namespace {

uint32_t bits(float f) {
    uint32_t u;
    memcpy(&u, &f, sizeof(u));
    return u;
}

float from_bits(uint32_t u) {
    float f;
    memcpy(&f, &u, sizeof(f));
    return f;
}

// Bits of the parsed text, which must be consumed whole.
uint32_t parse(const std::string &text) {
    float v = -1.0f;
    const char *end = zy_parse_float_internal(text.data(), text.size(), &v);
    EXPECT_EQ(end, text.data() + text.size()) << text;
    return bits(v);
}

// digits with the first one of weight 10^exp10, as "d.ddd...e<exp10>".
std::string sci(const std::string &digits, int exp10) {
    std::string s = digits.substr(0, 1);
    if (digits.size() > 1) {
        s += "." + digits.substr(1);
    }
    return s + "e" + std::to_string(exp10);
}

// The exact halfway point between the float of bits u and the next one up: its digits.
std::string halfway(uint32_t u, int *exp10) {
    uint64_t m;
    int e2;
    exact_ref::parts(from_bits(u), &m, &e2);
    if (u == 0) {
        m = 0;
        e2 = -149;
    }
    return exact_ref::digits_of(2 * m + 1, e2 - 1, exp10);
}

// digits minus one unit of the last digit (digits is not a power of ten's "1").
std::string minus_one(std::string d) {
    size_t i = d.size();
    while (d[--i] == '0') {
        d[i] = '9';
    }
    --d[i];
    return d;
}

} // namespace

// Around the halfway point between two neighbours: exactly on it the even one wins, one
// digit more above it or one less below it picks the nearer. The texts run to over a hundred
// digits for small floats, and a 64-bit intermediate would round many of them onto the tie.
TEST(FloatParse, HalfwayPoints) {
    std::mt19937 rng(31);
    int failures = 0;
    for (int i = 0; i < 20000 && failures < 10; ++i) {
        uint32_t u = i < 10 ? static_cast<uint32_t>(i) : rng() % 0x7F7FFFFFu;
        if (i % 5 == 1) {
            u &= 0x007FFFFF; // subnormals
        }
        int e10;
        std::string h = halfway(u, &e10);
        uint32_t even = (u & 1) == 0 ? u : u + 1;
        struct {
            std::string text;
            uint32_t want;
        } cases[] = {
            {sci(h, e10), even},
            {sci(h + "000000000000000000001", e10), u + 1},
            {sci(minus_one(h) + "99999999999999999999", e10), u},
        };
        for (const auto &c : cases) {
            uint32_t got = parse(c.text);
            if (got != c.want && ++failures <= 10) {
                ADD_FAILURE() << c.text << " -> " << std::hex << got << " want " << c.want;
            }
        }
    }
    EXPECT_EQ(failures, 0);
}

TEST(FloatParse, RangeEnds) {
    struct {
        const char *text;
        uint32_t want;
    } cases[] = {
        // The smallest subnormal and its half (2^-150): the tie goes to zero, anything above
        // it to the subnormal.
        {"1e-45", 0x00000001},
        {"1.401298464324817e-45", 0x00000001},
        {"7.0064923216240853546186479164495806564013097093825788587853414194489554134293030074331"
         "9094181060791015625e-46",
         0x00000000},
        {"7.0064923216240853546186479164495806564013097093825788587853414194489554134293030074331"
         "90941810607910156250000000000000001e-46",
         0x00000001},
        {"7.006492321624085e-46", 0x00000000},
        {"7.006492321624086e-46", 0x00000001},
        // 1.5 subnormals exactly: the tie goes to 2; the 17-digit text lies just below it.
        {"2.10194769648722560638559437493487419692039291281477365763560242583468662402879090222"
         "9957282543182373046875e-45",
         0x00000002},
        {"2.1019476964872256e-45", 0x00000001},
        {"1e-46", 0x00000000},
        {"1e-999999999", 0x00000000},
        // The subnormal/normal boundary.
        {"1.1754942e-38", 0x007FFFFF},
        {"1.17549435e-38", 0x00800000},
        {"1.1754943508222875e-38", 0x00800000},
        // The largest float, its upper rounding boundary (2^128 - 2^103, a tie that goes to
        // the even side: infinity) and just below that boundary.
        {"3.4028235e38", 0x7F7FFFFF},
        {"3.40282346638528859811704183484516925440e38", 0x7F7FFFFF},
        {"340282356779733661637539395458142568447", 0x7F7FFFFF},
        {"340282356779733661637539395458142568447.99999999999999999999", 0x7F7FFFFF},
        {"340282356779733661637539395458142568448", 0x7F800000},
        {"3.4028236e38", 0x7F800000},
        {"1e39", 0x7F800000},
        {"1e999999999999", 0x7F800000},
        // Values with an exact form.
        {"0", 0},
        {"0.000e-5", 0},
        {"000000000000000000000000000000000000001", 0x3F800000},
        {"1.00000000000000000000000000000000000000", 0x3F800000},
        {"16777217", 0x4B800000}, // 2^24 + 1: a tie, the even neighbour is 2^24
        {"16777219", 0x4B800002},
        {"0.1", 0x3DCCCCCD},
        {"34752.25", 0x4707C040},
        {"1_000.5", 0x447A2000},
        // Long digit strings whose tail decides: 1 + 2^-24 is the tie between 1 and its
        // successor.
        {"1.000000059604644775390625", 0x3F800000},
        {"1.0000000596046447753906250000000000000000000000001", 0x3F800001},
        {"1.0000000596046447753906249999999999999999999999999", 0x3F800000},
        {"100000005960464477539062500000000000000000000000001e-50", 0x3F800001},
        {"0.00000000000000000000000000000000000000000000000000000000000000001e65", 0x3F800000},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(parse(c.text), c.want) << c.text;
    }
}

// Random decimals of 1 to 30 digits across the whole range, against strtof (which glibc rounds
// correctly from the exact value).
TEST(FloatParse, AgreesWithLibc) {
    std::mt19937 rng(8);
    int failures = 0;
    for (int i = 0; i < 300000 && failures < 10; ++i) {
        int nd = 1 + static_cast<int>(rng() % 30);
        std::string text;
        for (int k = 0; k < nd; ++k) {
            text.push_back(static_cast<char>('0' + rng() % 10));
            if (k == 0 && rng() % 2 == 0) {
                text.push_back('.');
            }
        }
        text += "e" + std::to_string(static_cast<int>(rng() % 100) - 60);
        uint32_t want = bits(strtof(text.c_str(), nullptr));
        uint32_t got = parse(text);
        if (got != want && ++failures <= 10) {
            ADD_FAILURE() << text << " -> " << std::hex << got << " want " << want;
        }
    }
    EXPECT_EQ(failures, 0);
}

TEST(FloatParse, DecimalExpRoundsOnce) {
    // 3 * 10^-1 and 12345 * 10^-4 as the nearest floats; 2^-149 * 10^45 and 10^38 * 10 at
    // the range ends.
    EXPECT_EQ(bits(zy_decimal_exp(3.0f, -1)), 0x3E99999Au);
    EXPECT_EQ(zy_decimal_exp(12345.0f, -4), 1.2345f);
    EXPECT_EQ(bits(zy_decimal_exp(from_bits(1), 45)), 0x3FB35DC0u);
    EXPECT_EQ(zy_decimal_exp(1e38f, 1), INFINITY);
    EXPECT_EQ(zy_decimal_exp(-1e-45f, -1), -0.0f);
    EXPECT_TRUE(std::signbit(zy_decimal_exp(-1e-45f, -1)));
    // 13421780 * 10 is halfway between two floats 16 apart: the even one.
    EXPECT_EQ(bits(zy_decimal_exp(13421780.0f, 1)), 0x4D000004u);
}
