/*
 * Sorts characters into ASCII classes, and decodes, steps through, counts and checks UTF-8 text.
 * The class tests and case conversions all go through one masked lookup in a table that holds a
 * byte of class bits per ASCII code. Decoding and stepping do not validate, so bytes from outside
 * must pass unicode_encoding_check first.
 */
#pragma once
// ASCII character classes and UTF-8 helpers. Classification is table-driven for ASCII and false
// for every code point at or above 128.

#include <array>

#include "py/misc.h"

enum zy_encoding_t : uint8_t { ZY_ENCODING_UTF8 = 0, ZY_ENCODING_ASCII = 1 };

// Each class is a separate bit, so one table byte can hold several and one mask can ask for
// several.
enum : uint8_t {
    FL_PRINT = 0x01,
    FL_SPACE = 0x02,
    FL_DIGIT = 0x04,
    FL_ALPHA = 0x08,
    FL_UPPER = 0x10,
    FL_LOWER = 0x20,
    FL_XDIGIT = 0x40,
};

// Reads on until a byte that is not a continuation byte, so the byte after the last character must
// be readable too. C3 A9 gives (3 << 6) | 0x29 = 0xE9.
unichar utf8_get_char(const uint8_t *s);
const uint8_t *utf8_next_char(const uint8_t *s);
size_t utf8_ptr_to_index(const uint8_t *s, const uint8_t *ptr);
// Subtracts the continuation bytes from len: 61 C3 A9 is 3 - 1 = 2 characters.
size_t utf8_charlen(const uint8_t *str, size_t len);
inline bool UTF8_IS_NONASCII(uint8_t ch) {
    return ch & 0x80;
}
inline bool UTF8_IS_CONT(uint8_t ch) {
    return (ch & 0xC0) == 0x80;
}

// The classes of the ASCII characters, built at compile time (constant data). The tests are
// inline: string methods apply them to every byte of a text.
constexpr std::array<uint8_t, 128> unichar_make_class_table() {
    std::array<uint8_t, 128> t{};
    for (unsigned c = 0; c < 128; ++c) {
        uint8_t f = 0;
        if ((c >= 9 && c <= 13) || c == ' ') {
            f |= FL_SPACE | FL_PRINT;
        } else if (c >= 33 && c <= 126) {
            f |= FL_PRINT;
        }
        if (c >= '0' && c <= '9') {
            f |= FL_DIGIT | FL_XDIGIT;
        }
        if (c >= 'A' && c <= 'Z') {
            f |= FL_ALPHA | FL_UPPER;
        }
        if (c >= 'a' && c <= 'z') {
            f |= FL_ALPHA | FL_LOWER;
        }
        // Only the letters are left to mark; the digits got FL_XDIGIT above.
        if ((c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f')) {
            f |= FL_XDIGIT;
        }
        t[c] = f;
    }
    return t;
}

inline constexpr std::array<uint8_t, 128> unichar_class_table = unichar_make_class_table();

static_assert(unichar_class_table[0] == 0 && unichar_class_table[8] == 0 &&
              unichar_class_table[14] == 0 && unichar_class_table[31] == 0 &&
              unichar_class_table[127] == 0);
static_assert(unichar_class_table['\t'] == (FL_SPACE | FL_PRINT) &&
              unichar_class_table[' '] == (FL_SPACE | FL_PRINT));
static_assert(unichar_class_table['7'] == (FL_PRINT | FL_DIGIT | FL_XDIGIT));
static_assert(unichar_class_table['e'] == (FL_PRINT | FL_ALPHA | FL_LOWER | FL_XDIGIT));
static_assert(unichar_class_table['Z'] == (FL_PRINT | FL_ALPHA | FL_UPPER));
static_assert(unichar_class_table['~'] == FL_PRINT);

// True if c has at least one class in mask. The range test must come first, as it keeps the index
// inside the table.
inline bool unichar_has_class(unichar c, uint8_t mask) {
    return c < 128 && (unichar_class_table[c] & mask) != 0;
}

inline bool unichar_isspace(unichar c) {
    return unichar_has_class(c, FL_SPACE);
}
inline bool unichar_isalpha(unichar c) {
    return unichar_has_class(c, FL_ALPHA);
}
inline bool unichar_isprint(unichar c) {
    return unichar_has_class(c, FL_PRINT);
}
inline bool unichar_isdigit(unichar c) {
    return unichar_has_class(c, FL_DIGIT);
}
inline bool unichar_isxdigit(unichar c) {
    return unichar_has_class(c, FL_XDIGIT);
}
// '_' carries only FL_PRINT, so it is compared separately. A leading digit is not ruled out here.
inline bool unichar_isident(unichar c) {
    return unichar_has_class(c, FL_ALPHA | FL_DIGIT) || c == '_';
}
inline bool unichar_isalnum(unichar c) {
    return unichar_has_class(c, FL_ALPHA | FL_DIGIT);
}
inline bool unichar_isupper(unichar c) {
    return unichar_has_class(c, FL_UPPER);
}
inline bool unichar_islower(unichar c) {
    return unichar_has_class(c, FL_LOWER);
}
inline unichar unichar_tolower(unichar c) {
    return unichar_isupper(c) ? c + 0x20 : c;
}
inline unichar unichar_toupper(unichar c) {
    return unichar_islower(c) ? c - 0x20 : c;
}
int unichar_xdigit_value(unichar c);
// Empty input passes. Text cut off inside a character fails: E2 82 still owes one byte.
bool unicode_encoding_check(zy_encoding_t encoding, const uint8_t *p, size_t len);
