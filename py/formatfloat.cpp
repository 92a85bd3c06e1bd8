// Float to text in single precision.
//
// The decimal exponent is found first, then a mantissa of n significant digits is rounded from
// f * 10^s, written out and read back with the decimal parser. A float carries about 7.2
// decimal digits, so the text is correct when it reads back as the same float (two lowest
// mantissa bits ignored, as the object word drops them); otherwise the mantissa is nudged and,
// failing that, one more digit is tried, up to the 9 digits that always suffice.

#include "py/formatfloat.h"

#include <cmath>

#include "py/parsenum.h"

namespace {

constexpr size_t MIN_BUF_SIZE = 19;
constexpr int SAFE_MANTISSA_DIGITS = 6;
constexpr int MAX_MANTISSA_DIGITS = 9;
// Correction attempts per digit count; the largest step (8^3) halves to 1 in 10.
constexpr int MAX_CORRECTIONS = 12;

constexpr uint32_t pow10_u32[] = {1,      10,      100,      1000,      10000,
                                  100000, 1000000, 10000000, 100000000, 1000000000};

uint32_t float_bits(zy_float_t f) {
    uint32_t u;
    memcpy(&u, &f, sizeof(u));
    return u;
}

// Floats live in the object word without their two lowest mantissa bits.
bool same_float(zy_float_t a, zy_float_t b) {
    return (float_bits(a) & ~3u) == (float_bits(b) & ~3u);
}

// Round half up: the integer part of x + 0.5.
uint32_t round_half_up(zy_float_t x) {
    return static_cast<uint32_t>(x + 0.5f);
}

char *put_str(char *p, const char *s) {
    while (*s != '\0') {
        *p++ = *s++;
    }
    return p;
}

} // namespace

int zy_format_mantissa(uint32_t m, uint32_t cap, char *buf, char *s, int n, int max_exp_zeros,
                       int trailing_zeros, int dec, int e, unsigned mode) {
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
            for (int k = -e; k > 0 && n > 1 && m % 10 == 0; --k) {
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
        *p++ = '0';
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

int zy_format_float(zy_float_t f, char *buf, size_t buf_size, char fmt, int prec, char sign) {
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

    if (prec < 0) {
        prec = 6;
    }
    int max_exp_zeros;
    if (prec == ZY_FLOAT_REPR_PREC) {
        prec = MAX_MANTISSA_DIGITS;
        max_exp_zeros = 16;
    } else {
        max_exp_zeros = prec < size - 3 ? prec : size - 3;
    }

    // Decimal exponent: 10^e <= f < 10^(e+1), estimated from the binary exponent.
    int e = 0;
    if (f != 0.0f) {
        int bin_exp = static_cast<int>((float_bits(f) >> 23) & 0xFF) - 127;
        e = static_cast<int>(static_cast<zy_float_t>(bin_exp) * 0.30103f);
        if (f < 1.0f) {
            while (f < zy_decimal_exp(1.0f, e)) {
                --e;
            }
        } else {
            while (f >= zy_decimal_exp(1.0f, e + 1)) {
                ++e;
            }
        }
    }

    // g: digits wanted; z: zeros after "0." written before the digits (F mode, small f).
    int g;
    int z = 0;
    int dec = 0;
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
        } else {
            z = (-e < frac ? -e : frac) - 2;
            g = frac - z;
            dec = ZY_FMT_DEC_NONE;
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
    if (g > MAX_MANTISSA_DIGITS) {
        g = MAX_MANTISSA_DIGITS; // the positions beyond are always zeros
    }

    int n = g < SAFE_MANTISSA_DIGITS ? g : SAFE_MANTISSA_DIGITS;
    for (;;) {
        int sc;
        if (mode & FMT_MODE_F) {
            sc = e >= 0 ? n - e - 1 : (z > 0 ? n + z : n - 1);
        } else {
            sc = n - e - 1;
        }
        uint32_t m;
        // Past 7 digits f * 10^sc is no longer an exact float integer: round at a coarser
        // scale and let the correction below find the low digits.
        if (n >= 7 && sc >= 2) {
            if (n == 7 || sc == 2) {
                m = 10 * round_half_up(zy_decimal_exp(f, sc - 1));
            } else {
                m = 100 * round_half_up(zy_decimal_exp(f, sc - 2));
            }
        } else {
            m = round_half_up(zy_decimal_exp(f, sc));
        }
        uint32_t cap = pow10_u32[n];
        int tz = T - n;

        auto format = [&](uint32_t mm, zy_float_t *read_back) {
            int len =
                zy_format_mantissa(mm, cap, buf, digits_at, n, max_exp_zeros, tz, dec, e, mode);
            zy_parse_float_internal(s, static_cast<size_t>(buf + len - s), read_back);
            return len;
        };

        zy_float_t rb;
        int len = format(m, &rb);
        if (same_float(rb, f)) {
            zy_assert(static_cast<size_t>(len) < buf_size);
            return len;
        }
        uint32_t best_m = m;
        zy_float_t best_err = fabsf(rb - f);
        uint32_t step = 1;
        for (int k = SAFE_MANTISSA_DIGITS; k < n; ++k) {
            step *= 8;
        }
        for (int attempt = 0; attempt < MAX_CORRECTIONS; ++attempt) {
            if (rb < f) {
                m += step;
            } else {
                zy_assert(m >= step);
                m -= step;
            }
            len = format(m, &rb);
            if (same_float(rb, f)) {
                zy_assert(static_cast<size_t>(len) < buf_size);
                return len;
            }
            zy_float_t err = fabsf(rb - f);
            if (err < best_err || (err == best_err && m % 10 == 0)) {
                best_err = err;
                best_m = m;
            }
            if (step == 1) {
                break;
            }
            step /= 2;
        }
        if (step != 1) {
            break; // out of attempts: the current text stands
        }
        if (n >= g) {
            len = format(best_m, &rb);
            zy_assert(static_cast<size_t>(len) < buf_size);
            return len;
        }
        ++n;
    }
    int len = static_cast<int>(strlen(buf));
    zy_assert(static_cast<size_t>(len) < buf_size);
    return len;
}
