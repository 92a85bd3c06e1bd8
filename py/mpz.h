#pragma once
// Arbitrary-precision integers for the int type: sign-magnitude numbers built from 16-bit
// digits, least significant first.
//
// Design note. An mpz_t is normalised after every operation: dig[len-1] is non-zero when
// len > 0, and zero is len 0 with neg 0. Digits live in a heap block the number owns, unless
// fixed_dig is set: then they are a stack buffer or constant data, the number never grows, and
// nothing is freed. Products and carries use 32-bit double digits; the long loops take digits
// in pairs, as 32-bit words with 64-bit products. Every mpz_*_inpl function writes a
// destination that may be the same record as an operand (unless its comment says otherwise);
// negative operands of the bitwise operations behave as infinite two's complement.

#include "py/misc.h"

#include <cstddef>
#include <cstdint>

typedef uint16_t mpz_dig_t;
typedef uint32_t mpz_dbl_dig_t;
typedef int32_t mpz_dbl_dig_signed_t;

#define MPZ_DIG_SIZE     (16)
#define MPZ_DBL_DIG_SIZE (32)
#define MPZ_DIG_MASK     (0xFFFFu)
// Digits needed for a 32-bit and a 64-bit machine int.
#define MPZ_NUM_DIG_FOR_INT (2)
#define MPZ_NUM_DIG_FOR_LL  (4)

struct mpz_t {
    size_t neg : 1;       // 1 for negative numbers, never for zero
    size_t fixed_dig : 1; // dig is not owned: never grown, never freed
    size_t alloc : 30;    // digits allocated at dig
    size_t len;           // digits in use; 0 is the value zero
    mpz_dig_t *dig;
};
static_assert(sizeof(mpz_t) == 3 * sizeof(void *));

// ---- digit arrays (no allocation, cannot raise) ----

// Length of the digits from oidig up to idig (exclusive) without high zero digits.
size_t mpn_remove_trailing_zeros(const mpz_dig_t *oidig, const mpz_dig_t *idig);
// Compares two normalised magnitudes: -1, 0 or 1.
int mpn_cmp(const mpz_dig_t *idig, size_t ilen, const mpz_dig_t *jdig, size_t jlen);
// idig = jdig + kdig with jlen >= klen; idig has room for jlen + 1 digits. Returns the length.
size_t mpn_add(mpz_dig_t *idig, const mpz_dig_t *jdig, size_t jlen, const mpz_dig_t *kdig,
               size_t klen);
// idig = jdig - kdig with |j| >= |k| (so jlen >= klen). Returns the trimmed length.
size_t mpn_sub(mpz_dig_t *idig, const mpz_dig_t *jdig, size_t jlen, const mpz_dig_t *kdig,
               size_t klen);
// idig = jdig >> n (bits); returns the trimmed length. idig may equal jdig.
size_t mpn_shr(mpz_dig_t *idig, const mpz_dig_t *jdig, size_t jlen, size_t n);

// ---- life cycle ----

void mpz_init_zero(mpz_t *z);
void mpz_init_from_int(mpz_t *z, zy_int_t val);
// z over the caller's digit storage (alloc digits, at least 2), holding val.
void mpz_init_fixed_from_int(mpz_t *z, mpz_dig_t *dig, size_t alloc, zy_int_t val);
void mpz_deinit(mpz_t *z);
void mpz_free(mpz_t *z);
mpz_t *mpz_clone(const mpz_t *src);
// Grows the digit storage to at least n digits (never for a fixed number: asserted).
void mpz_need_dig(mpz_t *z, size_t n);

// ---- setting ----

void mpz_set(mpz_t *dest, const mpz_t *src);
void mpz_set_from_int(mpz_t *z, zy_int_t val);
void mpz_set_from_ll(mpz_t *z, long long val, bool is_signed);
void mpz_set_from_float(mpz_t *z, zy_float_t src);
// Digits of text in base (2..36, '_' skipped) up to the first character that is not one;
// returns the number of characters consumed.
size_t mpz_set_from_str(mpz_t *z, const char *str, size_t len, bool neg, unsigned int base);
void mpz_set_from_bytes(mpz_t *z, bool big_endian, size_t len, const uint8_t *buf);

// ---- arithmetic ----

void mpz_abs_inpl(mpz_t *dest, const mpz_t *z);
void mpz_neg_inpl(mpz_t *dest, const mpz_t *z);
void mpz_not_inpl(mpz_t *dest, const mpz_t *z);
void mpz_shl_inpl(mpz_t *dest, const mpz_t *lhs, size_t rhs);
void mpz_shr_inpl(mpz_t *dest, const mpz_t *lhs, size_t rhs);
void mpz_add_inpl(mpz_t *dest, const mpz_t *lhs, const mpz_t *rhs);
void mpz_sub_inpl(mpz_t *dest, const mpz_t *lhs, const mpz_t *rhs);
void mpz_and_inpl(mpz_t *dest, const mpz_t *lhs, const mpz_t *rhs);
void mpz_or_inpl(mpz_t *dest, const mpz_t *lhs, const mpz_t *rhs);
void mpz_xor_inpl(mpz_t *dest, const mpz_t *lhs, const mpz_t *rhs);
void mpz_mul_inpl(mpz_t *dest, const mpz_t *lhs, const mpz_t *rhs);
void mpz_pow_inpl(mpz_t *dest, const mpz_t *lhs, const mpz_t *rhs);
void mpz_pow3_inpl(mpz_t *dest, const mpz_t *base, const mpz_t *exponent, const mpz_t *modulus);
// Floor division: quo and rem must be distinct records; rhs must be non-zero (asserted).
void mpz_divmod_inpl(mpz_t *dest_quo, mpz_t *dest_rem, const mpz_t *lhs, const mpz_t *rhs);

// ---- queries and conversions ----

inline bool mpz_is_zero(const mpz_t *z) {
    return z->len == 0;
}
inline bool mpz_is_neg(const mpz_t *z) {
    return z->neg != 0;
}
int mpz_cmp(const mpz_t *lhs, const mpz_t *rhs);
// Digits folded from the most significant into 32 bits with wrap-around, negated for a
// negative number.
zy_int_t mpz_hash(const mpz_t *z);
// The value when its magnitude is below 2^31 (so -2^31 is refused too).
bool mpz_as_int_checked(const mpz_t *z, zy_int_t *value);
zy_float_t mpz_as_float(const mpz_t *z);
size_t mpz_max_num_bits(const mpz_t *z);
// Writes exactly len bytes of z (two's complement for a negative z); false when the value
// does not fit.
bool mpz_as_bytes(const mpz_t *z, bool big_endian, bool as_signed, size_t len, uint8_t *buf);
// Text of z in base (2..32) into out, which must hold the digits, separators, prefix, sign and
// NUL. Returns the length without the NUL.
size_t mpz_as_str_inpl(const mpz_t *z, unsigned int base, const char *prefix, char base_char,
                       char comma, char *out);
