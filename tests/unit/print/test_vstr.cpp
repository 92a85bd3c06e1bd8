// The byte buffer: growth sizes, UTF-8 appends, cutting and inserting, fixed-buffer overflow and
// the printing channel.

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "print_fixture.h"
#include "py/gc.h"
#include "py/vstr.h"

namespace {

using print_test::raised_type;

// Checks the growable byte buffer used to build strings, including how its capacity changes. Tests
// start a vstr with one of the init functions, change it through appends, cuts, inserts or a print
// channel, then compare len, alloc and the bytes. Heap buffers grow by a fixed rule, whereas
// buffers supplied by the caller through vstr_init_fixed_buf raise RuntimeError when text does not
// fit. In both cases a failed operation must leave contents and capacity unchanged. raised_type
// turns an expected exception into a type pointer that can be compared.
class Vstr : public print_test::Interp {
  protected:
    // Uses len because the bytes need not end in a NUL.
    static std::string text(const vstr_t &v) { return std::string(v.buf, v.len); }
};

TEST_F(Vstr, InitSizes) {
    vstr_t v;
    // A request for zero bytes still reserves one, so buf has storage behind it.
    vstr_init(&v, 0);
    EXPECT_EQ(v.alloc, 1u);
    EXPECT_EQ(v.len, 0u);
    EXPECT_FALSE(v.fixed_buf);
    vstr_clear(&v);
    EXPECT_EQ(v.buf, nullptr);

    // Sets the length at once and reserves one byte more than asked, 6 for 5.
    vstr_init_len(&v, 5);
    EXPECT_EQ(v.len, 5u);
    EXPECT_EQ(v.alloc, 6u);
    vstr_clear(&v);

    // Adding that extra byte to SIZE_MAX would wrap to 0, so the request has to fail instead of
    // yielding a tiny buffer.
    EXPECT_EQ(raised_type([] {
                  vstr_t w;
                  vstr_init_len(&w, SIZE_MAX);
              }),
              &zy_type_MemoryError);
}

TEST_F(Vstr, GrowthRule) {
    // ((len + n + 16) rounded down to a multiple of 8) + 8
    struct Case {
        size_t alloc, len, add, want_alloc;
    };
    // For length 16 plus 100 the sum with 16 is 132, rounded down to 128, and 8 more make 136. The
    // last row fills its buffer exactly and must not grow.
    const Case cases[] = {
        {1, 1, 1, 24},   {1, 0, 2, 24},      {8, 8, 1, 32},
        {24, 20, 7, 48}, {16, 16, 100, 136}, {4, 0, 4, 4}, // fits: no growth
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.want_alloc);
        vstr_t v;
        vstr_init(&v, c.alloc);
        for (size_t i = 0; i < c.len; ++i) {
            vstr_add_byte(&v, 'a');
        }
        // Filling must not have grown the buffer already, or the rule would be measured from
        // another starting capacity.
        ASSERT_EQ(v.alloc, c.alloc);
        vstr_ensure_extra(&v, c.add);
        EXPECT_EQ(v.alloc, c.want_alloc);
        vstr_clear(&v);
    }
    // The edge case of appending through vstr_add_byte.
    vstr_t v;
    vstr_init(&v, 1);
    vstr_add_byte(&v, 'x');
    vstr_add_byte(&v, 'y');
    EXPECT_EQ(v.alloc, 24u);
    EXPECT_EQ(text(v), "xy");
    vstr_clear(&v);
}

TEST_F(Vstr, NullTerminate) {
    vstr_t v;
    // The text fills all four bytes, so the NUL needs room. The general growth rule would give 24
    // here, whereas termination asks for just one byte.
    vstr_init(&v, 4);
    vstr_add_str(&v, "abcd");
    char *s = vstr_null_terminated_str(&v);
    EXPECT_EQ(v.alloc, 5u); // exactly one more byte
    EXPECT_EQ(v.len, 4u);
    EXPECT_STREQ(s, "abcd");
    // The cut frees a byte, so the NUL now fits without growth.
    vstr_cut_tail_bytes(&v, 1);
    EXPECT_STREQ(vstr_null_terminated_str(&v), "abc");
    EXPECT_EQ(v.alloc, 5u);
    vstr_clear(&v);
}

TEST_F(Vstr, AddChar) {
    struct Case {
        unichar c;
        std::string bytes;
    };
    // The rows lie on both sides of the points where UTF-8 needs another byte: 0x80, 0x800 and
    // 0x10000. For 0x20AC the bits split into 2, 0x02 and 0x2C, which give E2, 82 and AC.
    const Case cases[] = {
        {'A', "A"},
        {0x7F, "\x7F"},
        {0x80, "\xC2\x80"},
        {0x7FF, "\xDF\xBF"},
        {0x800, "\xE0\xA0\x80"},
        {0x20AC, "\xE2\x82\xAC"},
        {0xFFFF, "\xEF\xBF\xBF"},
        {0x10000, "\xF0\x90\x80\x80"},
        {0x10FFFF, "\xF4\x8F\xBF\xBF"},
    };
    for (const Case &c : cases) {
        vstr_t v;
        vstr_init(&v, 0);
        vstr_add_char(&v, c.c);
        EXPECT_EQ(text(v), c.bytes) << std::hex << c.c;
        vstr_clear(&v);
    }
}

TEST_F(Vstr, CutAndInsert) {
    struct Case {
        size_t pos, n;
        std::string want;
    };
    // With position 3 and a count of SIZE_MAX, position plus count wraps to 2, so the range must
    // be limited without relying on that sum.
    const Case cut_out[] = {
        {10, 2, "abcdef"}, {6, 1, "abcdef"},                       // at or past the end: nothing
        {4, 2, "abcd"},    {3, 100, "abc"},  {3, SIZE_MAX, "abc"}, // range reaching the end
        {1, 2, "adef"},    {0, 0, "abcdef"},
    };
    for (const Case &c : cut_out) {
        vstr_t v;
        vstr_init(&v, 0);
        vstr_add_str(&v, "abcdef");
        vstr_cut_out_bytes(&v, c.pos, c.n);
        EXPECT_EQ(text(v), c.want) << c.pos << "," << c.n;
        vstr_clear(&v);
    }

    vstr_t v;
    vstr_init(&v, 0);
    vstr_add_str(&v, "abcdef");
    vstr_cut_head_bytes(&v, 2);
    EXPECT_EQ(text(v), "cdef");
    vstr_cut_tail_bytes(&v, 1);
    EXPECT_EQ(text(v), "cde");
    vstr_cut_tail_bytes(&v, 10);
    EXPECT_EQ(text(v), "");
    vstr_add_str(&v, "ad");
    // The call only opens a gap and returns its start. The gap is filled at once, before a later
    // growth could move the buffer.
    memcpy(vstr_ins_blank_bytes(&v, 1, 2), "bc", 2);
    EXPECT_EQ(text(v), "abcd");
    memcpy(vstr_ins_blank_bytes(&v, 99, 1), "e", 1); // past the end: appends
    EXPECT_EQ(text(v), "abcde");
    vstr_ins_byte(&v, 0, '>');
    // Positions and lengths are in bytes: the one character 0xE9 goes in at byte 1 and takes two.
    vstr_ins_char(&v, 1, 0xE9);
    EXPECT_EQ(text(v), ">\xC3\xA9"
                       "abcde");
    vstr_cut_head_bytes(&v, 100);
    EXPECT_EQ(v.len, 0u);
    vstr_clear(&v);
}

TEST_F(Vstr, ExtendAndAddLen) {
    vstr_t v;
    vstr_init(&v, 3);
    vstr_add_str(&v, "ab");
    // Adds exactly five bytes of capacity and leaves len alone. The result points to the end of
    // the old capacity, byte 3, not to the end of the text at byte 2.
    char *old_end = vstr_extend(&v, 5);
    EXPECT_EQ(v.alloc, 8u);
    EXPECT_EQ(old_end, v.buf + 3);
    // Lengthens the text and returns the start of the new bytes, which the caller has to fill.
    char *p = vstr_add_len(&v, 3);
    EXPECT_EQ(p, v.buf + 2);
    EXPECT_EQ(v.len, 5u);
    vstr_clear(&v);
}

TEST_F(Vstr, AppendsItsOwnContents) {
    // The source lies in the buffer that growing moves.
    vstr_t v;
    vstr_init(&v, 1);
    vstr_add_str(&v, "x");
    for (int i = 0; i < 8; ++i) {
        // Doubles the text each round, 2 to the power of 8 being 256, and forces growth while the
        // source pointer refers to the old block.
        vstr_add_strn(&v, v.buf, v.len);
    }
    EXPECT_EQ(text(v), std::string(256, 'x'));
    vstr_add_strn(&v, v.buf + 1, 3);
    EXPECT_EQ(text(v), std::string(259, 'x'));
    vstr_clear(&v);
}

TEST_F(Vstr, AppendsOfEveryShortLengthKeepTheirBytesInOrder) {
    // Short pieces are moved without a library call: every length around the word sizes, from
    // outside the buffer and from its own contents, through both append paths, must give the
    // bytes a string model gives.
    const char src[] = "0123456789abcdefghijklmnopqrstuvwxyz";
    // Round 0 uses the heap append; round 1 starts in the 24-byte local array and outgrows it at
    // length 7, when the total reaches 28.
    for (int spill = 0; spill < 2; ++spill) {
        char local[24];
        vstr_t v;
        zy_print_t p;
        if (spill) {
            vstr_init_print_spill(&v, sizeof(local), local, &p);
        } else {
            vstr_init(&v, 4);
        }
        std::string model;
        auto add = [&](const char *str, size_t len) {
            model.append(str, len); // before the append, which may move a source in the buffer
            if (spill) {
                vstr_spill_add_strn(&v, str, len);
            } else {
                vstr_add_strn(&v, str, len);
            }
        };
        for (size_t len = 0; len <= 20; ++len) {
            // The changing offset varies the alignment of the source; the furthest read ends at
            // byte 26 of the 36 letters and digits.
            add(src + len % 7, len);
            ASSERT_EQ(text(v), model) << "spill " << spill << " len " << len;
        }
        for (size_t len = 1; len <= 20; ++len) {
            // The source ends three bytes before the end of the text. The first loop left 210
            // bytes, so the start cannot fall before the buffer.
            add(v.buf + v.len - len - 3, len);
            ASSERT_EQ(text(v), model) << "spill " << spill << " own len " << len;
        }
        vstr_clear(&v);
    }
}

TEST_F(Vstr, FixedBufferOverflowKeepsContents) {
    char buf[8];
    vstr_t v;
    vstr_init_fixed_buf(&v, sizeof(buf), buf);
    // Leaves two bytes free. The operations below need three or four, except extend, which raises
    // the capacity itself and so fails even for one byte.
    vstr_add_str(&v, "abcdef");

    struct Op {
        const char *name;
        void (*run)(vstr_t *);
    };
    const Op ops[] = {
        {"add_str", [](vstr_t *w) { vstr_add_str(w, "xyz"); }},
        {"add_char", [](vstr_t *w) { vstr_add_char(w, 0x10000); }},
        {"extend", [](vstr_t *w) { vstr_extend(w, 1); }},
        {"ins_blank", [](vstr_t *w) { vstr_ins_blank_bytes(w, 0, 3); }},
        {"printf", [](vstr_t *w) { vstr_printf(w, "%d", 123); }},
    };
    for (const Op &op : ops) {
        SCOPED_TRACE(op.name);
        EXPECT_EQ(raised_type([&] { op.run(&v); }), &zy_type_RuntimeError);
        EXPECT_EQ(v.buf, buf);
        EXPECT_EQ(v.alloc, 8u);
    }
    // Also shows that the failed printf left no partial number behind.
    EXPECT_EQ(text(v), "abcdef");
    // Text that still fits goes in.
    vstr_add_str(&v, "gh");
    EXPECT_EQ(text(v), "abcdefgh");
    // A full fixed buffer cannot take the NUL either.
    EXPECT_EQ(raised_type([&] { vstr_null_terminated_str(&v); }), &zy_type_RuntimeError);
    vstr_clear(&v); // never frees the caller's buffer
    EXPECT_EQ(v.buf, nullptr);

    // The exception raised for the overflow carries no message.
    vstr_t w;
    vstr_init_fixed_buf(&w, 1, buf);
    // Catches by hand because the exception object is needed, not only its type. nlr_push returns
    // 0 first and nonzero after a raise; the frame must be popped before FAIL returns from the
    // function.
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        vstr_add_str(&w, "ab");
        nlr_pop();
        FAIL() << "no exception";
    } else {
        zy_obj_exception_t *exc = zy_obj_exception_get_native(ZY_OBJ_FROM_PTR(nlr.ret_val));
        EXPECT_EQ(exc->args->len, 0u);
    }
}

TEST_F(Vstr, PrintChannel) {
    vstr_t v;
    zy_print_t print;
    vstr_init_print(&v, 4, &print);
    // The count covers this call alone, while the vstr collects the text of both prints.
    int n = zy_printf(&print, "%s=%d;", "answer", 42);
    EXPECT_EQ(n, 10);
    vstr_printf(&v, "[%5s]", "ab");
    EXPECT_EQ(text(v), "answer=42;[   ab]");
    vstr_clear(&v);

    vstr_t *h = vstr_new(0);
    vstr_add_str(h, "heap");
    EXPECT_EQ(text(*h), "heap");
    // Releases the vstr object as well as its buffer; vstr_clear is for objects the caller holds
    // elsewhere, such as on the stack.
    vstr_free(h);
}

TEST_F(Vstr, GrowthFailureLeavesVstrUnchanged) {
    vstr_t v;
    vstr_init(&v, 8);
    vstr_add_str(&v, "keep");
    // Four bytes in use plus SIZE_MAX - 2 wraps to 1, which would seem to fit. The next request
    // does not wrap and has to fail for lack of memory.
    EXPECT_EQ(raised_type([&] { vstr_ensure_extra(&v, SIZE_MAX - 2); }), &zy_type_MemoryError);
    EXPECT_EQ(raised_type([&] { vstr_add_len(&v, 1u << 30); }), &zy_type_MemoryError);
    EXPECT_EQ(text(v), "keep");
    EXPECT_EQ(v.alloc, 8u);
    vstr_clear(&v);
}

} // namespace
