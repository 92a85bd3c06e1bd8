#pragma once
// ASCII character classes and UTF-8 helpers. Classification is table-driven for ASCII and false
// for every code point at or above 128.

#include "py/misc.h"

enum zy_encoding_t : uint8_t { ZY_ENCODING_UTF8 = 0, ZY_ENCODING_ASCII = 1 };

enum : uint8_t {
    FL_PRINT = 0x01,
    FL_SPACE = 0x02,
    FL_DIGIT = 0x04,
    FL_ALPHA = 0x08,
    FL_UPPER = 0x10,
    FL_LOWER = 0x20,
    FL_XDIGIT = 0x40,
};

unichar utf8_get_char(const uint8_t *s);
const uint8_t *utf8_next_char(const uint8_t *s);
size_t utf8_ptr_to_index(const uint8_t *s, const uint8_t *ptr);
size_t utf8_charlen(const uint8_t *str, size_t len);
inline bool UTF8_IS_NONASCII(uint8_t ch) {
    return ch & 0x80;
}
inline bool UTF8_IS_CONT(uint8_t ch) {
    return (ch & 0xC0) == 0x80;
}

bool unichar_isspace(unichar c);
bool unichar_isalpha(unichar c);
bool unichar_isprint(unichar c);
bool unichar_isdigit(unichar c);
bool unichar_isxdigit(unichar c);
bool unichar_isident(unichar c);
bool unichar_isalnum(unichar c);
bool unichar_isupper(unichar c);
bool unichar_islower(unichar c);
unichar unichar_tolower(unichar c);
unichar unichar_toupper(unichar c);
int unichar_xdigit_value(unichar c);
bool unicode_encoding_check(zy_encoding_t encoding, const uint8_t *p, size_t len);
