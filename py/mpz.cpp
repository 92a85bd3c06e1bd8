// Arbitrary-precision integers: digit-array primitives and the mpz_t operations built on them.
//
// Every operation sizes its destination first and then writes it, so a destination that is
// also an operand is read at each index before that index is written (or is cloned first,
// for multiplication and powers, where that order cannot be kept).

#include "py/mpz.h"

#include <cmath>

#include "supervisor/background_callback.h"

namespace {

constexpr mpz_dbl_dig_t DIG_BASE = 1u << MPZ_DIG_SIZE;

const mpz_dig_t one_dig[1] = {1};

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

// Schoolbook long division of normalised magnitudes with |num| > |den| > 0. num_dig holds
// *num_len digits and has room for one more; the remainder replaces them. quo_dig has room for
// *num_len - den_len + 1 digits. The divisor is normalised (top bit set) by shifting it by s
// bits, generated on the fly so that it needs no storage of its own.
void mpn_div(mpz_dig_t *num_dig, size_t *num_len, const mpz_dig_t *den_dig, size_t den_len,
             mpz_dig_t *quo_dig, size_t *quo_len) {
    unsigned s = 0;
    for (mpz_dbl_dig_t top = den_dig[den_len - 1]; (top & 0x8000u) == 0; top <<= 1) {
        ++s;
    }
    // The remainder gains a top digit and is shifted left by s.
    num_dig[*num_len] = 0;
    size_t nlen = *num_len + 1;
    {
        mpz_dbl_dig_t carry = 0;
        for (size_t i = 0; i < nlen; ++i) {
            mpz_dbl_dig_t v = (static_cast<mpz_dbl_dig_t>(num_dig[i]) << s) | carry;
            num_dig[i] = static_cast<mpz_dig_t>(v & MPZ_DIG_MASK);
            carry = v >> MPZ_DIG_SIZE;
        }
    }
    auto den_at = [den_dig, s](size_t i) -> mpz_dbl_dig_t {
        mpz_dbl_dig_t hi = static_cast<mpz_dbl_dig_t>(den_dig[i]) << s;
        mpz_dbl_dig_t lo = i > 0 ? static_cast<mpz_dbl_dig_t>(den_dig[i - 1]) : 0;
        return (hi | (lo >> (MPZ_DIG_SIZE - s))) & MPZ_DIG_MASK;
    };
    mpz_dbl_dig_t lead = den_at(den_len - 1);

    size_t qlen = nlen - den_len;
    for (size_t j = qlen; j-- > 0;) {
        mpz_dig_t *win = num_dig + j; // den_len + 1 digits
        mpz_dbl_dig_t top2 =
            (static_cast<mpz_dbl_dig_t>(win[den_len]) << MPZ_DIG_SIZE) | win[den_len - 1];
        mpz_dbl_dig_t q = top2 / lead;
        if (q > MPZ_DIG_MASK) {
            q = MPZ_DIG_MASK; // a quotient digit never exceeds the digit range
        }
        // win -= q * den
        mpz_dbl_dig_t carry = 0;
        mpz_dbl_dig_signed_t borrow = 0;
        for (size_t i = 0; i < den_len; ++i) {
            mpz_dbl_dig_t p = q * den_at(i) + carry;
            carry = p >> MPZ_DIG_SIZE;
            borrow += static_cast<mpz_dbl_dig_signed_t>(win[i]) -
                      static_cast<mpz_dbl_dig_signed_t>(p & MPZ_DIG_MASK);
            win[i] = static_cast<mpz_dig_t>(borrow & MPZ_DIG_MASK);
            borrow >>= MPZ_DIG_SIZE;
        }
        borrow += static_cast<mpz_dbl_dig_signed_t>(win[den_len]) -
                  static_cast<mpz_dbl_dig_signed_t>(carry);
        win[den_len] = static_cast<mpz_dig_t>(borrow & MPZ_DIG_MASK);
        borrow >>= MPZ_DIG_SIZE;
        // The estimate is at most two too large: add the divisor back while the window is
        // negative.
        while (borrow != 0) {
            --q;
            mpz_dbl_dig_t c = 0;
            for (size_t i = 0; i < den_len; ++i) {
                c += static_cast<mpz_dbl_dig_t>(win[i]) + den_at(i);
                win[i] = static_cast<mpz_dig_t>(c & MPZ_DIG_MASK);
                c >>= MPZ_DIG_SIZE;
            }
            c += win[den_len];
            win[den_len] = static_cast<mpz_dig_t>(c & MPZ_DIG_MASK);
            c >>= MPZ_DIG_SIZE;
            borrow += static_cast<mpz_dbl_dig_signed_t>(c);
        }
        quo_dig[j] = static_cast<mpz_dig_t>(q);
    }
    *quo_len = mpn_remove_trailing_zeros(quo_dig, quo_dig + qlen);

    // The remainder is the low den_len digits, shifted back.
    *num_len = mpn_shr(num_dig, num_dig, den_len, s);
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
    mpz_dbl_dig_t carry = 0;
    size_t i = 0;
    for (; i < klen; ++i) {
        carry += static_cast<mpz_dbl_dig_t>(jdig[i]) + kdig[i];
        idig[i] = static_cast<mpz_dig_t>(carry & MPZ_DIG_MASK);
        carry >>= MPZ_DIG_SIZE;
    }
    for (; i < jlen; ++i) {
        carry += jdig[i];
        idig[i] = static_cast<mpz_dig_t>(carry & MPZ_DIG_MASK);
        carry >>= MPZ_DIG_SIZE;
    }
    if (carry != 0) {
        idig[i++] = static_cast<mpz_dig_t>(carry);
    }
    return mpn_remove_trailing_zeros(idig, idig + i);
}

size_t mpn_sub(mpz_dig_t *idig, const mpz_dig_t *jdig, size_t jlen, const mpz_dig_t *kdig,
               size_t klen) {
    mpz_dbl_dig_signed_t borrow = 0;
    size_t i = 0;
    for (; i < klen; ++i) {
        borrow +=
            static_cast<mpz_dbl_dig_signed_t>(jdig[i]) - static_cast<mpz_dbl_dig_signed_t>(kdig[i]);
        idig[i] = static_cast<mpz_dig_t>(borrow & MPZ_DIG_MASK);
        borrow >>= MPZ_DIG_SIZE;
    }
    for (; i < jlen; ++i) {
        borrow += jdig[i];
        idig[i] = static_cast<mpz_dig_t>(borrow & MPZ_DIG_MASK);
        borrow >>= MPZ_DIG_SIZE;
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
    mpz_need_dig(dest, lhs->len + (rhs + MPZ_DIG_SIZE - 1) / MPZ_DIG_SIZE);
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
    mpz_t *temp = nullptr;
    if (lhs == dest) {
        lhs = temp = mpz_clone(lhs);
        if (rhs == dest) {
            rhs = lhs;
        }
    } else if (rhs == dest) {
        rhs = temp = mpz_clone(rhs);
    }
    // The product's digits do not depend on the order of the operands: rows over the shorter
    // one mean fewer, longer inner loops (a big number times a small one is one or two rows).
    const mpz_t *outer = rhs, *inner = lhs;
    if (outer->len > inner->len) {
        outer = lhs;
        inner = rhs;
    }
    size_t ilen = inner->len, olen = outer->len;
    mpz_need_dig(dest, ilen + olen);
    mpz_dig_t *out = dest->dig;
    const mpz_dig_t *idig = inner->dig;
    const mpz_dig_t *odig = outer->dig;
    memset(out, 0, (ilen + olen) * sizeof(mpz_dig_t));
    for (size_t j = 0; j < olen; ++j) {
        mpz_dbl_dig_t r = odig[j];
        if (r != 0) {
            mpz_dbl_dig_t carry = 0;
            mpz_dig_t *row = out + j;
            size_t i = 0;
            // Two digits per step: the loop overhead is a large part of so short a body.
            for (; i + 2 <= ilen; i += 2) {
                carry +=
                    static_cast<mpz_dbl_dig_t>(row[i]) + static_cast<mpz_dbl_dig_t>(idig[i]) * r;
                row[i] = static_cast<mpz_dig_t>(carry & MPZ_DIG_MASK);
                carry >>= MPZ_DIG_SIZE;
                carry += static_cast<mpz_dbl_dig_t>(row[i + 1]) +
                         static_cast<mpz_dbl_dig_t>(idig[i + 1]) * r;
                row[i + 1] = static_cast<mpz_dig_t>(carry & MPZ_DIG_MASK);
                carry >>= MPZ_DIG_SIZE;
            }
            for (; i < ilen; ++i) {
                carry +=
                    static_cast<mpz_dbl_dig_t>(row[i]) + static_cast<mpz_dbl_dig_t>(idig[i]) * r;
                row[i] = static_cast<mpz_dig_t>(carry & MPZ_DIG_MASK);
                carry >>= MPZ_DIG_SIZE;
            }
            row[ilen] = static_cast<mpz_dig_t>(carry);
        }
        // Long products must not starve the background work.
        background_callback_run_all();
    }
    dest->len = mpn_remove_trailing_zeros(dest->dig, dest->dig + ilen + olen);
    dest->neg = (lhs->neg ^ rhs->neg) && dest->len != 0;
    mpz_free(temp);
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
    // The quotient is written before the operands are finished with: work on copies of
    // operands that it overlaps.
    mpz_t *lhs_copy = nullptr;
    mpz_t *rhs_copy = nullptr;
    if (lhs == dest_quo || (lhs == dest_rem && rhs == dest_quo)) {
        lhs = lhs_copy = mpz_clone(lhs);
    }
    if (rhs == dest_quo || rhs == dest_rem) {
        rhs = rhs_copy = mpz_clone(rhs);
    }
    bool lhs_neg = lhs->neg;
    bool rhs_neg = rhs->neg;

    mpz_need_dig(dest_quo, lhs->len + 1);
    memset(dest_quo->dig, 0, (lhs->len + 1) * sizeof(mpz_dig_t));
    dest_quo->len = 0;
    dest_quo->neg = 0;
    // The remainder starts as a copy of lhs with a spare digit (dest_rem may be lhs itself).
    mpz_need_dig(dest_rem, lhs->len + 1);
    mpz_set(dest_rem, lhs);

    int c = mpn_cmp(lhs->dig, lhs->len, rhs->dig, rhs->len);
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
    mpz_free(lhs_copy);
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
    // Divide a copy of the digits by base repeatedly; remainders are the digits, lowest first.
    mpz_dig_t *dig = mpz_dig_alloc(z->len);
    memcpy(dig, z->dig, z->len * sizeof(mpz_dig_t));
    size_t len = z->len;
    const unsigned group = base == 10 ? 3 : 4;
    unsigned in_group = 0;
    for (;;) {
        mpz_dbl_dig_t rem = 0;
        for (size_t i = len; i-- > 0;) {
            rem = (rem << MPZ_DIG_SIZE) | dig[i];
            dig[i] = static_cast<mpz_dig_t>(rem / base);
            rem %= base;
        }
        len = mpn_remove_trailing_zeros(dig, dig + len);
        if (comma != 0 && in_group == group) {
            *s++ = comma;
            in_group = 0;
        }
        *s++ = static_cast<char>(rem < 10 ? '0' + rem : base_char + rem - 10);
        ++in_group;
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
