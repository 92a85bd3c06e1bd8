// Operand encodings, preludes and line tables of function bytecode.

#include <vector>

#include "py/bc.h"
#include "tests/unit/zytest.h"

// Pins the exact bytes of each encoding, then reads them back. Most tests walk a table of values
// and expected bytes: the encoder's output is compared with the bytes, and the decoder must return
// the value. A decoder takes the address of a read pointer and moves it past what it consumed, so
// the tests check the end position as well as the value; a wrong end would make every later
// operand decode wrongly. The two helpers below return just the bytes that an encoder reports as
// written.
static std::vector<uint8_t> enc_uint(size_t v) {
    uint8_t buf[8];
    return std::vector<uint8_t>(buf, buf + zy_bc_encode_uint(buf, v));
}
// The encoder gets no buffer size, so the caller must leave room. Eight bytes carry eight 7-bit
// groups, which is enough for signed values of up to 56 bits.
static std::vector<uint8_t> enc_sint(zy_int_t v) {
    uint8_t buf[8];
    return std::vector<uint8_t>(buf, buf + zy_bc_encode_sint(buf, v));
}

// Groups of 7 bits go out with the highest first, and bit 7 marks that another byte follows. 300
// is 2 * 128 + 44, so it becomes 0x82 (2 with bit 7 set) and 0x2C. The rows sit on both sides of
// each length change: 127 and 128, 16383 and 16384.
TEST(BcEncoding, VarUintEdges) {
    struct {
        size_t v;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {0, {0x00}},
        {127, {0x7F}},
        {128, {0x81, 0x00}},
        {300, {0x82, 0x2C}},
        {16383, {0xFF, 0x7F}},
        {16384, {0x81, 0x80, 0x00}},
        {0xFFFFFFFFu, {0x8F, 0xFF, 0xFF, 0xFF, 0x7F}},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(enc_uint(c.v), c.bytes) << c.v;
        // The length function must agree with the encoder, byte for byte, at each boundary.
        EXPECT_EQ(zy_bc_uint_len(c.v), c.bytes.size()) << c.v;
        const uint8_t *p = c.bytes.data();
        EXPECT_EQ(zy_bc_decode_uint(&p), c.v);
        EXPECT_EQ(p, c.bytes.data() + c.bytes.size());
    }
}

TEST(BcEncoding, SignedEdges) {
    // Bit 6 of the first group is the sign; a pure sign group is added when it would lie.
    struct {
        zy_int_t v;
        // 64 needs two bytes because 0x40 alone has bit 6 set and would read as -64. -65 has the
        // low group 0x3F with bit 6 clear, so a group of all ones goes in front: 0xFF, 0x3F. 8192
        // splits into 0x40 and 0x00, and the leading 0x40 would again look negative, hence the
        // third byte.
        std::vector<uint8_t> bytes;
    } cases[] = {
        {0, {0x00}},           {63, {0x3F}},
        {64, {0x80, 0x40}},    {-64, {0x40}},
        {-65, {0xFF, 0x3F}},   {-1, {0x7F}},
        {8191, {0xBF, 0x7F}},  {8192, {0x80, 0xC0, 0x00}},
        {-8192, {0xC0, 0x00}}, {-8193, {0xFF, 0xBF, 0x7F}},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(enc_sint(c.v), c.bytes) << c.v;
        EXPECT_EQ(zy_bc_sint_len(c.v), c.bytes.size()) << c.v;
        const uint8_t *p = c.bytes.data();
        EXPECT_EQ(zy_bc_decode_sint(&p), c.v);
        EXPECT_EQ(p, c.bytes.data() + c.bytes.size());
    }
    // These values are checked by round trip alone, with no fixed bytes, so the limits may change
    // without editing a table.
    for (zy_int_t v : {ZY_SMALL_INT_MIN, ZY_SMALL_INT_MAX, (zy_int_t)-1000000, (zy_int_t)999999}) {
        std::vector<uint8_t> b = enc_sint(v);
        const uint8_t *p = b.data();
        EXPECT_EQ(zy_bc_decode_sint(&p), v);
    }
}

TEST(BcEncoding, OpcodeFormatAndLengths) {
    // The operand format follows from the opcode byte alone, which lets code step over an
    // instruction without knowing what it does.
    EXPECT_EQ(ZY_BC_FORMAT(0x10), ZY_BC_FORMAT_QSTR);
    EXPECT_EQ(ZY_BC_FORMAT(0x2a), ZY_BC_FORMAT_VAR_UINT);
    EXPECT_EQ(ZY_BC_FORMAT(0x37), ZY_BC_FORMAT_VAR_UINT);
    EXPECT_EQ(ZY_BC_FORMAT(0x4b), ZY_BC_FORMAT_OFFSET);
    EXPECT_EQ(ZY_BC_FORMAT(0x63), ZY_BC_FORMAT_BYTE);
    EXPECT_EQ(ZY_BC_FORMAT(0xf9), ZY_BC_FORMAT_BYTE);
    struct {
        std::vector<uint8_t> insn;
        size_t len;
    } cases[] = {
        {{0x63}, 1},
        {{0xB3}, 1},
        {{0x11, 0x81, 0x00}, 3},       // LOAD_NAME, two-byte index
        {{0x22, 0xFF, 0x3F}, 3},       // LOAD_CONST_SMALL_INT -65
        {{0x42, 0x10}, 2},             // short JUMP
        {{0x42, 0x80, 0x01}, 3},       // long JUMP
        {{0x40, 0x10, 0x82}, 3},       // UNWIND_JUMP short + depth byte
        {{0x40, 0x90, 0x01, 0x02}, 4}, // UNWIND_JUMP long + depth byte
        {{0x20, 0x00, 0x02}, 3},       // MAKE_CLOSURE child 0, 2 cells
    };
    for (const auto &c : cases) {
        // The unchecked length trusts that the whole instruction is present. The checked one takes
        // an end pointer and must give the same answer when the instruction exactly fills the
        // range.
        EXPECT_EQ(zy_bc_insn_len(c.insn.data()), c.len) << std::hex << (int)c.insn[0];
        EXPECT_EQ(zy_bc_insn_len_checked(c.insn.data(), c.insn.data() + c.insn.size()), c.len);
        // A one-byte instruction has no operand to cut, so it is left out here.
        if (c.len > 1) {
            EXPECT_EQ(zy_bc_insn_len_checked(c.insn.data(), c.insn.data() + c.insn.size() - 1), 0u)
                << "a truncated operand is reported";
        }
    }
    // These bytes give length 0, the same result as a truncated operand, so the return value alone
    // does not tell the two apart. A loop that advances by this length must stop on 0.
    const uint8_t bad[] = {0x00, 0x41, 0x60, 0xd5, 0xfa};
    for (uint8_t b : bad) {
        EXPECT_EQ(zy_bc_insn_len_checked(&b, &b + 1), 0u) << (int)b;
    }
}

TEST(BcEncoding, JumpDecoding) {
    // Jumps put the low 7 bits first, unlike the integers above. Bit 7 of the first byte announces
    // a second byte, which supplies 8 more bits. Signed jumps subtract 64 in the short form and
    // 0x4000 in the long one.
    const uint8_t s[] = {0x00, 0x7F, 0x80, 0x80, 0xFF, 0x7F, 0xBE, 0x7F};
    const uint8_t *p = s;
    // The calls share one read pointer, so their order must match the bytes in the array.
    EXPECT_EQ(zy_bc_decode_jump(&p, true), -64);
    EXPECT_EQ(zy_bc_decode_jump(&p, true), 63);
    EXPECT_EQ(zy_bc_decode_jump(&p, true), 0x4000 - 0x4000 + 0); // 0x80 0x80: 0x4000 - 0x4000
    EXPECT_EQ(zy_bc_decode_jump(&p, false), 0x3FFF);
    // 0xBE gives 0x3E = 62 and 0x7F gives 127 << 7 = 16256; 16318 - 16384 is -66.
    EXPECT_EQ(zy_bc_decode_jump(&p, true), -66);
}

TEST(BcPrelude, SignatureRoundTrip) {
    // No row has n_state 0, because it would come back as 1 and fail the comparison. The last row
    // sets large values in all fields, to stretch the encoding towards its maximum length.
    zy_bc_prelude_sig_t cases[] = {
        {3, 0, 0, 1, 0, 0},     {1, 0, 0, 0, 0, 0},       {16, 1, 0x1f, 3, 0, 0},
        {17, 2, 0x04, 4, 1, 1}, {300, 5, 0x13, 40, 7, 9}, {65536, 65535, 0x1f, 65535, 65535, 65535},
    };
    for (const auto &c : cases) {
        uint8_t buf[ZY_BC_PRELUDE_SIG_MAX_BYTES];
        size_t n = zy_bc_prelude_sig_encode(buf, &c);
        ASSERT_LE(n, sizeof(buf));
        // Bit 7 must be set on all bytes but the last, since the decoder has no other sign of
        // where the signature ends.
        for (size_t i = 0; i + 1 < n; ++i) {
            EXPECT_TRUE(buf[i] & 0x80);
        }
        EXPECT_FALSE(buf[n - 1] & 0x80);
        const uint8_t *p = buf;
        zy_bc_prelude_sig_t d;
        zy_bc_prelude_sig_decode(&p, &d);
        EXPECT_EQ(p, buf + n);
        EXPECT_EQ(d.n_state, c.n_state);
        EXPECT_EQ(d.n_exc_stack, c.n_exc_stack);
        EXPECT_EQ(d.scope_flags, c.scope_flags);
        EXPECT_EQ(d.n_pos_args, c.n_pos_args);
        EXPECT_EQ(d.n_kwonly_args, c.n_kwonly_args);
        EXPECT_EQ(d.n_def_pos_args, c.n_def_pos_args);
    }
    // The worked example's signature is one byte; n_state 0 is stored as 1.
    uint8_t buf[ZY_BC_PRELUDE_SIG_MAX_BYTES];
    zy_bc_prelude_sig_t f = {3, 0, 0, 1, 0, 0};
    ASSERT_EQ(zy_bc_prelude_sig_encode(buf, &f), 1u);
    // n_state is stored minus one from bit 3 up and the positional count in the low bits: (3 - 1)
    // << 3 | 1 = 0x11.
    EXPECT_EQ(buf[0], 0x11);
    zy_bc_prelude_sig_t z = {0, 0, 0, 0, 0, 0};
    ASSERT_EQ(zy_bc_prelude_sig_encode(buf, &z), 1u);
    EXPECT_EQ(buf[0], 0x00);
    // Bits beyond the first byte: S = 16 puts its bit 4 in bits 4-5 of the second byte.
    zy_bc_prelude_sig_t s = {17, 0, 0, 0, 0, 0};
    ASSERT_EQ(zy_bc_prelude_sig_encode(buf, &s), 2u);
    EXPECT_EQ(buf[0], 0x80);
    EXPECT_EQ(buf[1], 0x10);
}

TEST(BcPrelude, SizeRoundTrip) {
    struct {
        size_t n_info, n_cell;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {3, 0, {0x06}},        {0, 0, {0x00}},       {0, 1, {0x01}},          {63, 1, {0x7F}},
        {64, 0, {0x80, 0x02}}, {0, 2, {0x80, 0x01}}, {4095, 3, {0xFF, 0x7F}},
    };
    for (const auto &c : cases) {
        uint8_t buf[ZY_BC_PRELUDE_SIZE_MAX_BYTES];
        size_t n = zy_bc_prelude_size_encode(buf, c.n_info, c.n_cell);
        EXPECT_EQ(std::vector<uint8_t>(buf, buf + n), c.bytes) << c.n_info << "/" << c.n_cell;
        const uint8_t *p = buf;
        size_t ni, nc;
        zy_bc_prelude_size_decode(&p, &ni, &nc);
        EXPECT_EQ(ni, c.n_info);
        EXPECT_EQ(nc, c.n_cell);
        EXPECT_EQ(p, buf + n);
    }
}

TEST(BcLineTable, StepsAndLookup) {
    // The encoder subtracts what each step covers from both counters, so the loop ends when
    // nothing is left. Passing 0 and 0 yields no steps.
    auto steps = [](size_t bytes, size_t lines) {
        std::vector<uint8_t> out;
        while (bytes || lines) {
            uint8_t buf[2];
            size_t n = zy_bc_line_step_encode(buf, &bytes, &lines);
            out.insert(out.end(), buf, buf + n);
        }
        return out;
    };
    EXPECT_EQ(steps(0, 1), (std::vector<uint8_t>{0x20}));
    // A short step keeps lines in bits 5 and 6 and bytes in the low five bits: 3 << 5 | 5 = 0x65.
    EXPECT_EQ(steps(5, 3), (std::vector<uint8_t>{0x65}));
    EXPECT_EQ(steps(0, 6), (std::vector<uint8_t>{0x60, 0x60}));        // short while <= 6 lines
    EXPECT_EQ(steps(2, 7), (std::vector<uint8_t>{0x82, 0x07}));        // long: 7 lines
    EXPECT_EQ(steps(40, 1), (std::vector<uint8_t>{0x1F, 0x29}));       // bytes first
    EXPECT_EQ(steps(16, 7), (std::vector<uint8_t>{0x70, 0x60, 0x20})); // >15 bytes: short
    // A 3000-line gap: two long steps, 2047 then 953.
    EXPECT_EQ(steps(0, 3000), (std::vector<uint8_t>{0xF0, 0xFF, 0xB0, 0xB9}));

    // Lookup: line 1 at offset 0; +3 bytes +1 line; +0 bytes +3000 lines (long); +40 bytes.
    std::vector<uint8_t> t = {0x23, 0xF0, 0xFF, 0xB0, 0xB9, 0x1F, 0x29};
    const uint8_t *b = t.data();
    const uint8_t *e = b + t.size();
    EXPECT_EQ(zy_bc_get_source_line(b, e, 0), 1u);
    EXPECT_EQ(zy_bc_get_source_line(b, e, 2), 1u);
    // A step's lines count as soon as the offset reaches the end of its bytes. Offset 3 uses up
    // the first step, and the two long steps cover no bytes, so they apply at once: 1 + 1 + 3000 =
    // 3002.
    EXPECT_EQ(zy_bc_get_source_line(b, e, 3), 3002u);
    EXPECT_EQ(zy_bc_get_source_line(b, e, 42), 3002u);
    // The remaining 40 bytes end at offset 43, where the final line is added. Larger offsets stay
    // on that last line.
    EXPECT_EQ(zy_bc_get_source_line(b, e, 43), 3003u);
    EXPECT_EQ(zy_bc_get_source_line(b, e, 1000), 3003u);
    EXPECT_EQ(zy_bc_get_source_line(b, b, 0), 1u);
}
