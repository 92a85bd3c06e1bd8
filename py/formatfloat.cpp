// Float to text in single precision, with exact digits.
//
// The float is m * 2^e2. A fixed precision takes the decimal exponent e (10^e <= f < 10^(e+1),
// found exactly), lays the digits out as the mode requires, and rounds f * 10^s to a mantissa
// of at most 9 significant digits with ties to even, all in exact integer arithmetic
// (py/floatdec.h); positions past those come from the float's full decimal expansion, which is
// rounded at the last position instead. Repr mode scales the bounds of the interval of
// decimals that read back as f (its halfway points to the neighbouring floats, each included
// when f's mantissa is even, because the parser rounds ties to even) to eight or nine digits,
// strips digits while the interval still holds a multiple of the next power of ten, and takes
// the candidate nearest to f among those left.

#include "py/formatfloat.h"

#include <cmath>

#include "py/floatdec.h"

namespace {

constexpr size_t MIN_BUF_SIZE = 19;
constexpr int MAX_MANTISSA_DIGITS = 9;
constexpr int REPR_MAX_EXP_ZEROS = 16;
// Digit positions a text may hold, which limits buf_size to MAX_POSITIONS + 3 bytes. The
// callers pass at most 33.
constexpr int MAX_POSITIONS = 64;

constexpr uint32_t pow10_u32[] = {1,      10,      100,      1000,      10000,
                                  100000, 1000000, 10000000, 100000000, 1000000000};

uint32_t float_bits(zy_float_t f) {
    uint32_t u;
    memcpy(&u, &f, sizeof(u));
    return u;
}

char *put_str(char *p, const char *s) {
    while (*s != '\0') {
        *p++ = *s++;
    }
    return p;
}

// A positive finite float as m * 2^e2.
struct float_parts_t {
    uint32_t m;
    int e2;
};

float_parts_t float_parts(uint32_t u) {
    uint32_t field = (u >> 23) & 0xFF;
    uint32_t frac = u & 0x7FFFFF;
    if (field == 0) {
        return {frac, -149};
    }
    return {frac | 0x800000u, static_cast<int>(field) - 150};
}

int bitlen32(uint32_t x) {
    return 32 - __builtin_clz(x);
}

// floor(p * log10(2)) for |p| < 1650: a lower bound of the decimal exponent of 2^p.
int floor_log10_pow2(int p) {
    return (p * 78913) >> 18;
}

int digit_count(uint32_t v) {
    int n = 1;
    while (v >= 10) {
        v /= 10;
        ++n;
    }
    return n;
}

// f * 10^s rounded to an integer, ties to even.
uint32_t round_scaled(float_parts_t p, int s) {
    bool exact;
    uint64_t w = zy_fdec_scale(2 * p.m, p.e2, s, &exact); // floor(2 f 10^s)
    uint64_t q = w >> 1;
    if ((w & 1) != 0 && (!exact || (q & 1) != 0)) {
        ++q;
    }
    zy_assert(q <= UINT32_MAX);
    return static_cast<uint32_t>(q);
}

// More positions than computed digits: f * 10^dshift rounded (ties to even) at the last of T
// positions, the first of which has weight 10^(n - 1 - sc), from the float's exact decimal
// expansion. Returns the first n positions as an integer (10^n after a carry out of all of
// them) and writes the other T - n digits to tail.
uint32_t round_positions(float_parts_t p, int dshift, int sc, int n, int T, char *tail) {
    char ex[ZY_FDEC_DIGITS_MAX];
    int x10;
    int nx = zy_fdec_digits(p.m, p.e2, ex, &x10);
    x10 += dshift;
    int top = n - 1 - sc;
    auto digit_at = [&](int w) {
        int i = x10 - w;
        return i >= 0 && i < nx ? ex[i] : '0';
    };
    char pd[MAX_POSITIONS];
    for (int i = 0; i < T; ++i) {
        pd[i] = digit_at(top - i);
    }
    char next = digit_at(top - T);
    bool rest = false;
    for (int i = x10 - (top - T) + 1; i < nx; ++i) {
        rest |= i >= 0 && ex[i] != '0';
    }
    uint32_t m = 0;
    if (next > '5' || (next == '5' && (rest || ((pd[T - 1] - '0') & 1) != 0))) {
        int i = T - 1;
        for (; i >= 0 && pd[i] == '9'; --i) {
            pd[i] = '0';
        }
        if (i < 0) {
            zy_assert(n <= MAX_MANTISSA_DIGITS);
            m = pow10_u32[n]; // all nines: the caller's carry step takes it from here
        } else {
            ++pd[i];
        }
    }
    if (m == 0) {
        for (int i = 0; i < n; ++i) {
            m = m * 10 + static_cast<uint32_t>(pd[i] - '0');
        }
    }
    memcpy(tail, pd + n, static_cast<size_t>(T - n));
    return m;
}

// The shortest decimal that reads back as the float of bits u (or, with word, as any float of
// u's group of four): digits (nd of them, no trailing zeros) times 10^(exp10 - nd + 1).
struct shortest_t {
    uint32_t digits;
    int nd;
    int exp10;
};

shortest_t shortest(uint32_t u, bool word) {
    uint32_t ulo = u;
    uint32_t uhi = u;
    if (word && (u & ~3u) != 0) {
        ulo = u & ~3u;
        uhi = u | 3u;
    }
    float_parts_t pv = float_parts(u);
    float_parts_t plo = float_parts(ulo);
    uint32_t m_hi = float_parts(uhi).m;
    zy_assert(plo.e2 == pv.e2);
    // The bounds in quarter units of the last mantissa bit. Below a power of two the
    // neighbour is half as far away.
    bool binade_start = (ulo & 0x7FFFFF) == 0 && (ulo >> 23) > 1;
    uint32_t x_lo = 4 * plo.m - (binade_start ? 1 : 2);
    uint32_t x_hi = 4 * m_hi + 2;
    bool lo_in = (plo.m & 1) == 0;
    bool hi_in = (m_hi & 1) == 0;

    // f * 10^s lies in [10^7, 10^9), so everything below fits 32 bits. When that leaves only
    // eight digits and no integer falls inside the interval, the ninth digit is needed.
    int s = 7 - floor_log10_pow2(bitlen32(pv.m) - 1 + pv.e2);
    int e = pv.e2 - 2;
    uint32_t a; // the last integer below the interval
    uint32_t b; // the last integer inside it
    for (;;) {
        bool exact;
        a = static_cast<uint32_t>(zy_fdec_scale(x_lo, e, s, &exact));
        if (exact && lo_in) {
            --a;
        }
        b = static_cast<uint32_t>(zy_fdec_scale(x_hi, e, s, &exact));
        if (exact && !hi_in) {
            --b;
        }
        if (a < b) {
            break;
        }
        ++s;
    }
    bool v_exact;
    uint32_t w = static_cast<uint32_t>(zy_fdec_scale(8 * pv.m, e, s, &v_exact)); // 2 f 10^s

    // Strip digits while the interval still holds a multiple of the next power of ten.
    int k = 0;
    uint32_t p10 = 1;
    while (a / 10 < b / 10) {
        a /= 10;
        b /= 10;
        p10 *= 10;
        ++k;
    }
    // The candidate nearest to f (ties to even), kept inside the interval.
    uint32_t v = w >> 1;
    bool half = (w & 1) != 0;
    uint32_t r = v / p10;
    uint32_t rem = v % p10;
    bool up;
    if (k == 0) {
        up = half && (!v_exact || (r & 1) != 0);
    } else {
        bool frac = half || !v_exact;
        up = rem > p10 / 2 || (rem == p10 / 2 && (frac || (r & 1) != 0));
    }
    r += up ? 1 : 0;
    if (r <= a) {
        r = a + 1;
    } else if (r > b) {
        r = b;
    }
    int nd = digit_count(r);
    zy_assert(nd <= MAX_MANTISSA_DIGITS);
    return {r, nd, nd - 1 + k - s};
}

// zy_format_mantissa, with the first tail_len trailing positions taken from tail instead of
// being zeros.
int format_mantissa(uint32_t m, uint32_t cap, char *buf, char *s, int n, int max_exp_zeros,
                    int trailing_zeros, const char *tail, int tail_len, int dec, int e,
                    unsigned mode) {
    bool mode_f = (mode & FMT_MODE_F) != 0;
    bool mode_g = (mode & FMT_MODE_G) != 0;
    if (m >= cap) {
        // Rounding carried into a new leading digit.
        if (mode_f) {
            zy_assert(e >= 0);
            ++dec;
            ++n;
        } else {
            m /= 10;
            ++e;
        }
    }
    char *p = s;
    if (mode_g && e != 0) {
        if (e >= -4 && e < 0) {
            // Small numbers are written positionally: 0.000ddd
            *p++ = '0';
            *p++ = '.';
            for (int i = 0; i < -e - 1; ++i) {
                *p++ = '0';
            }
            for (int k = -e; k > 0 && n > 1 && tail_len == 0 && m % 10 == 0; --k) {
                m /= 10;
                --n;
            }
            dec = ZY_FMT_DEC_NONE;
            e = 0;
        } else if (e > 0 && e < max_exp_zeros) {
            dec += e;
            e = 0;
            if (dec >= n) {
                trailing_zeros = dec - n + 1; // the integer part runs past the digits
            }
        }
    }

    char digits[MAX_MANTISSA_DIGITS + 2];
    for (int i = n - 1; i >= 0; --i) {
        digits[i] = static_cast<char>('0' + m % 10);
        m /= 10;
    }
    for (int i = 0; i < n; ++i) {
        *p++ = digits[i];
        if (i == dec && i != n - 1) {
            *p++ = '.';
        }
    }
    for (int j = 0; j < trailing_zeros; ++j) {
        if (n + j - 1 == dec) {
            *p++ = '.';
        }
        *p++ = j < tail_len ? tail[j] : '0';
    }

    if (mode_g) {
        bool has_point = false;
        for (char *q = s; q < p; ++q) {
            if (*q == '.') {
                has_point = true;
                break;
            }
        }
        if (has_point) {
            while (p[-1] == '0') {
                --p;
            }
            if (p[-1] == '.') {
                --p;
            }
        }
    }

    if ((mode & FMT_MODE_E) != 0 || (mode_g && e != 0)) {
        *p++ = (mode & FMT_E_CASE) != 0 ? 'e' : 'E';
        if (e < 0) {
            *p++ = '-';
            e = -e;
        } else {
            *p++ = '+';
        }
        if (e >= 100) {
            *p++ = static_cast<char>('0' + e / 100);
        }
        *p++ = static_cast<char>('0' + (e / 10) % 10);
        *p++ = static_cast<char>('0' + e % 10);
    }
    *p = '\0';
    return static_cast<int>(p - buf);
}

} // namespace

int zy_format_mantissa(uint32_t m, uint32_t cap, char *buf, char *s, int n, int max_exp_zeros,
                       int trailing_zeros, int dec, int e, unsigned mode) {
    return format_mantissa(m, cap, buf, s, n, max_exp_zeros, trailing_zeros, nullptr, 0, dec, e,
                           mode);
}

int zy_format_float(zy_float_t f, char *buf, size_t buf_size, char fmt, int prec, char sign) {
    return zy_format_float_opts(f, buf, buf_size, fmt, prec, sign, 0);
}

int zy_format_float_opts(zy_float_t f, char *buf, size_t buf_size, char fmt, int prec, char sign,
                         unsigned opts) {
    zy_assert(buf_size >= MIN_BUF_SIZE);
    char *s = buf;
    int size = static_cast<int>(buf_size);
    if (std::signbit(f) && !std::isnan(f)) {
        *s++ = '-';
        f = -f;
        --size;
    } else if (sign != 0) {
        *s++ = sign;
        --size;
    }
    bool upper = (fmt & 0x20) == 0;
    if (std::isinf(f) || std::isnan(f)) {
        char *p = put_str(s, std::isinf(f) ? (upper ? "INF" : "inf") : (upper ? "NAN" : "nan"));
        *p = '\0';
        return static_cast<int>(p - buf);
    }

    char lf = static_cast<char>(fmt | 0x20);
    unsigned mode = lf == 'f' ? FMT_MODE_F : lf == 'g' ? FMT_MODE_G : FMT_MODE_E;
    mode |= static_cast<unsigned>(fmt) & FMT_E_CASE;

    bool repr = prec == ZY_FLOAT_REPR_PREC;
    if (prec < 0) {
        prec = 6;
    }
    int max_exp_zeros;
    if (repr) {
        prec = MAX_MANTISSA_DIGITS;
        max_exp_zeros = REPR_MAX_EXP_ZEROS;
    } else {
        max_exp_zeros = prec < size - 3 ? prec : size - 3;
    }
    // The value written is f * 10^dshift.
    int dshift = (opts & ZY_FMT_OPT_PERCENT) != 0 ? 2 : 0;
    uint32_t u = float_bits(f);
    float_parts_t parts = u != 0 ? float_parts(u) : float_parts_t{0, 0};

    shortest_t sh = {0, 1, 0};
    if (repr && u != 0) {
        sh = shortest(u, (opts & ZY_FMT_OPT_WORD) != 0);
        sh.exp10 += dshift;
    }
    if (repr && (mode & FMT_MODE_G) != 0) {
        int len = zy_format_mantissa(sh.digits, pow10_u32[sh.nd], buf, s, sh.nd, max_exp_zeros, 0,
                                     0, sh.exp10, mode);
        zy_assert(static_cast<size_t>(len) < buf_size);
        return len;
    }

    // Decimal exponent: f * 10^(9 - e_est) lies in [10^9, 10^11), and which decade it is in
    // settles e.
    int e = 0;
    if (u != 0) {
        int e_est = floor_log10_pow2(bitlen32(parts.m) - 1 + parts.e2);
        bool exact;
        uint64_t w = zy_fdec_scale(parts.m, parts.e2, 9 - e_est, &exact);
        e = e_est + (w >= 10000000000ull ? 1 : 0) + dshift;
    }

    // g: digit positions wanted; z: zeros after "0." written before the digits (F mode, small
    // f); lz: positions of the mantissa that are zeros before the first significant digit.
    int g;
    int z = 0;
    int dec = 0;
    int lz = 0;
    if (mode & FMT_MODE_E) {
        g = prec + 1;
    } else if (mode & FMT_MODE_G) {
        g = prec == 0 ? 1 : prec;
    } else if (e >= 1 && prec + e + 2 > size) {
        // The positional text would not fit: exponent form instead.
        mode = (mode & FMT_E_CASE) | FMT_MODE_G;
        g = prec + 1;
    } else {
        int frac = prec >= size - 2 ? size - 3 : prec;
        if (e >= 0) {
            g = e + frac + 1;
            dec = e;
        } else if (frac <= 2 || e >= -2) {
            g = frac + 1;
            lz = -e;
        } else {
            z = (-e < frac ? -e : frac) - 2;
            g = frac - z;
            dec = ZY_FMT_DEC_NONE;
            lz = -e - 1 - z;
        }
    }
    char *digits_at = s;
    if (z > 0) {
        *digits_at++ = '0';
        *digits_at++ = '.';
        for (int i = 0; i < z; ++i) {
            *digits_at++ = '0';
        }
    }
    int positions_room = (mode & FMT_MODE_F) ? size - 3 : size - 7;
    int T = g < positions_room ? g : positions_room;
    zy_assert(T <= MAX_POSITIONS);
    // The mantissa holds at most 9 significant digits (after lz leading zeros); positions
    // beyond it are the tail.
    int n = g < MAX_MANTISSA_DIGITS + lz ? g : MAX_MANTISSA_DIGITS + lz;

    int sc;
    if (mode & FMT_MODE_F) {
        sc = e >= 0 ? n - e - 1 : (z > 0 ? n + z : n - 1);
    } else {
        sc = n - e - 1;
    }
    uint32_t m = 0;
    char tail[MAX_POSITIONS];
    int tail_len = 0;
    int last = sh.exp10 - sh.nd + 1; // weight of the shortest digits' last digit
    if (u == 0) {
        // all zeros
    } else if (repr && last >= -sc) {
        // Repr mode in the E and F layouts: the shortest digits when they fit the positions.
        zy_assert(last + sc <= MAX_MANTISSA_DIGITS);
        m = sh.digits * pow10_u32[last + sc];
    } else if (T > n) {
        m = round_positions(parts, dshift, sc, n, T, tail);
        tail_len = T - n;
    } else {
        m = round_scaled(parts, sc + dshift);
    }
    uint32_t cap = n <= MAX_MANTISSA_DIGITS ? pow10_u32[n] : UINT32_MAX;
    int len = format_mantissa(m, cap, buf, digits_at, n, max_exp_zeros, T - n, tail, tail_len, dec,
                              e, mode);
    zy_assert(static_cast<size_t>(len) < buf_size);
    return len;
}
