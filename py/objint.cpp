// The int type: construction, printing, text in any base and the Python-visible methods.
// Heap-int arithmetic and conversions live in objint_mpz.cpp; the runtime's fast paths handle
// operators on two small ints.

#include "py/objint.h"

#include "py/mpprint.h"
#include "py/parsenum.h"
#include "py/runtime.h"
#include "py/vstr.h"
#include "py/objstr.h"
#include "supervisor/shared/translate/translate.h"

namespace {

// floor(log2(base)) for bases 1 to 16, indexed by base - 1.
constexpr uint8_t log_base2_floor[] = {0, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 3, 3, 3, 3, 4};
// Entries are looked up at base - 1, so 16 entries are exactly what the largest accepted base, 16,
// needs.
static_assert(ZY_ARRAY_SIZE(log_base2_floor) == 16);

// Digits of a machine int written backwards from end (exclusive), with the separator between
// groups, then the prefix and the sign in front. Returns the first character.
char *format_machine_int(char *start, char *end, zy_int_t value, int base, const char *prefix,
                         char base_char, char comma) {
    char *b = end;
    bool neg = value < 0;
    // Negating in unsigned arithmetic gives the right magnitude even for the most negative value,
    // where a signed negation would overflow: a 32-bit -2^31 becomes 2^31.
    zy_uint_t u = neg ? 0u - static_cast<zy_uint_t>(value) : static_cast<zy_uint_t>(value);
    const ptrdiff_t group = base == 10 ? 3 : 4;
    char *group_end = b;
    // The test comes last so that zero still produces the single digit "0".
    do {
        unsigned d;
        if (base == 10) {
            // The common base by a constant, which compiles to a multiply instead of a divide.
            d = static_cast<unsigned>(u % 10u);
            u /= 10u;
        } else {
            d = static_cast<unsigned>(u % static_cast<unsigned>(base));
            u /= static_cast<unsigned>(base);
        }
        *--b = static_cast<char>(d < 10 ? '0' + d : base_char + d - 10);
        // The u != 0 test keeps a separator from landing in front of the leading digit. For
        // 1234567 in base 10, "567" is written, then a comma, then "234", another comma and "1";
        // 123456 stops at "123,456". Moving group_end to the comma just written keeps the comma
        // itself out of the next group's count.
        if (comma != 0 && u != 0 && group_end - b == group) {
            *--b = comma;
            group_end = b;
        }
    } while (u != 0);
    if (prefix != nullptr) {
        size_t plen = strlen(prefix);
        // The strict comparison leaves at least one byte in front of the prefix for a minus sign.
        // A prefix that does not fit this way is left out.
        if (static_cast<size_t>(b - start) > plen) {
            b -= plen;
            memcpy(b, prefix, plen);
        }
    }
    if (neg) {
        *--b = '-';
    }
    return b;
}

// The byte order argument of to_bytes/from_bytes: only the interned "little" is little-endian.
bool is_little(zy_obj_t byteorder) {
    return byteorder == ZY_OBJ_NEW_QSTR(ZY_QSTR_little);
}

} // namespace

// ---- text ----

size_t zy_int_format_size(size_t num_bits, int base, const char *prefix, char comma) {
    zy_assert(base >= 2 && base <= 16);
    // Taking the floor of log2 overestimates the digits for bases that are not powers of two: 32
    // bits in base 10 give 32 / 3 = 10. For powers of two the division may round down, as with 31
    // bits in base 16, which give 7 where 8 digits can be needed; the spare byte added at the end
    // covers that digit. Base 1 has a zero entry, so the assertion also prevents a division by
    // zero.
    size_t num_digits = num_bits / log_base2_floor[base - 1];
    size_t num_commas = comma != 0 ? (base == 10 ? (num_digits + 1) / 3 : (num_digits + 1) / 4) : 0;
    size_t prefix_len = prefix != nullptr ? strlen(prefix) : 0;
    return num_digits + num_commas + prefix_len + 3; // sign, NUL and one spare
}

char *zy_obj_int_formatted(char **buf, size_t *buf_size, size_t *fmt_size, zy_obj_t self_in,
                           int base, const char *prefix, char base_char, char comma) {
    zy_assert(base >= 2 && base <= 16);
    zy_assert(zy_obj_is_int(self_in));
    if (!zy_obj_is_small_int(self_in)) {
        const mpz_t *z = &ZY_OBJ_TO_PTR<zy_obj_int_t>(self_in)->mpz;
        // The size comes from an upper bound on the bit count, so the buffer is settled before any
        // digit is produced. On this path the text starts at *buf itself.
        size_t needed = zy_int_format_size(mpz_max_num_bits(z), base, prefix, comma);
        if (needed > *buf_size) {
            *buf = m_new<char>(needed);
            *buf_size = needed;
        }
        *fmt_size = mpz_as_str_inpl(z, static_cast<unsigned>(base), prefix, base_char, comma, *buf);
        return *buf;
    }
    zy_int_t value = ZY_OBJ_SMALL_INT_VALUE(self_in);
    size_t needed = zy_int_format_size(sizeof(zy_int_t) * 8, base, prefix, comma);
    if (needed > *buf_size) {
        *buf = m_new<char>(needed);
        *buf_size = needed;
    }
    // The digits are produced from the last one backwards, so the text is aligned to the end of
    // the whole buffer, not to the needed size. The returned pointer therefore usually lies inside
    // *buf, and a caller that frees must pass *buf, not the result.
    char *end = *buf + *buf_size - 1;
    *end = '\0';
    char *b = format_machine_int(*buf, end, value, base, prefix, base_char, comma);
    *fmt_size = static_cast<size_t>(end - b);
    return b;
}

void zy_obj_int_print(const zy_print_t *print, zy_obj_t self_in, zy_print_kind_t kind) {
    (void)kind;
    // With a 32-bit machine int, base 10 needs 10 digits plus 3 bytes, 13 in all, so small ints
    // print without a heap allocation.
    char stack_buf[16];
    char *buf = stack_buf;
    size_t buf_size = sizeof(stack_buf);
    size_t fmt_size;
    char *str = zy_obj_int_formatted(&buf, &buf_size, &fmt_size, self_in, 10, nullptr, 'a', 0);
    print->print_strn(print->data, str, fmt_size);
    // The formatter changes buf only when it allocates, so this comparison tells whether there is
    // a block to free. The test uses buf because str may point into its middle.
    if (buf != stack_buf) {
        m_free(buf);
    }
}

// ---- construction ----

zy_obj_t zy_obj_int_make_new(const zy_obj_type_t *type, size_t n_args, size_t n_kw,
                             const zy_obj_t *args) {
    (void)type;
    zy_arg_check_num(n_args, n_kw, 0, 2, false);
    if (n_args == 0) {
        return ZY_OBJ_NEW_SMALL_INT(0);
    }
    zy_obj_t arg = args[0];
    // An explicit base makes sense only for text, so this form accepts str or bytes alone, while
    // the one-argument form below also takes numbers and other buffers.
    if (n_args == 2) {
        if (!zy_obj_is_str_or_bytes(arg)) {
            zy_raise_TypeError_varg(ZY_MSG(cant_convert_s_to_int), zy_obj_get_type_str(arg));
        }
        size_t len;
        const char *s = zy_obj_str_get_data(arg, &len);
        return zy_parse_num_integer(s, len, static_cast<int>(zy_obj_get_int(args[1])), nullptr);
    }
    // The argument's own integer conversion is tried first; a null result means it offers none,
    // and the text, buffer and float cases follow in turn.
    zy_obj_t as_int = zy_unary_op(ZY_UNARY_OP_INT_MAYBE, arg);
    if (as_int != ZY_OBJ_NULL) {
        return as_int;
    }
    if (zy_obj_is_str_or_bytes(arg)) {
        size_t len;
        const char *s = zy_obj_str_get_data(arg, &len);
        return zy_parse_num_integer(s, len, 10, nullptr);
    }
    zy_buffer_info_t bufinfo;
    if (zy_get_buffer(arg, &bufinfo, ZY_BUFFER_READ)) {
        return zy_parse_num_integer(static_cast<const char *>(bufinfo.buf), bufinfo.len, 10,
                                    nullptr);
    }
    if (zy_obj_is_float(arg)) {
        return zy_obj_new_int_from_float(zy_obj_float_get(arg));
    }
    zy_raise_TypeError_int_conversion(arg);
}

// ---- methods ----

static zy_obj_t int_bit_length(zy_obj_t self_in) {
    // Values not stored as an int object, such as small ints, are counted in a machine word; the
    // mpz field may be read only once this test has passed.
    if (!zy_obj_is_exact_type(self_in, &zy_type_int)) {
        zy_int_t v = zy_obj_get_int(self_in);
        zy_uint_t u = v < 0 ? 0u - static_cast<zy_uint_t>(v) : static_cast<zy_uint_t>(v);
        zy_int_t bits = 0;
        // Counts the shifts needed to empty the magnitude: -5 becomes 5, binary 101, giving 3.
        // Zero gives 0.
        for (; u != 0; u >>= 1) {
            ++bits;
        }
        return ZY_OBJ_NEW_SMALL_INT(bits);
    }
    return zy_obj_new_int_from_uint(mpz_max_num_bits(&ZY_OBJ_TO_PTR<zy_obj_int_t>(self_in)->mpz));
}
static ZY_DEFINE_CONST_FUN_OBJ_1(int_bit_length_obj, int_bit_length);

// from_bytes(bytes, byteorder="big", *, signed=False)
static zy_obj_t int_from_bytes(size_t n_args, const zy_obj_t *pos_args, zy_map_t *kw_args) {
    // The enumerators index vals, which is filled in table order, so they must stay in the same
    // order as the entries of allowed.
    enum { ARG_bytes, ARG_byteorder, ARG_signed };
    static const zy_arg_t allowed[] = {
        {ZY_QSTR_bytes, ZY_ARG_REQUIRED | ZY_ARG_OBJ, {.u_obj = ZY_OBJ_NULL}},
        {ZY_QSTR_byteorder, ZY_ARG_OBJ, {.u_rom_obj = ZY_ROM_QSTR(ZY_QSTR_big)}},
        {ZY_QSTR_signed, ZY_ARG_KW_ONLY | ZY_ARG_BOOL, {.u_bool = false}},
    };
    zy_arg_val_t vals[ZY_ARRAY_SIZE(allowed)];
    // pos_args[0] is the class.
    zy_arg_parse_all(n_args - 1, pos_args + 1, kw_args, ZY_ARRAY_SIZE(allowed), allowed, vals);
    if (vals[ARG_signed].u_bool) {
        zy_raise_NotImplementedError(ZY_MSG(int_from_bytes_signed));
    }
    zy_obj_t byteorder = vals[ARG_byteorder].u_obj;
    bool little = is_little(byteorder);
    // Anything other than the two known names is refused here, so below this point !little means
    // big-endian.
    if (!little && byteorder != ZY_OBJ_NEW_QSTR(ZY_QSTR_big)) {
        zy_arg_error_invalid(ZY_QSTR_byteorder);
    }
    zy_buffer_info_t bufinfo;
    zy_obj_t src = vals[ARG_bytes].u_obj;
    if (zy_obj_is_str_or_bytes(src)) {
        bufinfo.buf = const_cast<char *>(zy_obj_str_get_data(src, &bufinfo.len));
    } else {
        zy_get_buffer_raise(src, &bufinfo, ZY_BUFFER_READ);
    }
    const uint8_t *buf = static_cast<const uint8_t *>(bufinfo.buf);
    size_t len = bufinfo.len;
    // Most significant byte first; a machine word holds the value while it stays small.
    zy_uint_t value = 0;
    for (size_t i = 0; i < len; ++i) {
        // Up to 0x3FFFFF, shifting in one more byte gives at most 0x3FFFFFFF, or 2^30 - 1, the
        // largest small int. Above that, with a byte still to come, the heap conversion starts
        // again from the full input. Leading zero bytes leave value at 0, so long input with a
        // small value stays on this path, and empty input gives 0.
        if (value > 0x3FFFFFu) {
            return zy_obj_int_from_bytes_impl(!little, len, buf);
        }
        value = (value << 8) | (little ? buf[len - 1 - i] : buf[i]);
    }
    return zy_obj_new_int_from_uint(value);
}
// The minimum of 2 counts the class, which the classmethod wrapper passes first, and the required
// bytes argument.
static ZY_DEFINE_CONST_FUN_OBJ_KW(int_from_bytes_fun_obj, 2, int_from_bytes);
static ZY_DEFINE_CONST_CLASSMETHOD_OBJ(int_from_bytes_obj, &int_from_bytes_fun_obj);

// to_bytes(length=1, byteorder="big", *, signed=False)
static zy_obj_t int_to_bytes(size_t n_args, const zy_obj_t *pos_args, zy_map_t *kw_args) {
    enum { ARG_length, ARG_byteorder, ARG_signed };
    static const zy_arg_t allowed[] = {
        {ZY_QSTR_length, ZY_ARG_INT, {.u_int = 1}},
        {ZY_QSTR_byteorder, ZY_ARG_OBJ, {.u_rom_obj = ZY_ROM_QSTR(ZY_QSTR_big)}},
        {ZY_QSTR_signed, ZY_ARG_KW_ONLY | ZY_ARG_BOOL, {.u_bool = false}},
    };
    zy_arg_val_t vals[ZY_ARRAY_SIZE(allowed)];
    // The first positional argument is the int itself, so parsing starts after it; it is used
    // again for the conversion.
    zy_arg_parse_all(n_args - 1, pos_args + 1, kw_args, ZY_ARRAY_SIZE(allowed), allowed, vals);
    zy_int_t len = vals[ARG_length].u_int;
    // This must come before the casts to size_t, which would turn a negative length into a huge
    // one.
    if (len < 0) {
        nlr_raise(zy_obj_new_exception(&zy_type_ValueError));
    }
    bool big_endian = !is_little(vals[ARG_byteorder].u_obj);
    vstr_t vstr;
    vstr_init_len(&vstr, static_cast<size_t>(len));
    // The final true asks for the overflow check, so a value that does not fit raises
    // OverflowError instead of being cut: 255 fits in one unsigned byte, 256 does not.
    zy_obj_int_to_bytes(pos_args[0], static_cast<size_t>(len),
                        reinterpret_cast<uint8_t *>(vstr.buf), big_endian, vals[ARG_signed].u_bool,
                        true);
    return zy_obj_new_bytes_from_vstr(&vstr);
}
static ZY_DEFINE_CONST_FUN_OBJ_KW(int_to_bytes_obj, 1, int_to_bytes);

static const zy_rom_map_elem_t int_locals_dict_table[] = {
    {ZY_ROM_QSTR(ZY_QSTR_bit_length), ZY_ROM_PTR(&int_bit_length_obj)},
    {ZY_ROM_QSTR(ZY_QSTR_from_bytes), ZY_ROM_PTR(&int_from_bytes_obj)},
    {ZY_ROM_QSTR(ZY_QSTR_to_bytes), ZY_ROM_PTR(&int_to_bytes_obj)},
};
static ZY_DEFINE_CONST_DICT(int_locals_dict, int_locals_dict_table);

// The print slot ignores the print kind, so JSON output gets the same plain decimal text as any
// other printing.
ZY_DEFINE_CONST_OBJ_TYPE(zy_type_int, ZY_QSTR_int, ZY_TYPE_FLAG_PRINT_JSON, make_new,
                         zy_obj_int_make_new, print, zy_obj_int_print, unary_op,
                         zy_obj_int_unary_op, binary_op, zy_obj_int_binary_op, locals_dict,
                         &int_locals_dict);
