// Number text parsing: integers of any base and single-precision decimals.
//
// The decimal parser keeps the first 19 significant digits in a 64-bit accumulator and rounds
// acc * 10^q to the nearest float exactly (py/floatdec.h). Digits beyond those only matter
// when they could tip the rounding: then the text is compared with the halfway point between
// the two candidate floats, written out in full.

#include "py/parsenum.h"

#include <cmath>
#include <strings.h>

#include "py/floatdec.h"
#include "py/objint.h"
#include "py/runtime.h"
#include "py/unicode.h"
#include "supervisor/shared/translate/translate.h"

namespace {

// Raises exc; on behalf of a lexer the error becomes a SyntaxError at the current token.
ZY_NORETURN void raise_num_error(zy_obj_t exc, zy_lexer_t *lex) {
    if (lex != nullptr) {
        zy_obj_exception_t *e = zy_obj_exception_get_native(exc);
        e->base.type = &zy_type_SyntaxError;
        zy_obj_exception_add_traceback(exc, lex->source_name, lex->tok_line, ZY_QSTRnull);
    }
    nlr_raise(exc);
}

const char *skip_space(const char *str, const char *top) {
    while (str < top && unichar_isspace((uint8_t)*str)) {
        ++str;
    }
    return str;
}

// Value of a digit character in bases up to 36, or 36 for anything else.
unsigned digit_value(char c) {
    if (c >= '0' && c <= '9') {
        return (unsigned)(c - '0');
    }
    c = (char)(c | 0x20);
    if (c >= 'a' && c <= 'z') {
        return (unsigned)(c - 'a' + 10);
    }
    return 36;
}

} // namespace

size_t zy_parse_num_base(const char *str, size_t len, int *base) {
    int b = *base;
    if (len >= 2 && str[0] == '0') {
        char c = (char)(str[1] | 0x20);
        if (c == 'x' && (b == 0 || b == 16)) {
            *base = 16;
            return 2;
        }
        if (c == 'o' && (b == 0 || b == 8)) {
            *base = 8;
            return 2;
        }
        if (c == 'b' && (b == 0 || b == 2)) {
            *base = 2;
            return 2;
        }
        if (b == 0) {
            // "0" followed by more digits: only zeros are allowed ("00" but not "012").
            *base = 1;
            return 0;
        }
    }
    if (b == 0) {
        *base = 10;
    }
    return 0;
}

zy_obj_t zy_parse_num_integer(const char *str_in, size_t len, int base, zy_lexer_t *lex) {
    if (base != 0) {
        zy_arg_validate_int_range(base, 2, 36, ZY_QSTR_base);
    }
    const char *str = str_in;
    const char *top = str + len;

    str = skip_space(str, top);
    bool neg = false;
    if (str < top) {
        if (*str == '+') {
            ++str;
        } else if (*str == '-') {
            neg = true;
            ++str;
        }
    }

    str += zy_parse_num_base(str, (size_t)(top - str), &base);
    const char *digits = str;

    // Accumulate in a machine int; a value beyond the small-int range needs a heap int.
    zy_int_t value = 0;
    bool too_big = false;
    bool have_digit = false;
    for (; str < top; ++str) {
        if (*str == '_') {
            continue;
        }
        unsigned dig = digit_value(*str);
        if (dig >= (unsigned)base) {
            break;
        }
        have_digit = true;
        if (!too_big) {
            int64_t v = (int64_t)value * base + dig;
            if (v > ZY_SMALL_INT_MAX + (neg ? 1 : 0)) {
                too_big = true; // keep scanning so that bad text is still reported as such
            } else {
                value = (zy_int_t)v;
            }
        }
    }
    str = skip_space(str, top);

    if (!have_digit || str != top) {
        zy_obj_t exc = zy_obj_new_exception_msg_varg(
            &zy_type_ValueError, ZY_MSG(parse_int_invalid_syntax_d), base == 1 ? 0 : base);
        raise_num_error(exc, lex);
    }

    if (too_big) {
        // Beyond the small range: the arbitrary-precision parser reads the digits again.
        return zy_obj_new_int_from_str_len(&digits, (size_t)(top - digits), neg, (unsigned)base);
    }

    return ZY_OBJ_NEW_SMALL_INT(neg ? -value : value);
}

// ---- decimals ----

zy_float_t zy_decimal_exp(zy_float_t x, int d) {
    if (d == 0 || x == 0.0f || !std::isfinite(x)) {
        return x;
    }
    uint32_t u;
    memcpy(&u, &x, sizeof(u));
    uint32_t field = (u >> 23) & 0xff;
    uint32_t m = u & 0x7fffff;
    int e2 = -149;
    if (field != 0) {
        m |= 0x800000;
        e2 = (int)field - 150;
    }
    // One rounding of the exact product m * 2^e2 * 10^d; beyond +-500 the result is inf or 0
    // whatever the mantissa.
    d = d > 500 ? 500 : (d < -500 ? -500 : d);
    zy_float_t r = zy_fdec_to_float(m, d, e2, false);
    return (u >> 31) != 0 ? -r : r;
}

namespace {

// Compares the decimal digits of a number's text with the digits hd (hn of them, the first
// one of weight 10^h_exp10), given the weight x_exp10 of the text's first significant digit:
// -1, 0 or 1 as the text's value is below, equal to or above the other.
int compare_digits(const char *str, const char *end, int64_t x_exp10, const char *hd, int hn,
                   int h_exp10) {
    if (x_exp10 != h_exp10) {
        return x_exp10 < h_exp10 ? -1 : 1;
    }
    int i = 0;
    bool leading = true;
    for (; str < end; ++str) {
        char c = *str;
        if (c < '0' || c > '9') {
            continue; // '.' and '_'
        }
        if (leading && c == '0') {
            continue;
        }
        leading = false;
        if (i == hn) {
            if (c != '0') {
                return 1;
            }
            continue;
        }
        if (c != hd[i]) {
            return c < hd[i] ? -1 : 1;
        }
        ++i;
    }
    for (; i < hn; ++i) {
        if (hd[i] != '0') {
            return -1;
        }
    }
    return 0;
}

} // namespace

const char *zy_parse_float_internal(const char *str, size_t len, zy_float_t *value) {
    // Significant digits kept in the accumulator; the rest only decide which way to round.
    constexpr int KEPT_DIGITS = 19;
    constexpr int EXP_ROOM = 107374181;
    enum { PARSE_INT, PARSE_FRAC, PARSE_EXP } state = PARSE_INT;
    const char *top = str + len;
    const char *start = str;
    const char *mantissa_end = top;
    uint64_t acc = 0;
    int kept = 0;
    int64_t exp_adj = 0;  // the accumulator's decimal exponent, before the written exponent
    bool dropped = false; // a non-zero digit beyond the kept ones
    int exp_val = 0;
    bool exp_neg = false;
    bool have_mantissa_digit = false;

    while (str < top) {
        char c = *str;
        if (c >= '0' && c <= '9') {
            unsigned dig = (unsigned)(c - '0');
            if (state == PARSE_EXP) {
                if (exp_val < EXP_ROOM) {
                    exp_val = exp_val * 10 + (int)dig;
                }
            } else {
                have_mantissa_digit = true;
                if (kept < KEPT_DIGITS) {
                    if (acc != 0 || dig != 0) {
                        acc = acc * 10 + dig;
                        ++kept;
                    }
                    if (state == PARSE_FRAC) {
                        exp_adj -= 1;
                    }
                } else {
                    dropped |= dig != 0;
                    if (state == PARSE_INT) {
                        exp_adj += 1;
                    }
                }
            }
        } else if (c == '.' && state == PARSE_INT) {
            state = PARSE_FRAC;
        } else if ((c == 'e' || c == 'E') && state != PARSE_EXP) {
            state = PARSE_EXP;
            mantissa_end = str;
            ++str;
            if (str < top && (*str == '+' || *str == '-')) {
                exp_neg = *str == '-';
                ++str;
            }
            if (str == top) {
                return nullptr; // an exponent marker with no digits
            }
            continue;
        } else if (c == '_') {
            // digit separator
        } else {
            break;
        }
        ++str;
    }
    if (state != PARSE_EXP) {
        mantissa_end = str;
    }
    if (!have_mantissa_digit) {
        // "e5", "." or "_": no number at all, so nothing counts as consumed.
        *value = 0.0f;
        return start;
    }
    if (acc == 0) {
        *value = 0.0f;
        return str;
    }
    int64_t q = (exp_neg ? -(int64_t)exp_val : (int64_t)exp_val) + exp_adj;
    // Far beyond the float range either way: the converter needs no more than that.
    int q10 = q > 500 ? 500 : (q < -500 ? -500 : (int)q);
    zy_float_t f = zy_fdec_to_float(acc, q10, 0, dropped);
    if (dropped) {
        // The value lies strictly between acc and acc + 1 (times 10^q10). When those round
        // apart, the halfway point between the two floats decides, compared digit by digit
        // with the whole text.
        zy_float_t f_up = zy_fdec_to_float(acc + 1, q10, 0, false);
        if (f_up != f) {
            uint32_t u;
            memcpy(&u, &f, sizeof(u));
            uint32_t field = u >> 23;
            uint32_t m = u & 0x7fffff;
            int e2 = -149;
            if (field != 0) {
                m |= 0x800000;
                e2 = (int)field - 150;
            }
            char hd[ZY_FDEC_DIGITS_MAX];
            int h_exp10;
            int hn = zy_fdec_digits(2 * m + 1, e2 - 1, hd, &h_exp10);
            int cmp = compare_digits(start, mantissa_end, q + kept - 1, hd, hn, h_exp10);
            if (cmp > 0 || (cmp == 0 && (u & 1) != 0)) {
                f = f_up;
            }
        }
    }
    *value = f;
    return str;
}

zy_obj_t zy_parse_num_decimal(const char *str, size_t len, bool allow_imag, bool force_complex,
                              zy_lexer_t *lex) {
    const char *top = str + len;
    zy_float_t real = 0.0f;
    bool have_real = false;

    for (;;) {
        str = skip_space(str, top);
        bool neg = false;
        if (str < top && (*str == '+' || *str == '-')) {
            neg = *str == '-';
            ++str;
        }
        const char *start = str;
        zy_float_t value = 0.0f;
        if (top - str >= 3 && strncasecmp(str, "inf", 3) == 0) {
            str += 3;
            if (top - str >= 5 && strncasecmp(str, "inity", 5) == 0) {
                str += 5;
            }
            value = INFINITY;
        } else if (top - str >= 3 && strncasecmp(str, "nan", 3) == 0) {
            str += 3;
            value = NAN;
        } else {
            str = zy_parse_float_internal(str, (size_t)(top - str), &value);
            if (str == nullptr) {
                break;
            }
        }
        bool imag = false;
        if (allow_imag && str < top && (*str == 'j' || *str == 'J')) {
            if (str == start) {
                value = 1.0f; // a bare "j" is 1j
            }
            imag = true;
            ++str;
        }
        if (str == start) {
            break; // nothing consumed
        }
        if (neg) {
            value = -value;
        }
        const char *after_number = str;
        str = skip_space(str, top);
        if (str == top) {
            if (imag) {
                return zy_obj_new_complex(have_real ? real : 0.0f, value);
            }
            if (have_real) {
                break; // a real part followed by another real part
            }
            if (force_complex) {
                return zy_obj_new_complex(value, 0.0f);
            }
            return zy_obj_new_float(value);
        }
        // "1+2j": a real part followed directly by the signed imaginary part. Only a sign right
        // after the number may start it, so "1 2j" and "1 + 2j" are rejected.
        if (force_complex && !have_real && !imag && str == after_number &&
            (*str == '+' || *str == '-')) {
            real = value;
            have_real = true;
            continue;
        }
        break;
    }
    zy_obj_t exc = zy_obj_new_exception_msg(&zy_type_ValueError, ZY_MSG(parse_num_invalid_syntax));
    raise_num_error(exc, lex);
}
