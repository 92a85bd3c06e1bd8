// Padding, the int and float printers, the integer text formatter and the printf engine.

#include <gtest/gtest.h>

#include <climits>
#include <cstdarg>
#include <string>
#include <vector>

#include "print_fixture.h"
#include "py/formatfloat.h"
#include "py/objint.h"
#include "py/qstr.h"
#include "supervisor/shared/translate/translate.h"

namespace {

using print_test::Capture;

// Checks formatted output from the padding routine up to the printf engine, comparing the bytes
// that reach the channel and, in most tests, the returned count. Tables call the padding, integer
// and float printers directly with explicit flags, while fmt passes a format string through
// zy_vprintf, so a wrong flag can be told apart from a wrong parse. Results are gathered in a
// Capture, normally a fresh one per case, which keeps cases independent of what was printed
// before. The integer tests also cover the move from small ints, held in the object word, to heap
// ints, and the last test writes to the real standard output.
class Printf : public print_test::Interp {
  protected:
    // Runs zy_vprintf and checks that its count is the number of bytes it wrote.
    static std::string fmt(const char *f, ...) {
        Capture c;
        va_list ap;
        va_start(ap, f);
        int n = zy_vprintf(&c.print, f, ap);
        va_end(ap);
        // The check is non-fatal, so the text is still returned and the caller's own comparison
        // also runs. The format is streamed because a failure is reported here and not at the
        // calling line.
        EXPECT_EQ(n, static_cast<int>(c.out.size())) << f;
        return c.out;
    }
};

// The separator travels inside the flags word: its character code is shifted up to PF_FLAG_SEP_POS
// and can then be or-ed with the ordinary flag bits.
constexpr unsigned SEP_COMMA = static_cast<unsigned>(',') << PF_FLAG_SEP_POS;
constexpr unsigned SEP_UNDER = static_cast<unsigned>('_') << PF_FLAG_SEP_POS;

TEST_F(Printf, Padding) {
    struct Case {
        const char *s;
        unsigned flags;
        char fill;
        // A minimum, never a limit: a width below the text length, negative ones included, adds
        // nothing and cuts nothing.
        int width;
        // An owning string, because some rows build their text, such as 38 zeros followed by "ab"
        // for width 40.
        std::string want;
    };
    // Centring puts the odd fill character on the right: "abc" in 8 leaves 5, split 2 and 3.
    // Grouped zero padding may exceed the width by one: "1,234" in 8 reaches "001,234" at 7
    // columns, the eighth would be a comma, so one more zero gives the 9 characters of
    // "0,001,234". Here comma groups hold three digits and underscore groups four. With left
    // adjustment the zeros go behind the text and are not grouped.
    const Case cases[] = {
        {"ab", 0, ' ', 5, "   ab"},
        {"ab", 0, 0, 5, "   ab"}, // fill 0 means space
        {"ab", PF_FLAG_LEFT_ADJUST, ' ', 5, "ab   "},
        {"ab", PF_FLAG_CENTER_ADJUST, ' ', 5, " ab  "},
        {"abc", PF_FLAG_CENTER_ADJUST, '*', 8, "**abc***"},
        {"ab", 0, '*', 4, "**ab"},
        {"abc", 0, ' ', 2, "abc"},
        {"abc", 0, ' ', -3, "abc"},
        {"", 0, ' ', 3, "   "},
        {"ab", 0, '0', 40, std::string(38, '0') + "ab"}, // several 16-character runs
        {"ab", 0, '#', 35, std::string(33, '#') + "ab"},
        {"ab", PF_FLAG_LEFT_ADJUST, '0', 4, "ab00"},
        // zero padding continues the digit grouping, never starting with a separator
        {"1,234", SEP_COMMA, '0', 5, "1,234"},
        {"1,234", SEP_COMMA, '0', 6, "01,234"},
        {"1,234", SEP_COMMA, '0', 7, "001,234"},
        {"1,234", SEP_COMMA, '0', 8, "0,001,234"},
        {"1,234", SEP_COMMA, '0', 9, "0,001,234"},
        {"1,234,567", SEP_COMMA, '0', 15, "000,001,234,567"},
        {"1,234", SEP_COMMA, '0', 24, "0,000,000,000,000,001,234"},
        {"ab_cdef", SEP_UNDER, '0', 10, "0_00ab_cdef"},
        {"ab_cdef", SEP_UNDER, '0', 12, "00_00ab_cdef"},
        {"1,234", SEP_COMMA, ' ', 8, "   1,234"},
        {"1,234", SEP_COMMA | PF_FLAG_LEFT_ADJUST, '0', 8, "1,234000"},
    };
    for (const Case &c : cases) {
        Capture cap;
        int n = zy_print_strn(&cap.print, c.s, strlen(c.s), c.flags, c.fill, c.width);
        EXPECT_EQ(cap.out, c.want) << c.s << " width " << c.width;
        EXPECT_EQ(n, static_cast<int>(c.want.size()));
    }
    // Both calls share this capture, so the empty string has to return 0 and also leave "xyz" as
    // it was.
    Capture cap;
    EXPECT_EQ(zy_print_str(&cap.print, "xyz"), 3);
    EXPECT_EQ(zy_print_str(&cap.print, ""), 0);
    EXPECT_EQ(cap.out, "xyz");
}

TEST_F(Printf, PrintInt) {
    struct Case {
        zy_obj_t x;
        unsigned base;
        // Selects the letter case of the digits above 9 and of the prefix letter together: 255 in
        // base 16 gives 0xff with 'a' and 0XFF with 'A'.
        int base_char;
        unsigned flags;
        char fill;
        // Precision is a minimum digit count that leaves out sign and prefix: 5 in base 16 with
        // prec 4 and width 8 gives "0x0005" with two spaces before it. Both 0 and -1 leave the
        // digits as they are, and zero still prints as "0".
        int width, prec;
        std::string want;
    };
    // Moves the fill between the sign or prefix and the digits. Without it the fill goes in front
    // of the sign, as in "  -42".
    constexpr unsigned PAS = PF_FLAG_PAD_AFTER_SIGN;
    // Only for values from -1073741824 to 1073741823, the small-int range; IntType covers the heap
    // ints beyond it.
    const auto I = [](zy_int_t v) { return ZY_OBJ_NEW_SMALL_INT(v); };
    // Sign and prefix use up part of the width: -1234 with commas and width 10 has 9 columns left
    // for digits, which "0,001,234" fills exactly. The base 8 prefix is a bare 0 unless
    // PF_FLAG_SHOW_OCTAL_LETTER adds the letter.
    const Case cases[] = {
        {I(-42), 10, 'a', 0, ' ', 5, 0, "  -42"},
        {I(-42), 10, 'a', PAS, '0', 5, 0, "-0042"},
        {I(-42), 10, 'a', PF_FLAG_LEFT_ADJUST, ' ', 5, 0, "-42  "},
        {I(42), 10, 'a', PF_FLAG_CENTER_ADJUST, ' ', 6, 0, "  42  "},
        {I(0), 10, 'a', 0, ' ', 0, 0, "0"},
        {I(7), 10, 'a', PF_FLAG_SHOW_SIGN | PF_FLAG_LEFT_ADJUST, ' ', 6, 0, "+7    "},
        {I(255), 16, 'a', PF_FLAG_SHOW_SIGN | PAS, '0', 8, -1, "+00000ff"},
        {I(255), 16, 'a', PF_FLAG_SHOW_PREFIX | PAS, '0', 10, -1, "0x000000ff"},
        {I(255), 16, 'A', PF_FLAG_SHOW_PREFIX, ' ', 8, -1, "    0XFF"},
        {I(-255), 16, 'a', PF_FLAG_SHOW_PREFIX, ' ', 0, -1, "-0xff"},
        {I(8), 8, 'a', PF_FLAG_SHOW_PREFIX | PF_FLAG_SHOW_OCTAL_LETTER, ' ', 0, -1, "0o10"},
        {I(8), 8, 'A', PF_FLAG_SHOW_PREFIX | PF_FLAG_SHOW_OCTAL_LETTER, ' ', 0, -1, "0O10"},
        {I(8), 8, 'a', PF_FLAG_SHOW_PREFIX, ' ', 0, -1, "010"},
        {I(5), 2, 'a', PF_FLAG_SHOW_PREFIX, ' ', 0, -1, "0b101"},
        {I(5), 2, 'A', PF_FLAG_SHOW_PREFIX, ' ', 0, -1, "0B101"},
        {I(ZY_SMALL_INT_MIN), 2, 'a', 0, ' ', 0, -1, "-1" + std::string(30, '0')},
        // precision: zeros to prec digits, spaces to the width
        {I(-5), 10, 'a', PF_FLAG_LEFT_ADJUST, ' ', 8, 3, "-005    "},
        {I(5), 10, 'a', 0, ' ', 8, 3, "     005"},
        {I(5), 10, 'a', PF_FLAG_SPACE_SIGN, ' ', 0, 3, " 005"},
        {I(-5), 10, 'a', PF_FLAG_SHOW_SIGN, ' ', 0, 3, "-005"},
        {I(5), 16, 'a', PF_FLAG_SHOW_PREFIX, ' ', 8, 4, "  0x0005"},
        {I(0), 10, 'a', 0, ' ', 0, 3, "000"},
        {I(12345), 10, 'a', 0, ' ', 0, 3, "12345"},
        {I(5), 10, 'a', 0, '0', 8, 3, "00000005"}, // zero fill turns prec into width
        // digit-group separators
        {I(1234567), 10, 'a', SEP_COMMA, ' ', 0, -1, "1,234,567"},
        {I(1234), 10, 'a', SEP_COMMA | PAS, '0', 8, -1, "0,001,234"},
        {I(1234), 10, 'a', SEP_COMMA | PAS, '0', 9, -1, "0,001,234"},
        {I(-1234), 10, 'a', SEP_COMMA | PAS, '0', 10, -1, "-0,001,234"},
        {I(0xabcdef), 16, 'a', SEP_UNDER | PAS, '0', 12, -1, "00_00ab_cdef"},
        {I(-0x3fffffff), 16, 'a', SEP_UNDER | PF_FLAG_SHOW_PREFIX, ' ', 0, -1, "-0x3fff_ffff"},
        // not an int: booleans print as 0 and 1
        {zy_const_true, 10, 'a', 0, ' ', 0, -1, "1"},
        {zy_const_false, 10, 'a', PF_FLAG_SHOW_SIGN, ' ', 3, -1, " +0"},
    };
    for (const Case &c : cases) {
        Capture cap;
        int n =
            zy_print_zy_int(&cap.print, c.x, c.base, c.base_char, c.flags, c.fill, c.width, c.prec);
        EXPECT_EQ(cap.out, c.want);
        EXPECT_EQ(n, static_cast<int>(cap.out.size())) << c.want;
    }
}

TEST_F(Printf, IntFormatted) {
    struct Case {
        zy_int_t v;
        int base;
        const char *prefix;
        char base_char, comma;
        std::string want;
    };
    // The group size follows the base here, not the separator: three digits in base 10 even with
    // '_', four in bases 2, 8 and 16. So -1234567 becomes -1_234_567, while the octal row splits
    // as 100,0000,0000. A comma value of 0 turns grouping off.
    const Case cases[] = {
        {1234567, 10, nullptr, 'a', ',', "1,234,567"},
        {-1234567, 10, nullptr, 'a', '_', "-1_234_567"},
        {123, 10, nullptr, 'a', ',', "123"},
        {-1073741824, 16, "0x", 'a', '_', "-0x4000_0000"},
        {0x1ffff, 16, nullptr, 'A', '_', "1_FFFF"},
        {0xffff, 16, nullptr, 'a', '_', "ffff"},
        {0, 2, "0b", 'a', 0, "0b0"},
        {35, 16, nullptr, 'a', 0, "23"},
        {-1073741824, 8, nullptr, 'a', ',', "-100,0000,0000"},
        {1073741823, 3, nullptr, 'a', 0, "2202211102201212200"},
    };
    for (const Case &c : cases) {
        // Has to be large enough for the rows above, since the loop expects buf to point here
        // afterwards and therefore frees nothing.
        char stack[64];
        char *buf = stack;
        size_t size = sizeof(stack);
        size_t fmt_size = 0;
        // buf and size are passed by address because the formatter may replace the buffer. The
        // text is read from the returned pointer, which the test does not assume to equal buf.
        char *s = zy_obj_int_formatted(&buf, &size, &fmt_size, ZY_OBJ_NEW_SMALL_INT(c.v), c.base,
                                       c.prefix, c.base_char, c.comma);
        EXPECT_EQ(std::string(s, fmt_size), c.want);
        // The terminating NUL lies just behind the text and is not counted in fmt_size.
        EXPECT_EQ(s[fmt_size], '\0');
        EXPECT_EQ(buf, stack);
    }
    // A buffer that is too small is replaced by a heap block of the bound's size.
    char tiny[4];
    // Kept apart from the array so that a changed pointer shows that a new block was allocated.
    char *buf = tiny;
    size_t size = sizeof(tiny);
    size_t fmt_size = 0;
    char *s = zy_obj_int_formatted(&buf, &size, &fmt_size, ZY_OBJ_NEW_SMALL_INT(-987654321), 2,
                                   "0b", 'a', ',');
    EXPECT_NE(buf, tiny);
    EXPECT_EQ(size, zy_int_format_size(32, 2, "0b", ','));
    // The heap may hand out a larger block than was asked for, hence not an equality.
    EXPECT_GE(gc_nbytes(buf), size);
    // Groups are counted from the right, so the 30 binary digits leave a first group of only two.
    EXPECT_EQ(std::string(s, fmt_size), "-0b11,1010,1101,1110,0110,1000,1011,0001");
    // The block now belongs to the caller and is freed through buf, not through s, which may point
    // inside it.
    m_free(buf);

    // The bound: digits, separators, prefix, sign, NUL and a spare byte.
    EXPECT_EQ(zy_int_format_size(32, 10, nullptr, 0), 13u);
    // Ten digits, three separators and three bytes for sign, NUL and spare make 16. The
    // hexadecimal bound adds up as 8 digits, 2 separators, 2 for the prefix and 3, which is 15.
    EXPECT_EQ(zy_int_format_size(32, 10, nullptr, ','), 16u);
    EXPECT_EQ(zy_int_format_size(32, 16, "0x", '_'), 15u);
    EXPECT_EQ(zy_int_format_size(32, 2, nullptr, 0), 35u);
}

TEST_F(Printf, IntType) {
    Capture cap;
    zy_obj_print_helper(&cap.print, ZY_OBJ_NEW_SMALL_INT(-1073741824), PRINT_REPR);
    EXPECT_EQ(cap.out, "-1073741824");
    // Compares object words, so it holds only if the largest value is still stored in the word
    // itself and not in a heap object.
    EXPECT_EQ(zy_obj_new_int(ZY_SMALL_INT_MAX), ZY_OBJ_NEW_SMALL_INT(ZY_SMALL_INT_MAX));
    EXPECT_EQ(zy_obj_new_int_from_uint(0x3FFFFFFF), ZY_OBJ_NEW_SMALL_INT(0x3FFFFFFF));
    // Values beyond the small-int range become heap ints.
    EXPECT_EQ(zy_test_print(zy_obj_new_int(ZY_SMALL_INT_MAX + 1)), "1073741824");
    // The top bit is set here, so treating the argument as signed would print a negative number.
    EXPECT_EQ(zy_test_print(zy_obj_new_int_from_uint(0x80000000u)), "2147483648");
    EXPECT_EQ(zy_test_print(zy_obj_new_int_from_ll(-(1LL << 40))), "-1099511627776");

    EXPECT_EQ(zy_obj_int_unary_op(ZY_UNARY_OP_HASH, ZY_OBJ_NEW_SMALL_INT(-7)),
              ZY_OBJ_NEW_SMALL_INT(-7));
    EXPECT_EQ(zy_obj_int_unary_op(ZY_UNARY_OP_BOOL, ZY_OBJ_NEW_SMALL_INT(0)), zy_const_false);
    EXPECT_EQ(zy_obj_int_unary_op(ZY_UNARY_OP_BOOL, ZY_OBJ_NEW_SMALL_INT(-1)), zy_const_true);
    EXPECT_EQ(zy_obj_int_make_new(&zy_type_int, 0, 0, nullptr), ZY_OBJ_NEW_SMALL_INT(0));
    zy_obj_t f = zy_obj_new_float(-3.75f);
    // Conversion truncates toward zero; rounding down would give -4.
    EXPECT_EQ(zy_obj_int_make_new(&zy_type_int, 1, 0, &f), ZY_OBJ_NEW_SMALL_INT(-3));
    zy_obj_t nan = zy_obj_new_float(__builtin_nanf(""));
    zy_obj_t inf = zy_obj_new_float(-__builtin_inff());
    // NaN and infinity raise different exception types, and the message for minus infinity names
    // it without its sign.
    EXPECT_EQ(zy_test_exc(zy_test_catch([&] { zy_obj_int_make_new(&zy_type_int, 1, 0, &nan); })),
              "ValueError: can't convert NaN to int");
    EXPECT_EQ(zy_test_exc(zy_test_catch([&] { zy_obj_int_make_new(&zy_type_int, 1, 0, &inf); })),
              "OverflowError: can't convert inf to int");
    EXPECT_EQ(zy_test_print(zy_obj_new_int(ZY_SMALL_INT_MIN - 1)), "-1073741825");
    zy_obj_t t = zy_const_true;
    // The result is the plain integer 1, not the True object that was passed in.
    EXPECT_EQ(zy_obj_int_make_new(&zy_type_int, 1, 0, &t), ZY_OBJ_NEW_SMALL_INT(1));
}

TEST_F(Printf, IntConversions) {
    EXPECT_EQ(fmt("%d", -42), "-42");
    EXPECT_EQ(fmt("%5d", -42), "  -42");
    EXPECT_EQ(fmt("%05d", -42), "-0042");
    EXPECT_EQ(fmt("%-5d|", -42), "-42  |");
    EXPECT_EQ(fmt("%+d % d %d", 5, 5, 0), "+5  5 0");
    EXPECT_EQ(fmt("%+05d", 5), "+0005");
    // The magnitude 2147483648 does not fit in an int, so negating the argument as an int would
    // overflow.
    EXPECT_EQ(fmt("%d", INT_MIN), "-2147483648");
    EXPECT_EQ(fmt("%u", 4294967295u), "4294967295");
    EXPECT_EQ(fmt("%x %X", 0xbeefu, 0xABCDEFu), "beef ABCDEF");
    EXPECT_EQ(fmt("%08x", 0xbeefu), "0000beef");
    EXPECT_EQ(fmt("%lu %ld %lx", 7ul, -7l, 255ul), "7 -7 ff");
    EXPECT_EQ(fmt("%p", reinterpret_cast<void *>(0x1234)), "0x1234");
    // Only the digits become upper case; the x of the prefix stays lower case.
    EXPECT_EQ(fmt("%P", reinterpret_cast<void *>(0xabc)), "0xABC");
    // The width applies to the prefix and to the digits separately, so a width of 6 yields 12
    // characters.
    EXPECT_EQ(fmt("%6p", reinterpret_cast<void *>(0x12)), "    0x    12");
    EXPECT_EQ(fmt("%c%c", 'o', 'k'), "ok");
    EXPECT_EQ(fmt("%3c|%-3c|", 'A', 'B'), "  A|B  |");
    // %b prints a truth value, not binary digits, and any nonzero argument is true.
    EXPECT_EQ(fmt("%b %b %b", 0, 1, 7), "false true true");
    EXPECT_EQ(fmt("%7b|", 0), "  false|");
}

TEST_F(Printf, TextConversions) {
    EXPECT_EQ(fmt("%s", "text"), "text");
    EXPECT_EQ(fmt("%.3s", "abcdef"), "abc");
    EXPECT_EQ(fmt("%.10s", "abc"), "abc");
    // The star takes an int argument that comes before the string, so the argument order matters.
    EXPECT_EQ(fmt("%.*s", 2, "abc"), "ab");
    EXPECT_EQ(fmt("[%.*s]", -4, "abc"), "[]"); // a negative precision is 0
    EXPECT_EQ(fmt("[%.s]", "abc"), "[]");
    EXPECT_EQ(fmt("[%6s|%-6s]", "ab", "cd"), "[    ab|cd    ]");
    EXPECT_EQ(fmt("%s", static_cast<const char *>(nullptr)), "(null)");
    // The precision also cuts the "(null)" replacement text, down to nothing here.
    EXPECT_EQ(fmt("[%.0s]", static_cast<const char *>(nullptr)), "[]");
    EXPECT_EQ(fmt("%q", static_cast<qstr>(1)), "");
    // %q takes the number of an interned string, not a pointer. Variadic arguments are not
    // converted to a parameter type, so the casts supply qstr explicitly.
    EXPECT_EQ(fmt("%q|%.2q|%5q", static_cast<qstr>(ZY_QSTR_int), static_cast<qstr>(ZY_QSTR_int),
                  static_cast<qstr>(ZY_QSTR_int)),
              "int|in|  int");
    EXPECT_EQ(fmt("%S!", ZY_MSG(test_one_qstr)), "KeyboardInterrupt!");
    // Precision counts characters of the decoded message, and the width is then applied to what is
    // left: three letters in ten columns get seven spaces.
    EXPECT_EQ(fmt("%.8S|%10.3S|", ZY_MSG(test_one_qstr), ZY_MSG(test_one_qstr)),
              "Keyboard|       Key|");
}

TEST_F(Printf, FormatStructure) {
    EXPECT_EQ(fmt("100%%"), "100%");
    EXPECT_EQ(fmt("%%%d%%", 3), "%3%");
    EXPECT_EQ(fmt("100%"), "100"); // a lone "%" at the end stops the output
    // A conversion that ends before its letter prints nothing, and the count checked in fmt covers
    // only the text before it.
    EXPECT_EQ(fmt("ab%5"), "ab");
    EXPECT_EQ(fmt("ab%-0"), "ab");
    EXPECT_EQ(fmt(""), "");

    // Literal text between conversions goes out in one piece.
    struct Chunks {
        // One element per channel call, which shows the call boundaries that Capture hides by
        // appending everything to one string.
        std::vector<std::string> parts;
        // The callback cannot capture anything, so it finds its object through the data pointer.
        // That pointer is fixed at construction, so the struct must not be copied or moved while
        // the channel is in use.
        zy_print_t print{this, [](void *d, const char *s, size_t n) {
                             static_cast<Chunks *>(d)->parts.emplace_back(s, n);
                         }};
    } chunks;
    zy_printf(&chunks.print, "hello %s, world%d", "x", 1);
    EXPECT_EQ(chunks.parts, (std::vector<std::string>{"hello ", "x", ", world", "1"}));
}

TEST_F(Printf, PackedFormats) {
    Capture cap;
    // The message holds the conversions, so the arguments have to follow its order: an interned
    // string, then the two bounds.
    int n = zy_cprintf(&cap.print, ZY_MSG(q_must_be_d_to_d), static_cast<qstr>(ZY_QSTR_int), 1, 9);
    EXPECT_EQ(cap.out, "int must be 1-9");
    EXPECT_EQ(n, 15);
    // The longest message (255 bytes) fits the expansion buffer.
    Capture longest;
    EXPECT_EQ(zy_cprintf(&longest.print, ZY_MSG(test_longest)), 255);
    EXPECT_EQ(longest.out.size(), 255u);
    EXPECT_EQ(longest.out.substr(0, 10), "This entry");
}

TEST_F(Printf, Floats) {
    EXPECT_EQ(fmt("%f", 1.5), "1.500000");
    EXPECT_EQ(fmt("%.2f", 2.5), "2.50");
    EXPECT_EQ(fmt("%e", 1234.5), "1.234500e+03");
    // %g counts significant digits, six by default, so 1234567 rounds to 1.23457e+06; %f and %e
    // count digits after the point.
    EXPECT_EQ(fmt("%g", 1234567.0), "1.23457e+06");
    EXPECT_EQ(fmt("%G", 1e-10), "1E-10");
    EXPECT_EQ(fmt("%08.2f", -1.5), "-0001.50"); // zero padding after the sign
    EXPECT_EQ(fmt("%+.1f|%-6.1f|", 2.0, 2.0), "+2.0|2.0   |");
    EXPECT_EQ(fmt("%.2f", 1e30), "1e+30"); // positional text would not fit

    struct Case {
        float f;
        char fmt;
        unsigned flags;
        char fill;
        int width, prec;
        std::string want;
    };
    // Keeps a ".0" on whole numbers in positional form, so 1 prints as "1.0". Exponent forms, inf
    // and nan get no such suffix.
    constexpr unsigned AD = PF_FLAG_ALWAYS_DECIMAL;
    // The repr rows sit on both sides of the switch to exponent form: 1e15 and 0.0001 stay
    // positional, 1e16 and 0.00001 do not. PF_FLAG_ADD_PERCENT only appends the sign without
    // scaling, so 0.5 gives "0.500000%". Precision -1 means the default of six digits.
    const Case cases[] = {
        {1.0f, 'g', AD, 0, 0, ZY_FLOAT_REPR_PREC, "1.0"},
        {0.1f, 'g', AD, 0, 0, ZY_FLOAT_REPR_PREC, "0.1"},
        {-0.0f, 'g', AD, 0, 0, ZY_FLOAT_REPR_PREC, "-0.0"},
        {1e16f, 'g', AD, 0, 0, ZY_FLOAT_REPR_PREC, "1e+16"},
        {1e15f, 'g', AD, 0, 0, ZY_FLOAT_REPR_PREC, "1000000000000000.0"},
        {0.0001f, 'g', AD, 0, 0, ZY_FLOAT_REPR_PREC, "0.0001"},
        {0.00001f, 'g', AD, 0, 0, ZY_FLOAT_REPR_PREC, "1e-05"},
        {__builtin_inff(), 'g', AD, 0, 0, ZY_FLOAT_REPR_PREC, "inf"},
        {-__builtin_inff(), 'G', AD, 0, 0, -1, "-INF"},
        {__builtin_nanf(""), 'g', AD, 0, 0, ZY_FLOAT_REPR_PREC, "nan"},
        {0.5f, 'f', PF_FLAG_ADD_PERCENT, 0, 0, -1, "0.500000%"},
        {2.5f, 'f', PF_FLAG_SHOW_SIGN, ' ', 8, 1, "    +2.5"},
        {2.5f, 'f', PF_FLAG_SPACE_SIGN | PF_FLAG_LEFT_ADJUST, ' ', 6, 1, " 2.5  "},
        {-2.5f, 'f', PF_FLAG_PAD_AFTER_SIGN, '0', 7, 1, "-0002.5"},
        {2.5f, 'f', PF_FLAG_PAD_AFTER_SIGN, '0', 7, 1, "00002.5"},
        {2.5f, 'f', PF_FLAG_CENTER_ADJUST, '*', 7, 1, "**2.5**"},
    };
    for (const Case &c : cases) {
        Capture cap;
        int n = zy_print_float(&cap.print, c.f, c.fmt, c.flags, c.fill, c.width, c.prec);
        EXPECT_EQ(cap.out, c.want);
        EXPECT_EQ(n, static_cast<int>(cap.out.size())) << c.want;
    }
}

TEST_F(Printf, Channels) {
    // Both standing channels exist and write; the console one is cooked by the port.
    EXPECT_NE(zy_plat_print.print_strn, nullptr);
    EXPECT_NE(zy_sys_stdout_print.print_strn, nullptr);
    // Redirection has to start before the print and end with GetCapturedStdout, which restores the
    // stream.
    testing::internal::CaptureStdout();
    zy_printf(&zy_sys_stdout_print, "out%d\n", 1);
    std::string got = testing::internal::GetCapturedStdout();
    // Looks only for the text, because the port may change the newline on its way out.
    EXPECT_NE(got.find("out1"), std::string::npos);
}

} // namespace
