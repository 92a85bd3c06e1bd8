#pragma once
// Float to text: the one routine every printed float goes through (repr, str, %-formatting,
// str.format and zy_printf's %e/%f/%g). It works in 32-bit integer and single-precision
// arithmetic only: digits come from a rounded mantissa of at most 9 digits, checked by reading
// the text back and corrected until it reads back as the same float.

#include "py/misc.h"

// The precision that selects repr mode: the shortest text of up to 9 significant digits that
// reads back as the value.
#define ZY_FLOAT_REPR_PREC (99)

// Mode flags of zy_format_mantissa; FMT_E_CASE is set for lower-case output.
#define FMT_MODE_E (0x01)
#define FMT_MODE_G (0x02)
#define FMT_MODE_F (0x04)
#define FMT_E_CASE (0x20)

// Writes the text of f into buf (NUL-terminated, buf_size >= 19 bytes including the NUL) and
// returns its length. fmt is one of 'e', 'E', 'f', 'F', 'g', 'G'; prec < 0 means 6 and
// ZY_FLOAT_REPR_PREC selects repr mode. sign (0, '+' or ' ') is written before non-negative
// values.
int zy_format_float(zy_float_t f, char *buf, size_t buf_size, char fmt, int prec, char sign);

// Writes the n-digit mantissa m (cap = 10^n) at s inside buf, followed by trailing_zeros zeros,
// with the decimal point after digit index dec (ZY_FMT_DEC_NONE when "0." and leading zeros are
// already written), and the exponent e as the mode requires. max_exp_zeros is the largest
// exponent (exclusive) that G mode still writes positionally. Returns the length from buf.
#define ZY_FMT_DEC_NONE (-1)
int zy_format_mantissa(uint32_t m, uint32_t cap, char *buf, char *s, int n, int max_exp_zeros,
                       int trailing_zeros, int dec, int e, unsigned mode);
