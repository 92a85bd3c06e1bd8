#pragma once
// Reading and writing the pieces of function bytecode: variable-length operands, jump offsets,
// the prelude (signature and size fields) and the line-number table. The interpreter decodes a
// prelude when it enters a function; the emitter and the precompiled-file tools encode them.
//
// Design note. fun_data is: signature bytes, size bytes, code info (name index, one string
// index per parameter, the line table), the cell list, then the instructions. The signature
// packs S = n_state - 1, E = n_exc_stack, F = scope flags & 0x1f, A = positional parameters,
// K = keyword-only parameters, D = positional defaults; the first byte holds 4 bits of S, 1 of
// E and 2 of A, each further byte 1 of F, 2 of S, 1 of K, 1 of A, 1 of E and 1 of D. The size
// bytes carry n_info (6 bits per byte) and n_cell (1 bit per byte) side by side.

#include <cstddef>
#include <cstdint>

#include "py/bc0.h"

// ---- variable-length integers ----

// Unsigned: 7-bit groups, most significant first, bit 7 set on all but the last byte. Most
// operands (string and constant indexes, argument counts) fit one byte, which is read first.
inline size_t zy_bc_decode_uint(const uint8_t **ptr) {
    const uint8_t *p = *ptr;
    size_t v = *p++;
    if (__builtin_expect((v & 0x80) != 0, 0)) {
        v &= 0x7f;
        uint8_t b;
        do {
            b = *p++;
            v = (v << 7) | (b & 0x7f);
        } while (b & 0x80);
    }
    *ptr = p;
    return v;
}
// Signed (LOAD_CONST_SMALL_INT): bit 6 of the first group is the sign, so the first group is
// a 7-bit two's-complement number (the whole value when it is the only one); each further
// group shifts in 7 more bits. Constants in loops often take three to five groups, so the
// first two are read without a loop.
inline zy_int_t zy_bc_decode_sint(const uint8_t **ptr) {
    const uint8_t *p = *ptr;
    uint32_t b = *p++;
    zy_uint_t v = (zy_uint_t)((int32_t)(b << 25) >> 25);
    if (b & 0x80) {
        b = *p++;
        v = (v << 7) | (b & 0x7f);
        while (b & 0x80) {
            b = *p++;
            v = (v << 7) | (b & 0x7f);
        }
    }
    *ptr = p;
    return (zy_int_t)v;
}
// Bytes needed for an unsigned value (1 for 0).
size_t zy_bc_uint_len(size_t v);
// Writes v at out (which must have room for zy_bc_uint_len(v) bytes); returns bytes written.
size_t zy_bc_encode_uint(uint8_t *out, size_t v);
// Signed: as few groups as possible with bit 6 of the first equal to the sign.
size_t zy_bc_sint_len(zy_int_t v);
size_t zy_bc_encode_sint(uint8_t *out, zy_int_t v);

// ---- jump offsets ----

// A jump operand starting at ptr: one byte with bit 7 clear (v, or v - 64 when signed) or two
// bytes (b0 & 0x7f) | (b1 << 7) (minus 0x4000 when signed). Returns the offset relative to the
// end of the whole instruction.
inline zy_int_t zy_bc_decode_jump(const uint8_t **ptr, bool is_signed) {
    const uint8_t *p = *ptr;
    zy_int_t v;
    if ((p[0] & 0x80) == 0) {
        v = p[0];
        if (is_signed) {
            v -= 0x40;
        }
        *ptr = p + 1;
    } else {
        v = (p[0] & 0x7f) | (p[1] << 7);
        if (is_signed) {
            v -= 0x4000;
        }
        *ptr = p + 2;
    }
    return v;
}
inline bool zy_bc_opcode_is_signed_jump(unsigned op) {
    return op <= ZY_BC_LAST_SIGNED_JUMP;
}

// Length in bytes of the instruction at ip (opcode, operand and any extra byte).
size_t zy_bc_insn_len(const uint8_t *ip);
// Whether the instruction at ip is a valid opcode that neither jumps, yields, raises nor ends a
// finally block: code made only of such instructions runs straight through to its first
// RETURN_VALUE (a scan that stops at the first other one never runs off the end of the code).
bool zy_bc_insn_is_straight(const uint8_t *ip);
// As zy_bc_insn_len, for code that may be malformed: 0 when the byte is not an opcode or the
// instruction does not end before top.
size_t zy_bc_insn_len_checked(const uint8_t *ip, const uint8_t *top);

// ---- the prelude ----

struct zy_bc_prelude_sig_t {
    size_t n_state;        // S + 1
    size_t n_exc_stack;    // E
    size_t scope_flags;    // F
    size_t n_pos_args;     // A
    size_t n_kwonly_args;  // K
    size_t n_def_pos_args; // D
};

// Largest number of signature or size bytes any function can need.
#define ZY_BC_PRELUDE_SIG_MAX_BYTES  (18)
#define ZY_BC_PRELUDE_SIZE_MAX_BYTES (20)

// ZY_BC_PRELUDE_SIG: writes the signature, n_state at least 1; returns bytes written.
size_t zy_bc_prelude_sig_encode(uint8_t *out, const zy_bc_prelude_sig_t *sig);
// Reads a signature and advances *ip past it.
void zy_bc_prelude_sig_decode(const uint8_t **ip, zy_bc_prelude_sig_t *sig);
// Only S and E, which a call needs first.
void zy_bc_prelude_sig_decode_state(const uint8_t **ip, size_t *n_state, size_t *n_exc_stack);
// ZY_BC_PRELUDE_SIZE: writes n_info and n_cell; returns bytes written.
size_t zy_bc_prelude_size_encode(uint8_t *out, size_t n_info, size_t n_cell);
void zy_bc_prelude_size_decode(const uint8_t **ip, size_t *n_info, size_t *n_cell);

// A decoded prelude: the fields and pointers into fun_data.
struct zy_bytecode_prelude_t {
    zy_bc_prelude_sig_t sig;
    size_t n_info;
    size_t n_cell;
    size_t name_index;        // string-table index of the function's name
    const uint8_t *arg_names; // n_pos_args + n_kwonly_args string indexes
    const uint8_t *line_info; // the line table
    const uint8_t *line_info_top;
    const uint8_t *cells;   // n_cell slot numbers
    const uint8_t *opcodes; // the first instruction
};
void zy_bc_prelude_decode(const uint8_t *fun_data, zy_bytecode_prelude_t *prelude);
// Name index only: skips the signature and size bytes.
size_t zy_bc_prelude_name_index(const uint8_t *fun_data);

// ---- the line table ----

// Source line of the instruction at bytecode offset bc_offset: steps of (bytes, lines) from
// line 1, short form 0LLBBBBB, long form 1LLLBBBB LLLLLLLL.
size_t zy_bc_get_source_line(const uint8_t *line_info, const uint8_t *line_info_top,
                             size_t bc_offset);
// Writes one table step for up to 31 bytes / 2047 lines, choosing the form as the emitter does;
// *bytes and *lines are lowered by what the step covers. Returns bytes written (1 or 2).
size_t zy_bc_line_step_encode(uint8_t *out, size_t *bytes, size_t *lines);
