// Heap ints: construction, conversion and the operators of arbitrary-precision integers.
//
// A small-int operand takes part through a temporary mpz_t over a 2-digit stack buffer, so the
// only allocation of an operation is its result. Results are built in a local mpz_t and only
// then moved into a fresh object, so an operand is never changed, not even when the allocator
// raises MemoryError half-way; a result that fits the small range gives its digits back at
// once instead of leaving them (and an object) for the collector.

#include <cmath>

#include "py/gc.h"
#include "py/objfloat.h"
#include "py/objint.h"
#include "py/runtime.h"
#include "supervisor/shared/translate/translate.h"

namespace {

// 2147483647: the digit pair of sys.maxsize.
const mpz_dig_t maxsize_dig[MPZ_NUM_DIG_FOR_INT] = {0xFFFF, 0x7FFF};

// The mpz of an int (small or heap); a small one is built over the caller's stack digits.
const mpz_t *int_mpz(zy_obj_t o, mpz_t *tmp, mpz_dig_t *tmp_dig) {
    if (zy_obj_is_small_int(o)) {
        mpz_init_fixed_from_int(tmp, tmp_dig, MPZ_NUM_DIG_FOR_INT, ZY_OBJ_SMALL_INT_VALUE(o));
        return tmp;
    }
    return &ZY_OBJ_TO_PTR<zy_obj_int_t>(o)->mpz;
}

// A heap int whose value fits the small range comes back as the small int.
zy_obj_t int_narrow(zy_obj_int_t *o) {
    zy_int_t v;
    if (mpz_as_int_checked(&o->mpz, &v) && ZY_SMALL_INT_FITS(v)) {
        return ZY_OBJ_NEW_SMALL_INT(v);
    }
    return ZY_OBJ_FROM_PTR(o);
}

// Digits of the stack buffer a short quotient is worked out in.
constexpr size_t QUO_STACK_DIG = 8;

// The int for a result computed into the local r, which this takes over: a small int (r's
// digits are freed) or a new heap int holding r's digits. Digits r has on the stack (fixed)
// are copied to a heap block of just their length.
zy_obj_t int_from_result(mpz_t *r) {
    zy_int_t v;
    if (mpz_as_int_checked(r, &v) && ZY_SMALL_INT_FITS(v)) {
        mpz_deinit(r);
        return ZY_OBJ_NEW_SMALL_INT(v);
    }
    if (r->fixed_dig) {
        zy_obj_int_t *o = zy_obj_int_new_mpz();
        mpz_need_dig(&o->mpz, r->len);
        memcpy(o->mpz.dig, r->dig, r->len * sizeof(mpz_dig_t));
        o->mpz.len = r->len;
        o->mpz.neg = r->neg;
        return ZY_OBJ_FROM_PTR(o);
    }
    zy_obj_int_t *o = zy_obj_malloc<zy_obj_int_t>(&zy_type_int);
    o->mpz = *r;
    return ZY_OBJ_FROM_PTR(o);
}

// ---- operands of at most 64 bits ----
//
// Most heap ints the programs make are a little past the small range (a product of two small
// ints, a running sum): an operator on two of those is worked out in 64-bit machine arithmetic
// on the magnitudes, so no scratch digits are allocated, and a result that fits the small
// range allocates nothing at all.

// A sign and a magnitude below 2^64.
struct mag64_t {
    bool neg;
    uint64_t mag;
};

// The value of z when it has at most four digits (read as two 32-bit halves: 64-bit shifts
// are a call's worth of work on a 32-bit machine).
bool mpz_to_mag64(const mpz_t *z, mag64_t *out) {
    const mpz_dig_t *d = z->dig;
    uint32_t lo = 0, hi = 0;
    switch (z->len) {
    case 4:
        hi = static_cast<uint32_t>(d[3]) << MPZ_DIG_SIZE;
        [[fallthrough]];
    case 3:
        hi |= d[2];
        [[fallthrough]];
    case 2:
        lo = static_cast<uint32_t>(d[1]) << MPZ_DIG_SIZE;
        [[fallthrough]];
    case 1:
        lo |= d[0];
        [[fallthrough]];
    case 0:
        break;
    default:
        return false;
    }
    out->neg = z->neg;
    out->mag = (static_cast<uint64_t>(hi) << 32) | lo;
    return true;
}

// A fresh heap int record (zeroed by the collector, so it holds zero with no digits), straight
// from the collector: the record is plain data for the marker to scan.
zy_obj_int_t *int_record_new() {
    void *p = gc_alloc(sizeof(zy_obj_int_t), 0);
    if (ZY_UNLIKELY(p == nullptr)) {
        m_malloc_fail(sizeof(zy_obj_int_t));
    }
    zy_obj_int_t *o = static_cast<zy_obj_int_t *>(p);
    o->base.type = &zy_type_int;
    return o;
}

// A digit block of n digits that the marker never scans (digits are not pointers).
mpz_dig_t *int_digits_new(size_t n) {
    void *p = gc_alloc(n * sizeof(mpz_dig_t), GC_ALLOC_FLAG_DO_NOT_COLLECT);
    if (ZY_UNLIKELY(p == nullptr)) {
        m_malloc_fail(n * sizeof(mpz_dig_t));
    }
    return static_cast<mpz_dig_t *>(p);
}

// The heap int of sign and magnitude lo + hi * 2^32 (past the small range): a new record with
// just the digits the magnitude needs (at least two), sized once and written directly.
ZY_NOINLINE zy_obj_t int_heap_from_mag64(bool neg, uint32_t lo, uint32_t hi) {
    size_t n = hi == 0 ? 2 : (hi >> MPZ_DIG_SIZE) == 0 ? 3 : 4;
    zy_obj_int_t *o = int_record_new();
    mpz_dig_t *d = int_digits_new(n);
    d[0] = static_cast<mpz_dig_t>(lo);
    d[1] = static_cast<mpz_dig_t>(lo >> MPZ_DIG_SIZE);
    if (n > 2) {
        d[2] = static_cast<mpz_dig_t>(hi);
        if (n > 3) {
            d[3] = static_cast<mpz_dig_t>(hi >> MPZ_DIG_SIZE);
        }
    }
    // The whole header in one go (the sign and the size share a word).
    o->mpz = mpz_t{neg, 0, n, n, d};
    return ZY_OBJ_FROM_PTR(o);
}

// The int of sign and magnitude: a small int when it fits (decided in line), else the heap int.
inline zy_obj_t int_from_mag64(bool neg, uint64_t mag) {
    uint32_t lo = static_cast<uint32_t>(mag), hi = static_cast<uint32_t>(mag >> 32);
    if (hi == 0 && lo <= static_cast<uint32_t>(ZY_SMALL_INT_MAX) + (neg ? 1u : 0u)) {
        zy_int_t v = static_cast<zy_int_t>(lo);
        return ZY_OBJ_NEW_SMALL_INT(neg ? -v : v);
    }
    return int_heap_from_mag64(neg, lo, hi);
}

// The value of the int o (small, or a heap int record) when it fits 64 bits: the operand
// loader of the straight path, kept in line so nothing is called on the way.
__attribute__((always_inline)) inline bool obj_to_mag64(zy_obj_t o, mag64_t *out) {
    if (zy_obj_is_small_int(o)) {
        zy_int_t v = ZY_OBJ_SMALL_INT_VALUE(o);
        out->neg = v < 0;
        out->mag = v < 0 ? 0u - static_cast<zy_uint_t>(v) : static_cast<zy_uint_t>(v);
        return true;
    }
    const mpz_t *z = &ZY_OBJ_TO_PTR<zy_obj_int_t>(o)->mpz;
    size_t len = z->len;
    if (len > 4) {
        return false;
    }
    const mpz_dig_t *d = z->dig;
    uint32_t lo = 0, hi = 0;
    if (len >= 1) {
        lo = d[0];
        if (len >= 2) {
            lo |= static_cast<uint32_t>(d[1]) << MPZ_DIG_SIZE;
            if (len >= 3) {
                hi = d[2];
                if (len == 4) {
                    hi |= static_cast<uint32_t>(d[3]) << MPZ_DIG_SIZE;
                }
            }
        }
    }
    out->neg = z->neg;
    out->mag = (static_cast<uint64_t>(hi) << 32) | lo;
    return true;
}

// lhs compared with rhs: -1, 0 or 1.
int mag64_cmp(const mag64_t &l, const mag64_t &r) {
    if (l.neg != r.neg) {
        // Zero is never negative, so differing signs settle it.
        return l.neg ? -1 : 1;
    }
    int c = l.mag < r.mag ? -1 : l.mag > r.mag ? 1 : 0;
    return l.neg ? -c : c;
}

// Two's complement of a magnitude below 2^63 (for the bitwise operators).
int64_t mag64_signed(const mag64_t &v) {
    int64_t m = static_cast<int64_t>(v.mag);
    return v.neg ? -m : m;
}

bool is_mag64_op(unsigned code) {
    switch (code) {
    case ZY_BINARY_OP_OR:
    case ZY_BINARY_OP_XOR:
    case ZY_BINARY_OP_AND:
    case ZY_BINARY_OP_ADD:
    case ZY_BINARY_OP_SUBTRACT:
    case ZY_BINARY_OP_MULTIPLY:
    case ZY_BINARY_OP_FLOOR_DIVIDE:
    case ZY_BINARY_OP_MODULO:
        return true;
    default:
        return false;
    }
}

// lhs op rhs for operands within 64 bits (op a plain operator: in-place forms already mapped),
// or ZY_OBJ_NULL when the digit arithmetic has to do it: a result or an intermediate value past
// 64 bits, a shift count that is negative or 64 or more, and the operators not listed. (Pairs
// whose magnitudes both fit 32 bits take binary_op_mag32 instead.)
__attribute__((always_inline)) inline zy_obj_t binary_op_mag64(unsigned code, const mag64_t &l,
                                                               const mag64_t &r) {
    switch (code) {
    case ZY_BINARY_OP_LESS:
        return zy_obj_new_bool(mag64_cmp(l, r) < 0);
    case ZY_BINARY_OP_MORE:
        return zy_obj_new_bool(mag64_cmp(l, r) > 0);
    case ZY_BINARY_OP_EQUAL:
        return zy_obj_new_bool(l.neg == r.neg && l.mag == r.mag);
    case ZY_BINARY_OP_LESS_EQUAL:
        return zy_obj_new_bool(mag64_cmp(l, r) <= 0);
    case ZY_BINARY_OP_MORE_EQUAL:
        return zy_obj_new_bool(mag64_cmp(l, r) >= 0);
    case ZY_BINARY_OP_ADD:
    case ZY_BINARY_OP_SUBTRACT: {
        bool rneg = code == ZY_BINARY_OP_ADD ? r.neg : (r.mag != 0 && !r.neg);
        if (l.neg == rneg) {
            uint64_t sum;
            if (__builtin_add_overflow(l.mag, r.mag, &sum)) {
                return ZY_OBJ_NULL;
            }
            return int_from_mag64(l.neg && sum != 0, sum);
        }
        // Signs differ: the larger magnitude gives the sign.
        if (l.mag >= r.mag) {
            return int_from_mag64(l.neg && l.mag != r.mag, l.mag - r.mag);
        }
        return int_from_mag64(rneg, r.mag - l.mag);
    }
    case ZY_BINARY_OP_MULTIPLY: {
        uint64_t prod;
        if (__builtin_mul_overflow(l.mag, r.mag, &prod)) {
            return ZY_OBJ_NULL;
        }
        return int_from_mag64((l.neg != r.neg) && prod != 0, prod);
    }
    case ZY_BINARY_OP_FLOOR_DIVIDE:
    case ZY_BINARY_OP_MODULO: {
        if (r.mag == 0) {
            zy_raise_ZeroDivisionError();
        }
        uint64_t q = l.mag / r.mag;
        uint64_t m = l.mag % r.mag;
        if (l.neg != r.neg && m != 0) {
            // Floor: the quotient moves one further from zero, the remainder to the divisor's
            // side. q + 1 cannot wrap: a non-zero remainder means |rhs| > 1.
            ++q;
            m = r.mag - m;
        }
        if (code == ZY_BINARY_OP_FLOOR_DIVIDE) {
            return int_from_mag64(l.neg != r.neg && q != 0, q);
        }
        return int_from_mag64(r.neg && m != 0, m);
    }
    case ZY_BINARY_OP_AND:
    case ZY_BINARY_OP_OR:
    case ZY_BINARY_OP_XOR: {
        if ((l.mag | r.mag) >> 63) {
            return ZY_OBJ_NULL;
        }
        int64_t a = mag64_signed(l), b = mag64_signed(r);
        int64_t v = code == ZY_BINARY_OP_AND  ? (a & b)
                    : code == ZY_BINARY_OP_OR ? (a | b)
                                              : (a ^ b);
        return v < 0 ? int_from_mag64(true, 0ull - static_cast<uint64_t>(v))
                     : int_from_mag64(false, static_cast<uint64_t>(v));
    }
    case ZY_BINARY_OP_LSHIFT:
    case ZY_BINARY_OP_RSHIFT: {
        if (r.neg || r.mag >= 64) {
            return ZY_OBJ_NULL; // the digit path raises, or shifts by a long count
        }
        unsigned count = static_cast<unsigned>(r.mag);
        if (code == ZY_BINARY_OP_LSHIFT) {
            if (l.mag != 0 && (l.mag >> (63 - count)) >> 1 != 0) {
                return ZY_OBJ_NULL;
            }
            return int_from_mag64(l.neg, l.mag << count);
        }
        // A negative number rounds toward minus infinity: shifted-out 1 bits bump the magnitude.
        uint64_t q = l.mag >> count;
        if (l.neg && (l.mag & ((1ull << count) - 1)) != 0) {
            ++q;
        }
        return int_from_mag64(l.neg && q != 0, q);
    }
    default:
        return ZY_OBJ_NULL;
    }
}

// ---- operands within 32 bits ----
//
// The common case of the straight path (a small int, or a heap int of one or two digits, on
// both sides) keeps each magnitude in one machine word: the operators are those of
// binary_op_mag64 on the same values, with no 64-bit operand in sight.

// The sign and magnitude of o when the magnitude fits 32 bits.
__attribute__((always_inline)) inline bool obj_to_mag32(zy_obj_t o, bool *neg, uint32_t *mag) {
    if (zy_obj_is_small_int(o)) {
        zy_int_t v = ZY_OBJ_SMALL_INT_VALUE(o);
        *neg = v < 0;
        *mag = v < 0 ? 0u - static_cast<uint32_t>(v) : static_cast<uint32_t>(v);
        return true;
    }
    const mpz_t *z = &ZY_OBJ_TO_PTR<zy_obj_int_t>(o)->mpz;
    size_t len = z->len;
    if (len > 2) {
        return false;
    }
    const mpz_dig_t *d = z->dig;
    *mag = len == 2 ? (d[0] | static_cast<uint32_t>(d[1]) << MPZ_DIG_SIZE) : len == 1 ? d[0] : 0;
    *neg = z->neg;
    return true;
}

// The int of sign and a magnitude below 2^32.
inline zy_obj_t int_from_mag32(bool neg, uint32_t mag) {
    if (mag <= static_cast<uint32_t>(ZY_SMALL_INT_MAX) + (neg ? 1u : 0u)) {
        zy_int_t v = static_cast<zy_int_t>(mag);
        return ZY_OBJ_NEW_SMALL_INT(neg ? -v : v);
    }
    return int_heap_from_mag64(neg, mag, 0);
}

// lhs op rhs as binary_op_mag64 gives it, for magnitudes a and b below 2^32.
__attribute__((always_inline)) inline zy_obj_t binary_op_mag32(unsigned code, bool an, uint32_t a,
                                                               bool bn, uint32_t b) {
    switch (code) {
    case ZY_BINARY_OP_LESS:
    case ZY_BINARY_OP_MORE:
    case ZY_BINARY_OP_EQUAL:
    case ZY_BINARY_OP_LESS_EQUAL:
    case ZY_BINARY_OP_MORE_EQUAL: {
        // Zero is never negative, so differing signs settle the order.
        int c = an != bn ? (an ? -1 : 1) : a < b ? -1 : a > b ? 1 : 0;
        if (an && an == bn) {
            c = -c;
        }
        bool t = code == ZY_BINARY_OP_LESS         ? c < 0
                 : code == ZY_BINARY_OP_MORE       ? c > 0
                 : code == ZY_BINARY_OP_EQUAL      ? c == 0
                 : code == ZY_BINARY_OP_LESS_EQUAL ? c <= 0
                                                   : c >= 0;
        return zy_obj_new_bool(t);
    }
    case ZY_BINARY_OP_ADD:
    case ZY_BINARY_OP_SUBTRACT: {
        bool bneg = code == ZY_BINARY_OP_ADD ? bn : (b != 0 && !bn);
        if (an == bneg) {
            uint64_t sum = static_cast<uint64_t>(a) + b;
            return int_from_mag64(an && sum != 0, sum);
        }
        // Signs differ: the larger magnitude gives the sign.
        if (a >= b) {
            return int_from_mag32(an && a != b, a - b);
        }
        return int_from_mag32(bneg, b - a);
    }
    case ZY_BINARY_OP_MULTIPLY: {
        uint64_t prod = static_cast<uint64_t>(a) * b;
        return int_from_mag64(an != bn && prod != 0, prod);
    }
    case ZY_BINARY_OP_FLOOR_DIVIDE:
    case ZY_BINARY_OP_MODULO: {
        if (b == 0) {
            zy_raise_ZeroDivisionError();
        }
        uint32_t q = a / b, m = a % b;
        if (an != bn && m != 0) {
            // Floor, as in binary_op_mag64; q + 1 cannot wrap since |rhs| > 1.
            ++q;
            m = b - m;
        }
        if (code == ZY_BINARY_OP_FLOOR_DIVIDE) {
            return int_from_mag32(an != bn && q != 0, q);
        }
        return int_from_mag32(bn && m != 0, m);
    }
    case ZY_BINARY_OP_AND:
    case ZY_BINARY_OP_OR:
    case ZY_BINARY_OP_XOR: {
        int64_t x = an ? -static_cast<int64_t>(a) : static_cast<int64_t>(a);
        int64_t y = bn ? -static_cast<int64_t>(b) : static_cast<int64_t>(b);
        int64_t v = code == ZY_BINARY_OP_AND  ? (x & y)
                    : code == ZY_BINARY_OP_OR ? (x | y)
                                              : (x ^ y);
        return v < 0 ? int_from_mag64(true, 0ull - static_cast<uint64_t>(v))
                     : int_from_mag64(false, static_cast<uint64_t>(v));
    }
    case ZY_BINARY_OP_LSHIFT:
    case ZY_BINARY_OP_RSHIFT: {
        if (bn || b >= 64) {
            return ZY_OBJ_NULL; // the digit path raises, or shifts by a long count
        }
        if (code == ZY_BINARY_OP_LSHIFT) {
            uint64_t m = a;
            if (m != 0 && (m >> (63 - b)) >> 1 != 0) {
                return ZY_OBJ_NULL;
            }
            return int_from_mag64(an, m << b);
        }
        // A negative number rounds toward minus infinity: shifted-out 1 bits bump the magnitude.
        uint32_t q = b >= 32 ? 0 : a >> b;
        if (an && (b >= 32 ? a != 0 : (a & ((1u << b) - 1)) != 0)) {
            ++q;
        }
        return int_from_mag32(an && q != 0, q);
    }
    default:
        return ZY_OBJ_NULL;
    }
}

// z shifted by count bits (left when left is set), or ZY_OBJ_NULL when z or the result does
// not fit 64 bits.
zy_obj_t shift_mag64(const mpz_t *z, size_t count, bool left) {
    mag64_t v;
    if (!mpz_to_mag64(z, &v)) {
        return ZY_OBJ_NULL;
    }
    if (left) {
        if (v.mag != 0 && (count >= 64 || (v.mag >> (63 - count)) >> 1 != 0)) {
            return ZY_OBJ_NULL;
        }
        return int_from_mag64(v.neg, count >= 64 ? 0 : v.mag << count);
    }
    // A negative number rounds toward minus infinity: shifted-out 1 bits bump the magnitude.
    uint64_t q = count >= 64 ? 0 : v.mag >> count;
    if (v.neg && (count >= 64 ? v.mag != 0 : (v.mag & ((1ull << count) - 1)) != 0)) {
        ++q;
    }
    return int_from_mag64(v.neg && q != 0, q);
}

// Low 32 bits of z in two's complement.
zy_uint_t mpz_low32(const mpz_t *z) {
    zy_uint_t m = 0;
    if (z->len > 0) {
        m = z->dig[0];
    }
    if (z->len > 1) {
        m |= static_cast<zy_uint_t>(z->dig[1]) << MPZ_DIG_SIZE;
    }
    return z->neg ? 0u - m : m;
}

// z mod d for a machine d (non-zero, |d| <= 2^30), with the sign of d: straight from the
// digits, so nothing is allocated.
zy_int_t mpz_mod_small(const mpz_t *z, zy_int_t d) {
    uint32_t dm = d < 0 ? 0u - static_cast<uint32_t>(d) : static_cast<uint32_t>(d);
    uint64_t rem = 0;
    for (size_t i = z->len; i-- > 0;) {
        rem = ((rem << MPZ_DIG_SIZE) | z->dig[i]) % dm;
    }
    uint32_t m = static_cast<uint32_t>(rem);
    if (m != 0 && z->neg != (d < 0)) {
        m = dm - m;
    }
    return d < 0 ? -static_cast<zy_int_t>(m) : static_cast<zy_int_t>(m);
}

bool is_reversed_op(unsigned op) {
    return op >= ZY_BINARY_OP_REVERSE_OR && op <= ZY_BINARY_OP_REVERSE_POWER;
}

} // namespace

const bool zy_int_pair_op_table[ZY_BINARY_OP_IS_NOT + 1] = {
    // <  >  ==  <=  >=  !=  in  is  exception match
    true, true, false, true, true, false, false, false, false,
    // in place: | ^ & << >> + - * @ // / % **
    true, true, true, true, true, true, true, true, false, true, true, true, true,
    // plain: | ^ & << >> + - * @ // / % ** divmod
    true, true, true, true, true, true, true, true, false, true, true, true, true, true,
    // contains, the reflected operators, not in, is not
    false, false, false, false, false, false, false, false, false, false, false, false, false,
    false, false, false};
static_assert(ZY_BINARY_OP_INPLACE_OR == 9 && ZY_BINARY_OP_DIVMOD == 35 &&
              ZY_BINARY_OP_INPLACE_MAT_MULTIPLY == 17 && ZY_BINARY_OP_MAT_MULTIPLY == 30);

const zy_obj_int_t zy_sys_maxsize_obj = {
    {&zy_type_int},
    {0, 1, MPZ_NUM_DIG_FOR_INT, MPZ_NUM_DIG_FOR_INT, const_cast<mpz_dig_t *>(maxsize_dig)}};

zy_obj_int_t *zy_obj_int_new_mpz() {
    return int_record_new();
}

// ---- constructors ----

zy_obj_t zy_obj_new_int(zy_int_t value) {
    if (ZY_SMALL_INT_FITS(value)) {
        return ZY_OBJ_NEW_SMALL_INT(value);
    }
    zy_obj_int_t *o = zy_obj_int_new_mpz();
    mpz_set_from_int(&o->mpz, value);
    return ZY_OBJ_FROM_PTR(o);
}

zy_obj_t zy_obj_new_int_from_uint(zy_uint_t value) {
    if ((value & ~static_cast<zy_uint_t>(ZY_SMALL_INT_MAX)) == 0) {
        return ZY_OBJ_NEW_SMALL_INT(static_cast<zy_int_t>(value));
    }
    zy_obj_int_t *o = zy_obj_int_new_mpz();
    mpz_set_from_ll(&o->mpz, static_cast<long long>(value), false);
    return ZY_OBJ_FROM_PTR(o);
}

zy_obj_t zy_obj_new_int_from_ll(long long value) {
    // Room for any 64-bit value, written directly as two 32-bit halves (the block comes zeroed,
    // so the digits past the length are already 0).
    bool neg = value < 0;
    uint64_t u = neg ? 0ull - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
    uint32_t lo = static_cast<uint32_t>(u), hi = static_cast<uint32_t>(u >> 32);
    zy_obj_int_t *o = int_record_new();
    mpz_dig_t *d = int_digits_new(MPZ_NUM_DIG_FOR_LL);
    d[0] = static_cast<mpz_dig_t>(lo);
    d[1] = static_cast<mpz_dig_t>(lo >> MPZ_DIG_SIZE);
    d[2] = static_cast<mpz_dig_t>(hi);
    d[3] = static_cast<mpz_dig_t>(hi >> MPZ_DIG_SIZE);
    size_t len = hi != 0   ? ((hi >> MPZ_DIG_SIZE) != 0 ? 4 : 3)
                 : lo != 0 ? ((lo >> MPZ_DIG_SIZE) != 0 ? 2 : 1)
                           : 0;
    o->mpz = mpz_t{neg, 0, MPZ_NUM_DIG_FOR_LL, len, d};
    return ZY_OBJ_FROM_PTR(o);
}

zy_obj_t zy_obj_new_int_from_ull(unsigned long long value) {
    zy_obj_int_t *o = zy_obj_int_new_mpz();
    mpz_set_from_ll(&o->mpz, static_cast<long long>(value), false);
    return ZY_OBJ_FROM_PTR(o);
}

zy_obj_t zy_obj_new_int_from_float(zy_float_t value) {
    uint32_t bits;
    memcpy(&bits, &value, sizeof(bits));
    if (((bits >> 23) & 0xFF) == 0xFF) {
        if ((bits & 0x7FFFFFu) != 0) {
            zy_raise_msg_varg(&zy_type_ValueError, ZY_MSG(cant_convert_s_to_int), "NaN");
        }
        zy_raise_msg_varg(&zy_type_OverflowError, ZY_MSG(cant_convert_s_to_int), "inf");
    }
    // -2^30 <= value < 2^30 on the bit pattern: a magnitude below 2^30 (exponent field under
    // 157), or exactly -2^30. -0.0 is included.
    if ((bits & 0x7FFFFFFFu) < 0x4E800000u || bits == 0xCE800000u) {
        return ZY_OBJ_NEW_SMALL_INT(static_cast<zy_int_t>(value));
    }
    zy_obj_int_t *o = zy_obj_int_new_mpz();
    mpz_set_from_float(&o->mpz, value);
    return ZY_OBJ_FROM_PTR(o);
}

zy_obj_t zy_obj_new_int_from_str_len(const char **str, size_t len, bool neg, unsigned int base) {
    zy_obj_int_t *o = zy_obj_int_new_mpz();
    size_t n = mpz_set_from_str(&o->mpz, *str, len, neg, base);
    *str += n;
    return ZY_OBJ_FROM_PTR(o);
}

// ---- accessors ----

zy_int_t zy_obj_int_get_checked(zy_obj_t self_in) {
    if (zy_obj_is_small_int(self_in)) {
        return ZY_OBJ_SMALL_INT_VALUE(self_in);
    }
    zy_int_t v;
    if (!mpz_as_int_checked(&ZY_OBJ_TO_PTR<zy_obj_int_t>(self_in)->mpz, &v)) {
        zy_raise_msg(&zy_type_OverflowError, ZY_MSG(overflow_converting_long_int));
    }
    return v;
}

zy_int_t zy_obj_int_get_truncated(zy_obj_t self_in) {
    if (zy_obj_is_small_int(self_in)) {
        return ZY_OBJ_SMALL_INT_VALUE(self_in);
    }
    return mpz_hash(&ZY_OBJ_TO_PTR<zy_obj_int_t>(self_in)->mpz);
}

zy_float_t zy_obj_int_as_float_impl(zy_obj_t self_in) {
    return mpz_as_float(&ZY_OBJ_TO_PTR<zy_obj_int_t>(self_in)->mpz);
}

zy_float_t zy_obj_int_as_float(zy_obj_t self_in) {
    if (zy_obj_is_small_int(self_in)) {
        return static_cast<zy_float_t>(ZY_OBJ_SMALL_INT_VALUE(self_in));
    }
    return zy_obj_int_as_float_impl(self_in);
}

int zy_obj_int_sign(zy_obj_t self_in) {
    if (zy_obj_is_small_int(self_in)) {
        zy_int_t v = ZY_OBJ_SMALL_INT_VALUE(self_in);
        return v < 0 ? -1 : v > 0 ? 1 : 0;
    }
    const mpz_t *z = &ZY_OBJ_TO_PTR<zy_obj_int_t>(self_in)->mpz;
    return z->len == 0 ? 0 : z->neg ? -1 : 1;
}

// ---- operators ----

zy_obj_t zy_obj_int_unary_op(zy_unary_op_t op, zy_obj_t o_in) {
    if (zy_obj_is_small_int(o_in)) {
        zy_int_t v = ZY_OBJ_SMALL_INT_VALUE(o_in);
        switch (op) {
        case ZY_UNARY_OP_BOOL:
            return zy_obj_new_bool(v != 0);
        case ZY_UNARY_OP_HASH:
        case ZY_UNARY_OP_POSITIVE:
        case ZY_UNARY_OP_INT_MAYBE:
            return o_in;
        case ZY_UNARY_OP_NEGATIVE:
            return zy_obj_new_int(-v);
        case ZY_UNARY_OP_INVERT:
            return ZY_OBJ_NEW_SMALL_INT(~v);
        case ZY_UNARY_OP_ABS:
            return v >= 0 ? o_in : zy_obj_new_int(-v);
        default:
            return ZY_OBJ_NULL;
        }
    }
    const mpz_t *z = &ZY_OBJ_TO_PTR<zy_obj_int_t>(o_in)->mpz;
    switch (op) {
    case ZY_UNARY_OP_BOOL:
        return zy_obj_new_bool(z->len != 0);
    case ZY_UNARY_OP_HASH:
        return ZY_OBJ_NEW_SMALL_INT(mpz_hash(z));
    case ZY_UNARY_OP_POSITIVE:
    case ZY_UNARY_OP_INT_MAYBE:
        return o_in;
    case ZY_UNARY_OP_NEGATIVE:
    case ZY_UNARY_OP_INVERT:
    case ZY_UNARY_OP_ABS: {
        zy_obj_int_t *r = zy_obj_int_new_mpz();
        if (op == ZY_UNARY_OP_NEGATIVE) {
            mpz_neg_inpl(&r->mpz, z);
        } else if (op == ZY_UNARY_OP_INVERT) {
            mpz_not_inpl(&r->mpz, z);
        } else {
            mpz_abs_inpl(&r->mpz, z);
        }
        return int_narrow(r);
    }
    default:
        return ZY_OBJ_NULL;
    }
}

zy_obj_t zy_obj_int_binary_op_extra_cases(zy_binary_op_t op, zy_obj_t lhs_in, zy_obj_t rhs_in) {
    if (rhs_in == zy_const_false) {
        return zy_binary_op(op, lhs_in, ZY_OBJ_NEW_SMALL_INT(0));
    }
    if (rhs_in == zy_const_true) {
        return zy_binary_op(op, lhs_in, ZY_OBJ_NEW_SMALL_INT(1));
    }
    if (op == ZY_BINARY_OP_MULTIPLY &&
        (zy_obj_is_str_or_bytes(rhs_in) || zy_obj_is_exact_type(rhs_in, &zy_type_tuple) ||
         zy_obj_is_exact_type(rhs_in, &zy_type_list))) {
        // int * sequence is the sequence's own repetition.
        return zy_binary_op(op, rhs_in, lhs_in);
    }
    return ZY_OBJ_NULL;
}

// Everything the straight path leaves: floats, complex numbers and other right operands,
// operands or results past 64 bits, and the remaining operators. Kept out of line so the
// straight path does not pay for its frame.
ZY_NOINLINE static zy_obj_t int_binary_op_general(unsigned code, zy_obj_t lhs_in, zy_obj_t rhs_in) {
    // The numbers are used through pointers into the operands, which the collector does not
    // take for references to them: the objects stay in this frame while their digits are in use
    // (a heap int made just for this operation, such as a promoted small int, has no other).
    volatile zy_obj_t keep[2] = {lhs_in, rhs_in};
    (void)keep;
    mpz_t lhs_tmp, rhs_tmp;
    mpz_dig_t lhs_dig[MPZ_NUM_DIG_FOR_INT], rhs_dig[MPZ_NUM_DIG_FOR_INT];
    const mpz_t *zlhs = int_mpz(lhs_in, &lhs_tmp, lhs_dig);

    if (zy_obj_is_float(rhs_in)) {
        return zy_obj_float_binary_op(static_cast<zy_binary_op_t>(code), mpz_as_float(zlhs),
                                      rhs_in);
    }
    if (zy_obj_is_exact_type(rhs_in, &zy_type_complex)) {
        return zy_obj_complex_binary_op(static_cast<zy_binary_op_t>(code), mpz_as_float(zlhs), 0,
                                        rhs_in);
    }
    if (!zy_obj_is_int(rhs_in)) {
        return zy_obj_int_binary_op_extra_cases(static_cast<zy_binary_op_t>(code), lhs_in, rhs_in);
    }
    const mpz_t *zrhs = int_mpz(rhs_in, &rhs_tmp, rhs_dig);

    if (code >= ZY_BINARY_OP_INPLACE_OR && code <= ZY_BINARY_OP_INPLACE_POWER) {
        code += ZY_BINARY_OP_OR - ZY_BINARY_OP_INPLACE_OR;
    }

    if (is_mag64_op(code)) {
        if ((code == ZY_BINARY_OP_FLOOR_DIVIDE || code == ZY_BINARY_OP_MODULO) &&
            mpz_is_zero(zrhs)) {
            zy_raise_ZeroDivisionError();
        }
        // (Operands within 64 bits were tried on the straight path above.)
        if (zy_obj_is_small_int(rhs_in)) {
            // A long number against a machine one, when the result is bound to be small.
            zy_int_t b = ZY_OBJ_SMALL_INT_VALUE(rhs_in);
            if (code == ZY_BINARY_OP_AND && b >= 0) {
                return ZY_OBJ_NEW_SMALL_INT(static_cast<zy_int_t>(mpz_low32(zlhs) & b));
            }
            if (code == ZY_BINARY_OP_MODULO) {
                return ZY_OBJ_NEW_SMALL_INT(mpz_mod_small(zlhs, b));
            }
        }
    }

    switch (code) {
    case ZY_BINARY_OP_LESS:
        return zy_obj_new_bool(mpz_cmp(zlhs, zrhs) < 0);
    case ZY_BINARY_OP_MORE:
        return zy_obj_new_bool(mpz_cmp(zlhs, zrhs) > 0);
    case ZY_BINARY_OP_EQUAL:
        return zy_obj_new_bool(mpz_cmp(zlhs, zrhs) == 0);
    case ZY_BINARY_OP_LESS_EQUAL:
        return zy_obj_new_bool(mpz_cmp(zlhs, zrhs) <= 0);
    case ZY_BINARY_OP_MORE_EQUAL:
        return zy_obj_new_bool(mpz_cmp(zlhs, zrhs) >= 0);
    case ZY_BINARY_OP_TRUE_DIVIDE:
        if (mpz_is_zero(zrhs)) {
            zy_raise_ZeroDivisionError();
        }
        return zy_obj_new_float(mpz_as_float(zlhs) / mpz_as_float(zrhs));
    case ZY_BINARY_OP_OR:
    case ZY_BINARY_OP_XOR:
    case ZY_BINARY_OP_AND:
    case ZY_BINARY_OP_ADD:
    case ZY_BINARY_OP_SUBTRACT:
    case ZY_BINARY_OP_MULTIPLY: {
        mpz_t res;
        mpz_init_zero(&res);
        switch (code) {
        case ZY_BINARY_OP_OR:
            mpz_or_inpl(&res, zlhs, zrhs);
            break;
        case ZY_BINARY_OP_XOR:
            mpz_xor_inpl(&res, zlhs, zrhs);
            break;
        case ZY_BINARY_OP_AND:
            mpz_and_inpl(&res, zlhs, zrhs);
            break;
        case ZY_BINARY_OP_ADD:
            mpz_add_inpl(&res, zlhs, zrhs);
            break;
        case ZY_BINARY_OP_SUBTRACT:
            mpz_sub_inpl(&res, zlhs, zrhs);
            break;
        default:
            mpz_mul_inpl(&res, zlhs, zrhs);
            break;
        }
        return int_from_result(&res);
    }
    case ZY_BINARY_OP_LSHIFT:
    case ZY_BINARY_OP_RSHIFT: {
        zy_int_t count = zy_obj_int_get_checked(rhs_in);
        if (count < 0) {
            zy_raise_ValueError(ZY_MSG(negative_shift_count));
        }
        zy_obj_t fast = shift_mag64(zlhs, static_cast<size_t>(count), code == ZY_BINARY_OP_LSHIFT);
        if (fast != ZY_OBJ_NULL) {
            return fast;
        }
        mpz_t res;
        mpz_init_zero(&res);
        if (code == ZY_BINARY_OP_LSHIFT) {
            mpz_shl_inpl(&res, zlhs, static_cast<size_t>(count));
        } else {
            mpz_shr_inpl(&res, zlhs, static_cast<size_t>(count));
        }
        return int_from_result(&res);
    }
    case ZY_BINARY_OP_FLOOR_DIVIDE:
    case ZY_BINARY_OP_MODULO: {
        if (mpz_is_zero(zrhs)) {
            zy_raise_ZeroDivisionError();
        }
        // The half that is not wanted is scratch, freed straight away. A quotient of a few
        // digits (one more than it can need, for the floor step) is worked out on the stack.
        mpz_t quo, rem;
        mpz_dig_t quo_dig[QUO_STACK_DIG];
        size_t quo_room = zlhs->len >= zrhs->len ? zlhs->len - zrhs->len + 2 : 2;
        if (quo_room <= QUO_STACK_DIG) {
            mpz_init_fixed_from_int(&quo, quo_dig, QUO_STACK_DIG, 0);
        } else {
            mpz_init_zero(&quo);
        }
        mpz_init_zero(&rem);
        mpz_divmod_inpl(&quo, &rem, zlhs, zrhs);
        if (code == ZY_BINARY_OP_FLOOR_DIVIDE) {
            mpz_deinit(&rem);
            return int_from_result(&quo);
        }
        mpz_deinit(&quo);
        return int_from_result(&rem);
    }
    case ZY_BINARY_OP_DIVMOD: {
        if (mpz_is_zero(zrhs)) {
            zy_raise_ZeroDivisionError();
        }
        zy_obj_int_t *quo = zy_obj_int_new_mpz();
        zy_obj_int_t *rem = zy_obj_int_new_mpz();
        mpz_divmod_inpl(&quo->mpz, &rem->mpz, zlhs, zrhs);
        zy_obj_t items[2] = {ZY_OBJ_FROM_PTR(quo), ZY_OBJ_FROM_PTR(rem)};
        return zy_obj_new_tuple(2, items);
    }
    case ZY_BINARY_OP_POWER: {
        if (mpz_is_neg(zrhs)) {
            return zy_obj_float_binary_op(ZY_BINARY_OP_POWER, mpz_as_float(zlhs), rhs_in);
        }
        mpz_t res;
        mpz_init_zero(&res);
        mpz_pow_inpl(&res, zlhs, zrhs);
        return int_from_result(&res);
    }
    default:
        return ZY_OBJ_NULL;
    }
}

zy_obj_t zy_obj_int_binary_op(zy_binary_op_t op, zy_obj_t lhs_in, zy_obj_t rhs_in) {
    unsigned code = op;
    if (is_reversed_op(code)) {
        // Only an int on the other side is answered here (bool delegates like this).
        if (!zy_obj_is_int(rhs_in)) {
            return ZY_OBJ_NULL;
        }
        zy_obj_t t = lhs_in;
        lhs_in = rhs_in;
        rhs_in = t;
        code -= ZY_BINARY_OP_REVERSE_OR - ZY_BINARY_OP_OR;
    }
    if (!zy_obj_is_int(rhs_in)) {
        return int_binary_op_general(code, lhs_in, rhs_in);
    }
    return zy_obj_int_pair_binary_op(static_cast<zy_binary_op_t>(code), lhs_in, rhs_in);
}

zy_obj_t zy_obj_int_pair_binary_op(zy_binary_op_t op, zy_obj_t lhs_in, zy_obj_t rhs_in) {
    unsigned code = op;
    if (code >= ZY_BINARY_OP_INPLACE_OR && code <= ZY_BINARY_OP_INPLACE_POWER) {
        code += ZY_BINARY_OP_OR - ZY_BINARY_OP_INPLACE_OR;
    }

    // The straight path: both operands within 64 bits (a small int, or a heap int of at most
    // four digits), worked out in machine arithmetic with the result built directly.
    bool an, bn;
    uint32_t a, b;
    if (obj_to_mag32(lhs_in, &an, &a) && obj_to_mag32(rhs_in, &bn, &b)) {
        // What binary_op_mag32 leaves, binary_op_mag64 would leave too.
        zy_obj_t res = binary_op_mag32(code, an, a, bn, b);
        if (res != ZY_OBJ_NULL) {
            return res;
        }
    } else {
        mag64_t l, r;
        if (obj_to_mag64(lhs_in, &l) && obj_to_mag64(rhs_in, &r)) {
            zy_obj_t res = binary_op_mag64(code, l, r);
            if (res != ZY_OBJ_NULL) {
                return res;
            }
        }
    }
    return int_binary_op_general(code, lhs_in, rhs_in);
}

zy_obj_t zy_obj_int_pow3(zy_obj_t base, zy_obj_t exponent, zy_obj_t modulus) {
    if (!zy_obj_is_int(base) || !zy_obj_is_int(exponent) || !zy_obj_is_int(modulus)) {
        zy_raise_TypeError(ZY_MSG(pow3_requires_ints));
    }
    mpz_t b_tmp, e_tmp, m_tmp;
    mpz_dig_t b_dig[MPZ_NUM_DIG_FOR_INT], e_dig[MPZ_NUM_DIG_FOR_INT], m_dig[MPZ_NUM_DIG_FOR_INT];
    const mpz_t *zb = int_mpz(base, &b_tmp, b_dig);
    const mpz_t *ze = int_mpz(exponent, &e_tmp, e_dig);
    const mpz_t *zm = int_mpz(modulus, &m_tmp, m_dig);
    if (mpz_is_zero(zm)) {
        zy_raise_ValueError(ZY_MSG(pow3_modulus_zero));
    }
    zy_obj_int_t *res = zy_obj_int_new_mpz();
    mpz_pow3_inpl(&res->mpz, zb, ze, zm);
    return ZY_OBJ_FROM_PTR(res);
}

// ---- bytes ----

zy_obj_t zy_obj_int_from_bytes_impl(bool big_endian, size_t len, const uint8_t *buf) {
    zy_obj_int_t *o = zy_obj_int_new_mpz();
    mpz_set_from_bytes(&o->mpz, big_endian, len, buf);
    return ZY_OBJ_FROM_PTR(o);
}

void zy_small_int_buffer_overflow_check(zy_int_t val, size_t nbytes, bool is_signed) {
    if (val == 0) {
        return;
    }
    if (val < 0 && !is_signed) {
        zy_raise_msg(&zy_type_OverflowError, ZY_MSG(int_negative_to_unsigned));
    }
    if (nbytes >= sizeof(zy_int_t)) {
        return;
    }
    if (nbytes > 0) {
        unsigned bits = 8 * static_cast<unsigned>(nbytes);
        long long v = val;
        if (is_signed ? (v >= -(1ll << (bits - 1)) && v < (1ll << (bits - 1)))
                      : v < (1ll << bits)) {
            return;
        }
    }
    zy_raise_msg_varg(&zy_type_OverflowError, ZY_MSG(int_too_big_for_d_bytes),
                      static_cast<int>(nbytes));
}

void zy_obj_int_to_bytes(zy_obj_t self_in, size_t len, uint8_t *buf, bool big_endian,
                         bool is_signed, bool overflow_check) {
    if (zy_obj_is_exact_type(self_in, &zy_type_int)) {
        const mpz_t *z = &ZY_OBJ_TO_PTR<zy_obj_int_t>(self_in)->mpz;
        if (overflow_check && z->neg && !is_signed) {
            zy_raise_msg(&zy_type_OverflowError, ZY_MSG(int_negative_to_unsigned));
        }
        if (!mpz_as_bytes(z, big_endian, is_signed, len, buf) && overflow_check) {
            zy_raise_msg_varg(&zy_type_OverflowError, ZY_MSG(int_too_big_for_d_bytes),
                              static_cast<int>(len));
        }
        return;
    }
    zy_int_t v = zy_obj_get_int(self_in);
    if (overflow_check && v != 0) {
        zy_small_int_buffer_overflow_check(v, len, is_signed);
    }
    // The four bytes of the machine value at the least significant end, the sign fill above.
    memset(buf, v < 0 ? 0xFF : 0x00, len);
    zy_uint_t u = static_cast<zy_uint_t>(v);
    for (size_t k = 0; k < len && k < sizeof(zy_int_t); ++k) {
        uint8_t b = static_cast<uint8_t>(u >> (8 * k));
        if (big_endian) {
            buf[len - 1 - k] = b;
        } else {
            buf[k] = b;
        }
    }
}
