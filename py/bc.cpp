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

void zy_bc_prelude_sig_decode(const uint8_t **ip, zy_bc_prelude_sig_t *sig) {
    const uint8_t *p = *ip;
    uint8_t z = *p++;
    size_t S = (z >> 3) & 0xf;
    size_t E = (z >> 2) & 1;
    size_t F = 0;
    size_t A = z & 3;
    size_t K = 0;
    size_t D = 0;
    // Values are at most 16 bits wide; further bytes (only in malformed code) add nothing.
    for (unsigned n = 0; z & 0x80; ++n) {
        z = *p++;
        if (n < 16) {
            F |= (size_t)((z >> 6) & 1) << n;
            if (n < 14) {
                S |= (size_t)((z >> 4) & 3) << (4 + 2 * n);
            }
            K |= (size_t)((z >> 3) & 1) << n;
            A |= (size_t)((z >> 2) & 1) << (2 + n);
            E |= (size_t)((z >> 1) & 1) << (1 + n);
            D |= (size_t)(z & 1) << n;
        }
    }
    *ip = p;
    sig->n_state = S + 1;
    sig->n_exc_stack = E;
    sig->scope_flags = F;
    sig->n_pos_args = A;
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
