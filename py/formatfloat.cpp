// Float to text: INTERIM version.
//
// This stand-in leans on the C library's snprintf/strtof so that floats print sensibly while
// the exact single-precision algorithm (digit generation from a 32-bit mantissa with read-back
// correction, no double arithmetic) is written. It keeps the interface, the sign, inf/nan and
// buffer-size rules and the repr-mode layout, but its digits can differ from the final routine
// in the last places for long precisions. Replace this whole file when the real one lands.

#include "py/formatfloat.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace {

constexpr size_t MIN_BUF_SIZE = 19;
constexpr int MAX_MANTISSA_DIGITS = 9;
// Largest decimal exponent repr mode still writes positionally (exclusive).
constexpr int REPR_POSITIONAL_LIMIT = 16;

// Floats live in the object word with two mantissa bits fewer, so values that agree in all
// other bits are the same Python float.
bool same_float(float a, float b) {
    uint32_t ua, ub;
    memcpy(&ua, &a, sizeof(ua));
    memcpy(&ub, &b, sizeof(ub));
    return (ua & ~3u) == (ub & ~3u);
}

// Shortest repr: up to 9 significant digits that read back as f, laid out positionally for
// exponents -4..15 and as d.ddde+XX otherwise. f is finite and non-negative.
int format_repr(float f, char *buf, size_t size) {
    char digits[MAX_MANTISSA_DIGITS + 1];
    int n_digits = 1;
    int e = 0;
    if (f == 0.0f) {
        digits[0] = '0';
    } else {
        char tmp[32];
        for (int n = 1; n <= MAX_MANTISSA_DIGITS; ++n) {
            snprintf(tmp, sizeof(tmp), "%.*e", n - 1, static_cast<double>(f));
            if (same_float(strtof(tmp, nullptr), f) || n == MAX_MANTISSA_DIGITS) {
                break;
            }
        }
        // tmp is d[.ddd]e[+-]XX
        n_digits = 0;
        const char *p = tmp;
        for (; *p != 'e'; ++p) {
            if (*p != '.') {
                digits[n_digits++] = *p;
            }
        }
        e = atoi(p + 1);
        while (n_digits > 1 && digits[n_digits - 1] == '0') {
            --n_digits;
        }
    }

    char out[48];
    int len = 0;
    if (e >= -4 && e < REPR_POSITIONAL_LIMIT) {
        if (e < 0) {
            out[len++] = '0';
            out[len++] = '.';
            for (int i = 0; i < -e - 1; ++i) {
                out[len++] = '0';
            }
            for (int i = 0; i < n_digits; ++i) {
                out[len++] = digits[i];
            }
        } else {
            for (int i = 0; i <= e || i < n_digits; ++i) {
                if (i == e + 1) {
                    out[len++] = '.';
                }
                out[len++] = i < n_digits ? digits[i] : '0';
            }
        }
    } else {
        out[len++] = digits[0];
        if (n_digits > 1) {
            out[len++] = '.';
            for (int i = 1; i < n_digits; ++i) {
                out[len++] = digits[i];
            }
        }
        len += snprintf(out + len, sizeof(out) - len, "e%c%02d", e < 0 ? '-' : '+', e < 0 ? -e : e);
    }
    if (static_cast<size_t>(len) >= size) {
        len = static_cast<int>(size) - 1;
    }
    memcpy(buf, out, len);
    buf[len] = '\0';
    return len;
}

} // namespace

int zy_format_float(float f, char *buf, size_t bufSize, char fmt, int prec, char sign) {
    zy_assert(bufSize >= MIN_BUF_SIZE);
    char *s = buf;
    size_t size = bufSize;
    bool is_nan = std::isnan(f);
    if (std::signbit(f) && !is_nan) {
        *s++ = '-';
        f = -f;
        --size;
    } else if (sign != 0) {
        *s++ = sign;
        --size;
    }
    bool upper = (fmt & 0x20) == 0;
    if (std::isinf(f) || is_nan) {
        const char *t = std::isinf(f) ? (upper ? "INF" : "inf") : (upper ? "NAN" : "nan");
        memcpy(s, t, 4);
        return static_cast<int>(s + 3 - buf);
    }

    char lf = static_cast<char>(fmt | 0x20);
    if (prec < 0) {
        prec = 6;
    }
    int len;
    if (prec == ZY_FLOAT_REPR_PREC) {
        len = format_repr(f, s, size);
        if (upper) {
            for (int i = 0; i < len; ++i) {
                if (s[i] == 'e') {
                    s[i] = 'E';
                }
            }
        }
    } else {
        char conv = lf == 'f' ? 'f' : lf == 'g' ? 'g' : 'e';
        int avail = static_cast<int>(size);
        if (conv == 'f') {
            int e =
                f == 0.0f ? 0 : static_cast<int>(std::floor(std::log10(static_cast<double>(f))));
            if (e >= 1 && prec + e + 2 > avail) {
                // The positional text would not fit: fall back to the exponent form.
                conv = 'g';
                prec = prec + 1;
            } else if (prec >= avail - 2) {
                prec = avail - 3;
            }
        }
        if (conv == 'e' && prec > avail - 8) {
            prec = avail - 8;
        } else if (conv == 'g' && prec > avail - 7) {
            prec = avail - 7;
        }
        char spec[6] = {'%', '.', '*', upper ? static_cast<char>(conv - 0x20) : conv, '\0'};
        len = snprintf(s, size, spec, prec, static_cast<double>(f));
        if (len < 0) {
            len = 0;
            *s = '\0';
        } else if (static_cast<size_t>(len) >= size) {
            len = static_cast<int>(size) - 1;
        }
    }
    zy_assert(static_cast<size_t>(s + len - buf) < bufSize);
    return static_cast<int>(s + len - buf);
}
