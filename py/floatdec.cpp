// Exact float/decimal arithmetic: a small fixed-size unsigned integer of 32-bit words and the
// three conversions built on it. Common cases (scales whose powers of 5 fit one word and
// products that fit 64 bits) take a direct 64-bit path; the word loops handle the rest.

#include "py/floatdec.h"

#include <cmath>
#include <cstring>

namespace {

// 5^0 .. 5^13: the largest powers of 5 that fit a 32-bit word.
constexpr uint32_t pow5_u32[] = {1,     5,      25,      125,     625,      3125,      15625,
                                 78125, 390625, 1953125, 9765625, 48828125, 244140625, 1220703125};
constexpr int POW5_CHUNK = 13;
static_assert(sizeof(pow5_u32) / sizeof(pow5_u32[0]) == POW5_CHUNK + 1);

// 10^0 .. 10^10, exact in single precision (5^10 is below 2^24).
constexpr zy_float_t pow10_float[] = {1e0f, 1e1f, 1e2f, 1e3f, 1e4f, 1e5f,
                                      1e6f, 1e7f, 1e8f, 1e9f, 1e10f};

constexpr int BIG_WORDS = 12;

// An unsigned integer, least significant word first; len words are in use and the top one
// is non-zero (len 0 is zero).
struct big_t {
    uint32_t w[BIG_WORDS];
    int len;
};

inline int bitlen64(uint64_t v) {
    return v == 0 ? 0 : 64 - __builtin_clzll(v);
}

void big_set(big_t *b, uint64_t v) {
    b->w[0] = static_cast<uint32_t>(v);
    b->w[1] = static_cast<uint32_t>(v >> 32);
    b->len = (v >> 32) != 0 ? 2 : (v != 0 ? 1 : 0);
}

void big_trim(big_t *b) {
    while (b->len > 0 && b->w[b->len - 1] == 0) {
        --b->len;
    }
}

int big_bitlen(const big_t *b) {
    return b->len == 0 ? 0 : 32 * (b->len - 1) + 32 - __builtin_clz(b->w[b->len - 1]);
}

uint64_t big_u64(const big_t *b) {
    zy_assert(b->len <= 2);
    uint64_t v = b->len > 0 ? b->w[0] : 0;
    if (b->len > 1) {
        v |= static_cast<uint64_t>(b->w[1]) << 32;
    }
    return v;
}

void big_mul_u32(big_t *b, uint32_t m) {
    uint64_t carry = 0;
    for (int i = 0; i < b->len; ++i) {
        uint64_t p = static_cast<uint64_t>(b->w[i]) * m + carry;
        b->w[i] = static_cast<uint32_t>(p);
        carry = p >> 32;
    }
    if (carry != 0) {
        zy_assert(b->len < BIG_WORDS);
        b->w[b->len++] = static_cast<uint32_t>(carry);
    }
}

void big_mul_pow5(big_t *b, int k) {
    for (; k > 0; k -= POW5_CHUNK) {
        big_mul_u32(b, pow5_u32[k < POW5_CHUNK ? k : POW5_CHUNK]);
    }
}

// Divides in place and returns the remainder.
uint32_t big_div_u32(big_t *b, uint32_t d) {
    uint64_t r = 0;
    for (int i = b->len - 1; i >= 0; --i) {
        uint64_t cur = (r << 32) | b->w[i];
        b->w[i] = static_cast<uint32_t>(cur / d);
        r = cur % d;
    }
    big_trim(b);
    return static_cast<uint32_t>(r);
}

// Floor division by 5^k; true when nothing was dropped.
bool big_div_pow5(big_t *b, int k) {
    bool exact = true;
    for (; k > 0; k -= POW5_CHUNK) {
        exact &= big_div_u32(b, pow5_u32[k < POW5_CHUNK ? k : POW5_CHUNK]) == 0;
    }
    return exact;
}

void big_shl(big_t *b, int n) {
    if (b->len == 0 || n == 0) {
        return;
    }
    int words = n / 32;
    int bits = n % 32;
    int len = b->len + words + (bits != 0 ? 1 : 0);
    zy_assert(len <= BIG_WORDS);
    for (int i = len - 1; i >= words; --i) {
        int src = i - words;
        uint32_t hi = src < b->len ? b->w[src] : 0;
        uint32_t lo = src >= 1 && src - 1 < b->len ? b->w[src - 1] : 0;
        b->w[i] = bits == 0 ? hi : (hi << bits) | (lo >> (32 - bits));
    }
    for (int i = 0; i < words; ++i) {
        b->w[i] = 0;
    }
    b->len = len;
    big_trim(b);
}

// Floor division by 2^n; true when only zero bits were dropped.
bool big_shr(big_t *b, int n) {
    if (n <= 0 || b->len == 0) {
        return true;
    }
    int words = n / 32;
    int bits = n % 32;
    if (words >= b->len) {
        b->len = 0;
        return false; // b was non-zero, and all of it is gone
    }
    bool exact = true;
    for (int i = 0; i < words; ++i) {
        exact &= b->w[i] == 0;
    }
    if (bits != 0) {
        exact &= (b->w[words] & ((1u << bits) - 1)) == 0;
    }
    int len = b->len - words;
    for (int i = 0; i < len; ++i) {
        uint32_t lo = b->w[i + words];
        uint32_t hi = i + words + 1 < b->len ? b->w[i + words + 1] : 0;
        b->w[i] = bits == 0 ? lo : (lo >> bits) | (hi << (32 - bits));
    }
    b->len = len;
    big_trim(b);
    return exact;
}

// The float nearest to (v + t) * 2^be (t as for zy_fdec_to_float), as raw bits.
uint32_t round_u64(uint64_t v, int be, bool sticky) {
    int nb = bitlen64(v);
    int top = nb - 1 + be; // v * 2^be lies in [2^top, 2^(top + 1))
    if (top >= 128) {
        return 0x7F800000u;
    }
    // Weight of the last mantissa bit: 24 significant bits for normal numbers, a fixed 2^-149
    // below them.
    int lsb = top >= -126 ? top - 23 : -149;
    int shift = lsb - be;
    uint64_t mant;
    bool round_bit = false;
    bool rest = sticky;
    if (shift <= 0) {
        mant = v << -shift; // at most 24 bits: the value is exact
    } else if (shift > 64) {
        return 0; // below half the smallest subnormal
    } else {
        round_bit = ((v >> (shift - 1)) & 1) != 0;
        rest |= shift >= 2 && (v & ((uint64_t(1) << (shift - 1)) - 1)) != 0;
        mant = shift == 64 ? 0 : v >> shift;
    }
    if (round_bit && (rest || (mant & 1) != 0)) {
        ++mant;
    }
    // For a normal number the hidden bit in mant adds the last 1 to the exponent field; a
    // mantissa that rounds up to 2^24 (or a subnormal one to 2^23) carries into it correctly.
    uint64_t bits = top >= -126 ? (static_cast<uint64_t>(top + 126) << 23) + mant : mant;
    return bits >= 0x7F800000u ? 0x7F800000u : static_cast<uint32_t>(bits);
}

zy_float_t float_of_bits(uint32_t u) {
    zy_float_t f;
    memcpy(&f, &u, sizeof(f));
    return f;
}

} // namespace

uint64_t zy_fdec_scale(uint32_t x, int e2, int s, bool *exact) {
    int t = e2 + s; // the power of 2 left after splitting 10^s into 5^s * 2^s
    if (s >= 0 && s <= POW5_CHUNK) {
        uint64_t p = static_cast<uint64_t>(x) * pow5_u32[s];
        if (t >= 0) {
            zy_assert(bitlen64(p) + t <= 64);
            *exact = true;
            return p << t;
        }
        if (t <= -64) {
            *exact = p == 0;
            return 0;
        }
        *exact = (p & ((uint64_t(1) << -t) - 1)) == 0;
        return p >> -t;
    }
    if (s < 0 && s >= -POW5_CHUNK) {
        uint32_t d = pow5_u32[-s];
        if (t >= 0 && bitlen64(x) + t <= 64) {
            uint64_t n = static_cast<uint64_t>(x) << t;
            *exact = n % d == 0;
            return n / d;
        }
        if (t < 0) {
            uint64_t q = x / d;
            bool ex = x % d == 0;
            if (t <= -64) {
                *exact = ex && q == 0;
                return 0;
            }
            *exact = ex && (q & ((uint64_t(1) << -t) - 1)) == 0;
            return q >> -t;
        }
    }
    big_t b;
    big_set(&b, x);
    bool ex = true;
    if (s > 0) {
        big_mul_pow5(&b, s);
    } else if (s < 0) {
        if (t > 0) {
            big_shl(&b, t);
            t = 0;
        }
        ex = big_div_pow5(&b, -s);
    }
    if (t > 0) {
        big_shl(&b, t);
    } else if (t < 0) {
        ex &= big_shr(&b, -t);
    }
    *exact = ex;
    return big_u64(&b);
}

zy_float_t zy_fdec_to_float(uint64_t d, int q10, int p2, bool sticky) {
    if (d == 0) {
        return 0.0f;
    }
    int dbits = bitlen64(d);
    // Certainly out of range: 10^q > 2^(3q) for q > 0 and 10^q < 2^(3q) for q < 0.
    if (q10 > 0 && static_cast<int64_t>(dbits) - 1 + 3 * static_cast<int64_t>(q10) + p2 >= 129) {
        return INFINITY;
    }
    if (q10 < 0 && static_cast<int64_t>(dbits) + 3 * static_cast<int64_t>(q10) + p2 < -151) {
        return 0.0f;
    }
    // Exact operands of one single-precision operation: IEEE rounds the result correctly.
    if (!sticky && p2 == 0 && d < (uint64_t(1) << 24) && q10 >= -10 && q10 <= 10) {
        return q10 >= 0 ? static_cast<zy_float_t>(d) * pow10_float[q10]
                        : static_cast<zy_float_t>(d) / pow10_float[-q10];
    }
    // Products that fit 64 bits round directly, and so do quotients of a 32-bit value shifted
    // to the top of 64 bits by one power of 5 of 32 bits (they keep 32 significant bits).
    if (q10 < 0 && q10 >= -POW5_CHUNK && d <= UINT32_MAX) {
        int shift = 63 - dbits;
        uint64_t n = d << shift;
        uint32_t p5 = pow5_u32[-q10];
        sticky |= n % p5 != 0;
        return float_of_bits(round_u64(n / p5, p2 + q10 - shift, sticky));
    }
    if (q10 >= 0 && q10 <= 27) {
        uint64_t p5 = 1;
        for (int k = q10; k > 0; k -= POW5_CHUNK) {
            p5 *= pow5_u32[k < POW5_CHUNK ? k : POW5_CHUNK];
        }
        uint64_t n;
        if (!__builtin_mul_overflow(d, p5, &n)) {
            return float_of_bits(round_u64(n, p2 + q10, sticky));
        }
    }
    big_t b;
    big_set(&b, d);
    int be;
    if (q10 >= 0) {
        big_mul_pow5(&b, q10);
        be = p2 + q10;
    } else {
        // Shift left far enough that the quotient keeps at least 26 significant bits: 24 for
        // the mantissa, one to round with and one to spare. (k * 9511) >> 12 bounds
        // k * log2(5) from above.
        int k = -q10;
        int need = ((k * 9511) >> 12) + 1 + 27;
        int shift = need > dbits ? need - dbits : 0;
        big_shl(&b, shift);
        sticky |= !big_div_pow5(&b, k);
        be = p2 + q10 - shift;
    }
    // Keep the top 64 bits; what falls off only makes the value a little larger.
    int nb = big_bitlen(&b);
    if (nb > 64) {
        sticky |= !big_shr(&b, nb - 64);
        be += nb - 64;
    }
    return float_of_bits(round_u64(big_u64(&b), be, sticky));
}

int zy_fdec_digits(uint32_t h, int e2, char *out, int *exp10) {
    big_t b;
    big_set(&b, h);
    int frac_digits = 0;
    if (e2 >= 0) {
        big_shl(&b, e2);
    } else {
        // h * 2^e2 = h * 5^-e2 / 10^-e2: the digits of h * 5^-e2 with the point moved.
        big_mul_pow5(&b, -e2);
        frac_digits = -e2;
    }
    // Nine digits at a time from the low end, into the tail of a scratch buffer.
    char tmp[ZY_FDEC_DIGITS_MAX + 9];
    int pos = static_cast<int>(sizeof(tmp));
    while (b.len > 0) {
        uint32_t chunk = big_div_u32(&b, 1000000000u);
        for (int i = 0; i < 9; ++i) {
            tmp[--pos] = static_cast<char>('0' + chunk % 10);
            chunk /= 10;
        }
    }
    while (pos < static_cast<int>(sizeof(tmp)) && tmp[pos] == '0') {
        ++pos;
    }
    int n = static_cast<int>(sizeof(tmp)) - pos;
    zy_assert(n > 0 && n <= ZY_FDEC_DIGITS_MAX);
    memcpy(out, tmp + pos, static_cast<size_t>(n));
    *exp10 = n - 1 - frac_digits;
    return n;
}
