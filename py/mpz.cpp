// Arbitrary-precision integers: digit-array primitives and the mpz_t operations built on them.
//
// Every operation sizes its destination first and then writes it, so a destination that is
// also an operand is read at each index before that index is written (where that order
// cannot be kept, a product is written to fresh digits and powers work on clones).

#include "py/mpz.h"

#include <cmath>
#if defined(__i386__) || defined(__x86_64__)
#include <x86intrin.h>
#define ZY_MPZ_X86_CARRY 1
#else
#define ZY_MPZ_X86_CARRY 0
#endif

#include "supervisor/shared/background_callback.h"

namespace {

constexpr mpz_dbl_dig_t DIG_BASE = 1u << MPZ_DIG_SIZE;

const mpz_dig_t one_dig[1] = {1};

// Two neighbouring digits as one 32-bit word, the lower digit in the low half. The loops over
// long numbers step by such pairs: one 32x32-bit product or 32-bit add does the work of four
// digit products or two digit adds. On a little-endian machine the pair is the word in memory
// (any alignment: both targets allow unaligned word access, and memcpy lets the compiler
// choose); elsewhere it is put together digit by digit.
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
inline uint32_t dig_pair(const mpz_dig_t *d) {
    uint32_t v;
    memcpy(&v, d, sizeof(v));
    return v;
}

inline void dig_pair_set(mpz_dig_t *d, uint32_t v) {
    memcpy(d, &v, sizeof(v));
}
#else
inline uint32_t dig_pair(const mpz_dig_t *d) {
    return static_cast<uint32_t>(d[0]) | (static_cast<uint32_t>(d[1]) << MPZ_DIG_SIZE);
}

inline void dig_pair_set(mpz_dig_t *d, uint32_t v) {
    d[0] = static_cast<mpz_dig_t>(v);
    d[1] = static_cast<mpz_dig_t>(v >> MPZ_DIG_SIZE);
}
#endif

// i = j + k + carry over one digit pair; returns the carry out (0 or 1). On x86 the
// add-with-carry intrinsic lets a run of these become one chain of add-with-carry
// instructions, the carry staying in the flags.
inline uint32_t add_pair(mpz_dig_t *i, const mpz_dig_t *j, const mpz_dig_t *k, uint32_t carry) {
#if ZY_MPZ_X86_CARRY
    unsigned int sum;
    unsigned char c =
        _addcarry_u32(static_cast<unsigned char>(carry), dig_pair(j), dig_pair(k), &sum);
    dig_pair_set(i, sum);
    return c;
#else
    uint32_t sum;
    uint32_t c1 = __builtin_add_overflow(dig_pair(j), dig_pair(k), &sum);
    uint32_t c2 = __builtin_add_overflow(sum, carry, &sum);
    dig_pair_set(i, sum);
    return c1 | c2;
#endif
}

// i = j - k - borrow over one digit pair; returns the borrow out (0 or 1).
inline uint32_t sub_pair(mpz_dig_t *i, const mpz_dig_t *j, const mpz_dig_t *k, uint32_t borrow) {
#if ZY_MPZ_X86_CARRY
    unsigned int diff;
    unsigned char b =
        _subborrow_u32(static_cast<unsigned char>(borrow), dig_pair(j), dig_pair(k), &diff);
    dig_pair_set(i, diff);
    return b;
#else
    uint32_t diff;
    uint32_t b1 = __builtin_sub_overflow(dig_pair(j), dig_pair(k), &diff);
    uint32_t b2 = __builtin_sub_overflow(diff, borrow, &diff);
    dig_pair_set(i, diff);
    return b1 | b2;
#endif
}

void mpz_trim(mpz_t *z) {
    z->len = mpn_remove_trailing_zeros(z->dig, z->dig + z->len);
    if (z->len == 0) {
        z->neg = 0;
    }
}

// idig = jdig << n (bits); idig has room for jlen + n/16 + 1 digits and may equal jdig.
// Works from the top so that an aliased source is read before it is overwritten.
size_t mpn_shl(mpz_dig_t *idig, const mpz_dig_t *jdig, size_t jlen, size_t n) {
    size_t n_whole = n / MPZ_DIG_SIZE;
    unsigned n_part = n % MPZ_DIG_SIZE;
    size_t top = jlen + n_whole; // index of the highest result digit
    for (size_t k = top + 1; k-- > n_whole;) {
        size_t src = k - n_whole;
        mpz_dbl_dig_t hi = src < jlen ? jdig[src] : 0;
        mpz_dbl_dig_t lo = src > 0 ? jdig[src - 1] : 0;
        idig[k] = static_cast<mpz_dig_t>(((hi << n_part) | (lo >> (MPZ_DIG_SIZE - n_part))) &
                                         MPZ_DIG_MASK);
    }
    for (size_t k = 0; k < n_whole; ++k) {
        idig[k] = 0;
    }
    return mpn_remove_trailing_zeros(idig, idig + top + 1);
}

// |z| += 1 in place; z has room for one more digit.
void mpz_mag_inc(mpz_t *z) {
    size_t i = 0;
    for (; i < z->len; ++i) {
        if (z->dig[i] != MPZ_DIG_MASK) {
            ++z->dig[i];
            return;
        }
        z->dig[i] = 0;
    }
    zy_assert(i < z->alloc);
    z->dig[i] = 1;
    z->len = i + 1;
}

// |z| -= 1 in place; z is non-zero.
void mpz_mag_dec(mpz_t *z) {
    for (size_t i = 0; i < z->len; ++i) {
        if (z->dig[i] != 0) {
            --z->dig[i];
            break;
        }
        z->dig[i] = MPZ_DIG_MASK;
    }
    mpz_trim(z);
}

enum class bitop_t : uint8_t { AND, OR, XOR };

// AND, OR and XOR in infinite two's complement over sign-magnitude operands: each negative
// operand (and a negative result) is converted digit by digit (digit XOR 0xFFFF plus a carry
// that starts at 1); the shorter operand is extended with its sign digit.
void mpz_bitop(mpz_t *dest, const mpz_t *lhs, const mpz_t *rhs, bitop_t op) {
    if (lhs->len < rhs->len) {
        const mpz_t *t = lhs;
        lhs = rhs;
        rhs = t;
    }
    bool jneg = lhs->neg, kneg = rhs->neg;
    bool rneg = op == bitop_t::AND  ? (jneg && kneg)
                : op == bitop_t::OR ? (jneg || kneg)
                                    : (jneg != kneg);
    size_t jlen = lhs->len, klen = rhs->len;
    mpz_need_dig(dest, (jneg || kneg) ? jlen + 1 : jlen);
    const mpz_dig_t *jd = lhs->dig, *kd = rhs->dig;
    mpz_dig_t *id = dest->dig;
    mpz_dbl_dig_t jc = 1, kc = 1, rc = 1;
    for (size_t i = 0; i < jlen; ++i) {
        mpz_dbl_dig_t a = jd[i];
        if (jneg) {
            a = (a ^ MPZ_DIG_MASK) + jc;
            jc = a >> MPZ_DIG_SIZE;
            a &= MPZ_DIG_MASK;
        }
        mpz_dbl_dig_t b = i < klen ? kd[i] : 0;
        if (kneg) {
            b = (b ^ MPZ_DIG_MASK) + kc;
            kc = b >> MPZ_DIG_SIZE;
            b &= MPZ_DIG_MASK;
        }
        mpz_dbl_dig_t r = op == bitop_t::AND ? (a & b) : op == bitop_t::OR ? (a | b) : (a ^ b);
        if (rneg) {
            r = (r ^ MPZ_DIG_MASK) + rc;
            rc = r >> MPZ_DIG_SIZE;
            r &= MPZ_DIG_MASK;
        }
        id[i] = static_cast<mpz_dig_t>(r);
    }
    size_t len = jlen;
    if (rneg && rc != 0) {
        // All result digits were zero in two's complement: the value is -2^(16*jlen).
        zy_assert(op != bitop_t::OR);
        id[len++] = 1;
    }
    dest->len = len;
    dest->neg = rneg;
    mpz_trim(dest);
}

// Long division of magnitudes with |num| > |den| > 0. num_dig holds *num_len digits followed
// by one spare zero digit; the remainder replaces them. quo_dig receives
// *num_len - den_len + 1 digits.
//
// A one-digit divisor is a plain short division from the top. Longer divisors follow the
// classic normalised algorithm: each quotient digit is estimated from the top three digits of
// the remainder window and the top two of the divisor, both as if shifted left until the
// divisor's top bit is set (the shifted digits are formed on the fly, the numbers themselves
// are never shifted: the quotient of the shifted values is the same). After the two-digit
// check the estimate is exact or one too large, so the product is subtracted once and, rarely,
// the divisor added back once. The remainder is then already in place, unshifted.
void mpn_div(mpz_dig_t *num_dig, size_t *num_len, const mpz_dig_t *den_dig, size_t den_len,
             mpz_dig_t *quo_dig, size_t *quo_len) {
    size_t nlen = *num_len;
    size_t qlen = nlen - den_len + 1;
    if (den_len == 1) {
        mpz_dbl_dig_t d = den_dig[0];
        mpz_dbl_dig_t rem = 0;
        for (size_t i = nlen; i-- > 0;) {
            rem = (rem << MPZ_DIG_SIZE) | num_dig[i];
            quo_dig[i] = static_cast<mpz_dig_t>(rem / d);
            rem %= d;
        }
        num_dig[0] = static_cast<mpz_dig_t>(rem);
        *num_len = rem != 0 ? 1 : 0;
        *quo_len = mpn_remove_trailing_zeros(quo_dig, quo_dig + qlen);
        return;
    }

    unsigned s = 0;
    for (mpz_dbl_dig_t top = den_dig[den_len - 1]; (top & 0x8000u) == 0; top <<= 1) {
        ++s;
    }
    // Digit i (i >= 1) of the digits d shifted left by s. For s == 0 the lower digit's
    // contribution is shifted out entirely.
    auto shifted = [s](const mpz_dig_t *d, size_t i) -> mpz_dbl_dig_t {
        mpz_dbl_dig_t hi = static_cast<mpz_dbl_dig_t>(d[i]) << s;
        mpz_dbl_dig_t lo = static_cast<mpz_dbl_dig_t>(d[i - 1]) >> (MPZ_DIG_SIZE - s);
        return (hi | lo) & MPZ_DIG_MASK;
    };
    mpz_dbl_dig_t v1 = shifted(den_dig, den_len - 1);
    mpz_dbl_dig_t v2 = den_len > 2 ? shifted(den_dig, den_len - 2)
                                   : (static_cast<mpz_dbl_dig_t>(den_dig[0]) << s) & MPZ_DIG_MASK;

    for (size_t j = qlen; j-- > 0;) {
        mpz_dig_t *win = num_dig + j; // den_len + 1 digits, below den * 2^16
        size_t top_i = j + den_len;
        mpz_dbl_dig_t u2 = shifted(num_dig, top_i);
        mpz_dbl_dig_t u1 = shifted(num_dig, top_i - 1);
        mpz_dbl_dig_t u0 = top_i >= 3
                               ? shifted(num_dig, top_i - 2)
                               : (static_cast<mpz_dbl_dig_t>(num_dig[0]) << s) & MPZ_DIG_MASK;
        mpz_dbl_dig_t top2 = (u2 << MPZ_DIG_SIZE) | u1;
        mpz_dbl_dig_t q = top2 / v1;
        mpz_dbl_dig_t r = top2 % v1;
        if (q > MPZ_DIG_MASK) {
            // u2 == v1: the estimate is 2^16 or 2^16 + 1, and no quotient digit is that big.
            q = MPZ_DIG_MASK;
            r = top2 - MPZ_DIG_MASK * v1;
        }
        while (r <= MPZ_DIG_MASK && q * v2 > ((r << MPZ_DIG_SIZE) | u0)) {
            --q;
            r += v1;
        }
        if (q == 0) {
            quo_dig[j] = 0;
            continue;
        }
        // win -= q * den, two digits (one word) at a time. A borrow out of a word is folded into
        // the product's carry into the next one (the carry stays below q + 1 <= 2^16).
        uint32_t carry = 0;
        size_t i = 0;
        for (; i + 4 <= den_len; i += 4) {
            uint64_t p = static_cast<uint64_t>(dig_pair(den_dig + i)) * q + carry;
            uint32_t lo = static_cast<uint32_t>(p);
            uint32_t w = dig_pair(win + i);
            carry = static_cast<uint32_t>(p >> 32) + (w < lo ? 1u : 0u);
            dig_pair_set(win + i, w - lo);
            p = static_cast<uint64_t>(dig_pair(den_dig + i + 2)) * q + carry;
            lo = static_cast<uint32_t>(p);
            w = dig_pair(win + i + 2);
            carry = static_cast<uint32_t>(p >> 32) + (w < lo ? 1u : 0u);
            dig_pair_set(win + i + 2, w - lo);
        }
        for (; i + 2 <= den_len; i += 2) {
            uint64_t p = static_cast<uint64_t>(dig_pair(den_dig + i)) * q + carry;
            uint32_t lo = static_cast<uint32_t>(p);
            uint32_t w = dig_pair(win + i);
            carry = static_cast<uint32_t>(p >> 32) + (w < lo ? 1u : 0u);
            dig_pair_set(win + i, w - lo);
        }
        if (i < den_len) {
            uint32_t p = static_cast<uint32_t>(den_dig[i]) * q + carry;
            uint32_t lo = p & MPZ_DIG_MASK;
            uint32_t w = win[i];
            carry = (p >> MPZ_DIG_SIZE) + (w < lo ? 1u : 0u);
            win[i] = static_cast<mpz_dig_t>(w - lo);
        }
        uint32_t borrow = win[den_len] < carry ? 1u : 0u;
        win[den_len] = static_cast<mpz_dig_t>(win[den_len] - carry);
        // The estimate was one too large: the window went negative, add the divisor back
        // (the carry out of the top digit cancels the borrow).
        while (borrow != 0) {
            --q;
            mpz_dbl_dig_t c = 0;
            for (i = 0; i < den_len; ++i) {
                c += static_cast<mpz_dbl_dig_t>(win[i]) + den_dig[i];
                win[i] = static_cast<mpz_dig_t>(c & MPZ_DIG_MASK);
                c >>= MPZ_DIG_SIZE;
            }
            c += win[den_len];
            win[den_len] = static_cast<mpz_dig_t>(c & MPZ_DIG_MASK);
            borrow -= c >> MPZ_DIG_SIZE;
        }
        quo_dig[j] = static_cast<mpz_dig_t>(q);
    }
    *quo_len = mpn_remove_trailing_zeros(quo_dig, quo_dig + qlen);
    *num_len = mpn_remove_trailing_zeros(num_dig, num_dig + den_len);
}

// out = a * b (alen, blen > 0); out has alen + blen digits and overlaps neither operand.
// Rows go over b two digits (one 32-bit word) at a time; the first row writes out directly,
// so out needs no clearing, and each later row adds into exactly the digits written before it
// and writes its carry into two fresh ones.
void mpn_mul(mpz_dig_t *out, const mpz_dig_t *a, size_t alen, const mpz_dig_t *b, size_t blen) {
    for (size_t j = 0; j < blen; j += 2) {
        bool single = j + 1 == blen; // the last, odd digit of b: a 16-bit multiplier
        uint32_t r = single ? b[j] : dig_pair(b + j);
        mpz_dig_t *row = out + j;
        uint32_t carry = 0;
        size_t i = 0;
        if (j == 0) {
            // Eight digits per step: the loop overhead is a large part of so short a body.
            for (; i + 8 <= alen; i += 8) {
                uint64_t p = static_cast<uint64_t>(dig_pair(a + i)) * r + carry;
                dig_pair_set(row + i, static_cast<uint32_t>(p));
                p = static_cast<uint64_t>(dig_pair(a + i + 2)) * r + static_cast<uint32_t>(p >> 32);
                dig_pair_set(row + i + 2, static_cast<uint32_t>(p));
                p = static_cast<uint64_t>(dig_pair(a + i + 4)) * r + static_cast<uint32_t>(p >> 32);
                dig_pair_set(row + i + 4, static_cast<uint32_t>(p));
                p = static_cast<uint64_t>(dig_pair(a + i + 6)) * r + static_cast<uint32_t>(p >> 32);
                dig_pair_set(row + i + 6, static_cast<uint32_t>(p));
                carry = static_cast<uint32_t>(p >> 32);
            }
            for (; i + 2 <= alen; i += 2) {
                uint64_t p = static_cast<uint64_t>(dig_pair(a + i)) * r + carry;
                dig_pair_set(row + i, static_cast<uint32_t>(p));
                carry = static_cast<uint32_t>(p >> 32);
            }
            if (i < alen) {
                uint64_t p = static_cast<uint64_t>(a[i]) * r + carry;
                row[i] = static_cast<mpz_dig_t>(p);
                carry = static_cast<uint32_t>(p >> MPZ_DIG_SIZE);
            }
        } else {
            // At most (2^32 - 1)^2 + 2 (2^32 - 1) = 2^64 - 1: no overflow.
            for (; i + 4 <= alen; i += 4) {
                uint64_t p = static_cast<uint64_t>(dig_pair(a + i)) * r + dig_pair(row + i) + carry;
                dig_pair_set(row + i, static_cast<uint32_t>(p));
                p = static_cast<uint64_t>(dig_pair(a + i + 2)) * r + dig_pair(row + i + 2) +
                    static_cast<uint32_t>(p >> 32);
                dig_pair_set(row + i + 2, static_cast<uint32_t>(p));
                carry = static_cast<uint32_t>(p >> 32);
            }
            for (; i + 2 <= alen; i += 2) {
                uint64_t p = static_cast<uint64_t>(dig_pair(a + i)) * r + dig_pair(row + i) + carry;
                dig_pair_set(row + i, static_cast<uint32_t>(p));
                carry = static_cast<uint32_t>(p >> 32);
            }
            if (i < alen) {
                uint64_t p = static_cast<uint64_t>(a[i]) * r + row[i] + carry;
                row[i] = static_cast<mpz_dig_t>(p);
                carry = static_cast<uint32_t>(p >> MPZ_DIG_SIZE);
            }
        }
        row[alen] = static_cast<mpz_dig_t>(carry);
        if (!single) {
            row[alen + 1] = static_cast<mpz_dig_t>(carry >> MPZ_DIG_SIZE);
        }
        // Long products must not starve the background work.
        background_callback_run_all();
    }
}

} // namespace

// ---- digit arrays ----

size_t mpn_remove_trailing_zeros(const mpz_dig_t *oidig, const mpz_dig_t *idig) {
    while (idig > oidig && idig[-1] == 0) {
        --idig;
    }
    return static_cast<size_t>(idig - oidig);
}

int mpn_cmp(const mpz_dig_t *idig, size_t ilen, const mpz_dig_t *jdig, size_t jlen) {
    if (ilen != jlen) {
        return ilen < jlen ? -1 : 1;
    }
    for (size_t k = ilen; k-- > 0;) {
        if (idig[k] != jdig[k]) {
            return idig[k] < jdig[k] ? -1 : 1;
        }
    }
    return 0;
}

size_t mpn_add(mpz_dig_t *idig, const mpz_dig_t *jdig, size_t jlen, const mpz_dig_t *kdig,
               size_t klen) {
    uint32_t carry = 0; // 0 or 1
    size_t i = 0;
    for (; i + 8 <= klen; i += 8) {
        carry = add_pair(idig + i, jdig + i, kdig + i, carry);
        carry = add_pair(idig + i + 2, jdig + i + 2, kdig + i + 2, carry);
        carry = add_pair(idig + i + 4, jdig + i + 4, kdig + i + 4, carry);
        carry = add_pair(idig + i + 6, jdig + i + 6, kdig + i + 6, carry);
    }
    for (; i + 2 <= klen; i += 2) {
        carry = add_pair(idig + i, jdig + i, kdig + i, carry);
    }
    if (i < klen) {
        carry += static_cast<uint32_t>(jdig[i]) + kdig[i];
        idig[i] = static_cast<mpz_dig_t>(carry);
        carry >>= MPZ_DIG_SIZE;
        ++i;
    }
    // The rest of the longer operand: the carry stops soon, then the digits are copied (or
    // are already in place when idig is jdig).
    for (; i < jlen && carry != 0; ++i) {
        carry += jdig[i];
        idig[i] = static_cast<mpz_dig_t>(carry);
        carry >>= MPZ_DIG_SIZE;
    }
    if (i < jlen) {
        if (idig != jdig) {
            memcpy(idig + i, jdig + i, (jlen - i) * sizeof(mpz_dig_t));
        }
        i = jlen;
    }
    if (carry != 0) {
        idig[i++] = static_cast<mpz_dig_t>(carry);
    }
    return mpn_remove_trailing_zeros(idig, idig + i);
}

size_t mpn_sub(mpz_dig_t *idig, const mpz_dig_t *jdig, size_t jlen, const mpz_dig_t *kdig,
               size_t klen) {
    uint32_t borrow = 0; // 0 or 1
    size_t i = 0;
    for (; i + 8 <= klen; i += 8) {
        borrow = sub_pair(idig + i, jdig + i, kdig + i, borrow);
        borrow = sub_pair(idig + i + 2, jdig + i + 2, kdig + i + 2, borrow);
        borrow = sub_pair(idig + i + 4, jdig + i + 4, kdig + i + 4, borrow);
        borrow = sub_pair(idig + i + 6, jdig + i + 6, kdig + i + 6, borrow);
    }
    for (; i + 2 <= klen; i += 2) {
        borrow = sub_pair(idig + i, jdig + i, kdig + i, borrow);
    }
    if (i < klen) {
        uint32_t d = static_cast<uint32_t>(jdig[i]) - kdig[i] - borrow;
        idig[i] = static_cast<mpz_dig_t>(d);
        borrow = d >> 31;
        ++i;
    }
    for (; i < jlen && borrow != 0; ++i) {
        uint32_t d = static_cast<uint32_t>(jdig[i]) - borrow;
        idig[i] = static_cast<mpz_dig_t>(d);
        borrow = d >> 31;
    }
    if (i < jlen && idig != jdig) {
        memcpy(idig + i, jdig + i, (jlen - i) * sizeof(mpz_dig_t));
    }
    return mpn_remove_trailing_zeros(idig, idig + jlen);
}

size_t mpn_shr(mpz_dig_t *idig, const mpz_dig_t *jdig, size_t jlen, size_t n) {
    size_t n_whole = n / MPZ_DIG_SIZE;
    unsigned n_part = n % MPZ_DIG_SIZE;
    if (n_whole >= jlen) {
        return 0;
    }
    size_t len = jlen - n_whole;
    for (size_t k = 0; k < len; ++k) {
        mpz_dbl_dig_t lo = jdig[k + n_whole];
        mpz_dbl_dig_t hi = k + n_whole + 1 < jlen ? jdig[k + n_whole + 1] : 0;
        idig[k] = static_cast<mpz_dig_t>((((hi << MPZ_DIG_SIZE) | lo) >> n_part) & MPZ_DIG_MASK);
    }
    return mpn_remove_trailing_zeros(idig, idig + len);
}

// ---- life cycle ----

void mpz_init_zero(mpz_t *z) {
    z->neg = 0;
    z->fixed_dig = 0;
    z->alloc = 0;
    z->len = 0;
    z->dig = nullptr;
}

void mpz_init_from_int(mpz_t *z, zy_int_t val) {
    mpz_init_zero(z);
    mpz_set_from_int(z, val);
}

void mpz_init_fixed_from_int(mpz_t *z, mpz_dig_t *dig, size_t alloc, zy_int_t val) {
    z->neg = 0;
    z->fixed_dig = 1;
    z->alloc = alloc;
    z->len = 0;
    z->dig = dig;
    mpz_set_from_int(z, val);
}

// Digit arrays are raw data: allocated without the collect bit, so marking never scans them
// (it would only find false pointers in them). Reallocation keeps the bit clear.
static mpz_dig_t *mpz_dig_alloc(size_t n) {
    return static_cast<mpz_dig_t *>(
        m_malloc_helper(n * sizeof(mpz_dig_t), M_MALLOC_ENSURE_ZEROED | M_MALLOC_RAISE_ERROR));
}

void mpz_deinit(mpz_t *z) {
    if (z != nullptr && !z->fixed_dig && z->dig != nullptr) {
        m_free(z->dig);
        z->dig = nullptr;
        z->alloc = 0;
    }
}

void mpz_free(mpz_t *z) {
    if (z != nullptr) {
        mpz_deinit(z);
        m_free(z);
    }
}

mpz_t *mpz_clone(const mpz_t *src) {
    zy_assert(src->alloc != 0);
    mpz_t *z = m_new<mpz_t>(1);
    z->neg = src->neg;
    z->fixed_dig = 0;
    z->alloc = src->alloc;
    z->len = src->len;
    z->dig = mpz_dig_alloc(src->alloc);
    memcpy(z->dig, src->dig, src->alloc * sizeof(mpz_dig_t));
    return z;
}

void mpz_need_dig(mpz_t *z, size_t n) {
    if (n < 2) {
        n = 2;
    }
    if (z->dig == nullptr || z->alloc < n) {
        // A fixed number was sized for everything it will ever hold.
        zy_assert(!z->fixed_dig);
        z->dig = z->dig == nullptr ? mpz_dig_alloc(n) : m_renew<mpz_dig_t>(z->dig, n);
        z->alloc = n;
    }
}

// ---- setting ----

void mpz_set(mpz_t *dest, const mpz_t *src) {
    if (dest == src) {
        return;
    }
    mpz_need_dig(dest, src->len);
    dest->len = src->len;
    dest->neg = src->neg;
    if (src->len != 0) {
        memcpy(dest->dig, src->dig, src->len * sizeof(mpz_dig_t));
    }
}

void mpz_set_from_int(mpz_t *z, zy_int_t val) {
    mpz_need_dig(z, MPZ_NUM_DIG_FOR_INT);
    zy_uint_t u;
    if (val < 0) {
        z->neg = 1;
        u = 0u - static_cast<zy_uint_t>(val);
    } else {
        z->neg = 0;
        u = static_cast<zy_uint_t>(val);
    }
    z->len = 0;
    while (u != 0) {
        z->dig[z->len++] = static_cast<mpz_dig_t>(u & MPZ_DIG_MASK);
        u >>= MPZ_DIG_SIZE;
    }
}

void mpz_set_from_ll(mpz_t *z, long long val, bool is_signed) {
    mpz_need_dig(z, MPZ_NUM_DIG_FOR_LL);
    unsigned long long u;
    if (is_signed && val < 0) {
        z->neg = 1;
        u = 0ull - static_cast<unsigned long long>(val);
    } else {
        z->neg = 0;
        u = static_cast<unsigned long long>(val);
    }
    z->len = 0;
    while (u != 0) {
        z->dig[z->len++] = static_cast<mpz_dig_t>(u & MPZ_DIG_MASK);
        u >>= MPZ_DIG_SIZE;
    }
}

void mpz_set_from_float(mpz_t *z, zy_float_t src) {
    uint32_t bits;
    memcpy(&bits, &src, sizeof(bits));
    unsigned exp_field = (bits >> 23) & 0xFF;
    bool neg = (bits >> 31) != 0;
    if (exp_field < 127) {
        mpz_set_from_int(z, 0); // |src| < 1 truncates to zero
        return;
    }
    if (exp_field == 127) {
        mpz_set_from_int(z, neg ? -1 : 1);
        return;
    }
    // value = mantissa (24 bits with the hidden one) * 2^(exp - 127 - 23); fraction bits fall
    // off when the shift is to the right.
    mpz_dbl_dig_t mant = (bits & 0x7FFFFFu) | 0x800000u;
    int shift = static_cast<int>(exp_field) - 127 - 23;
    if (shift <= 0) {
        mpz_set_from_int(z, static_cast<zy_int_t>(mant >> -shift));
    } else {
        size_t n_whole = static_cast<size_t>(shift) / MPZ_DIG_SIZE;
        unsigned n_part = static_cast<unsigned>(shift) % MPZ_DIG_SIZE;
        size_t n = n_whole + 3; // 24 bits shifted by up to 15 span at most 3 digits
        mpz_need_dig(z, n);
        for (size_t i = 0; i < n_whole; ++i) {
            z->dig[i] = 0;
        }
        uint64_t v = static_cast<uint64_t>(mant) << n_part;
        for (size_t i = n_whole; i < n; ++i) {
            z->dig[i] = static_cast<mpz_dig_t>(v & MPZ_DIG_MASK);
            v >>= MPZ_DIG_SIZE;
        }
        z->len = n;
        z->neg = 0;
        mpz_trim(z);
    }
    z->neg = neg && z->len != 0;
}

size_t mpz_set_from_str(mpz_t *z, const char *str, size_t len, bool neg, unsigned int base) {
    zy_assert(base <= 36);
    const char *cur = str;
    const char *top = str + len;
    // Each character adds at most log2(36) < 6 bits: size once for the whole text.
    mpz_need_dig(z, len * 6 / MPZ_DIG_SIZE + 1);
    z->len = 0;
    for (; cur < top; ++cur) {
        unsigned char c = static_cast<unsigned char>(*cur);
        if (c == '_') {
            continue;
        }
        unsigned v;
        if (c >= '0' && c <= '9') {
            v = c - '0';
        } else if ((c | 0x20) >= 'a' && (c | 0x20) <= 'z') {
            v = (c | 0x20) - 'a' + 10;
        } else {
            break;
        }
        if (v >= base) {
            break;
        }
        // z = z * base + v
        mpz_dbl_dig_t carry = v;
        for (size_t i = 0; i < z->len; ++i) {
            carry += static_cast<mpz_dbl_dig_t>(z->dig[i]) * base;
            z->dig[i] = static_cast<mpz_dig_t>(carry & MPZ_DIG_MASK);
            carry >>= MPZ_DIG_SIZE;
        }
        if (carry != 0) {
            z->dig[z->len++] = static_cast<mpz_dig_t>(carry);
        }
    }
    z->neg = neg && z->len != 0;
    return static_cast<size_t>(cur - str);
}

void mpz_set_from_bytes(mpz_t *z, bool big_endian, size_t len, const uint8_t *buf) {
    size_t n = (len * 8 + MPZ_DIG_SIZE - 1) / MPZ_DIG_SIZE;
    mpz_need_dig(z, n);
    z->neg = 0;
    for (size_t i = 0; i < n; ++i) {
        z->dig[i] = 0;
    }
    // Byte k counts from the least significant end.
    for (size_t k = 0; k < len; ++k) {
        uint8_t b = big_endian ? buf[len - 1 - k] : buf[k];
        z->dig[k / 2] =
            static_cast<mpz_dig_t>(z->dig[k / 2] | (static_cast<unsigned>(b) << (8 * (k % 2))));
    }
    z->len = n;
    mpz_trim(z);
}

// ---- arithmetic ----

void mpz_abs_inpl(mpz_t *dest, const mpz_t *z) {
    mpz_set(dest, z);
    dest->neg = 0;
}

void mpz_neg_inpl(mpz_t *dest, const mpz_t *z) {
    mpz_set(dest, z);
    if (dest->len != 0) {
        dest->neg = 1 - dest->neg;
    }
}

void mpz_not_inpl(mpz_t *dest, const mpz_t *z) {
    // ~z == -z - 1
    if (z->len == 0) {
        mpz_need_dig(dest, 1);
        dest->dig[0] = 1;
        dest->len = 1;
        dest->neg = 1;
        return;
    }
    if (z->neg) {
        mpz_set(dest, z);
        dest->neg = 0;
        mpz_mag_dec(dest);
    } else {
        mpz_need_dig(dest, z->len + 1);
        mpz_set(dest, z);
        mpz_mag_inc(dest);
        dest->neg = 1;
    }
}

void mpz_shl_inpl(mpz_t *dest, const mpz_t *lhs, size_t rhs) {
    if (lhs->len == 0 || rhs == 0) {
        mpz_set(dest, lhs);
        return;
    }
    // mpn_shl writes one digit above the shifted top, also when the count is whole digits.
    mpz_need_dig(dest, lhs->len + rhs / MPZ_DIG_SIZE + 1);
    bool neg = lhs->neg;
    dest->len = mpn_shl(dest->dig, lhs->dig, lhs->len, rhs);
    dest->neg = neg;
}

void mpz_shr_inpl(mpz_t *dest, const mpz_t *lhs, size_t rhs) {
    if (lhs->len == 0 || rhs == 0) {
        mpz_set(dest, lhs);
        return;
    }
    size_t n_whole = rhs / MPZ_DIG_SIZE;
    unsigned n_part = rhs % MPZ_DIG_SIZE;
    bool neg = lhs->neg;
    // A negative number rounds toward minus infinity: any 1 bit shifted out bumps the
    // magnitude. Decided before the digits move, since dest may be lhs.
    bool round_up = false;
    if (neg) {
        for (size_t i = 0; i < n_whole && i < lhs->len; ++i) {
            if (lhs->dig[i] != 0) {
                round_up = true;
                break;
            }
        }
        if (!round_up && n_whole < lhs->len && (lhs->dig[n_whole] & ((1u << n_part) - 1u)) != 0) {
            round_up = true;
        }
    }
    size_t len = n_whole < lhs->len ? lhs->len - n_whole : 0;
    mpz_need_dig(dest, round_up ? len + 1 : len);
    dest->len = mpn_shr(dest->dig, lhs->dig, lhs->len, rhs);
    dest->neg = neg;
    if (round_up) {
        mpz_mag_inc(dest); // a magnitude that became 0 becomes 1: the result is -1
    }
    if (dest->len == 0) {
        dest->neg = 0;
    }
}

// Shared by addition and subtraction: dest = lhs + rhs, with rhs's sign flipped by rhs_neg.
static void mpz_add_signed(mpz_t *dest, const mpz_t *lhs, const mpz_t *rhs, bool rhs_neg) {
    bool lhs_neg = lhs->neg;
    // Larger magnitude first; the result takes its (effective) sign.
    if (mpn_cmp(lhs->dig, lhs->len, rhs->dig, rhs->len) < 0) {
        const mpz_t *t = lhs;
        lhs = rhs;
        rhs = t;
        bool tn = lhs_neg;
        lhs_neg = rhs_neg;
        rhs_neg = tn;
    }
    size_t llen = lhs->len, rlen = rhs->len;
    if (lhs_neg == rhs_neg) {
        mpz_need_dig(dest, llen + 1);
        dest->len = mpn_add(dest->dig, lhs->dig, llen, rhs->dig, rlen);
    } else {
        mpz_need_dig(dest, llen);
        dest->len = mpn_sub(dest->dig, lhs->dig, llen, rhs->dig, rlen);
    }
    dest->neg = lhs_neg && dest->len != 0;
}

void mpz_add_inpl(mpz_t *dest, const mpz_t *lhs, const mpz_t *rhs) {
    mpz_add_signed(dest, lhs, rhs, rhs->neg);
}

void mpz_sub_inpl(mpz_t *dest, const mpz_t *lhs, const mpz_t *rhs) {
    mpz_add_signed(dest, lhs, rhs, rhs->len != 0 && !rhs->neg);
}

void mpz_and_inpl(mpz_t *dest, const mpz_t *lhs, const mpz_t *rhs) {
    mpz_bitop(dest, lhs, rhs, bitop_t::AND);
}

void mpz_or_inpl(mpz_t *dest, const mpz_t *lhs, const mpz_t *rhs) {
    mpz_bitop(dest, lhs, rhs, bitop_t::OR);
}

void mpz_xor_inpl(mpz_t *dest, const mpz_t *lhs, const mpz_t *rhs) {
    mpz_bitop(dest, lhs, rhs, bitop_t::XOR);
}

void mpz_mul_inpl(mpz_t *dest, const mpz_t *lhs, const mpz_t *rhs) {
    if (lhs->len == 0 || rhs->len == 0) {
        mpz_set_from_int(dest, 0);
        return;
    }
    // The product's digits do not depend on the order of the operands: rows over the shorter
    // one mean fewer, longer inner loops (a big number times a small one is a single row).
    const mpz_t *outer = rhs, *inner = lhs;
    if (outer->len > inner->len) {
        outer = lhs;
        inner = rhs;
    }
    size_t ilen = inner->len, olen = outer->len;
    bool neg = lhs->neg ^ rhs->neg;
    if (lhs == dest || rhs == dest) {
        // The product goes to fresh digits, which then replace dest's.
        zy_assert(!dest->fixed_dig);
        mpz_dig_t *out = mpz_dig_alloc(ilen + olen);
        mpn_mul(out, inner->dig, ilen, outer->dig, olen);
        m_free(dest->dig);
        dest->dig = out;
        dest->alloc = ilen + olen;
    } else {
        mpz_need_dig(dest, ilen + olen);
        mpn_mul(dest->dig, inner->dig, ilen, outer->dig, olen);
    }
    dest->len = mpn_remove_trailing_zeros(dest->dig, dest->dig + ilen + olen);
    dest->neg = neg && dest->len != 0;
}

void mpz_pow_inpl(mpz_t *dest, const mpz_t *lhs, const mpz_t *rhs) {
    if (lhs->len == 0 || rhs->neg) {
        mpz_set_from_int(dest, 0);
        return;
    }
    if (rhs->len == 0) {
        mpz_set_from_int(dest, 1);
        return;
    }
    mpz_t *x = mpz_clone(lhs);
    mpz_t *n = mpz_clone(rhs);
    mpz_set_from_int(dest, 1);
    while (n->len != 0) {
        if (n->dig[0] & 1) {
            mpz_mul_inpl(dest, dest, x);
        }
        n->len = mpn_shr(n->dig, n->dig, n->len, 1);
        if (n->len == 0) {
            break;
        }
        mpz_mul_inpl(x, x, x);
    }
    mpz_free(x);
    mpz_free(n);
}

void mpz_pow3_inpl(mpz_t *dest, const mpz_t *base, const mpz_t *exponent, const mpz_t *modulus) {
    if (exponent->neg || mpn_cmp(modulus->dig, modulus->len, one_dig, 1) == 0) {
        mpz_set_from_int(dest, 0);
        return;
    }
    if (exponent->len == 0) {
        // x**0 % m is 1 % m: 1 for a positive modulus, 1 + m for a negative one.
        mpz_set_from_int(dest, 1);
        if (modulus->neg) {
            mpz_add_inpl(dest, dest, modulus);
        }
        return;
    }
    if (base->len == 0) {
        mpz_set_from_int(dest, 0);
        return;
    }
    mpz_t *x = mpz_clone(base);
    mpz_t *n = mpz_clone(exponent);
    mpz_t *m = mpz_clone(modulus);
    mpz_t quo;
    mpz_init_zero(&quo);
    mpz_set_from_int(dest, 1);
    while (n->len != 0) {
        if (n->dig[0] & 1) {
            mpz_mul_inpl(dest, dest, x);
            mpz_divmod_inpl(&quo, dest, dest, m);
        }
        n->len = mpn_shr(n->dig, n->dig, n->len, 1);
        if (n->len == 0) {
            break;
        }
        mpz_mul_inpl(x, x, x);
        mpz_divmod_inpl(&quo, x, x, m);
    }
    mpz_deinit(&quo);
    mpz_free(x);
    mpz_free(n);
    mpz_free(m);
}

void mpz_divmod_inpl(mpz_t *dest_quo, mpz_t *dest_rem, const mpz_t *lhs, const mpz_t *rhs) {
    zy_assert(dest_quo != dest_rem);
    zy_assert(rhs->len != 0);
    // The divisor is read until the end: work on a copy when it is one of the results.
    mpz_t *rhs_copy = nullptr;
    if (rhs == dest_quo || rhs == dest_rem) {
        rhs = rhs_copy = mpz_clone(rhs);
    }
    bool lhs_neg = lhs->neg;
    bool rhs_neg = rhs->neg;
    int c = mpn_cmp(lhs->dig, lhs->len, rhs->dig, rhs->len);

    // The remainder starts as a copy of lhs with a spare zero digit (dest_rem may be lhs
    // itself). From here on lhs is not read, so dest_quo may be lhs too.
    size_t llen = lhs->len;
    mpz_need_dig(dest_rem, llen + 1);
    mpz_set(dest_rem, lhs);
    dest_rem->dig[llen] = 0;
    // The quotient has room for one more digit than it can need, for the floor step below.
    size_t qlen = c > 0 ? llen - rhs->len + 1 : 1;
    mpz_need_dig(dest_quo, qlen + 1);
    dest_quo->len = 0;
    dest_quo->neg = 0;

    if (c == 0) {
        dest_quo->dig[0] = 1;
        dest_quo->len = 1;
        dest_rem->len = 0;
    } else if (c > 0) {
        size_t rem_len = dest_rem->len;
        size_t quo_len = 0;
        mpn_div(dest_rem->dig, &rem_len, rhs->dig, rhs->len, dest_quo->dig, &quo_len);
        dest_rem->len = rem_len;
        dest_quo->len = quo_len;
    }
    // else |lhs| < |rhs|: quotient 0, remainder lhs

    // The remainder has the sign of lhs; floor semantics move it to the divisor's sign.
    dest_rem->neg = lhs_neg && dest_rem->len != 0;
    if (lhs_neg != rhs_neg) {
        dest_quo->neg = dest_quo->len != 0;
        if (dest_rem->len != 0) {
            // quo -= 1 (its magnitude grows by one; quo is negative or zero)
            mpz_mag_inc(dest_quo);
            dest_quo->neg = 1;
            mpz_add_inpl(dest_rem, dest_rem, rhs);
        }
    }
    mpz_free(rhs_copy);
}

// ---- queries and conversions ----

int mpz_cmp(const mpz_t *lhs, const mpz_t *rhs) {
    if (lhs->neg != rhs->neg) {
        return lhs->neg ? -1 : 1;
    }
    int c = mpn_cmp(lhs->dig, lhs->len, rhs->dig, rhs->len);
    return lhs->neg ? -c : c;
}

zy_int_t mpz_hash(const mpz_t *z) {
    zy_uint_t val = 0;
    for (size_t i = z->len; i-- > 0;) {
        val = (val << MPZ_DIG_SIZE) | z->dig[i];
    }
    if (z->neg) {
        val = 0u - val;
    }
    return static_cast<zy_int_t>(val);
}

bool mpz_as_int_checked(const mpz_t *z, zy_int_t *value) {
    zy_uint_t val = 0;
    for (size_t i = z->len; i-- > 0;) {
        if (val > 0x7FFFu) {
            return false; // the next shift would pass 2^31
        }
        val = (val << MPZ_DIG_SIZE) | z->dig[i];
    }
    *value = z->neg ? -static_cast<zy_int_t>(val) : static_cast<zy_int_t>(val);
    return true;
}

zy_float_t mpz_as_float(const mpz_t *z) {
    zy_float_t val = 0.0f;
    for (size_t i = z->len; i-- > 0;) {
        val = fmaf(val, static_cast<zy_float_t>(DIG_BASE), static_cast<zy_float_t>(z->dig[i]));
    }
    return z->neg ? -val : val;
}

size_t mpz_max_num_bits(const mpz_t *z) {
    if (z->len == 0) {
        return 0;
    }
    mpz_dig_t top = z->dig[z->len - 1];
    size_t bits = 0;
    while (top != 0) {
        ++bits;
        top = static_cast<mpz_dig_t>(top >> 1);
    }
    return (z->len - 1) * MPZ_DIG_SIZE + bits;
}

bool mpz_as_bytes(const mpz_t *z, bool big_endian, bool as_signed, size_t len, uint8_t *buf) {
    uint8_t fill = z->neg ? 0xFF : 0x00;
    uint8_t *b = big_endian ? buf + len : buf;
    uint8_t *end = big_endian ? buf : buf + len;
    size_t written = 0;
    unsigned carry = 1;
    uint8_t last = 0;
    for (size_t i = 0; i < z->len; ++i) {
        mpz_dig_t d = z->dig[i];
        for (unsigned k = 0; k < 2; ++k) {
            unsigned v = (d >> (8 * k)) & 0xFF;
            if (z->neg) {
                v = (v ^ 0xFF) + carry;
                carry = v >> 8;
                v &= 0xFF;
            }
            if (written < len) {
                if (big_endian) {
                    *--b = static_cast<uint8_t>(v);
                } else {
                    *b++ = static_cast<uint8_t>(v);
                }
                ++written;
                last = static_cast<uint8_t>(v);
            } else if (v != fill) {
                return false; // significant bytes beyond len
            }
        }
    }
    if (written < len) {
        // Room left: the sign fill completes the number.
        while (b != end) {
            if (big_endian) {
                *--b = fill;
            } else {
                *b++ = fill;
            }
        }
        return true;
    }
    if (as_signed) {
        // buf is full: the top bit must tell the sign.
        return ((last & 0x80) != 0) == (z->neg != 0);
    }
    return true;
}

size_t mpz_as_str_inpl(const mpz_t *z, unsigned int base, const char *prefix, char base_char,
                       char comma, char *out) {
    zy_assert(base >= 2 && base <= 32);
    char *s = out;
    if (z->len == 0) {
        if (prefix != nullptr) {
            while (*prefix != '\0') {
                *s++ = *prefix++;
            }
        }
        *s++ = '0';
        *s = '\0';
        return static_cast<size_t>(s - out);
    }
    // Divide a copy of the digits repeatedly by the largest power of base that fits a digit
    // (10^4 for decimal, 16^4 for hex); each remainder gives that many text digits, lowest
    // first, except that the last pass stops when the number is used up.
    mpz_dig_t *dig = mpz_dig_alloc(z->len);
    memcpy(dig, z->dig, z->len * sizeof(mpz_dig_t));
    size_t len = z->len;
    mpz_dbl_dig_t chunk = base;
    unsigned per_chunk = 1;
    while (chunk * base <= DIG_BASE) {
        chunk *= base;
        ++per_chunk;
    }
    const unsigned group = base == 10 ? 3 : 4;
    unsigned in_group = 0;
    for (;;) {
        mpz_dbl_dig_t rem = 0;
        for (size_t i = len; i-- > 0;) {
            rem = (rem << MPZ_DIG_SIZE) | dig[i];
            dig[i] = static_cast<mpz_dig_t>(rem / chunk);
            rem %= chunk;
        }
        len = mpn_remove_trailing_zeros(dig, dig + len);
        for (unsigned k = 0; k < per_chunk; ++k) {
            mpz_dbl_dig_t d = rem % base;
            rem /= base;
            if (comma != 0 && in_group == group) {
                *s++ = comma;
                in_group = 0;
            }
            *s++ = static_cast<char>(d < 10 ? '0' + d : base_char + d - 10);
            ++in_group;
            if (len == 0 && rem == 0) {
                break; // no leading zeros
            }
        }
        if (len == 0) {
            break;
        }
    }
    m_free(dig);
    if (prefix != nullptr) {
        size_t plen = strlen(prefix);
        while (plen > 0) {
            *s++ = prefix[--plen];
        }
    }
    if (z->neg) {
        *s++ = '-';
    }
    // Reverse into reading order.
    for (char *a = out, *b = s - 1; a < b; ++a, --b) {
        char t = *a;
        *a = *b;
        *b = t;
    }
    *s = '\0';
    return static_cast<size_t>(s - out);
}
