// Float to text: the listed forms of repr and of the e/f/g formats; every float's repr checked
// for reading back, length and nearness; fixed precisions against exact big-integer digits.

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "py/formatfloat.h"
#include "py/parsenum.h"
#include "tests/unit/num/exact_ref.h"
#include "tests/unit/zytest.h"

namespace {

std::string fmt(float f, char c, int prec, char sign = 0, unsigned opts = 0) {
    char buf[33];
    int len = zy_format_float_opts(f, buf, sizeof(buf), c, prec, sign, opts);
    EXPECT_EQ(static_cast<size_t>(len), strlen(buf));
    return std::string(buf, static_cast<size_t>(len));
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
        {3.4028235e38f, 'g', ZY_FLOAT_REPR_PREC, "3.4028235e+38"},
        {1e-45f, 'g', ZY_FLOAT_REPR_PREC, "1e-45"},
        {34752.25f, 'g', ZY_FLOAT_REPR_PREC, "34752.25"},
        {34752.25f, 'f', 2, "34752.25"},
        {16777216.0f, 'g', ZY_FLOAT_REPR_PREC, "16777216"},
        {0.3f, 'g', ZY_FLOAT_REPR_PREC, "0.3"},
        {1.0f / 3.0f, 'g', ZY_FLOAT_REPR_PREC, "0.33333334"},
        {9.999999e9f, 'g', ZY_FLOAT_REPR_PREC, "9999999000"},
        {1e10f, 'g', ZY_FLOAT_REPR_PREC, "10000000000"},
        {0.125f, 'f', 2, "0.12"}, // ties go to the even neighbour
        {0.375f, 'f', 2, "0.38"},
        {2.5f, 'f', 0, "2"},
        {0.0005f, 'f', 3, "0.001"}, // just above the tie: 0.000500000023748725...
        {2147483648.0f, 'f', 0, "2147483648"},
        {0.1f, 'f', 20, "0.10000000149011611938"},
        {0.1f, 'e', 15, "1.000000014901161e-01"},
        // Nine significant digits after one or more zeros: 0.012345679104...
        {0.0123456789f, 'f', 10, "0.0123456791"},
        {0.000123456789f, 'f', 12, "0.000123456790"}, // 0.000123456789879...
        {1.5f, 'e', ZY_FLOAT_REPR_PREC, "1.500000000e+00"},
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
        {0.0009995f, 'f', 6, "0.001000"}, // 0.00099950004369...
        {0.0009994f, 'f', 6, "0.000999"},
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

namespace {

// The decimal a text shows: d * 10^q with d free of trailing zeros (nd digits).
struct decimal_t {
    uint64_t d;
    int q;
    int nd;
};

bool parse_text(const std::string &t, decimal_t *out) {
    uint64_t d = 0;
    int q = 0;
    int nd = 0;
    bool frac = false;
    size_t i = t[0] == '-' ? 1 : 0;
    for (; i < t.size() && t[i] != 'e'; ++i) {
        if (t[i] == '.') {
            frac = true;
            continue;
        }
        if (t[i] < '0' || t[i] > '9' || nd >= 19) {
            return false;
        }
        if (d != 0 || t[i] != '0') {
            d = d * 10 + static_cast<uint64_t>(t[i] - '0');
            ++nd;
        }
        q -= frac ? 1 : 0;
    }
    if (i < t.size()) {
        q += atoi(t.c_str() + i + 1);
    }
    while (d != 0 && d % 10 == 0) {
        d /= 10;
        ++q;
        --nd;
    }
    *out = {d, q, nd};
    return d != 0;
}

// d * 10^q in double precision, within a few units of the last place.
double approx(uint64_t d, int q) {
    constexpr int LOW = -80;
    constexpr int HIGH = 60;
    static const std::vector<double> p10 = [] {
        std::vector<double> t;
        for (int k = LOW; k <= HIGH; ++k) {
            char b[16];
            snprintf(b, sizeof(b), "1e%d", k);
            t.push_back(strtod(b, nullptr)); // correctly rounded
        }
        return t;
    }();
    return static_cast<double>(d) * p10[static_cast<size_t>(q - LOW)];
}

// The decimals that read back as the floats lo_u..hi_u (one float, or a group sharing an
// object word): halfway points to the neighbours, in quarter units of the last bit.
struct interval_t {
    uint64_t x_lo, x_hi;
    int e;
    bool lo_in, hi_in;
    double lo, hi;
};

interval_t interval_of(uint32_t lo_u, uint32_t hi_u) {
    uint64_t m_lo, m_hi;
    int e2;
    exact_ref::parts(from_bits(lo_u), &m_lo, &e2);
    exact_ref::parts(from_bits(hi_u), &m_hi, &e2);
    interval_t iv;
    bool binade_start = (lo_u & 0x7FFFFF) == 0 && (lo_u >> 23) > 1;
    iv.x_lo = 4 * m_lo - (binade_start ? 1 : 2);
    iv.x_hi = 4 * m_hi + 2;
    iv.e = e2 - 2;
    iv.lo_in = (m_lo & 1) == 0;
    iv.hi_in = (m_hi & 1) == 0;
    // 2^e as a double, built from its bits (e stays far inside the double range).
    uint64_t p2_bits = static_cast<uint64_t>(iv.e + 1023) << 52;
    double p2;
    memcpy(&p2, &p2_bits, sizeof(p2));
    iv.lo = static_cast<double>(iv.x_lo) * p2;
    iv.hi = static_cast<double>(iv.x_hi) * p2;
    return iv;
}

// Whether d * 10^q reads back inside the interval: decided in double precision away from the
// bounds, exactly near them.
bool inside(const interval_t &iv, uint64_t d, int q) {
    constexpr double MARGIN = 1e-13;
    double x = approx(d, q);
    if (x > iv.lo * (1 + MARGIN) && x < iv.hi * (1 - MARGIN)) {
        return true;
    }
    if (x < iv.lo * (1 - MARGIN) || x > iv.hi * (1 + MARGIN)) {
        return false;
    }
    int c_lo = exact_ref::cmp_dec_bin(d, q, iv.x_lo, iv.e);
    int c_hi = exact_ref::cmp_dec_bin(d, q, iv.x_hi, iv.e);
    return (c_lo > 0 || (c_lo == 0 && iv.lo_in)) && (c_hi < 0 || (c_hi == 0 && iv.hi_in));
}

// Sign of (h / 2) * 10^q - f for a positive float f.
int cmp_half(uint64_t h, int q, float f) {
    double x = approx(h, q) / 2;
    double v = static_cast<double>(f);
    if (x > v * (1 + 1e-13)) {
        return 1;
    }
    if (x < v * (1 - 1e-13)) {
        return -1;
    }
    uint64_t m;
    int e2;
    exact_ref::parts(f, &m, &e2);
    return exact_ref::cmp_dec_bin(h, q, m, e2 + 1);
}

// Checks the repr text of the positive float of bits u: it reads back inside the interval of
// lo_u..hi_u, no decimal with fewer digits does, and no other decimal with as many digits that
// reads back is nearer to the float (an equally near one must not be the even choice).
// Returns an empty string or what went wrong.
std::string check_repr(uint32_t u, uint32_t lo_u, uint32_t hi_u, unsigned opts) {
    float f = from_bits(u);
    std::string text = fmt(f, 'g', ZY_FLOAT_REPR_PREC, 0, opts);
    decimal_t x;
    if (!parse_text(text, &x)) {
        return text + ": not a number";
    }
    interval_t iv = interval_of(lo_u, hi_u);
    if (!inside(iv, x.d, x.q)) {
        return text + ": reads back as another float";
    }
    if (x.nd > 1 && (inside(iv, x.d / 10, x.q + 1) || inside(iv, x.d / 10 + 1, x.q + 1))) {
        return text + ": not the shortest";
    }
    if (x.d > 1 && inside(iv, x.d - 1, x.q)) {
        int c = cmp_half(2 * x.d - 1, x.q, f); // the midpoint with the lower neighbour
        if (c > 0 || (c == 0 && (x.d & 1) != 0)) {
            return text + ": the lower neighbour is nearer";
        }
    }
    if (inside(iv, x.d + 1, x.q)) {
        int c = cmp_half(2 * x.d + 1, x.q, f);
        if (c < 0 || (c == 0 && (x.d & 1) != 0)) {
            return text + ": the upper neighbour is nearer";
        }
    }
    return std::string();
}

// Runs check(i) for every i in [0, count) that is a multiple of stride, on all cores, and
// reports the first failures.
template <typename F> void sweep(uint64_t count, uint64_t stride, F check) {
    constexpr uint64_t CHUNK = uint64_t(1) << 18;
    std::atomic<uint64_t> next{0};
    std::atomic<uint64_t> failures{0};
    std::mutex lock;
    std::vector<std::string> first;
    approx(1, 0); // builds its table before the threads share it
    auto worker = [&] {
        for (;;) {
            uint64_t begin = next.fetch_add(CHUNK);
            if (begin >= count) {
                return;
            }
            uint64_t end = begin + CHUNK < count ? begin + CHUNK : count;
            for (uint64_t i = begin; i < end; i += stride) {
                std::string why = check(i);
                if (!why.empty() && failures.fetch_add(1) < 10) {
                    std::lock_guard<std::mutex> guard(lock);
                    first.push_back(why);
                }
            }
        }
    };
    unsigned n = std::thread::hardware_concurrency();
    std::vector<std::thread> threads;
    for (unsigned t = 0; t < (n == 0 ? 1 : n); ++t) {
        threads.emplace_back(worker);
    }
    for (auto &t : threads) {
        t.join();
    }
    for (const auto &why : first) {
        ADD_FAILURE() << why;
    }
    EXPECT_EQ(failures.load(), 0u);
}

// Optimised builds walk every pattern; sanitizer and debug builds a spread-out sample.
#ifdef NDEBUG
constexpr uint64_t SWEEP_STRIDE = 1;
#else
constexpr uint64_t SWEEP_STRIDE = 4099;
#endif

std::string hex(uint32_t u) {
    char b[16];
    snprintf(b, sizeof(b), "0x%08x ", u);
    return b;
}

} // namespace

// Every float32 bit pattern with the sign bit clear, and every 64th with it set (whose text is
// the same after a '-'): finite ones fully checked, infinities and NaNs by name.
TEST(FloatFormat, ReprEveryFloat) {
    sweep(uint64_t(1) << 31, SWEEP_STRIDE, [](uint64_t i) {
        uint32_t u = static_cast<uint32_t>(i);
        std::string why;
        if (u >= 0x7F800000) {
            std::string got = fmt(from_bits(u), 'g', ZY_FLOAT_REPR_PREC);
            why = got == (u == 0x7F800000 ? "inf" : "nan") ? "" : got;
        } else if (u == 0) {
            std::string got = fmt(0.0f, 'g', ZY_FLOAT_REPR_PREC);
            why = got == "0" ? "" : got;
        } else {
            why = check_repr(u, u, u, 0);
        }
        if (why.empty() && i % 64 == 0) {
            std::string pos = fmt(from_bits(u), 'g', ZY_FLOAT_REPR_PREC);
            std::string neg = fmt(from_bits(u | 0x80000000u), 'g', ZY_FLOAT_REPR_PREC);
            why = neg == (u > 0x7F800000 ? pos : "-" + pos) ? "" : "negated: " + neg;
        }
        return why.empty() ? why : hex(u) + why;
    });
}

// Every positive float object: the word keeps the upper 30 bits, so the text need only read
// back as one of the four floats sharing them, and is the nearest such text to the value the
// word gives back.
TEST(FloatFormat, ReprEveryWord) {
    sweep(uint64_t(0x7F800000) >> 2, SWEEP_STRIDE, [](uint64_t i) {
        uint32_t base = static_cast<uint32_t>(i) << 2;
        float f = zy_obj_float_get(zy_obj_new_float(from_bits(base)));
        uint32_t u;
        memcpy(&u, &f, sizeof(u));
        if ((u & ~3u) != base) {
            return hex(u) + "is not in its word's group";
        }
        if (base == 0) {
            return fmt(f, 'g', ZY_FLOAT_REPR_PREC, 0, ZY_FMT_OPT_WORD) == "0" ? std::string()
                                                                              : std::string("0");
        }
        std::string why = check_repr(u, base, base | 3, ZY_FMT_OPT_WORD);
        return why.empty() ? why : hex(u) + why;
    });
}

namespace {

// The text C's printf gives for a positive value whose exact decimal digits are digits (the
// first of weight 10^exp10), in format c with precision prec, rounded to the nearest with ties
// to even; positions past the 9th significant digit are the exact digits as well.
std::string reference(const std::string &digits, int exp10, char c, int prec) {
    auto positional = [](const std::string &r, int r10, int decimals) {
        // r: digits from weight 10^r10 down to 10^-decimals (r empty: zero).
        std::string s;
        int top = r10 > 0 ? r10 : 0;
        for (int w = top; w >= -decimals; --w) {
            int i = r10 - w;
            s.push_back(i >= 0 && i < static_cast<int>(r.size()) ? r[static_cast<size_t>(i)] : '0');
            if (w == 0 && decimals > 0) {
                s.push_back('.');
            }
        }
        return s;
    };
    auto exponent = [](const std::string &r, int r10, int decimals) {
        std::string s(1, r[0]);
        if (decimals > 0) {
            s += ".";
            for (int i = 1; i <= decimals; ++i) {
                s.push_back(i < static_cast<int>(r.size()) ? r[static_cast<size_t>(i)] : '0');
            }
        }
        char e[16];
        snprintf(e, sizeof(e), "e%c%02d", r10 < 0 ? '-' : '+', r10 < 0 ? -r10 : r10);
        return s + e;
    };
    auto strip = [](std::string s) {
        size_t e = s.find('e');
        std::string tail = e == std::string::npos ? "" : s.substr(e);
        s = s.substr(0, e);
        if (s.find('.') != std::string::npos) {
            while (s.back() == '0') {
                s.pop_back();
            }
            if (s.back() == '.') {
                s.pop_back();
            }
        }
        return s + tail;
    };
    int r10 = exp10;
    if (c == 'f') {
        std::string r = exact_ref::round_at(digits, &r10, -prec);
        return positional(r, r10, prec);
    }
    int p = c == 'e' ? prec + 1 : (prec == 0 ? 1 : prec);
    std::string r = exact_ref::round_at(digits, &r10, exp10 - p + 1);
    if (c == 'e') {
        return exponent(r, r10, prec);
    }
    if (r10 >= -4 && r10 < p) {
        return strip(positional(r, r10, p - 1 - r10));
    }
    return strip(exponent(r, r10, p - 1));
}

} // namespace

// e, f and g at every precision up to 15 on random floats of every magnitude, subnormals and
// exact binary fractions (whose rounding ties are exact), against the float's exact digits
// rounded with big integers.
TEST(FloatFormat, FixedPrecisionIsExact) {
    std::mt19937 rng(2024);
    int failures = 0;
    int compared = 0;
    for (int i = 0; i < 30000 && failures < 10; ++i) {
        uint32_t u;
        switch (i % 4) {
        case 0:
            u = rng() & 0x7F7FFFFF; // any magnitude
            break;
        case 1:
            u = rng() & 0x007FFFFF; // subnormal
            break;
        case 2: {
            float q = static_cast<float>(rng() % 400000) * 0.25f; // prices in quarters
            memcpy(&u, &q, sizeof(u));
            break;
        }
        default:
            u = (rng() & 0x0FFFFFFF) | 0x38000000; // about 3e-5 to 3e4
            break;
        }
        float f = from_bits(u);
        if (f == 0.0f) {
            continue;
        }
        uint64_t m;
        int e2;
        exact_ref::parts(f, &m, &e2);
        int exp10;
        std::string digits = exact_ref::digits_of(m, e2, &exp10);
        for (char c : {'e', 'f', 'g'}) {
            for (int prec = 0; prec <= 15; ++prec) {
                // Past the buffer the text falls back to another layout (listed forms).
                if (c == 'f' && exp10 + prec + 3 > 32) {
                    continue;
                }
                std::string want = reference(digits, exp10, c, prec);
                std::string got = fmt(f, c, prec);
                ++compared;
                if (got != want && ++failures <= 10) {
                    ADD_FAILURE() << hex(u) << "%." << prec << c << " got " << got << " want "
                                  << want;
                }
                // The reference itself agrees with the C library's exact conversion.
                char spec[8], libc[64];
                snprintf(spec, sizeof(spec), "%%.%d%c", prec, c);
                snprintf(libc, sizeof(libc), spec, static_cast<double>(f));
                if (want != libc && ++failures <= 10) {
                    ADD_FAILURE() << "reference " << want << " libc " << libc;
                }
            }
        }
    }
    EXPECT_GT(compared, 1000000);
    EXPECT_EQ(failures, 0);
}

// The '%' presentation type: the digits of f * 100, exactly (f * 100 in single precision can
// land on a tie that f is not on).
TEST(FloatFormat, PercentIsExact) {
    EXPECT_EQ(fmt(0.0125f, 'f', 1, 0, ZY_FMT_OPT_PERCENT), "1.3"); // 1.2500000186...
    EXPECT_EQ(fmt(0.5f, 'f', 6, 0, ZY_FMT_OPT_PERCENT), "50.000000");
    EXPECT_EQ(fmt(0.125f, 'f', 0, 0, ZY_FMT_OPT_PERCENT), "12"); // an exact tie: even
    EXPECT_EQ(fmt(0.1f, 'f', 12, 0, ZY_FMT_OPT_PERCENT), "10.000000149012");
    EXPECT_EQ(fmt(3e38f, 'f', 2, 0, ZY_FMT_OPT_PERCENT), "3e+40");
    std::mt19937 rng(5);
    for (int i = 0; i < 2000; ++i) {
        float f = from_bits((rng() & 0x0FFFFFFF) | 0x30000000);
        uint64_t m;
        int e2;
        exact_ref::parts(f, &m, &e2);
        int exp10;
        std::string digits = exact_ref::digits_of(m, e2, &exp10);
        int prec = static_cast<int>(rng() % 8);
        if (exp10 + 2 + prec + 3 > 32) {
            continue;
        }
        ASSERT_EQ(fmt(f, 'f', prec, 0, ZY_FMT_OPT_PERCENT), reference(digits, exp10 + 2, 'f', prec))
            << f << " " << prec;
    }
}

// Text of nine significant digits always reads back exactly.
TEST(FloatFormat, NineDigitsRoundTrip) {
    std::mt19937 rng(99);
    int failures = 0;
    for (int i = 0; i < 50000; ++i) {
        float f = from_bits(rng() & 0x7F7FFFFFu);
        for (char c : {'e', 'g'}) {
            std::string text = fmt(f, c, c == 'e' ? 8 : 9);
            if (read_back(text) != f && ++failures <= 10) {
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
