// Number text parsing: integers of any base and single-precision decimals.
//
// The decimal parser keeps at most nine significant digits in a 32-bit accumulator and folds
// the rest into a decimal exponent, then scales once with zy_decimal_exp; zeros are deferred
// so that trailing zeros never cost precision.

#include "py/parsenum.h"

#include <cmath>
#include <strings.h>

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
    if (d == 0 || x == 0.0f) {
        return x;
    }
    uint32_t u;
    memcpy(&u, &x, sizeof(u));
    int field = (int)((u >> 23) & 0xff);
    int new_field = field + d;
    if (field == 0 || new_field < 1 || new_field > 254) {
        // Subnormal input, or a scale that leaves the exponent range: scale in steps that stay
        // finite, so huge exponents give inf and tiny ones 0 (never a NaN).
        while (d > 30) {
            x *= 1e30f;
            d -= 30;
            if (std::isinf(x)) {
                return x;
            }
        }
        while (d < -30) {
            x *= 1e-30f;
            d += 30;
            if (x == 0.0f) {
                return x;
            }
        }
        return x * powf(10.0f, (float)d);
    }
    // Multiply by 2^d exactly through the exponent field, then by 5^d.
    u = (u & ~(0xffu << 23)) | ((uint32_t)new_field << 23);
    memcpy(&x, &u, sizeof(x));
    if (d >= 1 || d <= -11) {
        return x * powf(5.0f, (float)d);
    }
    uint32_t p = 1;
    for (int k = 0; k < -d; ++k) {
        p *= 5; // at most 5^10, exact in a float
    }
    return x / (zy_float_t)p;
}

const char *zy_parse_float_internal(const char *str, size_t len, zy_float_t *value) {
    constexpr uint32_t ACC_ROOM = 429496728; // below this, acc * 10 + 9 still fits 32 bits
    constexpr int EXP_ROOM = 107374181;
    enum { PARSE_INT, PARSE_FRAC, PARSE_EXP } state = PARSE_INT;
    const char *top = str + len;
    uint32_t acc = 0;
    int exp_adj = 0;
    int exp_val = 0;
    bool exp_neg = false;
    int pending_int_zeros = 0;
    int pending_frac_zeros = 0;
    const char *start = str;
    bool have_mantissa_digit = false;

    while (str < top) {
        char c = *str;
        if (c >= '0' && c <= '9') {
            unsigned dig = (unsigned)(c - '0');
            have_mantissa_digit |= state != PARSE_EXP;
            if (state == PARSE_EXP) {
                if (exp_val < EXP_ROOM) {
                    exp_val = exp_val * 10 + (int)dig;
                }
            } else if (dig != 0 && acc < ACC_ROOM) {
                for (; pending_int_zeros > 0; --pending_int_zeros) {
                    if (acc < ACC_ROOM) {
                        acc *= 10;
                    } else {
                        exp_adj += 1;
                    }
                }
                for (; pending_frac_zeros > 0; --pending_frac_zeros) {
                    if (acc < ACC_ROOM) {
                        acc *= 10;
                        exp_adj -= 1;
                    }
                }
                if (acc < ACC_ROOM) {
                    acc = acc * 10 + dig;
                    if (state == PARSE_FRAC) {
                        exp_adj -= 1;
                    }
                } else if (state == PARSE_INT) {
                    exp_adj += 1; // full after the zeros: the digit only scales
                }
            } else if (state == PARSE_INT) {
                // A zero, or any digit once the accumulator is full, is deferred.
                pending_int_zeros += 1;
            } else {
                pending_frac_zeros += 1;
            }
        } else if (c == '.' && state == PARSE_INT) {
            state = PARSE_FRAC;
        } else if ((c == 'e' || c == 'E') && state != PARSE_EXP) {
            state = PARSE_EXP;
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
    if (!have_mantissa_digit) {
        // "e5", "." or "_": no number at all, so nothing counts as consumed.
        *value = 0.0f;
        return start;
    }
    int e = (exp_neg ? -exp_val : exp_val) + exp_adj + pending_int_zeros;
    *value = zy_decimal_exp((zy_float_t)acc, e);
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
