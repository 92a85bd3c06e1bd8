#pragma once
// Exact arithmetic between single-precision floats and decimals, shared by the float formatter
// and the decimal parser. Internal to the core.
//
// Design note. A positive float is m * 2^e with m below 2^24, and a decimal is d * 10^q, so
// every conversion is integer arithmetic on d * 5^q * 2^(q + e): products of a few words for
// the powers of 5, exact shifts for the powers of 2, and chained divisions by 32-bit powers of
// 5 for negative scales. Floor division chains exactly (floor(floor(n / a) / b) is
// floor(n / (a * b))), so a result is always a floor plus the knowledge whether anything was
// dropped, which is all that correct rounding needs. Numbers live in a fixed stack buffer of
// twelve 32-bit words, enough for the widest case (a halfway point between two subnormals,
// written out in decimal); nothing allocates and nothing raises.

#include "py/misc.h"

// floor(x * 2^e2 * 10^s); *exact tells whether that product is an integer. The caller keeps
// the result below 2^64 (asserted).
uint64_t zy_fdec_scale(uint32_t x, int e2, int s, bool *exact);

// The float nearest to (d + t) * 10^q10 * 2^p2, ties to even, where t is 0 when sticky is
// false and some positive amount below one otherwise. Gradual underflow to subnormals and 0;
// values at or past the largest float's upper rounding boundary give inf. p2 lies within the
// float's own exponent range (-149..104); q10 may be anything.
zy_float_t zy_fdec_to_float(uint64_t d, int q10, int p2, bool sticky);

// Writes the decimal digits of h * 2^e2 (h > 0) into out, most significant first without
// leading zeros, and returns how many; *exp10 receives the power of ten of the first digit.
// out needs room for 120 digits (the exact text of any value of 26 bits at float scales).
#define ZY_FDEC_DIGITS_MAX (120)
int zy_fdec_digits(uint32_t h, int e2, char *out, int *exp10);
