#pragma once
// The int type and the integer helpers the rest of the core calls.
//
// Design note. An int is a small int (the value in the object word, -2^30 .. 2^30-1) or a heap
// int (zy_obj_int_t, an arbitrary-precision mpz_t). Every arithmetic result that fits the small
// range comes back small; a few constructors always make a heap int, so a heap int may hold a
// small value, and every query (equality, hash, ordering, conversion) treats it like the equal
// small int. The runtime's fast paths handle two small ints; the int type's own slots see the
// rest. Booleans are accepted as 0 and 1.

#include "py/mpz.h"
#include "py/obj.h"

struct zy_obj_int_t {
    zy_obj_base_t base;
    mpz_t mpz;
};

// sys.maxsize: a constant heap int over constant digits.
extern const zy_obj_int_t zy_sys_maxsize_obj;

// A fresh heap int holding zero, with no digits yet.
zy_obj_int_t *zy_obj_int_new_mpz();

zy_obj_t zy_obj_new_int_from_ull(unsigned long long value); // always a heap int
// NaN raises ValueError, infinity OverflowError; otherwise truncates toward zero.
zy_obj_t zy_obj_new_int_from_float(zy_float_t value);
// A heap int from digits (base <= 36, '_' skipped); advances *str past what it consumed.
zy_obj_t zy_obj_new_int_from_str_len(const char **str, size_t len, bool neg, unsigned int base);

// Float value of a heap int.
zy_float_t zy_obj_int_as_float_impl(zy_obj_t self_in);

// Upper bound of the text length of a num_bits-bit number in base (2 to 16): digits, the
// separators when comma is non-zero, the prefix, a sign, the NUL and one spare byte.
size_t zy_int_format_size(size_t num_bits, int base, const char *prefix, char comma);

// Text of the int self_in (small or heap) in base (2 to 16): an optional "-", the optional
// prefix (e.g. "0x"), then the digits, with base_char ('a' or 'A') as the digit for ten and
// the separator comma (0 for none) between groups of 3 digits (base 10) or 4 digits (other
// bases). When *buf_size is smaller than zy_int_format_size, *buf and *buf_size are replaced
// by a new heap block, which the caller frees when it differs from its own buffer. Returns the
// first character; *fmt_size receives the length without the NUL.
char *zy_obj_int_formatted(char **buf, size_t *buf_size, size_t *fmt_size, zy_obj_t self_in,
                           int base, const char *prefix, char base_char, char comma);

// -1, 0 or 1.
int zy_obj_int_sign(zy_obj_t self_in);

// Writes len bytes of the int-like obj into buf. With overflow_check, a value that does not fit
// (or a negative one when !is_signed) raises OverflowError.
void zy_obj_int_to_bytes(zy_obj_t self_in, size_t len, uint8_t *buf, bool big_endian,
                         bool is_signed, bool overflow_check);
// A fresh, non-negative heap int from len bytes.
zy_obj_t zy_obj_int_from_bytes_impl(bool big_endian, size_t len, const uint8_t *buf);
// Raises OverflowError when val cannot be packed into nbytes bytes.
void zy_small_int_buffer_overflow_check(zy_int_t val, size_t nbytes, bool is_signed);

// pow(base, exponent, modulus): all three ints; a zero modulus raises ValueError.
zy_obj_t zy_obj_int_pow3(zy_obj_t base, zy_obj_t exponent, zy_obj_t modulus);

zy_obj_t zy_obj_int_make_new(const zy_obj_type_t *type, size_t n_args, size_t n_kw,
                             const zy_obj_t *args);
void zy_obj_int_print(const zy_print_t *print, zy_obj_t self_in, zy_print_kind_t kind);
zy_obj_t zy_obj_int_unary_op(zy_unary_op_t op, zy_obj_t o_in);
zy_obj_t zy_obj_int_binary_op(zy_binary_op_t op, zy_obj_t lhs_in, zy_obj_t rhs_in);
// Per operation code: whether zy_obj_int_binary_op answers it (never returns null) for every
// pair of ints. These are the orderings and the arithmetic, plain or in place, except @ (ints
// have none); == and != are left to the equality test.
extern const bool zy_int_pair_op_table[ZY_BINARY_OP_IS_NOT + 1];
// zy_obj_int_binary_op for two ints (small or heap) and a plain or in-place operator (one of
// that table's never gives null).
zy_obj_t zy_obj_int_pair_binary_op(zy_binary_op_t op, zy_obj_t lhs, zy_obj_t rhs);
// The cases of a non-int right operand that ints still take part in (bools, sequence
// repetition); ZY_OBJ_NULL for the rest.
zy_obj_t zy_obj_int_binary_op_extra_cases(zy_binary_op_t op, zy_obj_t lhs_in, zy_obj_t rhs_in);
