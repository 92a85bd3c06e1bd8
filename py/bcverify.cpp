// The bytecode verifier (see bcverify.h for what it proves and how).
//
// Abstract state. A stack is a persistent list of nodes, each one stack word of a kind (runs of
// plain objects and the words of a `for` iterator group share a node); states that differ only
// near the top share their lower nodes, so copying a state is copying a node number. The
// handler blocks are a persistent list too. A shape is one (stack, blocks) pair; shapes are
// stored only at labels (jump and handler targets) and straight runs of code between labels
// are followed without storing anything.
//
// Handler blocks and stack levels. The interpreter enters a handler with the stack cut back to
// the level recorded when its block was set up, so the words below that level must still be
// what they were: for the innermost block whose handler has not started at an instruction, no
// instruction may pop below its level, and words rewritten below it (the asynchronous `with`
// exit swaps its manager with a None) must be of a kind the recorded one covers. Whether a
// handler has started is a matter of position (its address is at or before the instruction),
// as in the interpreter; a jump back to before the handler of a block that is still on the
// block stack is refused, so a started handler never becomes "not started" again.

#include "py/bcverify.h"

#include <cstring>

#include "py/bc.h"
#include "py/runtime.h"
#include "py/scope.h"
#include "supervisor/shared/translate/translate.h"

namespace {

// Kinds of stack words.
enum vk_t : uint8_t {
    VK_ROOT,        // the empty stack (node 0 only)
    VK_VALUE,       // an object
    VK_NONE,        // None
    VK_EXC,         // an exception instance (pushed by the interpreter for a handler)
    VK_STATUS1,     // None or an exception instance: a one-word finally status
    VK_CELL,        // a cell, loaded from a slot that holds one
    VK_PCELL,       // the value of leading parameter param: a cell when the function is a
                    // closure over more than param cells
    VK_TRUE,        // True, and known to be (a status test)
    VK_FALSE,       // False, and known to be
    VK_BASE_EXC,    // the value of the global BaseException
    VK_RET_MARK,    // the small int -1 of a return suspended by a finally
    VK_UNWIND_MARK, // the count of an unwind suspended by a finally (param: its record)
    VK_NULL,        // null
    VK_NULLABLE,    // an object or null
    VK_DEST,        // the code address of a suspended unwind (param: its record); no object
    VK_ITER,        // words of a `for` iterator group (count: words left in the group)
    VK_UNWIND_REC,  // not a stack word: a suspended unwind (parent: target, param: count byte)
};

constexpr uint32_t vbit(unsigned k) {
    return 1u << k;
}
// Words that are objects.
constexpr uint32_t M_OBJ = vbit(VK_VALUE) | vbit(VK_NONE) | vbit(VK_EXC) | vbit(VK_STATUS1) |
                           vbit(VK_CELL) | vbit(VK_PCELL) | vbit(VK_TRUE) | vbit(VK_FALSE) |
                           vbit(VK_BASE_EXC) | vbit(VK_RET_MARK) | vbit(VK_UNWIND_MARK);
constexpr uint32_t M_OBJ_OR_NULL = M_OBJ | vbit(VK_NULL) | vbit(VK_NULLABLE);
// Words a rotation may move.
constexpr uint32_t M_WORD = M_OBJ_OR_NULL | vbit(VK_DEST);
// One-word finally statuses.
constexpr uint32_t M_STATUS1 = vbit(VK_NONE) | vbit(VK_EXC) | vbit(VK_STATUS1);

struct vnode_t {
    uint32_t parent;
    uint32_t param;
    uint16_t count; // words in this node (runs of VALUE, the rest of an iterator group), else 1
    uint16_t depth; // words up to and including this node
    uint8_t kind;
};

struct vblock_t {
    uint32_t parent;
    uint32_t level;   // the stack at setup, which the handler is entered with
    uint32_t handler; // code offset of the handler
    uint16_t depth;   // blocks up to and including this one
    uint8_t is_finally;
};

struct vshape_t {
    uint32_t stack;
    uint32_t blocks;
    uint32_t offset; // code offset of its label
    uint32_t next;   // next shape at the same label, plus one
    uint8_t queued;
};

struct vword_t {
    uint8_t kind;
    uint32_t param;
};

// Where a straight run of code is: the instruction, the stack and the blocks.
struct vcur_t {
    size_t p;
    uint32_t s;
    uint32_t b;
};

struct verifier_t {
    volatile zy_bc_verify_result_t *reason;
    size_t at; // offset of the instruction being followed, for the fault report
    volatile size_t *fault_at;
    zy_raw_code_t *rc;
    const qstr_short_t *qstr_table;
    size_t n_qstr;
    size_t n_obj;
    zy_bc_prelude_sig_t sig;
    size_t n_star;       // leading parameters named "*" (free variables, a comprehension's
                         // iterator): the candidates for closed-over cells
    size_t cells_needed; // those of them the code uses as cells
    size_t star_stored;  // the lowest of them the code stores to (n_star if none)
    size_t n_locals;     // slots the prelude and the code use
    size_t limit;        // deepest stack allowed
    const uint8_t *code;
    size_t code_len;
    uint8_t *cells;       // bitmap over slots: the cell list makes a cell of the slot
    uint32_t *starts;     // bitmap over code offsets: an instruction starts here
    uint32_t *labels;     // bitmap over code offsets: a jump or handler target
    uint32_t *label_rank; // labels before each 32-offset word
    size_t n_labels;
    uint32_t *head; // per label: first shape, plus one
    vnode_t *nodes;
    size_t n_nodes;
    size_t nodes_alloc;
    vblock_t *blocks;
    size_t n_blocks;
    size_t blocks_alloc;
    vshape_t *shapes;
    size_t n_shapes;
    size_t shapes_alloc;
    uint32_t *work;
    size_t n_work;
    size_t work_alloc;
    size_t compact_at; // node count at which the unreachable nodes are dropped
    size_t budget;     // steps left before the code counts as too complex
};

// Largest number of run segments a join of two stacks walks before giving up on it.
#define VJOIN_MAX_SEGMENTS (32)

ZY_NORETURN void vfail(verifier_t *v, zy_bc_verify_result_t r) {
    *v->reason = r;
    if (v->fault_at != nullptr) {
        *v->fault_at = v->at;
    }
    zy_raise_ValueError(ZY_MSG(zyc_incompatible));
}

void vspend(verifier_t *v, size_t n) {
    if (n >= v->budget) {
        vfail(v, ZY_BC_VERIFY_TOO_COMPLEX);
    }
    v->budget -= n;
}

template <typename T> void vgrow(T **arr, size_t *alloc, size_t need) {
    if (need <= *alloc) {
        return;
    }
    size_t n = *alloc < 16 ? 16 : *alloc * 2;
    if (n < need) {
        n = need;
    }
    *arr = m_renew<T>(*arr, n);
    *alloc = n;
}

inline bool vbit_get(const uint32_t *map, size_t i) {
    return (map[i >> 5] >> (i & 31)) & 1;
}
inline void vbit_set(uint32_t *map, size_t i) {
    map[i >> 5] |= 1u << (i & 31);
}

// ---- checked decoding of the prelude ----

// A varuint that must end before end (at most 5 groups).
size_t vdecode_uint(verifier_t *v, const uint8_t **p, const uint8_t *end) {
    size_t x = 0;
    for (unsigned n = 0; n < 5; n++) {
        if (*p >= end) {
            vfail(v, ZY_BC_VERIFY_BAD_PRELUDE);
        }
        uint8_t b = *(*p)++;
        x = (x << 7) | (b & 0x7f);
        if ((b & 0x80) == 0) {
            return x;
        }
    }
    vfail(v, ZY_BC_VERIFY_BAD_PRELUDE);
}

void vcheck_prelude(verifier_t *v) {
    const uint8_t *fd = v->rc->fun_data;
    const uint8_t *end = fd + v->rc->fun_data_len;
    // Signature and size fields: continuation bytes, then a last byte, all inside fun_data.
    const uint8_t *p = fd;
    for (size_t n = 0;; n++) {
        if (p >= end || n >= ZY_BC_PRELUDE_SIG_MAX_BYTES) {
            vfail(v, ZY_BC_VERIFY_BAD_PRELUDE);
        }
        if ((*p++ & 0x80) == 0) {
            break;
        }
    }
    for (size_t n = 0;; n++) {
        if (p >= end || n >= ZY_BC_PRELUDE_SIZE_MAX_BYTES) {
            vfail(v, ZY_BC_VERIFY_BAD_PRELUDE);
        }
        if ((*p++ & 0x80) == 0) {
            break;
        }
    }
    const uint8_t *q = fd;
    zy_bc_prelude_sig_decode(&q, &v->sig);
    const zy_bc_prelude_sig_t &sig = v->sig;
    // The frame keeps n_state and the block depth in 16 bits.
    if (sig.n_state > 0xffff || sig.n_exc_stack > 0xffff || sig.n_def_pos_args > sig.n_pos_args) {
        vfail(v, ZY_BC_VERIFY_BAD_PRELUDE);
    }
    size_t n_info, n_cell;
    zy_bc_prelude_size_decode(&q, &n_info, &n_cell);
    size_t rest = (size_t)(end - q);
    if (n_info > rest || n_cell > rest - n_info) {
        vfail(v, ZY_BC_VERIFY_BAD_PRELUDE);
    }
    // Code info: the name and one name per parameter, then the line table.
    const uint8_t *ci = q;
    const uint8_t *ci_end = q + n_info;
    if (vdecode_uint(v, &ci, ci_end) >= v->n_qstr) {
        vfail(v, ZY_BC_VERIFY_BAD_PRELUDE);
    }
    size_t n_params = sig.n_pos_args + sig.n_kwonly_args;
    v->n_star = 0;
    for (size_t i = 0; i < n_params; i++) {
        size_t idx = vdecode_uint(v, &ci, ci_end);
        if (idx >= v->n_qstr) {
            vfail(v, ZY_BC_VERIFY_BAD_PRELUDE);
        }
        // Free variables arrive as leading positional parameters named "*".
        if (i == v->n_star && i < sig.n_pos_args && v->qstr_table[idx] == ZY_QSTR__star_) {
            v->n_star++;
        }
    }
    v->star_stored = v->n_star;
    // The line table: steps of one byte, or two for the long form, ending with the code info.
    for (const uint8_t *lt = ci; lt < ci_end; lt += (*lt & 0x80) ? 2 : 1) {
        if ((*lt & 0x80) && lt + 1 >= ci_end) {
            vfail(v, ZY_BC_VERIFY_BAD_PRELUDE);
        }
    }
    size_t n_locals = n_params + ((sig.scope_flags & ZY_SCOPE_FLAG_VARARGS) ? 1 : 0) +
                      ((sig.scope_flags & ZY_SCOPE_FLAG_VARKEYWORDS) ? 1 : 0);
    if (n_locals > sig.n_state) {
        vfail(v, ZY_BC_VERIFY_BAD_PRELUDE);
    }
    v->cells = static_cast<uint8_t *>(m_malloc0((sig.n_state + 7) / 8));
    const uint8_t *cells = ci_end;
    for (size_t i = 0; i < n_cell; i++) {
        size_t slot = cells[i];
        if (slot >= sig.n_state) {
            vfail(v, ZY_BC_VERIFY_BAD_PRELUDE);
        }
        v->cells[slot / 8] |= (uint8_t)(1 << (slot % 8));
        if (slot + 1 > n_locals) {
            n_locals = slot + 1;
        }
    }
    v->n_locals = n_locals;
    v->code = cells + n_cell;
    v->code_len = (size_t)(end - v->code);
    if (v->code_len == 0 || v->code_len > 0x7fffffff) {
        vfail(v, ZY_BC_VERIFY_FALLS_OFF);
    }
}

bool vslot_is_cell(const verifier_t *v, size_t slot) {
    return (v->cells[slot / 8] >> (slot % 8)) & 1;
}

// The jump target of the instruction at code offset p (of length len), or -1 if it has none.
ptrdiff_t vjump_target(const verifier_t *v, size_t p, size_t len) {
    const uint8_t *ip = v->code + p;
    unsigned op = *ip;
    if (ZY_BC_FORMAT(op) != ZY_BC_FORMAT_OFFSET) {
        return -1;
    }
    const uint8_t *arg = ip + 1;
    zy_int_t off = zy_bc_decode_jump(&arg, zy_bc_opcode_is_signed_jump(op));
    return (ptrdiff_t)(p + len) + off;
}

// The instruction scan: opcodes, operand ends and indexes, locals used, starts and labels.
void vscan(verifier_t *v) {
    size_t words = (v->code_len + 31) / 32;
    v->starts = static_cast<uint32_t *>(m_malloc0(words * sizeof(uint32_t)));
    v->labels = static_cast<uint32_t *>(m_malloc0(words * sizeof(uint32_t)));
    const uint8_t *top = v->code + v->code_len;
    size_t n_state = v->sig.n_state;
    for (size_t p = 0; p < v->code_len;) {
        const uint8_t *ip = v->code + p;
        unsigned op = *ip;
        const zy_bc_opcode_info_t &info = zy_bc_opcode_table.info[op];
        v->at = p;
        if (!info.valid) {
            vfail(v, ZY_BC_VERIFY_BAD_OPCODE);
        }
        size_t len = zy_bc_insn_len_checked(ip, top);
        if (len == 0) {
            vfail(v, ZY_BC_VERIFY_TRUNCATED);
        }
        vbit_set(v->starts, p);
        const uint8_t *arg = ip + 1;
        size_t x = 0;
        if (ZY_BC_FORMAT(op) == ZY_BC_FORMAT_QSTR || ZY_BC_FORMAT(op) == ZY_BC_FORMAT_VAR_UINT) {
            x = zy_bc_decode_uint(&arg);
        }
        size_t slot = SIZE_MAX;
        switch (info.operand) {
        case ZY_BC_OPERAND_QSTR:
            if (x >= v->n_qstr) {
                vfail(v, ZY_BC_VERIFY_BAD_OPERAND);
            }
            break;
        case ZY_BC_OPERAND_CONST:
            if (x >= v->n_obj) {
                vfail(v, ZY_BC_VERIFY_BAD_OPERAND);
            }
            break;
        case ZY_BC_OPERAND_CHILD:
        case ZY_BC_OPERAND_CHILD_BYTE:
            if (x >= v->rc->n_children) {
                vfail(v, ZY_BC_VERIFY_BAD_OPERAND);
            }
            break;
        case ZY_BC_OPERAND_SLOT:
            slot = x;
            break;
        case ZY_BC_OPERAND_MULTI:
            if (op >= ZY_BC_LOAD_FAST_MULTI && op < ZY_BC_LOAD_FAST_MULTI + 16) {
                slot = op - ZY_BC_LOAD_FAST_MULTI;
            } else if (op >= ZY_BC_STORE_FAST_MULTI && op < ZY_BC_STORE_FAST_MULTI + 16) {
                slot = op - ZY_BC_STORE_FAST_MULTI;
            }
            break;
        case ZY_BC_OPERAND_UINT:
            // Operands the interpreter reads only in part must carry nothing else.
            if ((op == ZY_BC_BUILD_SLICE && x != 2 && x != 3) ||
                ((op == ZY_BC_UNPACK_EX ||
                  (op >= ZY_BC_CALL_FUNCTION && op <= ZY_BC_CALL_METHOD_VAR_KW)) &&
                 x > 0xffff)) {
                vfail(v, ZY_BC_VERIFY_BAD_OPERAND);
            }
            break;
        default:
            break;
        }
        if (slot != SIZE_MAX) {
            if (slot >= n_state) {
                vfail(v, ZY_BC_VERIFY_BAD_OPERAND);
            }
            if (slot + 1 > v->n_locals) {
                v->n_locals = slot + 1;
            }
        }
        p += len;
    }
    // Jump and handler targets: inside the code, on an instruction.
    vbit_set(v->labels, 0);
    for (size_t p = 0; p < v->code_len;) {
        size_t len = zy_bc_insn_len(v->code + p);
        if (ZY_BC_FORMAT(v->code[p]) == ZY_BC_FORMAT_OFFSET) {
            v->at = p;
            ptrdiff_t t = vjump_target(v, p, len);
            if (t < 0 || (size_t)t >= v->code_len || !vbit_get(v->starts, (size_t)t)) {
                vfail(v, ZY_BC_VERIFY_BAD_JUMP);
            }
            vbit_set(v->labels, (size_t)t);
        }
        p += len;
    }
    v->label_rank = m_new<uint32_t>(words);
    size_t n = 0;
    for (size_t w = 0; w < words; w++) {
        v->label_rank[w] = (uint32_t)n;
        n += (size_t)__builtin_popcount(v->labels[w]);
    }
    v->n_labels = n;
    v->head = static_cast<uint32_t *>(m_malloc0(n * sizeof(uint32_t)));
    v->limit = v->sig.n_state - v->n_locals;
}

bool vis_label(const verifier_t *v, size_t p) {
    return vbit_get(v->labels, p);
}

size_t vlabel_index(const verifier_t *v, size_t p) {
    uint32_t below = v->labels[p >> 5] & ((1u << (p & 31)) - 1);
    return v->label_rank[p >> 5] + (size_t)__builtin_popcount(below);
}

// ---- stacks ----

inline size_t vdepth(const verifier_t *v, uint32_t s) {
    return v->nodes[s].depth;
}

uint32_t vnode(verifier_t *v, uint32_t parent, uint8_t kind, uint32_t param, size_t count) {
    size_t depth = kind == VK_UNWIND_REC ? 0 : v->nodes[parent].depth + count;
    if (depth > v->limit) {
        vfail(v, ZY_BC_VERIFY_OVERFLOW);
    }
    vspend(v, 1);
    vgrow(&v->nodes, &v->nodes_alloc, v->n_nodes + 1);
    vnode_t &n = v->nodes[v->n_nodes];
    n.parent = parent;
    n.param = param;
    n.count = (uint16_t)count;
    n.depth = (uint16_t)depth;
    n.kind = kind;
    return (uint32_t)v->n_nodes++;
}

// Pushes count words of a kind; plain objects join the run below them.
uint32_t vpush(verifier_t *v, uint32_t s, uint8_t kind, uint32_t param = 0, size_t count = 1) {
    if (kind == VK_VALUE && v->nodes[s].kind == VK_VALUE) {
        const vnode_t n = v->nodes[s];
        return vnode(v, n.parent, VK_VALUE, 0, n.count + count);
    }
    if (kind != VK_VALUE && kind != VK_ITER) {
        for (; count > 1; count--) {
            s = vnode(v, s, kind, param, 1);
        }
    }
    return vnode(v, s, kind, param, count);
}

// Pops the top word, which must be of a kind in mask.
vword_t vpop(verifier_t *v, uint32_t *s, uint32_t mask) {
    const vnode_t n = v->nodes[*s];
    if (n.kind == VK_ROOT) {
        vfail(v, ZY_BC_VERIFY_UNDERFLOW);
    }
    if (!(mask & vbit(n.kind))) {
        vfail(v, ZY_BC_VERIFY_BAD_VALUE);
    }
    vword_t w = {n.kind, n.kind == VK_ITER ? n.count : n.param};
    *s = n.count > 1 ? vnode(v, n.parent, n.kind, n.param, n.count - 1) : n.parent;
    return w;
}

// Pops n words, each of a kind in mask (which holds no iterator words).
void vpop_n(verifier_t *v, uint32_t *s, size_t n, uint32_t mask) {
    while (n > 0) {
        const vnode_t nd = v->nodes[*s];
        if (nd.kind == VK_ROOT) {
            vfail(v, ZY_BC_VERIFY_UNDERFLOW);
        }
        if (!(mask & vbit(nd.kind))) {
            vfail(v, ZY_BC_VERIFY_BAD_VALUE);
        }
        vspend(v, 1);
        if (nd.count > n) {
            *s = vnode(v, nd.parent, nd.kind, nd.param, nd.count - n);
            return;
        }
        n -= nd.count;
        *s = nd.parent;
    }
}

// The word i places below the top.
vword_t vpeek(verifier_t *v, uint32_t s, size_t i) {
    for (;;) {
        const vnode_t &n = v->nodes[s];
        if (n.kind == VK_ROOT) {
            vfail(v, ZY_BC_VERIFY_UNDERFLOW);
        }
        if (i < n.count) {
            return {n.kind, n.kind == VK_ITER ? (uint32_t)(n.count - i) : n.param};
        }
        vspend(v, 1);
        i -= n.count;
        s = n.parent;
    }
}

// A `for` iterator group at the top: a group filled by GET_ITER_STACK, or null, an iterator
// object and two more words (the form a generator expression builds itself).
bool vis_iter_group(verifier_t *v, uint32_t s) {
    const vnode_t &n = v->nodes[s];
    if (n.kind == VK_ITER) {
        return n.count == 4;
    }
    if (n.depth < 4) {
        return false;
    }
    return (vbit(vpeek(v, s, 0).kind) & M_OBJ_OR_NULL) &&
           (vbit(vpeek(v, s, 1).kind) & M_OBJ_OR_NULL) && (vbit(vpeek(v, s, 2).kind) & M_OBJ) &&
           vpeek(v, s, 3).kind == VK_NULL;
}

uint32_t vpop_iter_group(verifier_t *v, uint32_t s) {
    if (!vis_iter_group(v, s)) {
        vfail(v, ZY_BC_VERIFY_BAD_VALUE);
    }
    if (v->nodes[s].kind == VK_ITER) {
        return v->nodes[s].parent;
    }
    vpop_n(v, &s, 4, M_OBJ_OR_NULL);
    return s;
}

// ---- kinds: order and join ----

// a is covered by b: every word of kind a is a word of kind b.
bool vk_leq(uint8_t a, uint32_t pa, uint8_t b, uint32_t pb) {
    if (a == b) {
        return pa == pb;
    }
    switch (b) {
    case VK_NULLABLE:
        return (vbit(a) & M_OBJ_OR_NULL) != 0;
    case VK_VALUE:
        return (vbit(a) & M_OBJ) != 0;
    case VK_STATUS1:
        return a == VK_NONE || a == VK_EXC;
    default:
        return false;
    }
}

// The least kind covering a and b, if there is one.
bool vk_join(uint8_t a, uint32_t pa, uint8_t b, uint32_t pb, uint8_t *k, uint32_t *p) {
    if (vk_leq(a, pa, b, pb)) {
        *k = b;
        *p = pb;
        return true;
    }
    if (vk_leq(b, pb, a, pa)) {
        *k = a;
        *p = pa;
        return true;
    }
    *p = 0;
    if ((vbit(a) & M_STATUS1) && (vbit(b) & M_STATUS1)) {
        *k = VK_STATUS1;
    } else if ((vbit(a) & M_OBJ) && (vbit(b) & M_OBJ)) {
        *k = VK_VALUE;
    } else if ((vbit(a) & M_OBJ_OR_NULL) && (vbit(b) & M_OBJ_OR_NULL)) {
        *k = VK_NULLABLE;
    } else {
        return false;
    }
    return true;
}

// A position in a stack: a node and the words of it already passed.
struct vcursor_t {
    uint32_t node;
    size_t used;
};

void vcursor_skip(verifier_t *v, vcursor_t *c, size_t n) {
    while (n > 0) {
        const vnode_t &nd = v->nodes[c->node];
        size_t left = nd.count - c->used;
        if (n < left) {
            c->used += n;
            return;
        }
        vspend(v, 1);
        n -= left;
        c->node = nd.parent;
        c->used = 0;
    }
}

// Joins two stacks of the same depth kind by kind into *out; false when some word has no
// common kind (the shapes are then kept apart).
bool vjoin(verifier_t *v, uint32_t a, uint32_t b, uint32_t *out) {
    struct {
        uint8_t kind;
        uint32_t param;
        size_t count;
    } seg[VJOIN_MAX_SEGMENTS];
    size_t n = 0;
    vcursor_t ca = {a, 0};
    vcursor_t cb = {b, 0};
    while (!(ca.node == cb.node && ca.used == 0 && cb.used == 0)) {
        const vnode_t na = v->nodes[ca.node];
        const vnode_t nb = v->nodes[cb.node];
        if (na.kind == VK_ROOT || nb.kind == VK_ROOT) {
            return false;
        }
        size_t ra = na.count - ca.used;
        size_t rb = nb.count - cb.used;
        size_t step = ra < rb ? ra : rb;
        uint8_t k;
        uint32_t p;
        if (na.kind == VK_ITER || nb.kind == VK_ITER) {
            // The same point of an iterator group on both sides; the group's rest is one
            // segment.
            if (na.kind != nb.kind || ra != rb) {
                return false;
            }
            k = VK_ITER;
            p = 0;
        } else if (!vk_join(na.kind, na.param, nb.kind, nb.param, &k, &p)) {
            return false;
        }
        if (n > 0 && k == VK_VALUE && seg[n - 1].kind == VK_VALUE) {
            seg[n - 1].count += step;
        } else {
            if (n == VJOIN_MAX_SEGMENTS) {
                return false;
            }
            seg[n].kind = k;
            seg[n].param = p;
            seg[n].count = step;
            n++;
        }
        vcursor_skip(v, &ca, step);
        vcursor_skip(v, &cb, step);
    }
    uint32_t s = ca.node;
    for (size_t i = n; i-- > 0;) {
        s = vpush(v, s, seg[i].kind, seg[i].param, seg[i].count);
    }
    *out = s;
    return true;
}

// Every word of stack a is covered by the word of stack b at the same place (same depth).
bool vcovers(verifier_t *v, uint32_t b, uint32_t a) {
    vcursor_t ca = {a, 0};
    vcursor_t cb = {b, 0};
    while (!(ca.node == cb.node && ca.used == 0 && cb.used == 0)) {
        const vnode_t &na = v->nodes[ca.node];
        const vnode_t &nb = v->nodes[cb.node];
        if (na.kind == VK_ROOT || nb.kind == VK_ROOT) {
            return false;
        }
        size_t ra = na.count - ca.used;
        size_t rb = nb.count - cb.used;
        size_t step = ra < rb ? ra : rb;
        if (na.kind == VK_ITER || nb.kind == VK_ITER) {
            if (na.kind != nb.kind || ra != rb) {
                return false;
            }
        } else if (!vk_leq(na.kind, na.param, nb.kind, nb.param)) {
            return false;
        }
        vcursor_skip(v, &ca, step);
        vcursor_skip(v, &cb, step);
    }
    return true;
}

// ---- blocks ----

uint32_t vblock(verifier_t *v, uint32_t parent, uint32_t level, size_t handler, bool is_finally) {
    size_t depth = v->blocks[parent].depth + 1u;
    if (depth > v->sig.n_exc_stack) {
        vfail(v, ZY_BC_VERIFY_BAD_BLOCK);
    }
    vspend(v, 1);
    vgrow(&v->blocks, &v->blocks_alloc, v->n_blocks + 1);
    vblock_t &blk = v->blocks[v->n_blocks];
    blk.parent = parent;
    blk.level = level;
    blk.handler = (uint32_t)handler;
    blk.depth = (uint16_t)depth;
    blk.is_finally = is_finally;
    return (uint32_t)v->n_blocks++;
}

// The innermost block whose handler has not started at code offset p.
uint32_t vwaiting_block(verifier_t *v, uint32_t b, size_t p) {
    while (b != 0 && v->blocks[b].handler <= p) {
        vspend(v, 1);
        b = v->blocks[b].parent;
    }
    return b;
}

// ---- shapes ----

void venqueue(verifier_t *v, uint32_t si) {
    if (!v->shapes[si].queued) {
        vgrow(&v->work, &v->work_alloc, v->n_work + 1);
        v->work[v->n_work++] = si;
        v->shapes[si].queued = 1;
    }
}

// Adds the shape (s, b) at the label at code offset t.
void vadd(verifier_t *v, size_t t, uint32_t s, uint32_t b) {
    size_t li = vlabel_index(v, t);
    size_t count = 0;
    for (uint32_t i = v->head[li]; i != 0; i = v->shapes[i - 1].next) {
        count++;
        uint32_t old = v->shapes[i - 1].stack;
        if (v->shapes[i - 1].blocks != b || vdepth(v, old) != vdepth(v, s)) {
            continue;
        }
        if (vcovers(v, old, s)) {
            return;
        }
        uint32_t j;
        if (!vjoin(v, old, s, &j)) {
            continue;
        }
        v->shapes[i - 1].stack = j;
        venqueue(v, i - 1);
        return;
    }
    if (count >= ZY_BC_VERIFY_MAX_SHAPES) {
        vfail(v, ZY_BC_VERIFY_TOO_COMPLEX);
    }
    vgrow(&v->shapes, &v->shapes_alloc, v->n_shapes + 1);
    vshape_t &sh = v->shapes[v->n_shapes];
    sh.stack = s;
    sh.blocks = b;
    sh.offset = (uint32_t)t;
    sh.next = v->head[li];
    sh.queued = 0;
    v->head[li] = (uint32_t)++v->n_shapes;
    venqueue(v, (uint32_t)(v->n_shapes - 1));
}

// ---- edges ----

// Checks the words the instruction at c->p left below the level of the innermost block whose
// handler has not started (floor: the lowest depth the instruction reached).
void vguard(verifier_t *v, size_t p, uint32_t s, uint32_t b, size_t floor) {
    uint32_t w = vwaiting_block(v, b, p);
    if (w == 0) {
        return;
    }
    uint32_t level = v->blocks[w].level;
    size_t lv = vdepth(v, level);
    if (floor >= lv) {
        return;
    }
    size_t d = vdepth(v, s);
    if (d < lv) {
        vfail(v, ZY_BC_VERIFY_BAD_BLOCK);
    }
    vcursor_t cs = {s, 0};
    vcursor_skip(v, &cs, d - lv);
    vcursor_t cl = {level, 0};
    for (size_t left = lv - floor; left > 0;) {
        const vnode_t &ns = v->nodes[cs.node];
        const vnode_t &nl = v->nodes[cl.node];
        size_t rs = ns.count - cs.used;
        size_t rl = nl.count - cl.used;
        size_t step = rs < rl ? rs : rl;
        if (step > left) {
            step = left;
        }
        if (ns.kind == VK_ITER || nl.kind == VK_ITER) {
            if (ns.kind != nl.kind || rs != rl) {
                vfail(v, ZY_BC_VERIFY_BAD_BLOCK);
            }
        } else if (!vk_leq(ns.kind, ns.param, nl.kind, nl.param)) {
            vfail(v, ZY_BC_VERIFY_BAD_BLOCK);
        }
        vcursor_skip(v, &cs, step);
        vcursor_skip(v, &cl, step);
        left -= step;
    }
}

// A transfer from the instruction at p to the label at t with stack s and blocks b.
void vedge(verifier_t *v, size_t p, size_t t, uint32_t s, uint32_t b, size_t floor) {
    if (t <= p) {
        // Backwards: no block may go from "handler started" back to "not started".
        for (uint32_t x = b; x != 0; x = v->blocks[x].parent) {
            vspend(v, 1);
            if (v->blocks[x].handler <= p && v->blocks[x].handler > t) {
                vfail(v, ZY_BC_VERIFY_BAD_BLOCK);
            }
        }
    }
    vguard(v, p, s, b, floor);
    vadd(v, t, s, b);
}

// A return: the value on top moves to the first finally block not yet started (with the
// return mark above it), or leaves the function.
void vreturn(verifier_t *v, size_t p, uint32_t b) {
    for (; b != 0; b = v->blocks[b].parent) {
        vspend(v, 1);
        const vblock_t blk = v->blocks[b];
        if (blk.is_finally && blk.handler > p) {
            uint32_t s = vpush(v, vpush(v, blk.level, VK_VALUE), VK_RET_MARK);
            vadd(v, blk.handler, s, b);
            return;
        }
    }
}

// An unwind of count blocks from the instruction at p (UNWIND_JUMP, or END_FINALLY resuming
// one) towards target: s is the stack below its destination word.
void vunwind(verifier_t *v, size_t p, uint32_t s, uint32_t b, unsigned byte, size_t target,
             size_t floor) {
    unsigned count = byte & 0x7f;
    bool drop_iter = (byte & 0x80) != 0;
    while (count > 0) {
        count--;
        if (b == 0) {
            vfail(v, ZY_BC_VERIFY_BAD_BLOCK);
        }
        const vblock_t blk = v->blocks[b];
        if (blk.is_finally) {
            if (blk.handler > p) {
                // The finally code runs as a continuation: destination and remaining count
                // above the stack, the count as its status.
                uint32_t rec =
                    vnode(v, (uint32_t)target, VK_UNWIND_REC, count | (drop_iter ? 0x80 : 0), 0);
                uint32_t s2 = vpush(v, vpush(v, s, VK_DEST, rec), VK_UNWIND_MARK, rec);
                vedge(v, p, blk.handler, s2, b, floor);
                return;
            }
            // Leaving a finally block that is running: its status goes (two words for a
            // suspended return or unwind, which have a small int on top).
            vword_t w = vpop(v, &s, M_STATUS1 | vbit(VK_RET_MARK) | vbit(VK_UNWIND_MARK));
            if (w.kind == VK_RET_MARK || w.kind == VK_UNWIND_MARK) {
                vpop(v, &s, M_WORD);
            }
            size_t d = vdepth(v, s);
            floor = d < floor ? d : floor;
        }
        b = blk.parent;
    }
    if (drop_iter) {
        s = vpop_iter_group(v, s);
        size_t d = vdepth(v, s);
        floor = d < floor ? d : floor;
    }
    vedge(v, p, target, s, b, floor);
}

// ---- instructions ----

ZY_NORETURN void vstack_overflow(verifier_t *v) {
    vfail(v, ZY_BC_VERIFY_OVERFLOW);
}

// Slots of LOAD_FAST/STORE_FAST/DELETE_FAST and their DEREF forms. A slot of the cell list
// always holds a cell; a leading "*" parameter holds one only in a closure, so using it as a
// cell is recorded as a demand on every closure made of this code.
uint32_t vload_local(verifier_t *v, uint32_t s, size_t slot) {
    if (vslot_is_cell(v, slot)) {
        return vpush(v, s, VK_CELL);
    }
    if (slot < v->n_star) {
        return vpush(v, s, VK_PCELL, (uint32_t)slot);
    }
    return vpush(v, s, VK_VALUE);
}
void vuse_as_cell(verifier_t *v, size_t star_slot) {
    if (star_slot + 1 > v->cells_needed) {
        v->cells_needed = star_slot + 1;
    }
}
void vcheck_fast(verifier_t *v, size_t slot) {
    if (vslot_is_cell(v, slot)) {
        vfail(v, ZY_BC_VERIFY_BAD_CELL);
    }
    if (slot < v->star_stored) {
        v->star_stored = slot;
    }
}
void vcheck_deref(verifier_t *v, size_t slot) {
    if (vslot_is_cell(v, slot)) {
        return;
    }
    if (slot >= v->n_star) {
        vfail(v, ZY_BC_VERIFY_BAD_CELL);
    }
    vuse_as_cell(v, slot);
}

// Pops the arguments of a call: the keyword pairs (names may be null in the star forms, where
// null marks a ** argument), the positional arguments, then the star bitmap below them.
void vpop_call_args(verifier_t *v, uint32_t *s, size_t x, bool star) {
    size_t n_pos = x & 0xff;
    size_t n_kw = (x >> 8) & 0xff;
    if (star) {
        vpop(v, s, M_OBJ);
    }
    for (size_t i = 0; i < n_kw; i++) {
        vpop(v, s, M_OBJ);
        vpop(v, s, star ? M_OBJ_OR_NULL : M_OBJ);
    }
    vpop_n(v, s, n_pos, M_OBJ);
}

// Follows one instruction from c. Jumps and handler entries become shapes at their labels;
// returns false when the instruction does not fall through, else c is the state after it.
bool vstep(verifier_t *v, vcur_t *c) {
    const size_t p = c->p;
    v->at = p;
    const uint8_t *ip = v->code + p;
    const unsigned op = *ip;
    const size_t len = zy_bc_insn_len(ip);
    const size_t next = p + len;
    const uint8_t *arg = ip + 1;
    uint32_t s = c->s;
    uint32_t b = c->b;
    const size_t d0 = vdepth(v, s);
    size_t floor = d0;
    bool falls = true;

    if (op >= ZY_BC_LOAD_CONST_SMALL_INT_MULTI &&
        op < ZY_BC_LOAD_CONST_SMALL_INT_MULTI + ZY_BC_LOAD_CONST_SMALL_INT_MULTI_COUNT) {
        s = vpush(v, s, VK_VALUE);
    } else if (op >= ZY_BC_LOAD_FAST_MULTI &&
               op < ZY_BC_LOAD_FAST_MULTI + ZY_BC_LOAD_FAST_MULTI_COUNT) {
        s = vload_local(v, s, op - ZY_BC_LOAD_FAST_MULTI);
    } else if (op >= ZY_BC_STORE_FAST_MULTI &&
               op < ZY_BC_STORE_FAST_MULTI + ZY_BC_STORE_FAST_MULTI_COUNT) {
        vcheck_fast(v, op - ZY_BC_STORE_FAST_MULTI);
        vpop(v, &s, M_OBJ_OR_NULL);
        floor = d0 - 1;
    } else if (op >= ZY_BC_UNARY_OP_MULTI &&
               op < ZY_BC_UNARY_OP_MULTI + ZY_BC_UNARY_OP_MULTI_COUNT) {
        vpop(v, &s, M_OBJ);
        floor = d0 - 1;
        s = vpush(v, s, VK_VALUE);
    } else if (op >= ZY_BC_BINARY_OP_MULTI &&
               op < ZY_BC_BINARY_OP_MULTI + ZY_BC_BINARY_OP_MULTI_COUNT) {
        vword_t rhs = vpop(v, &s, M_OBJ);
        vword_t lhs = vpop(v, &s, M_OBJ);
        floor = d0 - 2;
        uint8_t k = VK_VALUE;
        if (op - ZY_BC_BINARY_OP_MULTI == ZY_BINARY_OP_EXCEPTION_MATCH) {
            // A small int matches no exception class (with any other right side the match
            // raises); an exception matches BaseException.
            if (lhs.kind == VK_RET_MARK || lhs.kind == VK_UNWIND_MARK) {
                k = VK_FALSE;
            } else if (lhs.kind == VK_EXC && rhs.kind == VK_BASE_EXC) {
                k = VK_TRUE;
            }
        }
        s = vpush(v, s, k);
    } else {
        size_t x = 0;
        if (ZY_BC_FORMAT(op) == ZY_BC_FORMAT_QSTR || ZY_BC_FORMAT(op) == ZY_BC_FORMAT_VAR_UINT) {
            const uint8_t *a = arg;
            x = zy_bc_decode_uint(&a);
        }
        size_t target = 0;
        if (ZY_BC_FORMAT(op) == ZY_BC_FORMAT_OFFSET) {
            target = (size_t)vjump_target(v, p, len); // checked by the scan
        }
        switch (op) {
        case ZY_BC_LOAD_CONST_STRING:
        case ZY_BC_LOAD_NAME:
        case ZY_BC_LOAD_CONST_SMALL_INT:
        case ZY_BC_LOAD_CONST_OBJ:
        case ZY_BC_BUILD_MAP:
        case ZY_BC_LOAD_CONST_FALSE:
        case ZY_BC_LOAD_CONST_TRUE:
        case ZY_BC_LOAD_BUILD_CLASS:
            s = vpush(v, s, VK_VALUE);
            break;
        case ZY_BC_LOAD_GLOBAL:
            s = vpush(v, s, v->qstr_table[x] == ZY_QSTR_BaseException ? VK_BASE_EXC : VK_VALUE);
            break;
        case ZY_BC_LOAD_CONST_NONE:
            s = vpush(v, s, VK_NONE);
            break;
        case ZY_BC_LOAD_NULL:
            s = vpush(v, s, VK_NULL);
            break;
        case ZY_BC_LOAD_ATTR:
        case ZY_BC_GET_ITER:
            vpop(v, &s, M_OBJ);
            floor = d0 - 1;
            s = vpush(v, s, VK_VALUE);
            break;
        case ZY_BC_LOAD_METHOD:
            vpop(v, &s, M_OBJ);
            floor = d0 - 1;
            s = vpush(v, vpush(v, s, VK_VALUE), VK_NULLABLE);
            break;
        case ZY_BC_LOAD_SUPER_METHOD:
            vpop_n(v, &s, 3, M_OBJ);
            floor = d0 - 3;
            s = vpush(v, vpush(v, s, VK_VALUE), VK_NULLABLE);
            break;
        case ZY_BC_STORE_NAME:
        case ZY_BC_STORE_GLOBAL:
        case ZY_BC_IMPORT_STAR:
        case ZY_BC_RAISE_OBJ:
            vpop(v, &s, M_OBJ);
            floor = d0 - 1;
            falls = op != ZY_BC_RAISE_OBJ;
            break;
        case ZY_BC_STORE_ATTR:
            vpop(v, &s, M_OBJ);
            vpop(v, &s, M_OBJ_OR_NULL); // null deletes
            floor = d0 - 2;
            break;
        case ZY_BC_DELETE_NAME:
        case ZY_BC_DELETE_GLOBAL:
            break;
        case ZY_BC_IMPORT_NAME:
        case ZY_BC_LOAD_SUBSCR:
            vpop_n(v, &s, 2, M_OBJ);
            floor = d0 - 2;
            s = vpush(v, s, VK_VALUE);
            break;
        case ZY_BC_IMPORT_FROM:
            if (!(vbit(vpeek(v, s, 0).kind) & M_OBJ)) {
                vfail(v, ZY_BC_VERIFY_BAD_VALUE);
            }
            s = vpush(v, s, VK_VALUE);
            break;
        case ZY_BC_MAKE_CLOSURE:
        case ZY_BC_MAKE_CLOSURE_DEFARGS: {
            const uint8_t *a = arg;
            zy_bc_decode_uint(&a);
            size_t n_closed = *a;
            if (n_closed < v->rc->children[x]->n_cells_needed) {
                vfail(v, ZY_BC_VERIFY_BAD_CHILD);
            }
            for (size_t i = 0; i < n_closed; i++) {
                vword_t w = vpop(v, &s, vbit(VK_CELL) | vbit(VK_PCELL));
                if (w.kind == VK_PCELL) {
                    vuse_as_cell(v, w.param);
                }
            }
            if (op == ZY_BC_MAKE_CLOSURE_DEFARGS) {
                vpop_n(v, &s, 2, M_OBJ_OR_NULL);
            }
            floor = vdepth(v, s);
            s = vpush(v, s, VK_VALUE);
            break;
        }
        case ZY_BC_MAKE_FUNCTION:
        case ZY_BC_MAKE_FUNCTION_DEFARGS:
            // A function that expects cells can only be made as a closure.
            if (v->rc->children[x]->n_cells_needed != 0) {
                vfail(v, ZY_BC_VERIFY_BAD_CHILD);
            }
            if (op == ZY_BC_MAKE_FUNCTION_DEFARGS) {
                vpop_n(v, &s, 2, M_OBJ_OR_NULL);
                floor = d0 - 2;
            }
            s = vpush(v, s, VK_VALUE);
            break;
        case ZY_BC_LOAD_FAST_N:
            s = vload_local(v, s, x);
            break;
        case ZY_BC_LOAD_DEREF:
            vcheck_deref(v, x);
            s = vpush(v, s, VK_VALUE);
            break;
        case ZY_BC_STORE_FAST_N:
        case ZY_BC_STORE_DEREF:
            if (op == ZY_BC_STORE_FAST_N) {
                vcheck_fast(v, x);
            } else {
                vcheck_deref(v, x);
            }
            vpop(v, &s, M_OBJ_OR_NULL);
            floor = d0 - 1;
            break;
        case ZY_BC_DELETE_FAST:
            vcheck_fast(v, x);
            break;
        case ZY_BC_DELETE_DEREF:
            vcheck_deref(v, x);
            break;
        case ZY_BC_BUILD_TUPLE:
        case ZY_BC_BUILD_LIST:
        case ZY_BC_BUILD_SET:
        case ZY_BC_BUILD_SLICE:
            vpop_n(v, &s, x, M_OBJ);
            floor = vdepth(v, s);
            s = vpush(v, s, VK_VALUE);
            break;
        case ZY_BC_STORE_COMP: {
            // The collection lies x >> 2 words below the top; a dict store takes key and value.
            if (!(vbit(vpeek(v, s, x >> 2).kind) & M_OBJ)) {
                vfail(v, ZY_BC_VERIFY_BAD_VALUE);
            }
            vpop_n(v, &s, (x & 3) == 1 ? 2 : 1, M_OBJ);
            floor = vdepth(v, s);
            break;
        }
        case ZY_BC_STORE_MAP:
            vpop_n(v, &s, 2, M_OBJ);
            floor = d0 - 2;
            if (!(vbit(vpeek(v, s, 0).kind) & M_OBJ)) {
                vfail(v, ZY_BC_VERIFY_BAD_VALUE);
            }
            break;
        case ZY_BC_UNPACK_SEQUENCE:
        case ZY_BC_UNPACK_EX: {
            vpop(v, &s, M_OBJ);
            floor = d0 - 1;
            size_t n = op == ZY_BC_UNPACK_SEQUENCE ? x : (x & 0xff) + (x >> 8) + 1;
            if (n > v->limit) {
                vstack_overflow(v);
            }
            if (n > 0) {
                s = vpush(v, s, VK_VALUE, 0, n);
            }
            break;
        }
        case ZY_BC_CALL_FUNCTION:
        case ZY_BC_CALL_FUNCTION_VAR_KW:
            vpop_call_args(v, &s, x, op == ZY_BC_CALL_FUNCTION_VAR_KW);
            vpop(v, &s, M_OBJ);
            floor = vdepth(v, s);
            s = vpush(v, s, VK_VALUE);
            break;
        case ZY_BC_CALL_METHOD:
        case ZY_BC_CALL_METHOD_VAR_KW:
            vpop_call_args(v, &s, x, op == ZY_BC_CALL_METHOD_VAR_KW);
            vpop(v, &s, M_OBJ_OR_NULL); // self, or null for a plain callable
            vpop(v, &s, M_OBJ);
            floor = vdepth(v, s);
            s = vpush(v, s, VK_VALUE);
            break;

        // ---- jumps and blocks ----
        case ZY_BC_JUMP:
            vedge(v, p, target, s, b, floor);
            falls = false;
            break;
        case ZY_BC_POP_JUMP_IF_TRUE:
        case ZY_BC_POP_JUMP_IF_FALSE: {
            vword_t w = vpop(v, &s, M_OBJ);
            floor = d0 - 1;
            bool jump_on = op == ZY_BC_POP_JUMP_IF_TRUE;
            bool may_jump = !(w.kind == (jump_on ? VK_FALSE : VK_TRUE));
            falls = !(w.kind == (jump_on ? VK_TRUE : VK_FALSE));
            if (may_jump) {
                vedge(v, p, target, s, b, floor);
            }
            break;
        }
        case ZY_BC_JUMP_IF_TRUE_OR_POP:
        case ZY_BC_JUMP_IF_FALSE_OR_POP: {
            vword_t w = vpeek(v, s, 0);
            if (!(vbit(w.kind) & M_OBJ)) {
                vfail(v, ZY_BC_VERIFY_BAD_VALUE);
            }
            bool jump_on = op == ZY_BC_JUMP_IF_TRUE_OR_POP;
            if (w.kind != (jump_on ? VK_FALSE : VK_TRUE)) {
                vedge(v, p, target, s, b, floor);
            }
            falls = w.kind != (jump_on ? VK_TRUE : VK_FALSE);
            vpop(v, &s, M_OBJ);
            floor = d0 - 1;
            break;
        }
        case ZY_BC_SETUP_EXCEPT:
        case ZY_BC_SETUP_FINALLY:
        case ZY_BC_SETUP_WITH: {
            if (op == ZY_BC_SETUP_WITH) {
                // The manager becomes (__exit__, self); loading __enter__ uses two words more
                // before its result is pushed.
                vpop(v, &s, M_OBJ);
                floor = d0 - 1;
                if (d0 + 3 > v->limit) {
                    vstack_overflow(v);
                }
                s = vpush(v, vpush(v, s, VK_VALUE), VK_NULLABLE);
            }
            uint32_t nb = vblock(v, b, s, target, op != ZY_BC_SETUP_EXCEPT);
            // The handler is entered with the exception on the stack cut back to this level.
            vadd(v, target, vpush(v, s, VK_EXC), nb);
            b = nb;
            if (op == ZY_BC_SETUP_WITH) {
                s = vpush(v, s, VK_VALUE);
            }
            break;
        }
        case ZY_BC_POP_EXCEPT_JUMP:
            if (b == 0) {
                vfail(v, ZY_BC_VERIFY_BAD_BLOCK);
            }
            vedge(v, p, target, s, v->blocks[b].parent, floor);
            falls = false;
            break;
        case ZY_BC_UNWIND_JUMP: {
            // The destination and the raw count are pushed while the unwind runs.
            if (d0 + 2 > v->limit) {
                vstack_overflow(v);
            }
            vunwind(v, p, s, b, ip[len - 1], target, floor);
            falls = false;
            break;
        }
        case ZY_BC_FOR_ITER: {
            uint32_t exit = vpop_iter_group(v, s);
            vedge(v, p, target, exit, b, vdepth(v, exit));
            s = vpush(v, s, VK_VALUE);
            break;
        }
        case ZY_BC_GET_ITER_STACK:
            vpop(v, &s, M_OBJ);
            floor = d0 - 1;
            s = vpush(v, s, VK_ITER, 0, 4);
            break;
        case ZY_BC_WITH_CLEANUP: {
            // __exit__, self, then the status: one word, or a return value or destination with
            // its small int above.
            vword_t w = vpop(v, &s, M_STATUS1 | vbit(VK_RET_MARK) | vbit(VK_UNWIND_MARK));
            vword_t below = {VK_ROOT, 0};
            if (w.kind == VK_RET_MARK) {
                below = vpop(v, &s, M_OBJ);
            } else if (w.kind == VK_UNWIND_MARK) {
                below = vpop(v, &s, vbit(VK_DEST));
                if (below.param != w.param) {
                    vfail(v, ZY_BC_VERIFY_BAD_VALUE);
                }
            }
            vpop(v, &s, M_OBJ_OR_NULL);
            vpop(v, &s, M_OBJ);
            floor = vdepth(v, s);
            if (w.kind == VK_RET_MARK) {
                s = vpush(v, vpush(v, s, VK_VALUE), VK_RET_MARK);
            } else if (w.kind == VK_UNWIND_MARK) {
                s = vpush(v, vpush(v, s, VK_DEST, w.param), VK_UNWIND_MARK, w.param);
            } else {
                // An exception may be swallowed by __exit__, leaving None.
                s = vpush(v, s, w.kind == VK_NONE ? VK_NONE : VK_STATUS1);
            }
            break;
        }
        case ZY_BC_END_FINALLY: {
            if (b == 0) {
                vfail(v, ZY_BC_VERIFY_BAD_BLOCK);
            }
            b = v->blocks[b].parent;
            vword_t w = vpop(v, &s, M_STATUS1 | vbit(VK_RET_MARK) | vbit(VK_UNWIND_MARK));
            floor = d0 - 1;
            if (w.kind == VK_EXC) {
                falls = false; // re-raised
            } else if (w.kind == VK_RET_MARK) {
                if (!(vbit(vpeek(v, s, 0).kind) & M_OBJ)) {
                    vfail(v, ZY_BC_VERIFY_BAD_VALUE);
                }
                vreturn(v, p, b);
                falls = false;
            } else if (w.kind == VK_UNWIND_MARK) {
                vword_t dest = vpop(v, &s, vbit(VK_DEST));
                if (dest.param != w.param) {
                    vfail(v, ZY_BC_VERIFY_BAD_VALUE);
                }
                const vnode_t rec = v->nodes[w.param];
                vunwind(v, p, s, b, rec.param, rec.parent, vdepth(v, s));
                falls = false;
            }
            break;
        }

        // ---- the rest of the no-operand opcodes ----
        case ZY_BC_STORE_SUBSCR:
            vpop_n(v, &s, 2, M_OBJ);
            vpop(v, &s, M_OBJ_OR_NULL); // null deletes
            floor = d0 - 3;
            break;
        case ZY_BC_DUP_TOP: {
            vword_t w = vpeek(v, s, 0);
            if (!(vbit(w.kind) & M_OBJ_OR_NULL)) {
                vfail(v, ZY_BC_VERIFY_BAD_VALUE);
            }
            s = vpush(v, s, w.kind, w.param);
            break;
        }
        case ZY_BC_DUP_TOP_TWO: {
            vword_t w0 = vpeek(v, s, 0);
            vword_t w1 = vpeek(v, s, 1);
            if (!(vbit(w0.kind) & M_OBJ_OR_NULL) || !(vbit(w1.kind) & M_OBJ_OR_NULL)) {
                vfail(v, ZY_BC_VERIFY_BAD_VALUE);
            }
            s = vpush(v, vpush(v, s, w1.kind, w1.param), w0.kind, w0.param);
            break;
        }
        case ZY_BC_POP_TOP:
            // Any word: breaking out of a `for` pops the four words of its iterator one by one.
            vpop(v, &s, M_WORD | vbit(VK_ITER));
            floor = d0 - 1;
            break;
        case ZY_BC_ROT_TWO: {
            vword_t a = vpop(v, &s, M_WORD);
            vword_t bb = vpop(v, &s, M_WORD);
            floor = d0 - 2;
            s = vpush(v, vpush(v, s, a.kind, a.param), bb.kind, bb.param);
            break;
        }
        case ZY_BC_ROT_THREE: {
            // (w2, w1, w0) with w0 on top becomes (w0, w2, w1).
            vword_t w0 = vpop(v, &s, M_WORD);
            vword_t w1 = vpop(v, &s, M_WORD);
            vword_t w2 = vpop(v, &s, M_WORD);
            floor = d0 - 3;
            s = vpush(v, s, w0.kind, w0.param);
            s = vpush(v, s, w2.kind, w2.param);
            s = vpush(v, s, w1.kind, w1.param);
            break;
        }
        case ZY_BC_RETURN_VALUE:
            if (!(vbit(vpeek(v, s, 0).kind) & M_OBJ)) {
                vfail(v, ZY_BC_VERIFY_BAD_VALUE);
            }
            vreturn(v, p, b);
            falls = false;
            break;
        case ZY_BC_RAISE_LAST:
            falls = false;
            break;
        case ZY_BC_RAISE_FROM:
            vpop_n(v, &s, 2, M_OBJ);
            falls = false;
            break;
        case ZY_BC_YIELD_VALUE:
        case ZY_BC_YIELD_FROM:
            if (!(v->sig.scope_flags & ZY_SCOPE_FLAG_GENERATOR)) {
                vfail(v, ZY_BC_VERIFY_NOT_GENERATOR);
            }
            // The value sent in on resumption replaces the top.
            vpop_n(v, &s, op == ZY_BC_YIELD_FROM ? 2 : 1, M_OBJ);
            floor = vdepth(v, s);
            s = vpush(v, s, VK_VALUE);
            break;
        default:
            // Every opcode of the table is handled above.
            vfail(v, ZY_BC_VERIFY_BAD_OPCODE);
        }
    }
    if (!falls) {
        return false;
    }
    if (next >= v->code_len) {
        vfail(v, ZY_BC_VERIFY_FALLS_OFF);
    }
    if (vis_label(v, next)) {
        vguard(v, p, s, b, floor);
        vadd(v, next, s, b);
        return false;
    }
    vguard(v, p, s, b, floor);
    c->p = next;
    c->s = s;
    c->b = b;
    return true;
}

// Drops the nodes that no shape, block level or the current stack *cur can reach: most nodes
// are pushed and popped again within a straight run of code. Nodes are numbered after their
// parents (and a mark after its unwind record), so one pass in order renumbers them.
void vcompact(verifier_t *v, uint32_t *cur) {
    const uint32_t dead = UINT32_MAX;
    uint32_t *map = m_new<uint32_t>(v->n_nodes);
    memset(map, 0xff, v->n_nodes * sizeof(uint32_t));
    auto mark = [&](uint32_t i) {
        while (map[i] == dead) {
            map[i] = 0;
            const vnode_t &n = v->nodes[i];
            if (n.kind == VK_DEST || n.kind == VK_UNWIND_MARK) {
                map[n.param] = 0; // its record, which has no parent node
            }
            if (n.kind == VK_UNWIND_REC || i == 0) {
                break;
            }
            i = n.parent;
        }
    };
    mark(0);
    for (size_t i = 0; i < v->n_shapes; i++) {
        mark(v->shapes[i].stack);
    }
    for (size_t i = 1; i < v->n_blocks; i++) {
        mark(v->blocks[i].level);
    }
    mark(*cur);
    size_t j = 0;
    for (size_t i = 0; i < v->n_nodes; i++) {
        if (map[i] == dead) {
            continue;
        }
        vnode_t n = v->nodes[i];
        if (i != 0 && n.kind != VK_UNWIND_REC) {
            n.parent = map[n.parent];
        }
        if (n.kind == VK_DEST || n.kind == VK_UNWIND_MARK) {
            n.param = map[n.param];
        }
        map[i] = (uint32_t)j;
        v->nodes[j++] = n;
    }
    for (size_t i = 0; i < v->n_shapes; i++) {
        v->shapes[i].stack = map[v->shapes[i].stack];
    }
    for (size_t i = 1; i < v->n_blocks; i++) {
        v->blocks[i].level = map[v->blocks[i].level];
    }
    *cur = map[*cur];
    m_free(map);
    vspend(v, v->n_nodes);
    v->n_nodes = j;
    v->compact_at = 2 * j < 1024 ? 1024 : 2 * j;
}

void vverify(zy_raw_code_t *rc, const zy_module_constants_t *consts, size_t n_qstr, size_t n_obj,
             volatile zy_bc_verify_result_t *reason, volatile size_t *fault_at) {
    verifier_t vv;
    memset(&vv, 0, sizeof(vv));
    verifier_t *v = &vv;
    v->reason = reason;
    v->at = SIZE_MAX;
    v->fault_at = fault_at;
    v->rc = rc;
    v->qstr_table = consts->qstr_table;
    v->n_qstr = n_qstr;
    v->n_obj = n_obj;
    if (rc->kind != ZY_CODE_BYTECODE || rc->fun_data_len < 2) {
        vfail(v, ZY_BC_VERIFY_BAD_PRELUDE);
    }
    vcheck_prelude(v);
    vscan(v);
    // A budget that every sensible function stays far below, so that no input makes the
    // check slow.
    v->budget = 256 * v->code_len + 65536;
    vgrow(&v->nodes, &v->nodes_alloc, 256);
    v->compact_at = 1024;
    vgrow(&v->blocks, &v->blocks_alloc, 16);
    memset(&v->nodes[0], 0, sizeof(vnode_t));
    v->nodes[0].kind = VK_ROOT;
    v->n_nodes = 1;
    memset(&v->blocks[0], 0, sizeof(vblock_t));
    v->n_blocks = 1;
    vadd(v, 0, 0, 0);
    while (v->n_work > 0) {
        uint32_t si = v->work[--v->n_work];
        v->shapes[si].queued = 0;
        vcur_t c;
        c.s = v->shapes[si].stack;
        c.b = v->shapes[si].blocks;
        c.p = v->shapes[si].offset;
        while (vstep(v, &c)) {
            vspend(v, 1);
            if (v->n_nodes >= v->compact_at) {
                vcompact(v, &c.s);
            }
        }
        vspend(v, 1);
    }
    // A parameter stored to holds what was stored, so it cannot also be used as a cell.
    if (v->star_stored < v->cells_needed) {
        vfail(v, ZY_BC_VERIFY_BAD_CELL);
    }
    rc->n_cells_needed = (uint16_t)v->cells_needed;
    m_free(v->work);
    m_free(v->shapes);
    m_free(v->blocks);
    m_free(v->nodes);
    m_free(v->head);
    m_free(v->label_rank);
    m_free(v->labels);
    m_free(v->starts);
    m_free(v->cells);
}

} // namespace

zy_bc_verify_result_t zy_bc_verify_check(zy_raw_code_t *rc, const zy_module_constants_t *consts,
                                         size_t n_qstr, size_t n_obj, size_t *fault_at) {
    volatile zy_bc_verify_result_t reason = ZY_BC_VERIFY_OK;
    volatile size_t at = SIZE_MAX;
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        vverify(rc, consts, n_qstr, n_obj, &reason, &at);
        nlr_pop();
        return ZY_BC_VERIFY_OK;
    }
    if (reason == ZY_BC_VERIFY_OK) {
        nlr_jump(nlr.ret_val); // MemoryError
    }
    if (fault_at != nullptr) {
        *fault_at = at;
    }
    return reason;
}

void zy_bc_verify(zy_raw_code_t *rc, const zy_module_constants_t *consts, size_t n_qstr,
                  size_t n_obj) {
    volatile zy_bc_verify_result_t reason = ZY_BC_VERIFY_OK;
    vverify(rc, consts, n_qstr, n_obj, &reason, nullptr);
}

const char *zy_bc_verify_result_name(zy_bc_verify_result_t r) {
    static const char *const names[] = {
        "ok",          "bad prelude",
        "bad opcode",  "truncated",
        "bad operand", "bad jump",
        "falls off",   "underflow",
        "overflow",    "bad value",
        "bad block",   "bad cell",
        "bad child",   "yield outside a generator",
        "too complex",
    };
    static_assert(sizeof(names) / sizeof(names[0]) == ZY_BC_VERIFY_TOO_COMPLEX + 1);
    return r <= ZY_BC_VERIFY_TOO_COMPLEX ? names[r] : "?";
}
