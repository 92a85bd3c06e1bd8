// ASCII character classes and UTF-8 helpers.
//
// Classification (inline in the header) is one lookup in a 128-entry table built at compile
// time; every code point at or above 128 has no class. The UTF-8 walkers assume well-formed
// input (text objects are checked with unicode_encoding_check when they are made from outside
// bytes).

#include "py/unicode.h"

#include <cstring>

unichar utf8_get_char(const uint8_t *s) {
    unichar ord = *s++;
    if (!UTF8_IS_NONASCII(static_cast<uint8_t>(ord))) {
        return ord;
    }
    // The lead byte's value bits are those below its highest clear bit.
    ord &= 0x7F;
    for (unichar mask = 0x40; ord & mask; mask >>= 1) {
        ord &= ~mask;
    }
    while (UTF8_IS_CONT(*s)) {
        ord = (ord << 6) | (*s++ & 0x3F);
    }
    return ord;
}

const uint8_t *utf8_next_char(const uint8_t *s) {
    ++s;
    while (UTF8_IS_CONT(*s)) {
        ++s;
    }
    return s;
}

size_t utf8_ptr_to_index(const uint8_t *s, const uint8_t *ptr) {
    return utf8_charlen(s, ptr - s);
}

// Counting runs sixteen bytes at a time. ASCII text, the usual case, is recognised by its clear
// top bits; otherwise a byte is a continuation byte (10xxxxxx) when bit 7 is set and bit 6
// clear, which one shift lines up within each byte. Lane sums stay far below 256, so one
// multiply adds the four lanes into the top byte.
static inline uint32_t utf8_word(const uint8_t *p) {
    uint32_t w;
    memcpy(&w, p, sizeof(w));
    return w;
}

static inline uint32_t utf8_cont_lanes(uint32_t w) {
    return ((w & ~(w << 1)) & 0x80808080u) >> 7;
}

size_t utf8_charlen(const uint8_t *str, size_t len) {
    const uint8_t *top = str + len;
    size_t n_cont = 0;
    while (top - str >= 16) {
        uint32_t a = utf8_word(str), b = utf8_word(str + 4), c = utf8_word(str + 8),
                 d = utf8_word(str + 12);
        str += 16;
        if (((a | b | c | d) & 0x80808080u) == 0) {
            continue;
        }
        uint32_t lanes =
            utf8_cont_lanes(a) + utf8_cont_lanes(b) + utf8_cont_lanes(c) + utf8_cont_lanes(d);
        n_cont += (lanes * 0x01010101u) >> 24;
    }
    for (; str < top; ++str) {
        n_cont += UTF8_IS_CONT(*str);
    }
    return len - n_cont;
}

// Callers test unichar_isxdigit first; anything else gives -1 rather than a bogus digit.
int unichar_xdigit_value(unichar c) {
    if (c >= '0' && c <= '9') {
        return static_cast<int>(c - '0');
    }
    unichar lc = c | 0x20;
    if (lc >= 'a' && lc <= 'f') {
        return static_cast<int>(lc - 'a' + 10);
    }
    return -1;
}

bool unicode_encoding_check(zy_encoding_t encoding, const uint8_t *p, size_t len) {
    const uint8_t *end = p + len;
    if (encoding == ZY_ENCODING_ASCII) {
        for (; p < end; ++p) {
            if (*p >= 0x80) {
                return false;
            }
        }
        return true;
    }
    // UTF-8: count the continuation bytes the last lead byte still owes.
    unsigned need = 0;
    for (; p < end; ++p) {
        uint8_t c = *p;
        if (need > 0) {
            if (!UTF8_IS_CONT(c)) {
                return false;
            }
            --need;
        } else if (c < 0x80) {
            // plain ASCII
        } else if (c < 0xC0) {
            return false; // continuation byte where none is expected
        } else if (c < 0xE0) {
            need = 1;
        } else if (c < 0xF0) {
            need = 2;
        } else if (c < 0xF8) {
            need = 3;
        } else {
            return false;
        }
    }
    return need == 0;
}
