#pragma once
// The int type's helpers that other parts of the core call: text of an int in any base (used by
// the printers and the formatting engines), its sign, and the int type's slots.
//
// Today every int is a small int (the value lives in the object word); values outside the
// small range raise OverflowError. Heap ints will extend these functions without changing
// their interfaces.

#include "py/obj.h"

// Upper bound of the text length of a num_bits-bit number in base (2 to 16): digits, the
// separators when comma is non-zero, the prefix, a sign, the NUL and one spare byte.
size_t zy_int_format_size(size_t num_bits, int base, const char *prefix, char comma);

// Text of the int self_in in base (2 to 16): an optional "-", the optional prefix (e.g. "0x"),
// then the digits, with base_char ('a' or 'A') as the digit for ten and the separator comma
// (0 for none) between groups of 3 digits (base 10) or 4 digits (other bases). The text is
// written at the end of *buf and NUL-terminated; when *buf_size is too small, *buf and
// *buf_size are replaced by a new heap block, which the caller frees when it differs from its
// own buffer. Returns the first character; *fmt_size receives the length without the NUL.
char *zy_obj_int_formatted(char **buf, size_t *buf_size, size_t *fmt_size, zy_obj_t self_in,
                           int base, const char *prefix, char base_char, char comma);

// -1, 0 or 1.
int zy_obj_int_sign(zy_obj_t self_in);

zy_obj_t zy_obj_int_make_new(const zy_obj_type_t *type, size_t n_args, size_t n_kw,
                             const zy_obj_t *args);
void zy_obj_int_print(const zy_print_t *print, zy_obj_t self_in, zy_print_kind_t kind);
zy_obj_t zy_obj_int_unary_op(zy_unary_op_t op, zy_obj_t o_in);
zy_obj_t zy_obj_int_binary_op(zy_binary_op_t op, zy_obj_t lhs_in, zy_obj_t rhs_in);
