// The int type: construction, printing, operations and text conversion.
//
// Today only small ints exist: the value lives in the object word, and a result outside the
// small range raises OverflowError. Heap ints (arbitrary precision) will add a second branch
// to each function here; the places are marked "heap ints:". The runtime's fast paths handle
// operators on two small ints, so the type's own unary and binary slots see only the rest.

#include "py/objint.h"

#include "py/mpprint.h"
#include "py/runtime.h"
#include "supervisor/shared/translate/translate.h"

#include <cmath>

namespace {

// floor(log2(base)) for bases 1 to 16, indexed by base - 1.
constexpr uint8_t log_base2_floor[] = {0, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 3, 3, 3, 3, 4};
static_assert(ZY_ARRAY_SIZE(log_base2_floor) == 16);

// Until heap ints exist, a value outside the small range cannot be represented.
ZY_NORETURN void int_overflow() {
    zy_raise_msg(&zy_type_OverflowError, ZY_MSG(small_int_overflow));
}

// Digits of a machine int written backwards from end (exclusive), with the separator between
// groups, then the prefix and the sign in front. Returns the first character.
char *format_machine_int(char *start, char *end, zy_int_t value, int base, const char *prefix,
                         char base_char, char comma) {
    char *b = end;
    bool neg = value < 0;
    zy_uint_t u = neg ? 0u - static_cast<zy_uint_t>(value) : static_cast<zy_uint_t>(value);
    const ptrdiff_t group = base == 10 ? 3 : 4;
    char *group_end = b;
    do {
        unsigned d = static_cast<unsigned>(u % static_cast<unsigned>(base));
        u /= static_cast<unsigned>(base);
        *--b = static_cast<char>(d < 10 ? '0' + d : base_char + d - 10);
        if (comma != 0 && u != 0 && group_end - b == group) {
            *--b = comma;
            group_end = b;
        }
    } while (u != 0);
    if (prefix != nullptr) {
        size_t plen = strlen(prefix);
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

} // namespace

// ---- constructors ----

zy_obj_t zy_obj_new_int(zy_int_t value) {
    if (ZY_SMALL_INT_FITS(value)) {
        return ZY_OBJ_NEW_SMALL_INT(value);
    }
    int_overflow(); // heap ints: return a heap int holding value
}

zy_obj_t zy_obj_new_int_from_uint(zy_uint_t value) {
    if ((value & ~static_cast<zy_uint_t>(ZY_SMALL_INT_MAX)) == 0) {
        return ZY_OBJ_NEW_SMALL_INT(static_cast<zy_int_t>(value));
    }
    int_overflow(); // heap ints: return a heap int holding value
}

// Heap ints: this will always make a heap int; until then it makes a small int when it can.
zy_obj_t zy_obj_new_int_from_ll(long long value) {
    if (value >= ZY_SMALL_INT_MIN && value <= ZY_SMALL_INT_MAX) {
        return ZY_OBJ_NEW_SMALL_INT(static_cast<zy_int_t>(value));
    }
    int_overflow();
}

// Accessors of heap ints. None exist yet, so these are reached only through a small int.
zy_int_t zy_obj_int_get_checked(zy_obj_t self_in) {
    zy_assert(zy_obj_is_small_int(self_in)); // heap ints: mpz_as_int_checked or OverflowError
    return ZY_OBJ_SMALL_INT_VALUE(self_in);
}

zy_int_t zy_obj_int_get_truncated(zy_obj_t self_in) {
    zy_assert(zy_obj_is_small_int(self_in)); // heap ints: the low 32 bits of the magnitude hash
    return ZY_OBJ_SMALL_INT_VALUE(self_in);
}

zy_float_t zy_obj_int_as_float(zy_obj_t self_in) {
    zy_assert(zy_obj_is_small_int(self_in)); // heap ints: mpz_as_float
    return static_cast<zy_float_t>(ZY_OBJ_SMALL_INT_VALUE(self_in));
}

int zy_obj_int_sign(zy_obj_t self_in) {
    zy_assert(zy_obj_is_small_int(self_in)); // heap ints: the sign of the mpz
    zy_int_t v = ZY_OBJ_SMALL_INT_VALUE(self_in);
    return v < 0 ? -1 : v > 0 ? 1 : 0;
}

// ---- text ----

size_t zy_int_format_size(size_t num_bits, int base, const char *prefix, char comma) {
    zy_assert(base >= 2 && base <= 16);
    size_t num_digits = num_bits / log_base2_floor[base - 1];
    size_t num_commas = comma != 0 ? (base == 10 ? (num_digits + 1) / 3 : (num_digits + 1) / 4) : 0;
    size_t prefix_len = prefix != nullptr ? strlen(prefix) : 0;
    return num_digits + num_commas + prefix_len + 3; // sign, NUL and one spare
}

char *zy_obj_int_formatted(char **buf, size_t *buf_size, size_t *fmt_size, zy_obj_t self_in,
                           int base, const char *prefix, char base_char, char comma) {
    zy_assert(base >= 2 && base <= 16);
    // heap ints: when self_in is a heap int, size the buffer from its bit count and convert
    // with mpz_as_str_inpl instead.
    zy_assert(zy_obj_is_small_int(self_in));
    zy_int_t value = ZY_OBJ_SMALL_INT_VALUE(self_in);

    size_t needed = zy_int_format_size(sizeof(zy_int_t) * 8, base, prefix, comma);
    if (needed > *buf_size) {
        *buf = m_new<char>(needed);
        *buf_size = needed;
    }
    char *end = *buf + *buf_size - 1;
    *end = '\0';
    char *b = format_machine_int(*buf, end, value, base, prefix, base_char, comma);
    *fmt_size = static_cast<size_t>(end - b);
    return b;
}

void zy_obj_int_print(const zy_print_t *print, zy_obj_t self_in, zy_print_kind_t kind) {
    (void)kind;
    char stack_buf[16];
    char *buf = stack_buf;
    size_t buf_size = sizeof(stack_buf);
    size_t fmt_size;
    char *str = zy_obj_int_formatted(&buf, &buf_size, &fmt_size, self_in, 10, nullptr, 'a', 0);
    print->print_strn(print->data, str, fmt_size);
    if (buf != stack_buf) {
        m_free(buf);
    }
}

// ---- the type ----

// int(), int(x); int(text, base) arrives with the integer text parser.
zy_obj_t zy_obj_int_make_new(const zy_obj_type_t *type, size_t n_args, size_t n_kw,
                             const zy_obj_t *args) {
    (void)type;
    zy_arg_check_num(n_args, n_kw, 0, 2, false);
    if (n_args == 0) {
        return ZY_OBJ_NEW_SMALL_INT(0);
    }
    zy_obj_t arg = args[0];
    if (n_args == 1) {
        zy_obj_t as_int = zy_unary_op(ZY_UNARY_OP_INT_MAYBE, arg);
        if (as_int != ZY_OBJ_NULL) {
            return as_int;
        }
        if (zy_obj_is_float(arg)) {
            zy_float_t f = zy_obj_float_get(arg);
            if (std::isnan(f)) {
                zy_raise_msg_varg(&zy_type_ValueError, ZY_MSG(cant_convert_s_to_int), "NaN");
            }
            if (std::isinf(f)) {
                zy_raise_msg_varg(&zy_type_OverflowError, ZY_MSG(cant_convert_s_to_int), "inf");
            }
            // -2^30 <= f < 2^30: truncation toward zero gives a small int.
            if (f >= -1073741824.0f && f < 1073741824.0f) {
                return ZY_OBJ_NEW_SMALL_INT(static_cast<zy_int_t>(f));
            }
            int_overflow(); // heap ints: mpz_set_from_float
        }
    }
    // Text arguments need the integer text parser, which is not there yet.
    zy_raise_TypeError_int_conversion(arg);
}

zy_obj_t zy_obj_int_unary_op(zy_unary_op_t op, zy_obj_t o_in) {
    if (!zy_obj_is_small_int(o_in)) {
        return ZY_OBJ_NULL; // heap ints: the mpz operations
    }
    zy_int_t v = ZY_OBJ_SMALL_INT_VALUE(o_in);
    switch (op) {
    case ZY_UNARY_OP_BOOL:
        return zy_obj_new_bool(v != 0);
    case ZY_UNARY_OP_HASH:
    case ZY_UNARY_OP_POSITIVE:
    case ZY_UNARY_OP_INT_MAYBE:
        return o_in;
    case ZY_UNARY_OP_NEGATIVE:
        return zy_obj_new_int(-v);
    case ZY_UNARY_OP_INVERT:
        return ZY_OBJ_NEW_SMALL_INT(~v);
    case ZY_UNARY_OP_ABS:
        return v >= 0 ? o_in : zy_obj_new_int(-v);
    default:
        return ZY_OBJ_NULL;
    }
}

// Small ints on both sides are the runtime's fast path; the rest (heap ints, mixed types) is
// unsupported until heap ints exist.
zy_obj_t zy_obj_int_binary_op(zy_binary_op_t op, zy_obj_t lhs_in, zy_obj_t rhs_in) {
    (void)op;
    (void)lhs_in;
    (void)rhs_in;
    return ZY_OBJ_NULL;
}

ZY_DEFINE_CONST_OBJ_TYPE(zy_type_int, ZY_QSTR_int, ZY_TYPE_FLAG_PRINT_JSON, make_new,
                         zy_obj_int_make_new, print, zy_obj_int_print, unary_op,
                         zy_obj_int_unary_op, binary_op, zy_obj_int_binary_op);
