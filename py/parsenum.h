#pragma once
// Number text parsing shared by the lexer's literals and by int(), float() and complex():
// integers in any base 2..36 (with prefixes and '_' separators) and single-precision decimal
// floats and complex numbers. A lexer passed in turns the ValueError of bad text into a
// SyntaxError located at the lexer's current token.

#include "py/lexer.h"
#include "py/obj.h"

// Parses an int. base 0 lets a prefix choose (0x, 0o, 0b; else 10). Raises ValueError for bad
// text or a base outside 2..36 (SyntaxError on behalf of a lexer).
zy_obj_t zy_parse_num_integer(const char *str, size_t len, int base, zy_lexer_t *lex);

// Looks for a base prefix at str (len bytes) given the requested *base (0, or 2..36): consumes
// "0x", "0o" or "0b" when it fits the base and returns the number of bytes consumed. With base 0
// and no prefix, *base becomes 10, or 1 for a leading '0' followed by another character (a mode
// that accepts only the digit 0).
size_t zy_parse_num_base(const char *str, size_t len, int *base);

// Parses a float (or, with allow_imag, an imaginary literal; with force_complex, a complex such
// as "1+2j"). Raises ValueError for bad text (SyntaxError on behalf of a lexer).
zy_obj_t zy_parse_num_decimal(const char *str, size_t len, bool allow_imag, bool force_complex,
                              zy_lexer_t *lex);

// Parses one decimal number at str into *value, the float nearest to its exact value (ties to
// even, every digit counted); returns the first byte not consumed, or null when an exponent
// marker has no digits after it before the end of the text.
const char *zy_parse_float_internal(const char *str, size_t len, zy_float_t *value);

// The float nearest to x * 10^d (one rounding of the exact product).
zy_float_t zy_decimal_exp(zy_float_t x, int d);
