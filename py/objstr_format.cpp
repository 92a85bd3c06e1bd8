// The two formatting languages: str.format (replacement fields and the format-spec
// mini-language, also on bytes and bytearray) and the printf-style % operator on str and bytes.
// Both read the template once, left to right, into a string builder and leave numbers and
// padding to the print engine (zy_print_zy_int, zy_print_float, zy_print_strn).

#include "py/mpprint.h"
#include "py/objint.h"
#include "py/objstr.h"
#include "py/runtime.h"
#include "py/unicode.h"
#include "supervisor/shared/translate/translate.h"

// Only an exact int counts here, besides small ints and bool, so an instance of an int subclass is
// not formatted as an integer by these paths. Because bool is included, '{:5}' given True takes
// the numeric route, with right alignment by default.
static bool arg_looks_integer(zy_obj_t arg) {
    return zy_obj_is_small_int(arg) || zy_obj_is_bool(arg) ||
           zy_obj_is_exact_type(arg, &zy_type_int);
}

static bool arg_looks_numeric(zy_obj_t arg) {
    return arg_looks_integer(arg) || zy_obj_is_float(arg);
}

// Reads a run of decimal digits into *value (untouched when there is none); returns the end.
// The ASCII digits, as unichar_isdigit classifies them, tested in place: widths and field
// numbers are read for every field.
static inline bool fmt_is_digit(char c) {
    return c >= '0' && c <= '9';
}

// The presentation types of a format spec.
static inline bool fmt_is_type_char(char c) {
    // Passing this test only means that the spec parses. Whether the type suits the value is
    // decided later, so '{:d}' with a text value parses here and then fails in fmt_unknown_code. A
    // letter outside the list is left unread and ends as an invalid spec.
    switch (c) {
    case 'b':
    case 'c':
    case 'd':
    case 'e':
    case 'E':
    case 'f':
    case 'F':
    case 'g':
    case 'G':
    case 'n':
    case 'o':
    case 's':
    case 'x':
    case 'X':
    case '%':
        return true;
    default:
        return false;
    }
}

static inline const char *str_to_int(const char *str, const char *top, zy_int_t *value) {
    if (str < top && fmt_is_digit(*str)) {
        zy_int_t v = 0;
        for (; str < top && fmt_is_digit(*str); ++str) {
            // The limit works out to 214748363, so the step below yields at most 2147483639 and v
            // never exceeds INT32_MAX. The text 2147483639 is accepted, while 2147483640 is
            // refused on its last digit, when v is 214748364. The callers rely on this when they
            // cast a parsed width or precision to int.
            if (v > (INT32_MAX - 9) / 10) {
                // Wider than any buffer could hold: refuse rather than wrap.
                zy_raise_ValueError(ZY_MSG(fmt_too_many_digits));
            }
            v = v * 10 + (*str - '0');
        }
        *value = v;
    }
    return str;
}

// Writes the code point obj (an int) in UTF-8, padded like text.
static void zy_print_char(const zy_print_t *print, zy_obj_t obj, unsigned flags, char fill,
                          int width) {
    // The cast to unsigned turns a negative value into a huge one, so the single comparison below
    // refuses both ends of the range.
    zy_uint_t c = (zy_uint_t)zy_obj_get_int(obj);
    if (c > 0x10FFFF) {
        zy_raise_msg_varg(&zy_type_OverflowError, ZY_MSG(fmt_char_arg_not_in_range));
    }
    char buf[4];
    size_t n;
    if (c < 0x80) {
        buf[0] = (char)c;
        n = 1;
    } else if (c < 0x800) {
        buf[0] = (char)(0xC0 | (c >> 6));
        buf[1] = (char)(0x80 | (c & 0x3F));
        n = 2;
    } else if (c < 0x10000) {
        // Three-byte example: 0x20AC gives 0xE0 | 2 = 0xE2, then 0x80 | 2 = 0x82, then 0x80 | 0x2C
        // = 0xAC.
        buf[0] = (char)(0xE0 | (c >> 12));
        buf[1] = (char)(0x80 | ((c >> 6) & 0x3F));
        buf[2] = (char)(0x80 | (c & 0x3F));
        n = 3;
    } else {
        buf[0] = (char)(0xF0 | (c >> 18));
        buf[1] = (char)(0x80 | ((c >> 12) & 0x3F));
        buf[2] = (char)(0x80 | ((c >> 6) & 0x3F));
        buf[3] = (char)(0x80 | (c & 0x3F));
        n = 4;
    }
    zy_print_strn(print, buf, n, flags, fill, width);
}

// At most max bytes of text, cut back to a character boundary so that the result stays UTF-8.
static size_t str_cut_len(const char *data, size_t len, zy_int_t max, bool is_text) {
    // A negative max means no limit, which is how an absent precision (-1) arrives. Past this test
    // max is below len, so data[n] in the loop below is always inside the text.
    if (max < 0 || (size_t)max >= len) {
        return len;
    }
    size_t n = (size_t)max;
    if (is_text) {
        // Stepping back while the first dropped byte is a continuation byte keeps a character from
        // being split. For the bytes 61 C3 A9 and max 2, data[2] is A9, so n drops to 1 and only
        // the 'a' remains.
        while (n > 0 && UTF8_IS_CONT((uint8_t)data[n])) {
            --n;
        }
    }
    return n;
}

ZY_NORETURN static void fmt_brace_error(char brace) {
    zy_raise_ValueError_varg(ZY_MSG(fmt_single_brace_c), brace);
}

ZY_NORETURN static void fmt_unknown_code(char type, zy_obj_t arg) {
    zy_raise_ValueError_varg(ZY_MSG(fmt_unknown_code_c_s), type, zy_obj_get_type_str(arg));
}

// ---- format ----

// Room for the text of most single format operations, built on the stack before it is copied
// once into its string object.
constexpr size_t FMT_LOCAL_BUF = 128;

// Formats [str, top) through print, which appends to vstr (a spill builder).
static void str_format_into(vstr_t *vstr, const zy_print_t &print, const char *str, const char *top,
                            int *arg_i, size_t n_args, const zy_obj_t *args, zy_map_t *kwargs) {
    for (; str < top; ++str) {
        if (*str != '{' && *str != '}') {
            // Literal text up to the next brace goes out in one piece.
            const char *run = str;
            while (str + 1 < top && str[1] != '{' && str[1] != '}') {
                ++str;
            }
            vstr_spill_add_strn(vstr, run, (size_t)(str + 1 - run));
            continue;
        }
        if (*str == '}') {
            ++str;
            if (str < top && *str == '}') {
                vstr_spill_add_strn(vstr, "}", 1);
                continue;
            }
            fmt_brace_error('}');
        }
        ++str;
        if (str < top && *str == '{') {
            vstr_spill_add_strn(vstr, "{", 1);
            continue;
        }

        // "{" [field name] ["!" conversion] [":" spec] "}"
        const char *field_name = str;
        while (str < top && *str != '!' && *str != ':' && *str != '}') {
            ++str;
        }
        if (str >= top) {
            fmt_brace_error('{');
        }
        const char *field_name_top = str;
        char conversion = '\0';
        if (*str == '!') {
            ++str;
            if (str < top && (*str == 'r' || *str == 's')) {
                conversion = *str++;
            } else {
                zy_raise_ValueError(ZY_MSG(fmt_bad_conversion));
            }
        }
        const char *format_spec = nullptr;
        const char *format_spec_top = nullptr;
        // Whether the format spec holds braces: it can only hold a '}' after a '{', since the first
        // '}' outside any nested field ends it.
        bool spec_has_braces = false;
        if (str < top && *str == ':') {
            ++str;
            if (str < top && *str != '}') {
                format_spec = str;
                int nest = 1;
                for (; str < top; ++str) {
                    if (*str == '{') {
                        ++nest;
                        spec_has_braces = true;
                    } else if (*str == '}' && --nest == 0) {
                        break;
                    }
                }
                format_spec_top = str;
            }
        }
        if (str >= top || *str != '}') {
            zy_raise_ValueError(ZY_MSG(fmt_expected_close_brace));
        }

        // The value: by number, by name or the next automatic one.
        zy_obj_t arg;
        if (field_name < field_name_top) {
            const char *rest;
            if (fmt_is_digit(*field_name)) {
                if (*arg_i > 0) {
                    zy_raise_ValueError(ZY_MSG(fmt_switch_auto_to_manual));
                }
                *arg_i = -1;
                zy_int_t index = 0;
                rest = str_to_int(field_name, field_name_top, &index);
                if ((size_t)index >= n_args - 1) {
                    zy_raise_IndexError(ZY_MSG(tuple_index_out_of_range));
                }
                arg = args[index + 1];
            } else {
                rest = field_name;
                while (rest < field_name_top && *rest != '.' && *rest != '[') {
                    ++rest;
                }
                size_t name_len = (size_t)(rest - field_name);
                qstr q = qstr_find_strn(field_name, name_len);
                zy_map_elem_t *elem = nullptr;
                if (q != ZY_QSTRnull && kwargs != nullptr) {
                    elem = zy_map_lookup(kwargs, ZY_OBJ_NEW_QSTR(q), ZY_MAP_LOOKUP);
                }
                if (elem == nullptr) {
                    zy_raise_type_arg(&zy_type_KeyError, zy_obj_new_str(field_name, name_len));
                }
                arg = elem->value;
            }
            if (rest < field_name_top) {
                zy_raise_NotImplementedError(ZY_MSG(fmt_attrs_not_supported));
            }
        } else {
            if (*arg_i < 0) {
                zy_raise_ValueError(ZY_MSG(fmt_switch_manual_to_auto));
            }
            if ((size_t)*arg_i >= n_args - 1) {
                zy_raise_IndexError(ZY_MSG(tuple_index_out_of_range));
            }
            arg = args[*arg_i + 1];
            ++*arg_i;
        }

        if (format_spec == nullptr) {
            // Without a spec the field is the value's str (or repr) form, as is.
            zy_obj_print_helper(&print, arg, conversion == 'r' ? PRINT_REPR : PRINT_STR);
            continue;
        }
        if (conversion != '\0') {
            vstr_t arg_vstr;
            zy_print_t arg_print;
            vstr_init_print(&arg_vstr, 16, &arg_print);
            zy_obj_print_helper(&arg_print, arg, conversion == 'r' ? PRINT_REPR : PRINT_STR);
            arg = zy_obj_new_str_from_utf8_vstr(&arg_vstr);
        }

        // A format spec may itself hold fields ('{:{}}'): expand them first. One without braces
        // expands to itself, so it is read in place without building a copy.
        zy_cstack_check();
        vstr_t spec_vstr;
        const char *s = format_spec;
        const char *stop = format_spec_top;
        if (spec_has_braces) {
            spec_vstr =
                zy_obj_str_format_helper(format_spec, format_spec_top, arg_i, n_args, args, kwargs);
            s = spec_vstr.buf;
            stop = s + spec_vstr.len;
        }

        char fill = '\0';
        char align = '\0';
        unsigned flags = 0;
        zy_int_t width = -1;
        zy_int_t precision = -1;
        char type = '\0';
        auto is_align = [](char c) { return c == '<' || c == '>' || c == '=' || c == '^'; };
        if (s < stop) {
            if (is_align(*s)) {
                align = *s++;
            } else if (stop - s >= 2 && is_align(s[1])) {
                fill = s[0];
                align = s[1];
                s += 2;
            }
        }
        if (s < stop) {
            if (*s == '+') {
                flags |= PF_FLAG_SHOW_SIGN;
                ++s;
            } else if (*s == ' ') {
                flags |= PF_FLAG_SPACE_SIGN;
                ++s;
            } else if (*s == '-') {
                ++s;
            }
        }
        if (s < stop && *s == '#') {
            flags |= PF_FLAG_SHOW_PREFIX;
            ++s;
        }
        if (s < stop && *s == '0') {
            // Zero padding goes between the sign and the digits; the '0' starts the width.
            if (align == '\0' && arg_looks_numeric(arg)) {
                align = '=';
            }
            if (fill == '\0') {
                fill = '0';
            }
        }
        s = str_to_int(s, stop, &width);
        if (s < stop && (*s == ',' || *s == '_')) {
            flags |= (unsigned)(uint8_t)*s << PF_FLAG_SEP_POS;
            ++s;
        }
        if (s < stop && *s == '.') {
            ++s;
            s = str_to_int(s, stop, &precision);
        }
        if (s < stop && fmt_is_type_char(*s)) {
            type = *s++;
        }
        if (s < stop) {
            zy_raise_ValueError(ZY_MSG(fmt_invalid_spec));
        }
        if (spec_has_braces) {
            vstr_clear(&spec_vstr);
        }

        if (align == '\0') {
            align = arg_looks_numeric(arg) ? '>' : '<';
        }
        if (fill == '\0') {
            fill = ' ';
        }
        if (flags & (PF_FLAG_SHOW_SIGN | PF_FLAG_SPACE_SIGN)) {
            if (type == 's') {
                zy_raise_ValueError(ZY_MSG(fmt_sign_not_allowed_s));
            }
            if (type == 'c') {
                zy_raise_ValueError(ZY_MSG(fmt_sign_not_allowed_c));
            }
        }
        switch (align) {
        case '<':
            flags |= PF_FLAG_LEFT_ADJUST;
            break;
        case '=':
            flags |= PF_FLAG_PAD_AFTER_SIGN;
            break;
        case '^':
            flags |= PF_FLAG_CENTER_ADJUST;
            break;
        default:
            break;
        }
        int w = (int)width;

        if (arg_looks_integer(arg)) {
            unsigned base = 0;
            char base_char = 'a';
            switch (type) {
            case 'b':
                base = 2;
                break;
            case 'c':
                zy_print_char(&print, arg, flags, fill, w);
                continue;
            case '\0':
            case 'd':
            case 'n':
                base = 10;
                break;
            case 'o':
                base = 8;
                if (flags & PF_FLAG_SHOW_PREFIX) {
                    flags |= PF_FLAG_SHOW_OCTAL_LETTER;
                }
                break;
            case 'X':
                base_char = 'A';
                [[fallthrough]];
            case 'x':
                base = 16;
                break;
            case 'e':
            case 'E':
            case 'f':
            case 'F':
            case 'g':
            case 'G':
            case '%':
                break; // rendered as a float below
            default:
                fmt_unknown_code(type, arg);
            }
            if (base != 0) {
                zy_print_zy_int(&print, arg, base, base_char, flags, fill, w, 0);
                continue;
            }
        }

        if (arg_looks_numeric(arg)) {
            if (type == '\0' || type == 'n') {
                type = 'g';
            }
            zy_float_t value = zy_obj_get_float(arg);
            unsigned float_flags = PF_FLAG_FLOAT_WORD;
            if (type == '%') {
                // The digits of value * 100, exact rather than through a rounded product.
                type = 'f';
                float_flags |= PF_FLAG_ADD_PERCENT | PF_FLAG_PERCENT_OF;
            }
            switch (type) {
            case 'e':
            case 'E':
            case 'f':
            case 'F':
            case 'g':
            case 'G':
                break;
            default:
                fmt_unknown_code(type, arg);
            }
            // Floats are not grouped: the separator is dropped here.
            flags = (flags & ((1u << PF_FLAG_SEP_POS) - 1)) | float_flags;
            zy_print_float(&print, value, type, flags, fill, w, (int)precision);
            continue;
        }

        if (align == '=') {
            zy_raise_ValueError(ZY_MSG(fmt_eq_align_not_allowed));
        }
        if (type != '\0' && type != 's') {
            fmt_unknown_code(type, arg);
        }
        if (!zy_obj_is_str_or_bytes(arg)) {
            bad_implicit_conversion(arg);
        }
        size_t len;
        const char *data = zy_obj_str_get_data(arg, &len);
        len = str_cut_len(data, len, precision, zy_obj_is_str(arg));
        zy_print_strn(&print, data, len, flags, fill, w);
    }
}

vstr_t zy_obj_str_format_helper(const char *str, const char *top, int *arg_i, size_t n_args,
                                const zy_obj_t *args, zy_map_t *kwargs) {
    // A heap builder: the spill writes of str_format_into work on it as on any builder.
    vstr_t vstr;
    zy_print_t print;
    vstr_init_print(&vstr, 16, &print);
    str_format_into(&vstr, print, str, top, arg_i, n_args, args, kwargs);
    // The caller takes over the buffer and has to clear it. This is why the builder cannot use a
    // local array as zy_obj_str_format does: the array would be gone after the return.
    return vstr;
}

zy_obj_t zy_obj_str_format(size_t n_args, const zy_obj_t *args, zy_map_t *kwargs) {
    // The template's type decides the type of the result, whatever the types of the values are.
    const zy_obj_type_t *type = zy_obj_get_type(args[0]);
    size_t len;
    const char *str = zy_obj_str_get_data_no_check(args[0], &len);
    int arg_i = 0;
    char local[FMT_LOCAL_BUF];
    vstr_t vstr;
    zy_print_t print;
    vstr_init_print_spill(&vstr, sizeof(local), local, &print);
    str_format_into(&vstr, print, str, str + len, &arg_i, n_args, args, kwargs);
    // Only a str result needs the UTF-8 check; a bytes or bytearray result may hold any bytes and
    // goes straight to its type's builder.
    if (type == &zy_type_str) {
        // A bytes value placed in a text template must still make valid text.
        return zy_obj_new_str_from_vstr(&vstr);
    }
    return zy_obj_new_str_type_from_vstr(type, &vstr);
}
ZY_DEFINE_CONST_FUN_OBJ_KW(str_format_obj, 1, zy_obj_str_format);

// ---- the % operator ----

zy_obj_t str_modulo_format(zy_obj_t pattern, size_t n_args, const zy_obj_t *args, zy_obj_t dict) {
    size_t len;
    const char *str = zy_obj_str_get_data_no_check(pattern, &len);
    const char *start_str = str;
    const char *top = str + len;
    bool is_bytes = zy_obj_is_exact_type(pattern, &zy_type_bytes);
    size_t arg_i = 0;
    char local[FMT_LOCAL_BUF];
    vstr_t vstr;
    zy_print_t print;
    vstr_init_print_spill(&vstr, sizeof(local), local, &print);

    auto next_arg = [&]() {
        if (arg_i >= n_args) {
            zy_raise_TypeError(ZY_MSG(fmt_not_enough_args));
        }
        return args[arg_i++];
    };
    auto incomplete = []() { zy_raise_ValueError(ZY_MSG(fmt_incomplete)); };

    for (; str < top; ++str) {
        if (*str != '%') {
            // Copy the literal run in one piece.
            const char *run = str;
            while (str + 1 < top && str[1] != '%') {
                ++str;
            }
            vstr_spill_add_strn(&vstr, run, (size_t)(str + 1 - run));
            continue;
        }
        if (++str >= top) {
            incomplete();
        }
        if (*str == '%') {
            vstr_spill_add_strn(&vstr, "%", 1);
            continue;
        }

        zy_obj_t arg = ZY_OBJ_NULL;
        if (*str == '(') {
            if (dict == ZY_OBJ_NULL) {
                zy_raise_TypeError(ZY_MSG(fmt_requires_dict));
            }
            const char *key = ++str;
            while (str < top && *str != ')') {
                ++str;
            }
            if (str >= top) {
                zy_raise_ValueError(ZY_MSG(fmt_incomplete_key));
            }
            zy_obj_t k = zy_obj_new_str_via_qstr(key, (size_t)(str - key));
            arg = zy_obj_dict_get(dict, k);
            ++str;
        }

        unsigned flags = 0;
        char fill = ' ';
        bool alt = false;
        for (; str < top; ++str) {
            if (*str == '-') {
                flags |= PF_FLAG_LEFT_ADJUST;
            } else if (*str == '+') {
                flags |= PF_FLAG_SHOW_SIGN;
            } else if (*str == ' ') {
                flags |= PF_FLAG_SPACE_SIGN;
            } else if (*str == '#') {
                alt = true;
            } else if (*str == '0') {
                flags |= PF_FLAG_PAD_AFTER_SIGN;
                fill = '0';
            } else {
                break;
            }
        }
        if (str >= top) {
            incomplete();
        }
        if (flags & PF_FLAG_LEFT_ADJUST) {
            // Padding on the right is never zeros: they would change the number.
            fill = ' ';
        }

        zy_int_t width = 0;
        if (*str == '*') {
            width = zy_obj_get_int(next_arg());
            ++str;
        } else {
            str = str_to_int(str, top, &width);
        }
        zy_int_t prec = -1;
        if (str < top && *str == '.') {
            ++str;
            if (str < top && *str == '*') {
                prec = zy_obj_get_int(next_arg());
                ++str;
            } else {
                prec = 0;
                str = str_to_int(str, top, &prec);
            }
        }
        if (str >= top) {
            incomplete();
        }
        if (arg == ZY_OBJ_NULL) {
            arg = next_arg();
        }
        int w = (int)width;

        switch (*str) {
        case 'c':
            if (zy_obj_is_str(arg)) {
                size_t slen;
                const char *s = zy_obj_str_get_data_no_check(arg, &slen);
                if (slen != 1) {
                    zy_raise_TypeError_varg(ZY_MSG(fmt_c_requires_int_or_char));
                }
                zy_print_strn(&print, s, 1, flags, ' ', w);
            } else if (arg_looks_integer(arg)) {
                zy_print_char(&print, arg, flags, ' ', w);
            } else {
                zy_raise_TypeError_varg(ZY_MSG(fmt_c_requires_int_or_char));
            }
            break;

        case 'd':
        case 'i':
        case 'u': {
            zy_obj_t value = arg;
            if (zy_obj_is_float(arg)) {
                zy_float_t f = zy_obj_float_get(arg);
                value = zy_obj_new_int_from_float(f);
            }
            zy_print_zy_int(&print, value, 10, 'a', flags, fill, w, (int)prec);
            break;
        }

        case 'e':
        case 'E':
        case 'f':
        case 'F':
        case 'g':
        case 'G':
            zy_print_float(&print, zy_obj_get_float(arg), *str, flags | PF_FLAG_FLOAT_WORD, fill, w,
                           (int)prec);
            break;

        case 'o':
            if (alt) {
                flags |= PF_FLAG_SHOW_PREFIX | PF_FLAG_SHOW_OCTAL_LETTER;
            }
            zy_print_zy_int(&print, arg, 8, 'a', flags, fill, w, (int)prec);
            break;

        case 'x':
        case 'X':
            if (alt) {
                flags |= PF_FLAG_SHOW_PREFIX;
            }
            zy_print_zy_int(&print, arg, 16, *str == 'x' ? 'a' : 'A', flags, fill, w, (int)prec);
            break;

        case 'r':
        case 's': {
            if (*str == 's' && zy_obj_is_str(arg)) {
                // The str form of text is the text itself.
                size_t slen;
                const char *s = zy_obj_str_get_data_no_check(arg, &slen);
                zy_print_strn(&print, s, str_cut_len(s, slen, prec, !is_bytes), flags, ' ', w);
                break;
            }
            char arg_local[64];
            vstr_t arg_vstr;
            zy_print_t arg_print;
            vstr_init_print_spill(&arg_vstr, sizeof(arg_local), arg_local, &arg_print);
            zy_print_kind_t kind = *str == 'r' ? PRINT_REPR : PRINT_STR;
            if (is_bytes && *str == 's' && zy_obj_is_exact_type(arg, &zy_type_bytes)) {
                kind = PRINT_RAW;
            }
            zy_obj_print_helper(&arg_print, arg, kind);
            size_t n = str_cut_len(arg_vstr.buf, arg_vstr.len, prec, !is_bytes);
            zy_print_strn(&print, arg_vstr.buf, n, flags, ' ', w);
            vstr_clear(&arg_vstr);
            break;
        }

        default:
            zy_raise_ValueError_varg(ZY_MSG(fmt_unsupported_char_c_x_d), *str,
                                     (unsigned)(uint8_t)*str, (int)(str - start_str));
        }
    }

    if (dict == ZY_OBJ_NULL && arg_i != n_args) {
        zy_raise_TypeError(ZY_MSG(fmt_not_all_converted));
    }
    if (is_bytes) {
        return zy_obj_new_bytes_from_vstr(&vstr);
    }
    return zy_obj_new_str_from_utf8_vstr(&vstr);
}
