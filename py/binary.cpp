// Typed element access shared by the typed arrays (native layout, by index) and the struct
// module (any byte order, item by item). Every access goes through memcpy so that unaligned
// storage (struct records, views at odd offsets) is safe.

#include "py/binary.h"

#include "py/objint.h"
#include "py/runtime.h"
#include "supervisor/shared/translate/translate.h"

// ---- sizes ----

static size_t binary_native_size(char val_type) {
    // Size 0 means the code is unknown, and both callers test for it. An 'x' pad byte counts as
    // one byte here, although zy_binary_set_val_array refuses to write one.
    switch (val_type) {
    case BYTEARRAY_TYPECODE:
    case 'b':
    case 'B':
    case 'x':
        return 1;
    case 'h':
    case 'H':
    case 'e':
        return 2;
    case 'i':
    case 'I':
    case 'l':
    case 'L':
    case 'f':
        return 4;
    case 'q':
    case 'Q':
    case 'd':
        return 8;
    default:
        return 0;
    }
}

// The size stays 0 for an unknown mode as well as for an unknown typecode, so the one test below
// rejects both. Alignment equals size only in '@' mode: 'd' gives 8 and 8 there, but 8 and 1 for
// '<' or '>'.
size_t zy_binary_get_size(char struct_type, char val_type, size_t *palign) {
    size_t size = 0;
    size_t align = 1;
    if (struct_type == '@' || struct_type == '<' || struct_type == '>') {
        size = binary_native_size(val_type);
        if (struct_type == '@') {
            align = size;
        }
    }
    if (size == 0) {
        zy_raise_ValueError(ZY_MSG(bad_typecode));
    }
    if (palign != nullptr) {
        *palign = align;
    }
    return size;
}

// ---- half precision ----

static inline uint32_t float_bits(zy_float_t f) {
    // Copying the bytes gives the bit pattern without breaking the aliasing rules, as a pointer
    // cast would. It relies on zy_float_t being four bytes wide.
    uint32_t u;
    memcpy(&u, &f, sizeof(u));
    return u;
}

static inline zy_float_t float_from_bits(uint32_t u) {
    zy_float_t f;
    memcpy(&f, &u, sizeof(f));
    return f;
}

zy_float_t zy_binary_half_to_float(uint16_t h) {
    // Bit 15 moves to bit 31, the sign position of a single.
    uint32_t sign = (uint32_t)(h & 0x8000) << 16;
    uint32_t e = (h >> 10) & 0x1F;
    uint32_t m = h & 0x3FF;
    if (e == 0x1F) {
        e = 0xFF; // infinity or NaN
    } else if (e == 0) {
        if (m == 0) {
            return float_from_bits(sign); // signed zero
        }
        // A subnormal half is a normal float: shift the leading one into the hidden bit.
        e = 113;
        // Each shift doubles the fraction, so the exponent drops by one to keep the value. For h =
        // 0x0001 ten shifts bring the bit to 0x400 and e to 103, which is 2^-24. The loop ends
        // because m is not zero here.
        while ((m & 0x400) == 0) {
            m <<= 1;
            e--;
        }
        m &= 0x3FF;
    } else {
        // The exponent biases are 127 and 15, so 112 is the difference. 0x3C00 has e = 15, which
        // becomes 127, giving 1.0.
        e += 112;
    }
    return float_from_bits(sign | (e << 23) | (m << 13));
}

uint16_t zy_binary_float_to_half(zy_float_t f) {
    uint32_t u = float_bits(f);
    uint16_t sign = (uint16_t)((u >> 16) & 0x8000);
    int e = (int)((u >> 23) & 0xFF);
    uint32_t frac = u & 0x7FFFFF;

    // The 10 upper fraction bits, rounded half up on the highest dropped bit.
    uint32_t m = frac >> 13;
    // 0x1000 is the highest of the 13 dropped bits. When rounding up overflows the 10-bit
    // fraction, the fraction becomes 0 and the exponent rises by one. 65520.0 has fraction
    // 0x7FF000, so m goes from 0x3FF to 0x400, e from 142 to 143, and the range check further down
    // turns it into infinity.
    if (frac & 0x1000) {
        m++;
        if (m == 0x400) {
            m = 0;
            e++;
        }
    }
    if (e >= 255) {
        return (uint16_t)(sign | (0x1F << 10) | m); // infinity, NaN (or a carry into them)
    }
    if (e == 0) {
        return sign; // float zero and subnormals are far below the half range
    }
    // Rebiasing uses the exponent after rounding, so a value just under 2^-14 that carries upward
    // is already treated as the smallest normal half. The subnormal branch goes back to the
    // unrounded bits in u, so that nothing is rounded twice.
    int he = e - 112;
    if (he <= 0) {
        // Subnormal half: the full significand (hidden bit included) shifted down, rounded
        // half up on the highest dropped bit. A half with exponent field 0 has the scale of
        // exponent 1, which is why 0 itself belongs here too.
        int shift = 13 + (113 - (u >> 23 & 0xFF));
        // Beyond 25 even the rounding bit would be 0, and the test also keeps the shifts below 32,
        // where they would be undefined. At 24 the rounding bit is the hidden bit itself, so 2^-25
        // rounds up to the smallest subnormal, 0x0001.
        if (shift > 25) {
            return sign;
        }
        uint32_t full = frac | 0x800000;
        uint32_t hm = full >> shift;
        if ((full >> (shift - 1)) & 1) {
            hm++; // a carry to 0x400 is the smallest normal half, as the bits say
        }
        return (uint16_t)(sign | hm);
    }
    if (he > 30) {
        return (uint16_t)(sign | (0x1F << 10)); // too large: infinity
    }
    return (uint16_t)(sign | (he << 10) | m);
}

// ---- integers of any width and order ----

long long zy_binary_get_int(size_t size, bool is_signed, bool big_endian, const uint8_t *src) {
    int delta = big_endian ? 1 : -1;
    const uint8_t *p = big_endian ? src : src + size - 1; // most significant byte first
    unsigned long long val = 0;
    // Starting from all ones extends the sign: the ones above the value's own bytes survive the
    // shifts. The little-endian bytes FE FF start at FF and end as -2 when signed, or 65534 when
    // unsigned.
    if (is_signed && size > 0 && (*p & 0x80)) {
        val = ~0ULL;
    }
    for (size_t i = 0; i < size; i++) {
        val = (val << 8) | *p;
        p += delta;
    }
    return (long long)val;
}

void zy_binary_set_int(size_t dest_sz, uint8_t *dest, size_t val_sz, zy_int_t val,
                       bool big_endian) {
    // Only the val_sz low bytes come from val, so the rest are filled with its sign beforehand. In
    // big-endian order the low bytes lie at the end, hence the move of dest. Storing a four-byte
    // -2 in eight bytes gives seven FF and one FE, with the FE last.
    if (dest_sz > val_sz) {
        memset(dest, val < 0 ? 0xFF : 0x00, dest_sz);
        if (big_endian) {
            dest += dest_sz - val_sz;
        }
        dest_sz = val_sz;
    }
    // The unsigned copy makes the right shift bring in zeros. The loop emits the least significant
    // byte first, and a destination narrower than the value silently loses the upper bytes, so
    // callers check the range beforehand.
    zy_uint_t v = (zy_uint_t)val;
    for (size_t i = 0; i < dest_sz; i++) {
        size_t pos = big_endian ? dest_sz - 1 - i : i;
        dest[pos] = (uint8_t)v;
        v >>= 8;
    }
}

// Result of an integer read: small when it fits, else a heap int.
static zy_obj_t binary_int_obj(long long val, bool is_signed, size_t size) {
    if (is_signed) {
        if (val >= ZY_SMALL_INT_MIN && val <= ZY_SMALL_INT_MAX) {
            return ZY_OBJ_NEW_SMALL_INT((zy_int_t)val);
        }
        return zy_obj_new_int_from_ll(val);
    }
    unsigned long long uval = (unsigned long long)val;
    // A shift by 64 would be undefined, so eight-byte values skip the mask.
    if (size < 8) {
        uval &= (1ULL << (8 * size)) - 1;
    }
    if (uval < (1ULL << 30)) {
        return ZY_OBJ_NEW_SMALL_INT((zy_int_t)uval);
    }
    return zy_obj_new_int_from_ull(uval);
}

// Lowercase codes count as signed, including 'e', 'f' and 'd'. Uppercase codes and
// BYTEARRAY_TYPECODE do not.
static inline bool binary_is_signed(char val_type) {
    return val_type >= 'a' && val_type <= 'z';
}

// ---- typed arrays (native layout) ----

zy_obj_t zy_binary_get_val_array(char typecode, const void *items, size_t index) {
    // Offsets are scaled by hand from a byte pointer, so element 3 of an 'h' array is read at byte
    // 6. Codes of 16 bits or fewer go straight to a small int, while wider ones use constructors
    // that take the full range.
    const uint8_t *p = static_cast<const uint8_t *>(items);
    switch (typecode) {
    case 'b':
        return ZY_OBJ_NEW_SMALL_INT((int8_t)p[index]);
    case BYTEARRAY_TYPECODE:
    case 'B':
        return ZY_OBJ_NEW_SMALL_INT(p[index]);
    case 'h': {
        int16_t v;
        memcpy(&v, p + index * 2, 2);
        return ZY_OBJ_NEW_SMALL_INT(v);
    }
    case 'H': {
        uint16_t v;
        memcpy(&v, p + index * 2, 2);
        return ZY_OBJ_NEW_SMALL_INT(v);
    }
    case 'i':
    case 'l': {
        int32_t v;
        memcpy(&v, p + index * 4, 4);
        return zy_obj_new_int(v);
    }
    case 'I':
    case 'L': {
        uint32_t v;
        memcpy(&v, p + index * 4, 4);
        return zy_obj_new_int_from_uint(v);
    }
    case 'q': {
        long long v;
        memcpy(&v, p + index * 8, 8);
        return zy_obj_new_int_from_ll(v);
    }
    case 'Q': {
        unsigned long long v;
        memcpy(&v, p + index * 8, 8);
        return zy_obj_new_int_from_ull(v);
    }
    case 'e': {
        uint16_t v;
        memcpy(&v, p + index * 2, 2);
        return zy_obj_new_float(zy_binary_half_to_float(v));
    }
    case 'f': {
        zy_float_t v;
        memcpy(&v, p + index * 4, 4);
        return zy_obj_new_float(v);
    }
    case 'd': {
        double v;
        memcpy(&v, p + index * 8, 8);
        // Narrowed to zy_float_t, so a stored double can lose precision when read.
        return zy_obj_new_float((zy_float_t)v);
    }
    default:
        return ZY_OBJ_NEW_SMALL_INT(0);
    }
}

ZY_NORETURN static void binary_raise_overflow() {
    zy_raise_msg(&zy_type_OverflowError, ZY_MSG(value_out_of_range_for_typecode));
}

void zy_binary_set_val_array(char typecode, void *items, size_t index, zy_obj_t val_in) {
    uint8_t *p = static_cast<uint8_t *>(items);
    // Float codes are handled first because they convert through zy_obj_get_float; everything
    // after the switch treats the value as an integer.
    switch (typecode) {
    case 'f': {
        zy_float_t v = zy_obj_get_float(val_in);
        memcpy(p + index * 4, &v, 4);
        return;
    }
    case 'd': {
        double v = (double)zy_obj_get_float(val_in);
        memcpy(p + index * 8, &v, 8);
        return;
    }
    case 'e': {
        uint16_t v = zy_binary_float_to_half(zy_obj_get_float(val_in));
        memcpy(p + index * 2, &v, 2);
        return;
    }
    default:
        break;
    }
    size_t size = binary_native_size(typecode);
    if (size == 0 || typecode == 'x') {
        return; // no writer for this code
    }
    uint8_t *dest = p + index * size;
    // An exact int is converted from the object itself, so a 'Q' element can take a value wider
    // than zy_int_t. Other objects go through zy_obj_get_int and the range tests below.
    if (zy_obj_is_exact_type(val_in, &zy_type_int)) {
        zy_obj_int_to_bytes(val_in, size, dest, false, binary_is_signed(typecode), true);
        return;
    }
    zy_int_t v = zy_obj_get_int(val_in);
    bool ok;
    switch (typecode) {
    case BYTEARRAY_TYPECODE:
    case 'B':
        ok = v >= 0 && v <= 255;
        break;
    case 'H':
        ok = v >= 0 && v <= 65535;
        break;
    case 'I':
    case 'L':
    case 'Q':
        ok = v >= 0;
        break;
    case 'b':
        ok = v >= -128 && v <= 127;
        break;
    case 'h':
        ok = v >= -32768 && v <= 32767;
        break;
    default: // 'i', 'l', 'q': every machine value
        ok = true;
        break;
    }
    if (!ok) {
        binary_raise_overflow();
    }
    // Little-endian order matches the native layout that zy_binary_get_val_array reads back. For
    // an element wider than v the sign is filled in too.
    zy_binary_set_int(size, dest, sizeof(v), v, false);
}

// ---- struct items ----

// Native mode aligns relative to the start of the record.
static size_t binary_item_align(char struct_type, char val_type, const uint8_t *p_base,
                                const uint8_t *p, size_t *psize) {
    size_t align;
    *psize = zy_binary_get_size(struct_type, val_type, &align);
    size_t off = (size_t)(p - p_base);
    if (struct_type == '@' && align > 1) {
        // Rounds up to the next multiple of align, which works because the native sizes are powers
        // of two. Offset 5 with align 4 becomes (5 + 3) & ~3 = 8.
        off = (off + align - 1) & ~(align - 1);
    }
    return off;
}

zy_obj_t zy_binary_get_val(char struct_type, char val_type, const uint8_t *p_base,
                           const uint8_t **ptr) {
    size_t size;
    const uint8_t *p = p_base + binary_item_align(struct_type, val_type, p_base, *ptr, &size);
    *ptr = p + size;
    bool big_endian = struct_type == '>';
    // Float codes are read as integers too, so byte order is dealt with in one place. Their sign
    // extension does no harm, since the casts below keep just the item's own bits.
    long long val = zy_binary_get_int(size, binary_is_signed(val_type), big_endian, p);
    switch (val_type) {
    case 'e':
        return zy_obj_new_float(zy_binary_half_to_float((uint16_t)val));
    case 'f':
        return zy_obj_new_float(float_from_bits((uint32_t)val));
    case 'd': {
        double d;
        unsigned long long bits = (unsigned long long)val;
        memcpy(&d, &bits, sizeof(d));
        return zy_obj_new_float((zy_float_t)d);
    }
    default:
        return binary_int_obj(val, binary_is_signed(val_type), size);
    }
}

void zy_binary_set_val(char struct_type, char val_type, zy_obj_t val_in, uint8_t *p_base,
                       uint8_t **ptr) {
    size_t size;
    uint8_t *p = p_base + binary_item_align(struct_type, val_type, p_base, *ptr, &size);
    *ptr = p + size;
    bool big_endian = struct_type == '>';
    switch (val_type) {
    case 'e': {
        uint16_t h = zy_binary_float_to_half(zy_obj_get_float(val_in));
        // Only the two low bytes of the widened value are written.
        zy_binary_set_int(2, p, sizeof(zy_int_t), (zy_int_t)h, big_endian);
        return;
    }
    case 'f': {
        uint32_t bits = float_bits(zy_obj_get_float(val_in));
        zy_binary_set_int(4, p, sizeof(zy_int_t), (zy_int_t)bits, big_endian);
        return;
    }
    case 'd': {
        double d = (double)zy_obj_get_float(val_in);
        uint32_t w[2];
        memcpy(w, &d, sizeof(d)); // w[0] holds the low word on the little-endian machines
        // The double goes out as two words because zy_binary_set_int takes a zy_int_t. Big-endian
        // order puts the high word first: 1.0 has w[1] = 0x3FF00000 and w[0] = 0, giving 3F F0 and
        // six zero bytes.
        zy_binary_set_int(4, p + (big_endian ? 4 : 0), sizeof(zy_int_t), (zy_int_t)w[0],
                          big_endian);
        zy_binary_set_int(4, p + (big_endian ? 0 : 4), sizeof(zy_int_t), (zy_int_t)w[1],
                          big_endian);
        return;
    }
    default:
        break;
    }
    if (zy_obj_is_exact_type(val_in, &zy_type_int)) {
        zy_obj_int_to_bytes(val_in, size, p, big_endian, binary_is_signed(val_type), true);
        return;
    }
    zy_int_t v = zy_obj_get_int(val_in);
    // This has to come before the write, because zy_binary_set_int drops upper bytes without
    // notice: 300 in one byte would become 44.
    zy_small_int_buffer_overflow_check(v, size, binary_is_signed(val_type));
    zy_binary_set_int(size, p, sizeof(v), v, big_endian);
}
