// Output channels, padding, the number printers and the interpreter's printf.
//
// Everything here writes through a zy_print_t and returns the number of bytes written. Padding
// goes out in runs of at most 16 characters taken from constant strings, so no printer needs a
// buffer as wide as its field. Number digits are built backwards in small stack buffers; only
// an int too long for the stack buffer spills to the heap (and is freed before returning).

#include "py/mpprint.h"

#include "py/formatfloat.h"
#include "py/objint.h"
#include "py/qstr.h"
#include "py/stream.h"
#include "supervisor/shared/translate/translate.h"

namespace {

constexpr int PAD_CHUNK = 16;
constexpr char pad_spaces[] = "                ";
constexpr char pad_zeros[] = "0000000000000000";
static_assert(sizeof(pad_spaces) == PAD_CHUNK + 1 && sizeof(pad_zeros) == PAD_CHUNK + 1);

// Room the float formatter may fill, and the bytes zy_print_float may append (".0" and "%").
constexpr size_t FLOAT_FORMAT_SIZE = 33;
constexpr size_t FLOAT_SUFFIX_ROOM = 3;

inline char sep_of(unsigned flags) {
    return static_cast<char>((flags >> PF_FLAG_SEP_POS) & 0xFF);
}

// Writes n copies of fill ("0" or anything else; 0 means space).
int print_pad(const zy_print_t *print, char fill, int n) {
    int total = n;
    const char *run = fill == '0' ? pad_zeros : pad_spaces;
    char custom[PAD_CHUNK];
    if (fill != 0 && fill != ' ' && fill != '0') {
        memset(custom, fill, sizeof(custom));
        run = custom;
    }
    while (n > 0) {
        int k = n < PAD_CHUNK ? n : PAD_CHUNK;
        print->print_strn(print->data, run, static_cast<size_t>(k));
        n -= k;
    }
    return total;
}

// Writes n characters of zero padding that continue the digit grouping of a text of text_len
// characters standing right after it. Counting positions from the right end of the text, a
// position that is a multiple of period (group digits + 1) holds the separator.
int print_sep_zero_pad(const zy_print_t *print, char sep, int period, int text_len, int n) {
    int total = n;
    char chunk[PAD_CHUNK];
    int k = text_len + n; // position, counted from the right, of the next pad character
    while (n > 0) {
        int c = n < PAD_CHUNK ? n : PAD_CHUNK;
        for (int i = 0; i < c; ++i, --k) {
            chunk[i] = (k % period == 0) ? sep : '0';
        }
        print->print_strn(print->data, chunk, static_cast<size_t>(c));
        n -= c;
    }
    return total;
}

// Unsigned (or, with is_signed, signed) machine int in base, for zy_vprintf. With
// PAD_AFTER_SIGN the sign goes out before the padding.
int print_machine_int(const zy_print_t *print, zy_uint_t x, bool is_signed, unsigned base,
                      char base_char, unsigned flags, char fill, int width) {
    char sign = 0;
    if (is_signed) {
        if (static_cast<zy_int_t>(x) < 0) {
            sign = '-';
            x = 0u - x;
        } else if (flags & PF_FLAG_SHOW_SIGN) {
            sign = '+';
        } else if (flags & PF_FLAG_SPACE_SIGN) {
            sign = ' ';
        }
    }
    // 32 binary digits at most, plus a sign.
    char buf[sizeof(zy_uint_t) * 8 + 1];
    char *b = buf + sizeof(buf);
    do {
        unsigned d = static_cast<unsigned>(x % base);
        x /= base;
        *--b = static_cast<char>(d < 10 ? '0' + d : base_char + d - 10);
    } while (x != 0);
    int len = 0;
    if (sign != 0) {
        if (flags & PF_FLAG_PAD_AFTER_SIGN) {
            print->print_strn(print->data, &sign, 1);
            len = 1;
            --width;
        } else {
            *--b = sign;
        }
    }
    return len +
           zy_print_strn(print, b, static_cast<size_t>(buf + sizeof(buf) - b), flags, fill, width);
}

// %S: the packed message expanded into a stack buffer sized for it. Kept out of line so the
// buffer is released before the next conversion.
ZY_NOINLINE int print_packed(const zy_print_t *print, const compressed_string *msg, int prec,
                             unsigned flags, char fill, int width) {
    size_t n = decompress_length(msg);
    char *text = static_cast<char *>(__builtin_alloca(n));
    decompress(msg, text);
    size_t len = strlen(text);
    if (prec >= 0 && static_cast<size_t>(prec) < len) {
        len = static_cast<size_t>(prec);
    }
    return zy_print_strn(print, text, len, flags, fill, width);
}

void plat_print_strn(void *, const char *str, size_t len) {
    zy_hal_stdout_tx_strn_cooked(str, len);
}

} // namespace

// ---- the standing channels ----

const zy_print_t zy_plat_print = {nullptr, plat_print_strn};

// Printing to sys.stdout writes through the sys.stdout stream object.
void zy_sys_stdout_print_strn(void *data, const char *str, size_t len) {
    (void)data;
    zy_stream_write_adaptor(const_cast<sys_stdio_obj_t *>(&zy_sys_stdout_obj), str, len);
}

const zy_print_t zy_sys_stdout_print = {nullptr, zy_sys_stdout_print_strn};

// ---- padding and number printers ----

int zy_print_str(const zy_print_t *print, const char *str) {
    size_t len = strlen(str);
    if (len != 0) {
        print->print_strn(print->data, str, len);
    }
    return static_cast<int>(len);
}

int zy_print_strn(const zy_print_t *print, const char *str, size_t len, unsigned flags, char fill,
                  int width) {
    int left_pad = 0;
    int right_pad = 0;
    int pad = width - static_cast<int>(len);
    if (pad > 0) {
        if (flags & PF_FLAG_CENTER_ADJUST) {
            left_pad = pad / 2;
            right_pad = pad - left_pad;
        } else if (flags & PF_FLAG_LEFT_ADJUST) {
            right_pad = pad;
        } else {
            left_pad = pad;
        }
    }
    int total = 0;
    if (left_pad > 0) {
        char sep = sep_of(flags);
        if (fill == '0' && sep != 0) {
            int period = sep == '_' ? 5 : 4;
            // The field must not begin with a separator: one more zero in front instead.
            if ((left_pad + static_cast<int>(len)) % period == 0) {
                ++left_pad;
            }
            total += print_sep_zero_pad(print, sep, period, static_cast<int>(len), left_pad);
        } else {
            total += print_pad(print, fill, left_pad);
        }
    }
    if (len != 0) {
        print->print_strn(print->data, str, len);
        total += static_cast<int>(len);
    }
    if (right_pad > 0) {
        total += print_pad(print, fill, right_pad);
    }
    return total;
}

int zy_print_zy_int(const zy_print_t *print, zy_obj_t x, unsigned base, int base_char,
                    unsigned flags, char fill, int width, int prec) {
    zy_assert(base == 2 || base == 8 || base == 10 || base == 16);
    if (!zy_obj_is_int(x)) {
        // Booleans and int-like objects print as the machine int they stand for.
        x = zy_obj_new_int(zy_obj_get_int(x));
    }

    if ((flags & (PF_FLAG_LEFT_ADJUST | PF_FLAG_CENTER_ADJUST)) == 0 && fill == '0') {
        // Zero fill pads the number itself to the width.
        if (prec > width) {
            width = prec;
        }
        prec = 0;
    }

    char prefix_buf[4];
    char *p = prefix_buf;
    if (zy_obj_int_sign(x) >= 0) {
        if (flags & PF_FLAG_SHOW_SIGN) {
            *p++ = '+';
        } else if (flags & PF_FLAG_SPACE_SIGN) {
            *p++ = ' ';
        }
    }
    if (flags & PF_FLAG_SHOW_PREFIX) {
        if (base == 2) {
            *p++ = '0';
            *p++ = static_cast<char>(base_char + 1);
        } else if (base == 8) {
            *p++ = '0';
            if (flags & PF_FLAG_SHOW_OCTAL_LETTER) {
                *p++ = static_cast<char>(base_char + 'o' - 'a');
            }
        } else if (base == 16) {
            *p++ = '0';
            *p++ = static_cast<char>(base_char + 'x' - 'a');
        }
    }
    *p = '\0';
    int prefix_len = static_cast<int>(p - prefix_buf);

    if (prec > 1) {
        flags |= PF_FLAG_PAD_AFTER_SIGN;
    }
    char sign = 0;
    char stack_buf[48]; // a 32-bit number in base 2 with prefix and separators
    char *buf = stack_buf;
    size_t buf_size = sizeof(stack_buf);
    size_t fmt_size = 0;
    char comma = sep_of(flags);
    char *str;
    if (flags & PF_FLAG_PAD_AFTER_SIGN) {
        str = zy_obj_int_formatted(&buf, &buf_size, &fmt_size, x, static_cast<int>(base), nullptr,
                                   static_cast<char>(base_char), comma);
        if (*str == '-') {
            sign = *str++;
            --fmt_size;
        }
    } else {
        str = zy_obj_int_formatted(&buf, &buf_size, &fmt_size, x, static_cast<int>(base),
                                   prefix_buf, static_cast<char>(base_char), comma);
    }

    int spaces_before = 0;
    int spaces_after = 0;
    if (prec > 1) {
        // The zero-padded number is prec digits wide (or wider); spaces fill the rest.
        int prec_width = static_cast<int>(fmt_size);
        if (prec_width < prec) {
            prec_width = prec;
        }
        if (flags & PF_FLAG_PAD_AFTER_SIGN) {
            prec_width += (sign != 0 ? 1 : 0) + prefix_len;
        }
        if (prec_width < width) {
            if (flags & PF_FLAG_LEFT_ADJUST) {
                spaces_after = width - prec_width;
            } else {
                spaces_before = width - prec_width;
            }
        }
        fill = '0';
        // The zeros of a precision always go in front of the digits.
        flags &= ~(PF_FLAG_LEFT_ADJUST | PF_FLAG_CENTER_ADJUST);
    }

    int len = 0;
    if (spaces_before > 0) {
        len += print_pad(print, ' ', spaces_before);
    }
    if (flags & PF_FLAG_PAD_AFTER_SIGN) {
        if (sign != 0) {
            print->print_strn(print->data, &sign, 1);
            ++len;
            --width;
        }
        if (prefix_len > 0) {
            print->print_strn(print->data, prefix_buf, static_cast<size_t>(prefix_len));
            len += prefix_len;
            width -= prefix_len;
        }
    }
    if (prec > 1) {
        width = prec;
    }
    len += zy_print_strn(print, str, fmt_size, flags, fill, width);
    if (spaces_after > 0) {
        len += print_pad(print, ' ', spaces_after);
    }
    if (buf != stack_buf) {
        m_free(buf);
    }
    return len;
}

int zy_print_float(const zy_print_t *print, zy_float_t f, char fmt, unsigned flags, char fill,
                   int width, int prec) {
    char buf[FLOAT_FORMAT_SIZE + FLOAT_SUFFIX_ROOM];
    char sign = 0;
    if (flags & PF_FLAG_SHOW_SIGN) {
        sign = '+';
    } else if (flags & PF_FLAG_SPACE_SIGN) {
        sign = ' ';
    }
    unsigned opts = ((flags & PF_FLAG_FLOAT_WORD) ? ZY_FMT_OPT_WORD : 0u) |
                    ((flags & PF_FLAG_PERCENT_OF) ? ZY_FMT_OPT_PERCENT : 0u);
    int len = zy_format_float_opts(f, buf, FLOAT_FORMAT_SIZE, fmt, prec, sign, opts);
    if (flags & PF_FLAG_ALWAYS_DECIMAL) {
        // inf and nan (in either case) and exponent forms are left as they are.
        bool plain = true;
        for (int i = 0; i < len; ++i) {
            char c = static_cast<char>(buf[i] | 0x20);
            if (buf[i] == '.' || c == 'e' || c == 'n') {
                plain = false;
                break;
            }
        }
        if (plain) {
            buf[len++] = '.';
            buf[len++] = '0';
        }
    }
    if (flags & PF_FLAG_ADD_PERCENT) {
        buf[len++] = '%';
    }
    buf[len] = '\0';

    const char *s = buf;
    int total = 0;
    if ((flags & PF_FLAG_PAD_AFTER_SIGN) && (*s == '-' || *s == '+' || *s == ' ')) {
        print->print_strn(print->data, s, 1);
        ++s;
        --len;
        --width;
        total = 1;
    }
    return total + zy_print_strn(print, s, static_cast<size_t>(len), flags, fill, width);
}

// ---- printf ----

int zy_printf(const zy_print_t *print, const char *fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    int ret = zy_vprintf(print, fmt, ap);
    va_end(ap);
    return ret;
}

int zy_vprintf(const zy_print_t *print, const char *fmt, va_list args) {
    int chrs = 0;
    for (;;) {
        {
            const char *f = fmt;
            while (*f != '\0' && *f != '%') {
                ++f;
            }
            if (f > fmt) {
                print->print_strn(print->data, fmt, static_cast<size_t>(f - fmt));
                chrs += static_cast<int>(f - fmt);
                fmt = f;
            }
        }
        if (*fmt == '\0') {
            break;
        }
        ++fmt; // the '%'

        unsigned flags = 0;
        char fill = ' ';
        for (;; ++fmt) {
            if (*fmt == '-') {
                flags |= PF_FLAG_LEFT_ADJUST;
            } else if (*fmt == '+') {
                flags |= PF_FLAG_SHOW_SIGN;
            } else if (*fmt == ' ') {
                flags |= PF_FLAG_SPACE_SIGN;
            } else if (*fmt == '0') {
                flags |= PF_FLAG_PAD_AFTER_SIGN;
                fill = '0';
            } else {
                break;
            }
        }
        int width = 0;
        for (; *fmt >= '0' && *fmt <= '9'; ++fmt) {
            width = width * 10 + (*fmt - '0');
        }
        int prec = -1;
        if (*fmt == '.') {
            ++fmt;
            if (*fmt == '*') {
                ++fmt;
                prec = va_arg(args, int);
            } else {
                prec = 0;
                for (; *fmt >= '0' && *fmt <= '9'; ++fmt) {
                    prec = prec * 10 + (*fmt - '0');
                }
            }
            if (prec < 0) {
                prec = 0;
            }
        }
        if (*fmt == 'l') {
            ++fmt;
        }
        if (*fmt == '\0') {
            break; // a format that stops inside a conversion ends the output there
        }

        switch (*fmt) {
        case '%':
            print->print_strn(print->data, "%", 1);
            ++chrs;
            break;
        case 'b': {
            bool v = va_arg(args, int) != 0;
            chrs += zy_print_strn(print, v ? "true" : "false", v ? 4 : 5, flags, fill, width);
            break;
        }
        case 'c': {
            char c = static_cast<char>(va_arg(args, int));
            chrs += zy_print_strn(print, &c, 1, flags, fill, width);
            break;
        }
        case 'q': {
            qstr q = va_arg(args, qstr);
            size_t len;
            const char *s = reinterpret_cast<const char *>(qstr_data(q, &len));
            if (prec >= 0 && static_cast<size_t>(prec) < len) {
                len = static_cast<size_t>(prec);
            }
            chrs += zy_print_strn(print, s, len, flags, fill, width);
            break;
        }
        case 'S': {
            const compressed_string *msg = va_arg(args, const compressed_string *);
            chrs += print_packed(print, msg, prec, flags, fill, width);
            break;
        }
        case 's': {
            const char *s = va_arg(args, const char *);
            if (s == nullptr) {
                s = "(null)";
            }
            size_t len = prec >= 0 ? strnlen(s, static_cast<size_t>(prec)) : strlen(s);
            chrs += zy_print_strn(print, s, len, flags, fill, width);
            break;
        }
        case 'd':
            chrs += print_machine_int(print, static_cast<zy_uint_t>(va_arg(args, int)), true, 10,
                                      'a', flags, fill, width);
            break;
        case 'u':
            chrs += print_machine_int(print, va_arg(args, unsigned), false, 10, 'a', flags, fill,
                                      width);
            break;
        case 'x':
        case 'X':
            chrs += print_machine_int(print, va_arg(args, unsigned), false, 16,
                                      *fmt == 'x' ? 'a' : 'A', flags, fill, width);
            break;
        case 'p':
        case 'P': {
            // "0x" and the digits are each padded to the width.
            zy_uint_t v = reinterpret_cast<zy_uint_t>(va_arg(args, void *));
            chrs += zy_print_strn(print, "0x", 2, flags, fill, width);
            chrs +=
                print_machine_int(print, v, false, 16, *fmt == 'p' ? 'a' : 'A', flags, fill, width);
            break;
        }
        case 'e':
        case 'E':
        case 'f':
        case 'F':
        case 'g':
        case 'G': {
            // Doubles by the C calling convention, printed at the interpreter's precision.
            zy_float_t f = static_cast<zy_float_t>(va_arg(args, double));
            chrs += zy_print_float(print, f, *fmt, flags, fill, width, prec);
            break;
        }
        default:
            // Formats are written by us, never by Python code.
            zy_assert(!"unsupported printf conversion");
            break;
        }
        ++fmt;
    }
    return chrs;
}

int zy_cprintf(const zy_print_t *print, const compressed_string *compressed_fmt, ...) {
    va_list ap;
    va_start(ap, compressed_fmt);
    int ret = zy_vcprintf(print, compressed_fmt, ap);
    va_end(ap);
    return ret;
}

int zy_vcprintf(const zy_print_t *print, const compressed_string *compressed_fmt, va_list args) {
    // Messages expand to at most 255 bytes; the buffer is exactly the message's size.
    size_t n = decompress_length(compressed_fmt);
    char *fmt = static_cast<char *>(__builtin_alloca(n));
    decompress(compressed_fmt, fmt);
    return zy_vprintf(print, fmt, args);
}
