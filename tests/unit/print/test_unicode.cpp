// Character classes against the C library's classification in the C locale, the UTF-8 walkers
// and the encoding check.

#include <gtest/gtest.h>

#include <cctype>
#include <string>

#include "py/unicode.h"

namespace {

const uint8_t *u8(const char *s) {
    return reinterpret_cast<const uint8_t *>(s);
}

TEST(CharClass, AsciiMatchesCLocale) {
    for (unichar c = 0; c < 128; ++c) {
        int ci = static_cast<int>(c);
        SCOPED_TRACE(c);
        EXPECT_EQ(unichar_isspace(c), std::isspace(ci) != 0);
        EXPECT_EQ(unichar_isalpha(c), std::isalpha(ci) != 0);
        EXPECT_EQ(unichar_isdigit(c), std::isdigit(ci) != 0);
        EXPECT_EQ(unichar_isxdigit(c), std::isxdigit(ci) != 0);
        EXPECT_EQ(unichar_isupper(c), std::isupper(ci) != 0);
        EXPECT_EQ(unichar_islower(c), std::islower(ci) != 0);
        EXPECT_EQ(unichar_isalnum(c), std::isalnum(ci) != 0);
        // Whitespace counts as printable here, unlike isprint.
        EXPECT_EQ(unichar_isprint(c), std::isprint(ci) != 0 || (c >= 9 && c <= 13));
        EXPECT_EQ(unichar_isident(c), std::isalnum(ci) != 0 || c == '_');
        EXPECT_EQ(unichar_tolower(c), static_cast<unichar>(std::tolower(ci)));
        EXPECT_EQ(unichar_toupper(c), static_cast<unichar>(std::toupper(ci)));
    }
}

TEST(CharClass, NothingAbove127) {
    for (unichar c : {0x80u, 0xA0u, 0xC9u, 0xE9u, 0x3000u, 0x10FFFFu, 0xFFFFFFFFu}) {
        SCOPED_TRACE(c);
        EXPECT_FALSE(unichar_isspace(c) || unichar_isalpha(c) || unichar_isprint(c) ||
                     unichar_isdigit(c) || unichar_isxdigit(c) || unichar_isupper(c) ||
                     unichar_islower(c) || unichar_isident(c) || unichar_isalnum(c));
        EXPECT_EQ(unichar_tolower(c), c);
        EXPECT_EQ(unichar_toupper(c), c);
    }
}

TEST(CharClass, XdigitValue) {
    const std::string digits = "0123456789abcdef";
    for (int i = 0; i < 16; ++i) {
        EXPECT_EQ(unichar_xdigit_value(static_cast<unichar>(digits[i])), i);
        EXPECT_EQ(unichar_xdigit_value(static_cast<unichar>(std::toupper(digits[i]))), i);
    }
}

TEST(Utf8, DecodeAndWalk) {
    // a, U+00E9, U+20AC, U+1F600
    const char *s = "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80";
    const uint8_t *p = u8(s);
    const unichar want[] = {'a', 0xE9, 0x20AC, 0x1F600};
    const size_t offsets[] = {0, 1, 3, 6};
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(p - u8(s), static_cast<ptrdiff_t>(offsets[i]));
        EXPECT_EQ(utf8_get_char(p), want[i]);
        EXPECT_EQ(utf8_ptr_to_index(u8(s), p), i);
        p = utf8_next_char(p);
    }
    EXPECT_EQ(p, u8(s) + 10);
    EXPECT_EQ(utf8_ptr_to_index(u8(s), p), 4u);
    EXPECT_EQ(utf8_charlen(u8(s), 10), 4u);
    EXPECT_EQ(utf8_charlen(u8(s), 0), 0u);
    // A cut in the middle of a sequence still counts its lead byte.
    EXPECT_EQ(utf8_charlen(u8(s), 2), 2u);
}

TEST(Utf8, EncodingCheck) {
    struct Case {
        std::string bytes;
        bool utf8_ok;
    };
    const Case cases[] = {
        {"", true},
        {"plain", true},
        {"\xC3\xA9", true},
        {"\xC3", false},                 // ends inside a sequence
        {"\xA9", false},                 // continuation without a lead byte
        {"\xF8\x88\x80\x80\x80", false}, // lead byte above 0xF7
        {"\xE2\x82\xAC", true},
        {"\xE2\x82", false},
        {"\xE2\x82x", false}, // non-continuation where one is expected
        {"\xF0\x9F\x98\x80", true},
        {"\xF7\xBF\xBF\xBF", true}, // out of range but not checked
        {"\xC0\x80", true},         // overlong, not checked
        {"\xED\xA0\x80", true},     // surrogate, not checked
        {"a\xC3\xA9\xC3", false},
        {"\xFF", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.bytes));
        EXPECT_EQ(unicode_encoding_check(ZY_ENCODING_UTF8, u8(c.bytes.data()), c.bytes.size()),
                  c.utf8_ok);
        bool ascii = true;
        for (unsigned char ch : c.bytes) {
            ascii = ascii && ch < 0x80;
        }
        EXPECT_EQ(unicode_encoding_check(ZY_ENCODING_ASCII, u8(c.bytes.data()), c.bytes.size()),
                  ascii);
    }
    // The length bounds the check: a NUL inside is just a byte.
    EXPECT_TRUE(unicode_encoding_check(ZY_ENCODING_UTF8, u8("a\0b"), 3));
    EXPECT_TRUE(unicode_encoding_check(ZY_ENCODING_UTF8, u8("\xC3\xA9\xC3"), 2));
}

} // namespace
