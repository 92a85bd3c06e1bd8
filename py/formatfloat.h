#pragma once
// Float to text: the one routine every printed float goes through (repr, str, %-formatting,
// str.format and zy_printf's %e/%f/%g). Digits are exact: a fixed precision gives the
// correctly rounded text of the float's binary value (ties to even), and repr mode gives the
// shortest text that reads back as the value.

#include "py/misc.h"

// The precision that selects repr mode: the shortest text (at most 9 significant digits) that
// reads back as the value, and among those the one nearest to it.
#define ZY_FLOAT_REPR_PREC (99)

// Mode flags of zy_format_mantissa; FMT_E_CASE is set for lower-case output.
#define FMT_MODE_E (0x01)
#define FMT_MODE_G (0x02)
#define FMT_MODE_F (0x04)
#define FMT_E_CASE (0x20)

// Writes the text of f into buf (NUL-terminated, buf_size >= 19 bytes including the NUL) and
// returns its length. fmt is one of 'e', 'E', 'f', 'F', 'g', 'G'; prec < 0 means 6 and
// ZY_FLOAT_REPR_PREC selects repr mode. sign (0, '+' or ' ') is written before non-negative
// values. In repr mode the E and F layouts write the shortest digits followed by zeros.
int zy_format_float(zy_float_t f, char *buf, size_t buf_size, char fmt, int prec, char sign);

// Options of zy_format_float_opts.
// ZY_FMT_OPT_WORD: in repr mode the text need only read back as the same float object. The
// object word keeps a float's upper 30 bits, so the four floats sharing them are one value to
// Python, and the shortest text for any of them will do (the nearest to f is chosen).
#define ZY_FMT_OPT_WORD (0x01)
// ZY_FMT_OPT_PERCENT: the text of f * 100, computed exactly (the '%' presentation type).
#define ZY_FMT_OPT_PERCENT (0x02)
int zy_format_float_opts(zy_float_t f, char *buf, size_t buf_size, char fmt, int prec, char sign,
                         unsigned opts);

// Writes the n-digit mantissa m (cap = 10^n, or above any m when no carry can occur) at s
// inside buf, followed by trailing_zeros zeros, with the decimal point after digit index dec
// (ZY_FMT_DEC_NONE when "0." and leading zeros are already written), and the exponent e as the
// mode requires. max_exp_zeros is the largest exponent (exclusive) that G mode still writes
// positionally. n is at most 11. Returns the length from buf.
#define ZY_FMT_DEC_NONE (-1)
int zy_format_mantissa(uint32_t m, uint32_t cap, char *buf, char *s, int n, int max_exp_zeros,
                       int trailing_zeros, int dec, int e, unsigned mode);
