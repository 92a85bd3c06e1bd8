// The disassembler: prints every function of a compiled module, byte for byte. It only reads
// inside each function's fun_data, so a damaged .zyc is reported rather than overrun.

#include "py/bc.h"
#include "py/mpprint.h"
#include "py/persistentcode.h"
#include "py/runtime.h"

// Opcode names, from the one table.
struct showbc_name_t {
    uint8_t first;
    // An entry covers the opcodes from first up to but not including first + count; a single
    // opcode has count 1.
    uint8_t count;
    const char *name;
};
// Each line of bc0.def becomes one entry here through the two macros, so an opcode added there
// gets its printed name without a change in this file.
static constexpr showbc_name_t showbc_names[] = {
#define ZY_BC_OP(name, code, operand, stack)   {(code), 1, #name},
#define ZY_BC_MULTI(name, first, count, stack) {(first), (count), #name},
#include "py/bc0.def"
#undef ZY_BC_OP
#undef ZY_BC_MULTI
};

// Finds the entry whose range holds op by linear search, and returns null when none does. Callers
// test the opcode table's valid flag first, so they look up only opcodes marked valid there. The
// end of a range is computed as unsigned, so one that reaches 0xff ends at 256 and does not wrap.
static const char *showbc_opcode_name(unsigned op) {
    for (const showbc_name_t &n : showbc_names) {
        if (op >= n.first && op < (unsigned)n.first + n.count) {
            return n.name;
        }
    }
    return nullptr;
}

// Indexed by an opcode's distance from ZY_BC_BINARY_OP_MULTI, so the order must follow the
// operator codes: distance 2 prints "==". An operator added to the codes without a name here would
// leave a null pointer or shift the names after it.
static const char *const showbc_binary_op_names[ZY_BINARY_OP_NUM_BYTECODE] = {
    "<",   ">",  "==", "<=",  ">=",  "!=", "in", "is", "exception-match",
    "|=",  "^=", "&=", "<<=", ">>=", "+=", "-=", "*=", "@=",
    "//=", "/=", "%=", "**=", "|",   "^",  "&",  "<<", ">>",
    "+",   "-",  "*",  "@",   "//",  "/",  "%",  "**"};
static const char *const showbc_unary_op_names[ZY_UNARY_OP_NUM_BYTECODE] = {"positive", "negative",
                                                                            "invert", "not"};

// Borrowed pointers handed down through the recursion. The module is needed at every level because
// string and constant operands are indexes into its shared tables.
struct showbc_t {
    const zy_print_t *print;
    const zy_compiled_module_t *cm;
};

// A bounded varuint read: false when the number does not end before top.
static bool showbc_uint(const uint8_t **p, const uint8_t *top, size_t *v) {
    // Seven bits a byte, most significant group first, with the high bit set on every byte but the
    // last: 0x81 0x05 gives (1 << 7) | 5 = 133. At most five bytes are taken. On failure *v is
    // left as it was, though *p may already have moved.
    size_t x = 0;
    for (unsigned n = 0; n < 5; ++n) {
        if (*p >= top) {
            return false;
        }
        uint8_t b = *(*p)++;
        x = (x << 7) | (b & 0x7f);
        if ((b & 0x80) == 0) {
            *v = x;
            return true;
        }
    }
    return false;
}

static void showbc_qstr(const showbc_t *sb, size_t idx) {
    // The index comes from the bytecode, so it is checked against the table before use, and a bad
    // one is printed as a number.
    if (idx < sb->cm->n_qstr) {
        zy_printf(sb->print, "%q", (qstr)sb->cm->context->constants.qstr_table[idx]);
    } else {
        zy_printf(sb->print, "<string index %u out of range>", (unsigned)idx);
    }
}

static void showbc_indent(const showbc_t *sb, unsigned depth) {
    for (unsigned i = 0; i < depth; ++i) {
        zy_print_str(sb->print, "  ");
    }
}

// Prints one instruction without its newline. The opcode must be valid and len must come from
// zy_bc_insn_len_checked: the signed integer and jump decoders take no end pointer, and the
// results of the varuint reads are not tested here.
static void showbc_insn(const showbc_t *sb, const zy_raw_code_t *rc, const uint8_t *code,
                        const uint8_t *ip, size_t len) {
    const zy_print_t *print = sb->print;
    unsigned op = ip[0];
    const char *name = showbc_opcode_name(op);
    const zy_bc_opcode_info_t &info = zy_bc_opcode_table.info[op];
    const uint8_t *p = ip + 1;
    const uint8_t *top = ip + len;
    zy_printf(print, "%s", name);
    size_t v = 0;
    switch (info.operand) {
    case ZY_BC_OPERAND_MULTI:
        // The families are tested from the highest base down, and the first base not above op
        // wins. This works only while their opcode ranges keep this order; a new family has to be
        // inserted at its place in it.
        if (op >= ZY_BC_BINARY_OP_MULTI) {
            zy_printf(print, " %s", showbc_binary_op_names[op - ZY_BC_BINARY_OP_MULTI]);
        } else if (op >= ZY_BC_UNARY_OP_MULTI) {
            zy_printf(print, " %s", showbc_unary_op_names[op - ZY_BC_UNARY_OP_MULTI]);
        } else if (op >= ZY_BC_STORE_FAST_MULTI) {
            zy_printf(print, " %u", op - ZY_BC_STORE_FAST_MULTI);
        } else if (op >= ZY_BC_LOAD_FAST_MULTI) {
            zy_printf(print, " %u", op - ZY_BC_LOAD_FAST_MULTI);
        } else {
            // The base is subtracted as a signed int because the small constants can be negative.
            zy_printf(print, " %d", (int)op - ZY_BC_LOAD_CONST_SMALL_INT_MULTI_BASE);
        }
        break;
    case ZY_BC_OPERAND_QSTR:
        showbc_uint(&p, top, &v);
        zy_printf(print, " %u (", (unsigned)v);
        showbc_qstr(sb, v);
        zy_print_str(print, ")");
        break;
    case ZY_BC_OPERAND_SINT:
        zy_printf(print, " %d", (int)zy_bc_decode_sint(&p));
        break;
    case ZY_BC_OPERAND_CONST:
        showbc_uint(&p, top, &v);
        zy_printf(print, " %u (", (unsigned)v);
        if (v < sb->cm->n_obj) {
            zy_obj_print_helper(print, sb->cm->context->constants.obj_table[v], PRINT_REPR);
        } else {
            zy_print_str(print, "<constant index out of range>");
        }
        zy_print_str(print, ")");
        break;
    case ZY_BC_OPERAND_CHILD:
    case ZY_BC_OPERAND_CHILD_BYTE:
        showbc_uint(&p, top, &v);
        zy_printf(print, " %u", (unsigned)v);
        if (info.operand == ZY_BC_OPERAND_CHILD_BYTE) {
            zy_printf(print, " closed=%u", *p);
        }
        if (v < rc->n_children && rc->children[v] != nullptr && rc->children[v]->fun_data_len > 0) {
            zy_print_str(print, " (code ");
            const zy_raw_code_t *child = rc->children[v];
            // To show the child's name, its prelude is walked by hand: two varuints are skipped by
            // their high bits, and the third field is the name index. If the data ends before
            // that, no name is printed.
            const uint8_t *cp = child->fun_data;
            const uint8_t *ctop = cp + child->fun_data_len;
            while (cp < ctop && (*cp & 0x80)) {
                ++cp; // signature
            }
            ++cp;
            while (cp < ctop && (*cp & 0x80)) {
                ++cp; // size
            }
            ++cp;
            size_t ni;
            if (showbc_uint(&cp, ctop, &ni)) {
                showbc_qstr(sb, ni);
            }
            zy_print_str(print, ")");
        } else {
            zy_print_str(print, " (<child index out of range>)");
        }
        break;
    case ZY_BC_OPERAND_SLOT:
        showbc_uint(&p, top, &v);
        zy_printf(print, " %u", (unsigned)v);
        break;
    case ZY_BC_OPERAND_UINT:
        showbc_uint(&p, top, &v);
        // Two counts share one operand, the low byte holding the first: 0x0203 prints n=3 nkw=2.
        // The range test relies on the call opcodes being numbered contiguously.
        if (op >= ZY_BC_CALL_FUNCTION && op <= ZY_BC_CALL_METHOD_VAR_KW) {
            zy_printf(print, " n=%u nkw=%u", (unsigned)(v & 0xff), (unsigned)(v >> 8));
        } else if (op == ZY_BC_UNPACK_EX) {
            zy_printf(print, " left=%u right=%u", (unsigned)(v & 0xff), (unsigned)(v >> 8));
        } else if (op == ZY_BC_STORE_COMP) {
            // The low two bits choose the container and the rest is the index: 9 prints as dict
            // index=2.
            static const char *const kinds[4] = {"list", "dict", "set", "?"};
            zy_printf(print, " %s index=%u", kinds[v & 3], (unsigned)(v >> 2));
        } else {
            zy_printf(print, " %u", (unsigned)v);
        }
        break;
    case ZY_BC_OPERAND_JUMP_S:
    case ZY_BC_OPERAND_JUMP_S_BYTE:
    case ZY_BC_OPERAND_JUMP_U: {
        zy_int_t off = zy_bc_decode_jump(&p, zy_bc_opcode_is_signed_jump(op));
        // Offsets count from the end of the whole instruction, hence the added len: at offset 10
        // with length 3, an offset of -5 leads to 8.
        zy_printf(print, " %d (to %d)", (int)off, (int)(ip - code) + (int)len + (int)off);
        if (info.operand == ZY_BC_OPERAND_JUMP_S_BYTE) {
            // The byte after the offset holds the depth in its low seven bits and the pop flag in
            // the top bit: 0x82 prints depth=2 pop-iter.
            zy_printf(print, " depth=%u%s", *p & 0x7f, (*p & 0x80) ? " pop-iter" : "");
        }
        break;
    }
    default:
        break;
    }
}

static void showbc_raw_code(const showbc_t *sb, const zy_raw_code_t *rc, unsigned depth) {
    const zy_print_t *print = sb->print;
    // The function calls itself once per nesting level, so the C stack is checked on each entry.
    zy_cstack_check();
    const uint8_t *base = rc->fun_data;
    const uint8_t *top = base + rc->fun_data_len;
    showbc_indent(sb, depth);
    zy_printf(print, "code: %u bytes, %u children%s%s\n", (unsigned)rc->fun_data_len,
              (unsigned)rc->n_children, rc->is_generator ? ", generator" : "",
              rc->is_async ? ", async" : "");
    showbc_indent(sb, depth);
    zy_print_str(print, "fun_data:");
    // The raw bytes go out before any decoding, so they are still shown when a damaged prelude
    // ends the listing early.
    for (const uint8_t *p = base; p < top; ++p) {
        zy_printf(print, " %02X", *p);
    }
    zy_print_str(print, "\n");

    // Prelude, every read bounded by the function's length.
    const uint8_t *p = base;
    // The signature decoder takes no end pointer, so the byte that ends the signature, the first
    // with a clear high bit, must be found before top first. An empty function fails here at once.
    size_t n = 0;
    while (p + n < top && (p[n] & 0x80)) {
        ++n;
    }
    if (p + n >= top) {
        showbc_indent(sb, depth);
        zy_print_str(print, "truncated prelude\n");
        return;
    }
    zy_bc_prelude_sig_t sig;
    zy_bc_prelude_sig_decode(&p, &sig);
    // The same search for the size field, which starts where the signature decoder left p.
    n = 0;
    while (p + n < top && (p[n] & 0x80)) {
        ++n;
    }
    if (p + n >= top) {
        showbc_indent(sb, depth);
        zy_print_str(print, "truncated prelude\n");
        return;
    }
    size_t n_info;
    size_t n_cell;
    zy_bc_prelude_size_decode(&p, &n_info, &n_cell);
    showbc_indent(sb, depth);
    zy_printf(print,
              "prelude: n_state %u, n_exc_stack %u, flags 0x%02x, n_pos_args %u, n_kwonly_args "
              "%u, n_def_pos_args %u, n_info %u, n_cell %u\n",
              (unsigned)sig.n_state, (unsigned)sig.n_exc_stack, (unsigned)sig.scope_flags,
              (unsigned)sig.n_pos_args, (unsigned)sig.n_kwonly_args, (unsigned)sig.n_def_pos_args,
              (unsigned)n_info, (unsigned)n_cell);
    const uint8_t *ci = p;
    // Subtracting from the bytes left, not adding the two sizes, keeps huge values from wrapping.
    // With 10 left, n_info 6 and n_cell 5, the second test sees 4 < 5 and stops. The second
    // subtraction cannot underflow because the first test has already passed.
    if ((size_t)(top - ci) < n_info || (size_t)(top - ci) - n_info < n_cell) {
        showbc_indent(sb, depth);
        zy_print_str(print, "truncated code info\n");
        return;
    }
    // From here the layout is n_info bytes of code info (name, argument names, line table), n_cell
    // bytes with one slot number each, then bytecode up to top.
    const uint8_t *ci_top = ci + n_info;
    size_t name_idx = 0;
    if (!showbc_uint(&p, ci_top, &name_idx)) {
        showbc_indent(sb, depth);
        zy_print_str(print, "truncated code info\n");
        return;
    }
    showbc_indent(sb, depth);
    zy_printf(print, "name: %u (", (unsigned)name_idx);
    showbc_qstr(sb, name_idx);
    zy_print_str(print, ")\n");
    showbc_indent(sb, depth);
    zy_print_str(print, "args:");
    for (size_t i = 0; i < sig.n_pos_args + sig.n_kwonly_args; ++i) {
        size_t a;
        if (!showbc_uint(&p, ci_top, &a)) {
            zy_print_str(print, " <truncated>");
            break;
        }
        zy_print_str(print, " ");
        showbc_qstr(sb, a);
    }
    zy_print_str(print, "\n");
    // The line table has no start marker: it begins where the argument names end, so they must be
    // read first.
    const uint8_t *line_info = p;
    showbc_indent(sb, depth);
    zy_print_str(print, "line table:");
    {
        size_t off = 0;
        size_t line = 1;
        for (const uint8_t *q = line_info; q < ci_top;) {
            size_t b;
            size_t l;
            // A clear top bit marks a one-byte entry, with five bits of byte count and two of line
            // count: 0x43 is +3 bytes, +2 lines.
            if ((q[0] & 0x80) == 0) {
                b = q[0] & 0x1f;
                l = (q[0] >> 5) & 3;
                q += 1;
            } else {
                if (q + 1 >= ci_top) {
                    zy_print_str(print, " <truncated>");
                    break;
                }
                // The two-byte form has four bits of byte count and eleven of line count, whose
                // upper three sit in the first byte: 0x93 0x05 is +3 bytes and 0x105 = 261 lines.
                b = q[0] & 0x0f;
                l = ((size_t)(q[0] & 0x70) << 4) | q[1];
                q += 2;
            }
            off += b;
            line += l;
            zy_printf(print, " (+%u bytes, +%u lines: offset %u line %u)", (unsigned)b, (unsigned)l,
                      (unsigned)off, (unsigned)line);
        }
    }
    zy_print_str(print, "\n");
    showbc_indent(sb, depth);
    zy_print_str(print, "cells:");
    for (size_t i = 0; i < n_cell; ++i) {
        zy_printf(print, " %u", ci_top[i]);
    }
    zy_print_str(print, "\n");

    const uint8_t *code = ci_top + n_cell;
    showbc_indent(sb, depth);
    zy_printf(print, "bytecode: %u bytes\n", (unsigned)(top - code));
    size_t last_line = 0;
    for (const uint8_t *ip = code; ip < top;) {
        size_t off = (size_t)(ip - code);
        size_t line = zy_bc_get_source_line(line_info, ci_top, off);
        showbc_indent(sb, depth);
        // The line number appears only when it differs from the previous instruction's; the other
        // format pads to the same width to keep the columns aligned.
        if (line != last_line) {
            zy_printf(print, "  %5u  L%-4u ", (unsigned)off, (unsigned)line);
            last_line = line;
        } else {
            zy_printf(print, "  %5u        ", (unsigned)off);
        }
        // This test must come before the length and name lookups. After an unknown byte the
        // listing resumes at the very next one, so operand bytes may then be shown as opcodes.
        if (!zy_bc_opcode_table.info[*ip].valid) {
            zy_printf(print, "<unknown opcode 0x%02x>\n", *ip);
            ++ip;
            continue;
        }
        size_t len = zy_bc_insn_len_checked(ip, top);
        // Length 0 means the operand runs past top. The loop must stop, since adding 0 to ip would
        // repeat the same instruction for ever.
        if (len == 0) {
            zy_printf(print, "%s <truncated operand>\n", showbc_opcode_name(*ip));
            break;
        }
        // Jump targets print as offsets from the start of the bytecode.
        showbc_insn(sb, rc, code, ip, len);
        zy_print_str(print, "\n");
        ip += len;
    }

    for (size_t i = 0; i < rc->n_children; ++i) {
        showbc_indent(sb, depth);
        zy_printf(print, "child %u:\n", (unsigned)i);
        // A child that is null or not bytecode still gets its numbered heading, so the numbers
        // match the child operands printed above.
        if (rc->children[i] == nullptr || rc->children[i]->kind != ZY_CODE_BYTECODE) {
            showbc_indent(sb, depth + 1);
            zy_print_str(print, "<no code>\n");
            continue;
        }
        showbc_raw_code(sb, rc->children[i], depth + 1);
    }
}

// Strings and constants are listed first, with the indexes that the instructions refer to. The
// root code gets no null or kind test, unlike the children, so cm->rc must point to bytecode.
void zy_raw_code_print(const zy_print_t *print, const zy_compiled_module_t *cm) {
    showbc_t sb = {print, cm};
    zy_printf(print, "strings (%u):", (unsigned)cm->n_qstr);
    for (size_t i = 0; i < cm->n_qstr; ++i) {
        zy_printf(print, " %u:", (unsigned)i);
        zy_print_str(print, "'");
        zy_printf(print, "%q", (qstr)cm->context->constants.qstr_table[i]);
        zy_print_str(print, "'");
    }
    zy_printf(print, "\nconstants (%u):", (unsigned)cm->n_obj);
    for (size_t i = 0; i < cm->n_obj; ++i) {
        zy_printf(print, " %u:", (unsigned)i);
        zy_obj_print_helper(print, cm->context->constants.obj_table[i], PRINT_REPR);
    }
    zy_print_str(print, "\n");
    showbc_raw_code(&sb, cm->rc, 0);
}
