#pragma once
// Opcode numbers of the bytecode and the facts about each opcode (operand kind, stack effect),
// all drawn from the one table in py/bc0.def. Numbers are part of the precompiled-file format.
//
// Design note. An instruction is one opcode byte followed by its operand. The operand's byte
// form is fixed by the opcode's high nibble (ZY_BC_FORMAT) so that the interpreter and loaders
// can step over instructions without a table: 0x0_ none, 0x1_ string index, 0x2_/0x3_ varuint,
// 0x4_ jump offset, 0x5_ and above none. MAKE_CLOSURE, MAKE_CLOSURE_DEFARGS and UNWIND_JUMP carry
// one raw byte after their operand.

#include <cstddef>
#include <cstdint>

#include "py/obj.h"

// Stack effect marker for opcodes whose effect depends on their operand.
#define ZY_BC_STACK_VAR (-128)

// How the operand of an opcode is written. QSTR, CONST, CHILD, SLOT, UINT and SINT are all
// 7-bit groups (most significant first, bit 7 set on all bytes but the last).
enum zy_bc_operand_t : uint8_t {
    ZY_BC_OPERAND_NONE,
    ZY_BC_OPERAND_QSTR,        // index into the module's string table
    ZY_BC_OPERAND_UINT,        // plain unsigned value (counts, packed argument counts)
    ZY_BC_OPERAND_SINT,        // signed value (LOAD_CONST_SMALL_INT)
    ZY_BC_OPERAND_CONST,       // index into the module's object table
    ZY_BC_OPERAND_CHILD,       // index into the function's child table
    ZY_BC_OPERAND_CHILD_BYTE,  // child index, then a raw byte (number of closed-over values)
    ZY_BC_OPERAND_SLOT,        // local slot number
    ZY_BC_OPERAND_JUMP_S,      // signed jump offset
    ZY_BC_OPERAND_JUMP_S_BYTE, // signed jump offset, then a raw byte (unwind depth)
    ZY_BC_OPERAND_JUMP_U,      // forward-only jump offset
    ZY_BC_OPERAND_MULTI,       // operand carried in the opcode (the one-byte forms)
};

// ZY_BC_<NAME>: the opcode (the first one of a one-byte form); ZY_BC_<NAME>_COUNT: how many
// values a one-byte form covers. Plain integers, so that opcode arithmetic needs no casts.
#define ZY_BC_OP(name, code, operand, stack) inline constexpr unsigned ZY_BC_##name = (code);
#define ZY_BC_MULTI(name, first, count, stack)                                                     \
    inline constexpr unsigned ZY_BC_##name = (first);                                              \
    inline constexpr unsigned ZY_BC_##name##_COUNT = (count);
#include "py/bc0.def"
#undef ZY_BC_OP
#undef ZY_BC_MULTI

// The one-byte small integer covers -16..47: its value is the opcode minus this base.
#define ZY_BC_LOAD_CONST_SMALL_INT_MULTI_BASE     (0x80)
#define ZY_BC_LOAD_CONST_SMALL_INT_MULTI_MIN      (-16)
#define ZY_BC_LOAD_CONST_SMALL_INT_MULTI_EXCL_MAX (48)

// Operation codes in bytecode: the first 35 binary and first 4 unary operations.
#define ZY_BINARY_OP_NUM_BYTECODE (35)
#define ZY_UNARY_OP_NUM_BYTECODE  (4)

// Operand byte form of an opcode, from its high nibble.
inline constexpr unsigned ZY_BC_FORMAT_BYTE = 0;
inline constexpr unsigned ZY_BC_FORMAT_QSTR = 1;
inline constexpr unsigned ZY_BC_FORMAT_VAR_UINT = 2;
inline constexpr unsigned ZY_BC_FORMAT_OFFSET = 3;
#define ZY_BC_FORMAT(op) ((0x3a4 >> (2 * ((unsigned)(op) >> 4))) & 3)

// Opcodes up to this one have signed jump offsets; later jump opcodes are forward-only.
#define ZY_BC_LAST_SIGNED_JUMP (ZY_BC_POP_JUMP_IF_FALSE)
// Opcodes that carry one raw byte after their operand.
constexpr bool zy_bc_has_extra_byte(unsigned op) {
    return op == ZY_BC_MAKE_CLOSURE || op == ZY_BC_MAKE_CLOSURE_DEFARGS || op == ZY_BC_UNWIND_JUMP;
}

// Facts about one byte value: whether it is an opcode, how its operand reads and its stack
// effect. Built at compile time from the table.
struct zy_bc_opcode_info_t {
    uint8_t valid : 1;
    uint8_t operand : 7; // zy_bc_operand_t
    int8_t stack;        // ZY_BC_STACK_VAR when it depends on the operand
};

struct zy_bc_opcode_table_t {
    zy_bc_opcode_info_t info[256];
};

constexpr zy_bc_opcode_table_t zy_bc_make_opcode_table() {
    zy_bc_opcode_table_t t{};
#define ZY_BC_OP(name, code, opnd, stk) t.info[(code)] = {1, ZY_BC_OPERAND_##opnd, (int8_t)(stk)};
#define ZY_BC_MULTI(name, first, count, stk)                                                       \
    for (unsigned i = 0; i < (count); ++i) {                                                       \
        t.info[(first) + i] = {1, ZY_BC_OPERAND_MULTI, (int8_t)(stk)};                             \
    }
#include "py/bc0.def"
#undef ZY_BC_OP
#undef ZY_BC_MULTI
    return t;
}
inline constexpr zy_bc_opcode_table_t zy_bc_opcode_table = zy_bc_make_opcode_table();

// Every table entry must agree with the nibble-derived byte form the interpreter relies on.
constexpr bool zy_bc_table_matches_format() {
    for (unsigned op = 0; op < 256; ++op) {
        const zy_bc_opcode_info_t &i = zy_bc_opcode_table.info[op];
        if (!i.valid) {
            continue;
        }
        unsigned f = ZY_BC_FORMAT(op);
        switch (i.operand) {
        case ZY_BC_OPERAND_NONE:
        case ZY_BC_OPERAND_MULTI:
            if (f != ZY_BC_FORMAT_BYTE) {
                return false;
            }
            break;
        case ZY_BC_OPERAND_QSTR:
            if (f != ZY_BC_FORMAT_QSTR) {
                return false;
            }
            break;
        case ZY_BC_OPERAND_JUMP_S:
        case ZY_BC_OPERAND_JUMP_S_BYTE:
            if (f != ZY_BC_FORMAT_OFFSET || op > ZY_BC_LAST_SIGNED_JUMP) {
                return false;
            }
            break;
        case ZY_BC_OPERAND_JUMP_U:
            if (f != ZY_BC_FORMAT_OFFSET || op <= ZY_BC_LAST_SIGNED_JUMP) {
                return false;
            }
            break;
        default:
            if (f != ZY_BC_FORMAT_VAR_UINT) {
                return false;
            }
            break;
        }
        bool extra =
            i.operand == ZY_BC_OPERAND_CHILD_BYTE || i.operand == ZY_BC_OPERAND_JUMP_S_BYTE;
        if (extra != zy_bc_has_extra_byte(op)) {
            return false;
        }
    }
    return true;
}
static_assert(zy_bc_table_matches_format(), "opcode table disagrees with ZY_BC_FORMAT");

constexpr unsigned zy_bc_count_opcodes() {
    unsigned n = 0;
    for (unsigned op = 0; op < 256; ++op) {
        n += zy_bc_opcode_table.info[op].valid;
    }
    return n;
}
// 13 string, 24 varuint, 11 jump and 24 plain opcodes, plus 64 + 16 + 16 + 4 + 35 one-byte forms.
static_assert(zy_bc_count_opcodes() == 13 + 24 + 11 + 24 + 64 + 16 + 16 + 4 + 35);
static_assert(ZY_BC_BINARY_OP_MULTI + ZY_BINARY_OP_NUM_BYTECODE - 1 == 0xf9);
static_assert(ZY_BC_BINARY_OP_MULTI_COUNT == ZY_BINARY_OP_NUM_BYTECODE);
static_assert(ZY_BC_UNARY_OP_MULTI_COUNT == ZY_UNARY_OP_NUM_BYTECODE);
static_assert(ZY_BINARY_OP_NUM_BYTECODE == ZY_BINARY_OP_POWER + 1);
static_assert(ZY_UNARY_OP_NUM_BYTECODE == ZY_UNARY_OP_NOT + 1);
static_assert(ZY_BC_LOAD_CONST_SMALL_INT_MULTI + ZY_BC_LOAD_CONST_SMALL_INT_MULTI_COUNT ==
              ZY_BC_LOAD_CONST_SMALL_INT_MULTI_BASE + ZY_BC_LOAD_CONST_SMALL_INT_MULTI_EXCL_MAX);
// The emitter derives these opcodes by adding a kind to a base.
static_assert(ZY_BC_LOAD_GLOBAL == ZY_BC_LOAD_NAME + 1);
static_assert(ZY_BC_STORE_GLOBAL == ZY_BC_STORE_NAME + 1);
static_assert(ZY_BC_DELETE_GLOBAL == ZY_BC_DELETE_NAME + 1);
static_assert(ZY_BC_IMPORT_FROM == ZY_BC_IMPORT_NAME + 1);
static_assert(ZY_BC_SETUP_FINALLY == ZY_BC_SETUP_WITH + 2);
static_assert(ZY_BC_BUILD_SLICE == ZY_BC_BUILD_TUPLE + 4);
static_assert(ZY_BC_RAISE_FROM == ZY_BC_RAISE_LAST + 2);
