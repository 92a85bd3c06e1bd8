// The regular-expression compiler and matcher (see re_prog.h for the program format).

#include "extmod/re_prog.h"

#include <cstring>

#include "py/runtime.h"

using result_t = re_compile_result_t;

bool re_named_class_match(uint8_t letter, uint8_t c) {
    bool in;
    switch (letter | 0x20) {
    case 'd':
        in = c >= '0' && c <= '9';
        break;
    case 's':
        in = c == ' ' || (c >= 9 && c <= 13);
        break;
    case 'w':
        in = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
        break;
    default:
        return false;
    }
    // The uppercase letters are the complements.
    return (letter & 0x20) ? in : !in;
}

namespace {

// ---- compiling ----

// One compiler runs both passes: while sizing, code is null and only the counts move, so
// both passes see the same offsets and reject the same patterns.
struct compiler_t {
    uint8_t *code; // null while sizing
    int pc;        // bytes of code so far
    int len;       // instructions so far
    int sub;       // capturing groups so far
    const uint8_t *p;
    const uint8_t *end;
};

bool fits_byte(int v) {
    return v >= -128 && v <= 127;
}

bool is_named_class(uint8_t e) {
    switch (e) {
    case 'd':
    case 'D':
    case 's':
    case 'S':
    case 'w':
    case 'W':
        return true;
    default:
        return false;
    }
}

// The byte an escape stands for: a control character for a b f n r t v, else itself.
uint8_t escaped_byte(uint8_t e) {
    switch (e) {
    case 'a':
        return 7;
    case 'b':
        return 8;
    case 'f':
        return 12;
    case 'n':
        return 10;
    case 'r':
        return 13;
    case 't':
        return 9;
    case 'v':
        return 11;
    default:
        return e;
    }
}

void put(compiler_t *c, uint8_t b) {
    if (c->code != nullptr) {
        c->code[c->pc] = b;
    }
    c->pc++;
}

void emit1(compiler_t *c, uint8_t op) {
    put(c, op);
    c->len++;
}

bool emit2(compiler_t *c, uint8_t op, int arg) {
    if (!fits_byte(arg)) {
        return false;
    }
    put(c, op);
    put(c, (uint8_t)arg);
    c->len++;
    return true;
}

// Inserts a two-byte instruction at pos, moving the code after it along.
bool insert2(compiler_t *c, int pos, uint8_t op, int arg) {
    if (!fits_byte(arg)) {
        return false;
    }
    if (c->code != nullptr) {
        memmove(c->code + pos + 2, c->code + pos, (size_t)(c->pc - pos));
        c->code[pos] = op;
        c->code[pos + 1] = (uint8_t)arg;
    }
    c->pc += 2;
    c->len++;
    return true;
}

// Points the jump whose operand is at operand_pos at the current end of the code.
bool patch_to_here(compiler_t *c, int operand_pos) {
    int off = c->pc - (operand_pos + 1);
    if (!fits_byte(off)) {
        return false;
    }
    if (c->code != nullptr) {
        c->code[operand_pos] = (uint8_t)off;
    }
    return true;
}

// A class after its '[': items up to the closing ']'.
result_t compile_class(compiler_t *c) {
    uint8_t op = RE_OP_CLASS;
    if (c->p < c->end && *c->p == '^') {
        op = RE_OP_CLASS_NOT;
        c->p++;
    }
    emit1(c, op);
    int count_pos = c->pc;
    put(c, 0);
    int n = 0;
    for (;;) {
        if (c->p == c->end) {
            return result_t::BAD_PATTERN; // unterminated class
        }
        uint8_t lo = *c->p++;
        if (lo == ']') {
            break;
        }
        if (lo == '\\') {
            if (c->p == c->end) {
                return result_t::BAD_PATTERN;
            }
            uint8_t e = *c->p++;
            if (is_named_class(e)) {
                // Stored as a pair with lo = 0: a zero byte never stands for itself here.
                put(c, 0);
                put(c, e);
                n++;
                continue;
            }
            lo = escaped_byte(e);
        }
        if (lo == 0) {
            return result_t::BAD_PATTERN;
        }
        uint8_t hi = lo;
        // A '-' right before the closing ']' is an item of its own.
        if (c->end - c->p >= 2 && c->p[0] == '-' && c->p[1] != ']') {
            c->p++;
            hi = *c->p++;
            if (hi == '\\') {
                if (c->p == c->end || is_named_class(*c->p)) {
                    return result_t::BAD_PATTERN;
                }
                hi = escaped_byte(*c->p++);
            }
            if (hi == 0) {
                return result_t::BAD_PATTERN;
            }
        }
        put(c, lo);
        put(c, hi);
        n++;
    }
    if (!fits_byte(n)) {
        return result_t::BAD_PATTERN;
    }
    if (c->code != nullptr) {
        c->code[count_pos] = (uint8_t)n;
    }
    return result_t::OK;
}

// A sequence of alternatives, up to a ')' or the end of the pattern (both left unread).
result_t compile_seq(compiler_t *c) {
    zy_cstack_check();    // groups nest as deeply as the pattern says
    int start = c->pc;    // start of the current alternative
    int term = -1;        // start of the last item; -1: nothing a repeat may apply to
    int pending_jmp = -1; // operand of the last alternative's Jmp, not yet aimed
    while (c->p < c->end && *c->p != ')') {
        uint8_t ch = *c->p++;
        switch (ch) {
        case '\\': {
            if (c->p == c->end) {
                return result_t::BAD_PATTERN; // trailing backslash
            }
            uint8_t e = *c->p++;
            term = c->pc;
            if (is_named_class(e)) {
                emit2(c, RE_OP_NAMED_CLASS, e);
            } else {
                put(c, RE_OP_CHAR);
                put(c, escaped_byte(e));
                c->len++;
            }
            break;
        }
        case '.':
            term = c->pc;
            emit1(c, RE_OP_ANY);
            break;
        case '[': {
            term = c->pc;
            result_t r = compile_class(c);
            if (r != result_t::OK) {
                return r;
            }
            break;
        }
        case '(': {
            term = c->pc;
            int k = 0;
            if (c->p < c->end && *c->p == '?') {
                if (c->end - c->p < 2 || c->p[1] != ':') {
                    return result_t::BAD_PATTERN; // only (?: is supported
                }
                c->p += 2;
            } else {
                k = ++c->sub;
                if (!fits_byte(2 * k + 1)) {
                    return result_t::BAD_PATTERN; // too many groups
                }
                emit2(c, RE_OP_SAVE, 2 * k);
            }
            result_t r = compile_seq(c);
            if (r != result_t::OK) {
                return r;
            }
            if (c->p == c->end) {
                return result_t::BAD_PATTERN; // unclosed group
            }
            c->p++; // the ')'
            if (k != 0) {
                emit2(c, RE_OP_SAVE, 2 * k + 1);
            }
            break;
        }
        case '?':
        case '*':
        case '+': {
            if (term < 0) {
                return result_t::BAD_PATTERN; // nothing to repeat
            }
            bool lazy = c->p < c->end && *c->p == '?';
            if (lazy) {
                c->p++;
            }
            bool ok;
            if (ch == '?') {
                ok = insert2(c, term, lazy ? RE_OP_RSPLIT : RE_OP_SPLIT, c->pc - term);
            } else if (ch == '*') {
                // Split past the loop, the item, then a Jmp back to the Split.
                ok = insert2(c, term, lazy ? RE_OP_RSPLIT : RE_OP_SPLIT, c->pc - term + 2) &&
                     emit2(c, RE_OP_JMP, term - (c->pc + 2));
            } else {
                ok = emit2(c, lazy ? RE_OP_SPLIT : RE_OP_RSPLIT, term - (c->pc + 2));
            }
            if (!ok) {
                return result_t::BAD_PATTERN; // the repeated item is too long
            }
            term = -1; // a repeat of a repeat is refused
            break;
        }
        case '|': {
            // Split at the start of this alternative, aimed just past it and its Jmp. The
            // previous alternative's Jmp lies before the insertion and is aimed at this Jmp,
            // so the Jmps chain to the end of the whole alternation.
            if (!insert2(c, start, RE_OP_SPLIT, c->pc - start + 2)) {
                return result_t::BAD_PATTERN;
            }
            if (pending_jmp >= 0 && !patch_to_here(c, pending_jmp)) {
                return result_t::BAD_PATTERN;
            }
            emit2(c, RE_OP_JMP, 0);
            pending_jmp = c->pc - 1;
            start = c->pc;
            term = -1;
            break;
        }
        case '^':
            emit1(c, RE_OP_BOL);
            term = -1;
            break;
        case '$':
            emit1(c, RE_OP_EOL);
            term = -1;
            break;
        default:
            term = c->pc;
            put(c, RE_OP_CHAR);
            put(c, ch);
            c->len++;
            break;
        }
    }
    if (pending_jmp >= 0 && !patch_to_here(c, pending_jmp)) {
        return result_t::BAD_PATTERN;
    }
    return result_t::OK;
}

result_t compile_all(compiler_t *c) {
    static const uint8_t prefix[RE_PROG_PREFIX] = {RE_OP_RSPLIT, 3,          RE_OP_ANY, RE_OP_JMP,
                                                   (uint8_t)-5,  RE_OP_SAVE, 0};
    if (c->code != nullptr) {
        memcpy(c->code, prefix, sizeof(prefix));
    }
    c->pc = RE_PROG_PREFIX;
    c->len = 4;
    result_t r = compile_seq(c);
    if (r != result_t::OK) {
        return r;
    }
    if (c->p != c->end) {
        return result_t::UNMATCHED_END; // stopped at a ')' that closes nothing
    }
    emit2(c, RE_OP_SAVE, 1);
    emit1(c, RE_OP_MATCH);
    return result_t::OK;
}

// ---- matching ----

bool class_match(const uint8_t *pairs, int n, uint8_t c) {
    for (int i = 0; i < n; i++, pairs += 2) {
        if (pairs[0] == 0 ? re_named_class_match(pairs[1], c) : (c >= pairs[0] && c <= pairs[1])) {
            return true;
        }
    }
    return false;
}

bool exec_from(const uint8_t *pc, const uint8_t *sp, const re_subject_t *s, const uint8_t **caps,
               int n_caps) {
    zy_cstack_check();
    for (;;) {
        uint8_t op = *pc++;
        if (op < RE_OP_CONSUMERS) {
            if (sp >= s->end) {
                return false;
            }
            uint8_t c = *sp;
            bool ok;
            switch (op) {
            case RE_OP_CHAR:
                ok = *pc++ == c;
                break;
            case RE_OP_ANY:
                ok = true;
                break;
            case RE_OP_CLASS:
            case RE_OP_CLASS_NOT: {
                int n = *pc++;
                ok = class_match(pc, n, c) == (op == RE_OP_CLASS);
                pc += 2 * n;
                break;
            }
            case RE_OP_NAMED_CLASS:
                ok = re_named_class_match(*pc++, c);
                break;
            default:
                return false;
            }
            if (!ok) {
                return false;
            }
            sp++;
            if (s->text && op != RE_OP_CHAR && c >= 0xC0) {
                while (sp < s->end && (*sp & 0xC0) == 0x80) {
                    sp++;
                }
            }
            continue;
        }
        switch (op) {
        case RE_OP_BOL:
            if (sp != s->begin_line) {
                return false;
            }
            break;
        case RE_OP_EOL:
            if (sp != s->end) {
                return false;
            }
            break;
        case RE_OP_JMP:
            pc += 1 + (int8_t)*pc;
            break;
        case RE_OP_SPLIT:
            if (exec_from(pc + 1, sp, s, caps, n_caps)) {
                return true;
            }
            pc += 1 + (int8_t)*pc;
            break;
        case RE_OP_RSPLIT:
            if (exec_from(pc + 1 + (int8_t)*pc, sp, s, caps, n_caps)) {
                return true;
            }
            pc++;
            break;
        case RE_OP_SAVE: {
            int k = *pc++;
            if (k >= n_caps) {
                break;
            }
            const uint8_t *old = caps[k];
            caps[k] = sp;
            if (exec_from(pc, sp, s, caps, n_caps)) {
                return true;
            }
            caps[k] = old;
            return false;
        }
        case RE_OP_MATCH:
            return true;
        default:
            return false;
        }
    }
}

} // namespace

re_compile_result_t re_prog_size(const uint8_t *pattern, size_t len, int *size) {
    compiler_t c = {nullptr, 0, 0, 0, pattern, pattern + len};
    result_t r = compile_all(&c);
    *size = c.pc;
    return r;
}

re_compile_result_t re_prog_compile(const uint8_t *pattern, size_t len, re_prog_t *prog) {
    compiler_t c = {prog->insts, 0, 0, 0, pattern, pattern + len};
    result_t r = compile_all(&c);
    prog->bytelen = c.pc;
    prog->len = c.len;
    prog->sub = c.sub;
    return r;
}

bool re_prog_exec(const re_prog_t *prog, int start, const re_subject_t *subject,
                  const uint8_t **caps, int n_caps) {
    return exec_from(prog->insts + start, subject->begin, subject, caps, n_caps);
}
