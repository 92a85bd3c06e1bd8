// Encoding and decoding of operands, preludes and line tables of function bytecode.

#include "py/bc.h"

size_t zy_bc_uint_len(size_t v) {
    size_t n = 1;
    while (v >>= 7) {
        ++n;
    }
    return n;
}

size_t zy_bc_encode_uint(uint8_t *out, size_t v) {
    size_t n = zy_bc_uint_len(v);
    for (size_t i = n; i-- > 0;) {
        out[i] = (uint8_t)((v & 0x7f) | (i + 1 < n ? 0x80 : 0));
        v >>= 7;
    }
    return n;
}

// Groups of a signed value, least significant first, into buf (at most 5 for 32 bits plus the
// sign group); returns the count.
static size_t sint_groups(zy_int_t v, uint8_t *buf) {
    size_t n = 0;
    do {
        buf[n++] = (uint8_t)(v & 0x7f);
        v >>= 7; // arithmetic: the value tends to 0 or -1
    } while (v != 0 && v != -1);
    // The top group's bit 6 must tell the sign; if it does not, add a pure sign group.
    if (v == -1 && (buf[n - 1] & 0x40) == 0) {
        buf[n++] = 0x7f;
    } else if (v == 0 && (buf[n - 1] & 0x40) != 0) {
        buf[n++] = 0x00;
    }
    return n;
}

size_t zy_bc_sint_len(zy_int_t v) {
    uint8_t buf[8];
    return sint_groups(v, buf);
}

size_t zy_bc_encode_sint(uint8_t *out, zy_int_t v) {
    uint8_t buf[8];
    size_t n = sint_groups(v, buf);
    for (size_t i = 0; i < n; ++i) {
        out[i] = (uint8_t)(buf[n - 1 - i] | (i + 1 < n ? 0x80 : 0));
    }
    return n;
}

size_t zy_bc_insn_len(const uint8_t *ip) {
    const uint8_t *p = ip;
    unsigned op = *p++;
    switch (ZY_BC_FORMAT(op)) {
    case ZY_BC_FORMAT_QSTR:
    case ZY_BC_FORMAT_VAR_UINT:
        while (*p++ & 0x80) {
        }
        break;
    case ZY_BC_FORMAT_OFFSET:
        p += (*p & 0x80) ? 2 : 1;
        break;
    default:
        break;
    }
    if (zy_bc_has_extra_byte(op)) {
        ++p;
    }
    return (size_t)(p - ip);
}

size_t zy_bc_insn_len_checked(const uint8_t *ip, const uint8_t *top) {
    if (ip >= top || !zy_bc_opcode_table.info[*ip].valid) {
        return 0;
    }
    const uint8_t *p = ip;
    unsigned op = *p++;
    switch (ZY_BC_FORMAT(op)) {
    case ZY_BC_FORMAT_QSTR:
    case ZY_BC_FORMAT_VAR_UINT: {
        // A 32-bit value needs at most 5 groups.
        size_t n = 0;
        for (;;) {
            if (p >= top || n == 5) {
                return 0;
            }
            ++n;
            if ((*p++ & 0x80) == 0) {
                break;
            }
        }
        break;
    }
    case ZY_BC_FORMAT_OFFSET:
        if (p >= top) {
            return 0;
        }
        p += (*p & 0x80) ? 2 : 1;
        break;
    default:
        break;
    }
    if (zy_bc_has_extra_byte(op)) {
        ++p;
    }
    if (p > top) {
        return 0;
    }
    return (size_t)(p - ip);
}

size_t zy_bc_prelude_sig_encode(uint8_t *out, const zy_bc_prelude_sig_t *sig) {
    size_t S = (sig->n_state == 0 ? 1 : sig->n_state) - 1;
    size_t E = sig->n_exc_stack;
    size_t F = sig->scope_flags & 0x1f;
    size_t A = sig->n_pos_args;
    size_t K = sig->n_kwonly_args;
    size_t D = sig->n_def_pos_args;
    uint8_t z = (uint8_t)(((S & 0xf) << 3) | ((E & 1) << 2) | (A & 3));
    S >>= 4;
    E >>= 1;
    A >>= 2;
    size_t n = 0;
    while (S | E | F | A | K | D) {
        out[n++] = z | 0x80;
        z = (uint8_t)(((F & 1) << 6) | ((S & 3) << 4) | ((K & 1) << 3) | ((A & 1) << 2) |
                      ((E & 1) << 1) | (D & 1));
        S >>= 2;
        E >>= 1;
        F >>= 1;
        A >>= 1;
        K >>= 1;
        D >>= 1;
    }
    out[n++] = z;
    return n;
}

// Bit b of each byte of w, byte i giving bit i. The product places bit b of byte i at bit 24 + i
// and every other copy at bits no other copy reaches, so no carry disturbs the top byte.
static inline uint32_t sig_gather_bits(uint32_t w, unsigned b) {
    return ((((w >> b) & 0x01010101u) * 0x01020408u) >> 24) & 0xf;
}

void zy_bc_prelude_sig_decode(const uint8_t **ip, zy_bc_prelude_sig_t *sig) {
    const uint8_t *p = *ip;
    const uint32_t z0 = p[0];
    // Further byte n adds bit n to each field (bits 2n, 2n + 1 to S, past its first 4 bits).
    size_t k = 0;
    if (z0 & 0x80) {
        do {
            ++k;
        } while (p[k] & 0x80);
    }
    *ip = p + k + 1;
    uint32_t S = 0, E = 0, F = 0, A = 0, K = 0, D = 0;
    if (k <= 4) {
        // Up to four further bytes (every real signature): all fields at once from one word.
        uint32_t w = 0;
        for (size_t n = k; n > 0; --n) {
            w = (w << 8) | p[n];
        }
        F = sig_gather_bits(w, 6);
        // Two bits a byte: byte i's pair lands at bits 24 + 2i, the other copies below.
        S = (((w >> 4) & 0x03030303u) * 0x01041040u) >> 24;
        K = sig_gather_bits(w, 3);
        A = sig_gather_bits(w, 2);
        E = sig_gather_bits(w, 1);
        D = sig_gather_bits(w, 0);
    } else {
        // Read from the last byte back, so that every field is built with fixed shifts. Values
        // are at most 16 bits wide: bytes past the sixteenth (only in malformed code) add
        // nothing, and S takes nothing past the fourteenth.
        for (size_t n = k < 16 ? k : 16; n-- > 0;) {
            const uint32_t z = p[1 + n];
            F = (F << 1) | ((z >> 6) & 1);
            if (n < 14) {
                S = (S << 2) | ((z >> 4) & 3);
            }
            K = (K << 1) | ((z >> 3) & 1);
            A = (A << 1) | ((z >> 2) & 1);
            E = (E << 1) | ((z >> 1) & 1);
            D = (D << 1) | (z & 1);
        }
    }
    sig->n_state = (size_t)((S << 4) | ((z0 >> 3) & 0xf)) + 1;
    sig->n_exc_stack = (E << 1) | ((z0 >> 2) & 1);
    sig->scope_flags = F;
    sig->n_pos_args = (A << 2) | (z0 & 3);
    sig->n_kwonly_args = K;
    sig->n_def_pos_args = D;
}

void zy_bc_prelude_sig_decode_state(const uint8_t **ip, size_t *n_state, size_t *n_exc_stack) {
    zy_bc_prelude_sig_t sig;
    zy_bc_prelude_sig_decode(ip, &sig);
    *n_state = sig.n_state;
    *n_exc_stack = sig.n_exc_stack;
}

size_t zy_bc_prelude_size_encode(uint8_t *out, size_t n_info, size_t n_cell) {
    size_t n = 0;
    for (;;) {
        uint8_t z = (uint8_t)(((n_info & 0x3f) << 1) | (n_cell & 1));
        n_info >>= 6;
        n_cell >>= 1;
        if (n_info | n_cell) {
            out[n++] = z | 0x80;
        } else {
            out[n++] = z;
            return n;
        }
    }
}

void zy_bc_prelude_size_decode(const uint8_t **ip, size_t *n_info, size_t *n_cell) {
    const uint8_t *p = *ip;
    size_t I = 0;
    size_t C = 0;
    uint8_t z;
    unsigned n = 0;
    do {
        z = *p++;
        if (n < 6) {
            I |= (size_t)((z >> 1) & 0x3f) << (6 * n);
        }
        if (n < 32) {
            C |= (size_t)(z & 1) << n;
        }
        ++n;
    } while (z & 0x80);
    *ip = p;
    *n_info = I;
    *n_cell = C;
}

void zy_bc_prelude_decode(const uint8_t *fun_data, zy_bytecode_prelude_t *prelude) {
    const uint8_t *ip = fun_data;
    zy_bc_prelude_sig_decode(&ip, &prelude->sig);
    zy_bc_prelude_size_decode(&ip, &prelude->n_info, &prelude->n_cell);
    const uint8_t *ci = ip;
    prelude->name_index = zy_bc_decode_uint(&ip);
    prelude->arg_names = ip;
    for (size_t i = 0; i < prelude->sig.n_pos_args + prelude->sig.n_kwonly_args; ++i) {
        zy_bc_decode_uint(&ip);
    }
    prelude->line_info = ip;
    prelude->line_info_top = ci + prelude->n_info;
    prelude->cells = prelude->line_info_top;
    prelude->opcodes = prelude->cells + prelude->n_cell;
}

size_t zy_bc_prelude_name_index(const uint8_t *fun_data) {
    const uint8_t *ip = fun_data;
    while (*ip++ & 0x80) { // signature
    }
    while (*ip++ & 0x80) { // size
    }
    return zy_bc_decode_uint(&ip);
}

size_t zy_bc_get_source_line(const uint8_t *line_info, const uint8_t *line_info_top,
                             size_t bc_offset) {
    size_t line = 1;
    const uint8_t *p = line_info;
    while (p < line_info_top) {
        size_t b;
        size_t l;
        if ((p[0] & 0x80) == 0) {
            b = p[0] & 0x1f;
            l = (p[0] >> 5) & 3;
            p += 1;
        } else {
            if (p + 1 >= line_info_top) {
                break;
            }
            b = p[0] & 0x0f;
            l = ((size_t)(p[0] & 0x70) << 4) | p[1];
            p += 2;
        }
        if (bc_offset < b) {
            break;
        }
        bc_offset -= b;
        line += l;
    }
    return line;
}

size_t zy_bc_line_step_encode(uint8_t *out, size_t *bytes, size_t *lines) {
    size_t b;
    size_t l;
    if (*lines <= 6 || *bytes > 0xf) {
        // 0LLBBBBB; while bytes remain beyond this step, it carries no lines.
        b = *bytes < 0x1f ? *bytes : 0x1f;
        l = b < *bytes ? 0 : (*lines < 3 ? *lines : 3);
        out[0] = (uint8_t)(b | (l << 5));
        *bytes -= b;
        *lines -= l;
        return 1;
    }
    // 1LLLBBBB LLLLLLLL: the line count's high 3 bits in the first byte.
    b = *bytes;
    l = *lines < 0x7ff ? *lines : 0x7ff;
    out[0] = (uint8_t)(0x80 | b | ((l >> 4) & 0x70));
    out[1] = (uint8_t)(l & 0xff);
    *bytes -= b;
    *lines -= l;
    return 2;
}

bool zy_bc_insn_is_straight(const uint8_t *ip) {
    unsigned op = *ip;
    const zy_bc_opcode_info_t &info = zy_bc_opcode_table.info[op];
    return info.valid && info.operand != ZY_BC_OPERAND_JUMP_S &&
           info.operand != ZY_BC_OPERAND_JUMP_S_BYTE && info.operand != ZY_BC_OPERAND_JUMP_U &&
           op != ZY_BC_YIELD_VALUE && op != ZY_BC_YIELD_FROM && op != ZY_BC_END_FINALLY &&
           (op < ZY_BC_RAISE_LAST || op > ZY_BC_RAISE_FROM);
}
