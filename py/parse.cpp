// The table-driven parser. The grammar (py/grammar.def) is data: an action byte, an argument
// offset and a run of argument words per rule. An explicit rule stack replaces recursion in
// the host language; results (parse nodes) collect on an explicit result stack and are folded
// into struct nodes as rules complete.
//
// Invariants: a rule-stack entry (rule, line, i) means "arguments 0..i-1 of the rule are done";
// after a child rule returns, `backtrack` says whether it failed. Struct nodes are carved in
// order from the current chunk, so the node built last is the last allocation of that chunk.

#include "py/parse.h"

#include "py/parse_impl.h"
#include "py/parsenum.h"
#include "py/runtime.h"
#include "py/zystate.h"
#include "supervisor/shared/translate/translate.h"

// ---- the grammar tables ----

namespace {

// Turns the lexer's tokens into a parse tree by interpreting rule tables with two heap stacks.
// zy_parse pops a rule and walks its arguments: it consumes a token, or pushes the rule back with
// the next argument index and a child rule on top, or finishes it through push_result_rule. A
// backtrack flag carries a child's failure to its parent. Constants, const() names and constant
// tuples are folded while nodes are built, so parents see already reduced children. The node
// memory goes to the caller with the returned tree, while the lexer, stacks and constant map end
// with the parse.
enum : uint8_t {
    RULE_ACT_ARG_MASK = 0x0f,
    RULE_ACT_KIND_MASK = 0x30,
    RULE_ACT_ALLOW_IDENT = 0x40,
    RULE_ACT_ADD_BLANK = 0x80,
    RULE_ACT_OR = 0x10,
    RULE_ACT_AND = 0x20,
    RULE_ACT_LIST = 0x30,
};

// An argument word keeps its kind in the top four bits and a token or rule id in the low twelve:
// 0x3005 is optional rule 5.
enum : uint16_t {
    RULE_ARG_KIND_MASK = 0xf000,
    RULE_ARG_ARG_MASK = 0x0fff,
    RULE_ARG_TOK = 0x1000,
    RULE_ARG_RULE = 0x2000,
    RULE_ARG_OPT_RULE = 0x3000,
};

// Kind words of grammar.def; and/or kinds receive their argument count in the low bits.
constexpr uint8_t ZY_RULE_KIND_NONE = 0;
constexpr uint8_t ZY_RULE_KIND_AND = RULE_ACT_AND;
constexpr uint8_t ZY_RULE_KIND_AND_IDENT = RULE_ACT_AND | RULE_ACT_ALLOW_IDENT;
constexpr uint8_t ZY_RULE_KIND_AND_BLANK = RULE_ACT_AND | RULE_ACT_ADD_BLANK;
constexpr uint8_t ZY_RULE_KIND_OR = RULE_ACT_OR;
// For the list kinds the low bits are the list form, not a count. The form also acts as a mask in
// the parse loop: i & 1 & n alternates between item and separator for forms 1 and 3, and stays 0
// for form 2.
constexpr uint8_t ZY_RULE_KIND_LIST = RULE_ACT_LIST | 1;
constexpr uint8_t ZY_RULE_KIND_ONE_OR_MORE = RULE_ACT_LIST | 2;
constexpr uint8_t ZY_RULE_KIND_LIST_WITH_END = RULE_ACT_LIST | 3;

template <typename... T> constexpr uint8_t rule_count_args(T...) {
    return sizeof...(T);
}

// The count shares the byte with the kind and flags, so an and/or rule can have at most 15
// arguments. An and rule with a blank and 8 arguments becomes 0x20 | 0x80 | 8 = 0xA8.
constexpr uint8_t rule_make_act(uint8_t kind, uint8_t n_args) {
    uint8_t k = kind & RULE_ACT_KIND_MASK;
    return (k == RULE_ACT_AND || k == RULE_ACT_OR) ? (uint8_t)(kind | n_args) : kind;
}

// The grammar is included twice under different macros. This pass keeps each rule's kind and
// argument count, so the argument macros can all be 0; the next pass keeps the argument words.
// Both passes see the rules in the same order, which ties the two tables together.
#define tok(t)                    0
#define rule(r)                   0
#define opt_rule(r)               0
#define DEF_RULE(r, kind, ...)    rule_make_act(ZY_RULE_KIND_##kind, rule_count_args(__VA_ARGS__)),
#define DEF_RULE_NC(r, kind, ...) rule_make_act(ZY_RULE_KIND_##kind, rule_count_args(__VA_ARGS__)),
constexpr uint8_t rule_act_table[] = {
#include "py/grammar.def"
};
#undef DEF_RULE
#undef DEF_RULE_NC
#undef tok
#undef rule
#undef opt_rule

#define tok(t)                    (uint16_t)(RULE_ARG_TOK | (unsigned)ZY_TOKEN_##t)
#define rule(r)                   (uint16_t)(RULE_ARG_RULE | (unsigned)RULE_##r)
#define opt_rule(r)               (uint16_t)(RULE_ARG_OPT_RULE | (unsigned)RULE_##r)
// __VA_OPT__ leaves out the comma for a rule without arguments, which would otherwise put an empty
// entry in the initialiser.
#define DEF_RULE(r, kind, ...)    __VA_ARGS__ __VA_OPT__(, )
#define DEF_RULE_NC(r, kind, ...) __VA_ARGS__ __VA_OPT__(, )
constexpr uint16_t rule_arg_combined_table[] = {
#include "py/grammar.def"
};
#undef DEF_RULE
#undef DEF_RULE_NC
#undef tok
#undef rule
#undef opt_rule

// Number of argument words a rule has, from its action byte.
constexpr size_t rule_num_arg_words(uint8_t act) {
    switch (act & RULE_ACT_KIND_MASK) {
    case RULE_ACT_AND:
    case RULE_ACT_OR:
        return act & RULE_ACT_ARG_MASK;
    case RULE_ACT_LIST:
        // Form 2 has just an item word; forms 1 and 3 have an item and a separator.
        return (act & RULE_ACT_ARG_MASK) == 2 ? 1 : 2;
    default:
        return 0;
    }
}

// A rule's words start where those of all earlier rules end, so the offset is the sum of their
// lengths. Passing RULE_NUMBER_OF gives the length of the whole argument table.
constexpr size_t rule_full_offset(size_t rule_id) {
    size_t off = 0;
    for (size_t r = 0; r < rule_id; ++r) {
        off += rule_num_arg_words(rule_act_table[r]);
    }
    return off;
}

struct rule_offsets_t {
    uint8_t v[RULE_NUMBER_OF];
};
constexpr rule_offsets_t make_rule_offsets() {
    rule_offsets_t t{};
    for (size_t r = 0; r < RULE_NUMBER_OF; ++r) {
        // The table has 452 words, which needs nine bits. Only the low eight are stored, and
        // get_rule_arg restores the ninth from the rule id.
        t.v[r] = (uint8_t)(rule_full_offset(r) & 0xff);
    }
    return t;
}
constexpr rule_offsets_t rule_arg_offset_table = make_rule_offsets();

// The ninth bit of an offset is implied by the rule id: set exactly from rule 100 on.
constexpr bool rule_offsets_ninth_bit_ok() {
    for (size_t r = 0; r < RULE_NUMBER_OF; ++r) {
        // Rule 99 must start at word 255 or below and rule 100 at word 256 or above. A grammar
        // change that moves this boundary fails the build here; the threshold of 100 then has to
        // change both here and in get_rule_arg, or that function would return another rule's
        // words.
        if ((rule_full_offset(r) >> 8) != (r >= 100 ? 1u : 0u)) {
            return false;
        }
    }
    return true;
}

static_assert(ZY_ARRAY_SIZE(rule_act_table) == 176);
static_assert(ZY_ARRAY_SIZE(rule_arg_combined_table) == 452);
static_assert(rule_full_offset(RULE_NUMBER_OF) == 452);
static_assert(rule_offsets_ninth_bit_ok());
// These values pin the encoding of the action byte. For example 0x61 is 0x20 | 0x40 | 1, an and
// rule with one argument that can collapse into its child, and 0x1C is an or rule with 12
// alternatives.
static_assert(rule_act_table[RULE_funcdef] == 0xA8);
static_assert(rule_act_table[RULE_testlist] == 0x33);
static_assert(rule_act_table[RULE_file_input] == 0x61);
static_assert(rule_act_table[RULE_atom] == 0x1C);
static_assert(rule_act_table[RULE_const_object] == 0);

// A stored byte of 10 means word 10 for a rule below 100 and word 266 for a later one.
const uint16_t *get_rule_arg(size_t rule_id) {
    size_t off = rule_arg_offset_table.v[rule_id];
    if (rule_id >= 100) {
        off |= 0x100;
    }
    return &rule_arg_combined_table[off];
}

// ---- parser state ----

struct rule_stack_t {
    // Line and rule id are packed together, so a line keeps 24 bits and rule ids must stay below
    // 256; the 176 rules fit.
    size_t src_line : 24;
    size_t rule_id : 8;
    size_t arg_i;
};

} // namespace

// State of one parse, zeroed by zy_parse before use. parse_cleanup releases the lexer, both stacks
// and consts, but not the chunks, since those hold the tree that is returned.
struct parser_t {
    size_t rule_stack_alloc;
    size_t rule_stack_top;
    rule_stack_t *rule_stack;

    size_t result_stack_alloc;
    size_t result_stack_top;
    zy_parse_node_t *result_stack;

    zy_lexer_t *lexer;
    zy_parse_tree_t tree;
    // The chunk being filled. It is not on the tree.chunk list until it is retired; up to then
    // union_.used counts its filled bytes, and afterwards union_.next links it.
    zy_parse_chunk_t *cur_chunk;
    // Maps each name defined by const() to its value; push_result_token reads it to replace later
    // uses.
    zy_map_t consts;
    zy_parse_input_kind_t input_kind;
};

namespace {

// Returns uninitialised memory from the current chunk. Nodes point directly at one another, so a
// chunk that already holds nodes must not move; growth is therefore tried in place, and a new
// chunk is started when that fails.
void *parser_alloc(parser_t *parser, size_t num_bytes) {
    zy_parse_chunk_t *chunk = parser->cur_chunk;
    if (chunk != nullptr && chunk->union_.used + num_bytes > chunk->alloc) {
        // Grow in place when the heap allows it, so the tree stays in few chunks.
        zy_parse_chunk_t *grown = static_cast<zy_parse_chunk_t *>(
            m_realloc_maybe(chunk, sizeof(zy_parse_chunk_t) + chunk->alloc + num_bytes, false));
        if (grown == nullptr) {
            // Trim it to what it holds and retire it to the tree's list.
            (void)m_realloc_maybe(chunk, sizeof(zy_parse_chunk_t) + chunk->union_.used, false);
            // The fill count has to be copied to alloc before the next line writes union_.next, as
            // used and next both live in union_.
            chunk->alloc = chunk->union_.used;
            chunk->union_.next = parser->tree.chunk;
            parser->tree.chunk = chunk;
            chunk = nullptr;
        } else {
            // The chunk grows by the full request, not just by what is lacking: with alloc 100,
            // used 90 and a request of 30, alloc becomes 130 and used 120.
            chunk->alloc += num_bytes;
        }
    }
    if (chunk == nullptr) {
        // A request larger than the usual chunk size gets a chunk of exactly its own size.
        size_t alloc =
            num_bytes > ZYLO_ALLOC_PARSE_CHUNK_INIT ? num_bytes : ZYLO_ALLOC_PARSE_CHUNK_INIT;
        chunk = static_cast<zy_parse_chunk_t *>(m_malloc(sizeof(zy_parse_chunk_t) + alloc));
        chunk->alloc = alloc;
        chunk->union_.used = 0;
        parser->cur_chunk = chunk;
    }
    uint8_t *ret = chunk->data + chunk->union_.used;
    chunk->union_.used += num_bytes;
    return ret;
}

// Gives back the memory of a struct node when it is the last allocation of the current chunk.
void parser_free_parse_node_struct(parser_t *parser, zy_parse_node_struct_t *pns) {
    zy_parse_chunk_t *chunk = parser->cur_chunk;
    if (chunk == nullptr) {
        return;
    }
    size_t size = sizeof(zy_parse_node_struct_t) +
                  sizeof(zy_parse_node_t) * ZY_PARSE_NODE_STRUCT_NUM_NODES(pns);
    // The node is the last allocation exactly when its end meets the fill mark. Any other node is
    // left where it is and its memory goes with the tree, because lowering the mark would let
    // later nodes overwrite live ones.
    if (chunk->data + chunk->union_.used == (uint8_t *)pns + size) {
        chunk->union_.used -= size;
    }
}

// Growing may move the array, so a pointer to an entry must not be kept across a push.
void push_rule(parser_t *parser, size_t src_line, size_t rule_id, size_t arg_i) {
    if (parser->rule_stack_top >= parser->rule_stack_alloc) {
        parser->rule_stack = m_renew<rule_stack_t>(
            parser->rule_stack, parser->rule_stack_alloc + ZYLO_ALLOC_PARSE_RULE_INC);
        parser->rule_stack_alloc += ZYLO_ALLOC_PARSE_RULE_INC;
    }
    rule_stack_t *rs = &parser->rule_stack[parser->rule_stack_top++];
    rs->src_line = src_line;
    rs->rule_id = rule_id;
    rs->arg_i = arg_i;
}

// Starts a child at argument 0 and gives it the line of the current token, its first one. A parent
// that pushes itself back passes its own saved line instead, so a node spanning several lines
// reports where it began.
void push_rule_from_arg(parser_t *parser, size_t arg) {
    zy_assert((arg & RULE_ARG_KIND_MASK) == RULE_ARG_RULE ||
              (arg & RULE_ARG_KIND_MASK) == RULE_ARG_OPT_RULE);
    push_rule(parser, parser->lexer->tok_line, arg & RULE_ARG_ARG_MASK, 0);
}

uint8_t pop_rule(parser_t *parser, size_t *arg_i, size_t *src_line) {
    zy_assert(parser->rule_stack_top > 0);
    rule_stack_t *rs = &parser->rule_stack[--parser->rule_stack_top];
    *arg_i = rs->arg_i;
    *src_line = rs->src_line;
    return (uint8_t)rs->rule_id;
}

// Looks n entries below the top without popping. The running rule has already been popped, so n =
// 0 is its nearest waiting ancestor.
uint8_t peek_rule(parser_t *parser, size_t n) {
    zy_assert(parser->rule_stack_top > n);
    return (uint8_t)parser->rule_stack[parser->rule_stack_top - 1 - n].rule_id;
}

zy_parse_node_t pop_result(parser_t *parser) {
    zy_assert(parser->result_stack_top > 0);
    return parser->result_stack[--parser->result_stack_top];
}

// Position 0 is the newest result, so of a rule's results the last argument comes first.
zy_parse_node_t peek_result(parser_t *parser, size_t pos) {
    zy_assert(parser->result_stack_top > pos);
    return parser->result_stack[parser->result_stack_top - 1 - pos];
}

void push_result_node(parser_t *parser, zy_parse_node_t pn) {
    if (parser->result_stack_top >= parser->result_stack_alloc) {
        parser->result_stack = m_renew<zy_parse_node_t>(
            parser->result_stack, parser->result_stack_alloc + ZYLO_ALLOC_PARSE_RESULT_INC);
        parser->result_stack_alloc += ZYLO_ALLOC_PARSE_RESULT_INC;
    }
    parser->result_stack[parser->result_stack_top++] = pn;
}

} // namespace

// Wraps an object in a struct node with one child slot. The slot holds the object itself and not a
// parse node, so code walking the tree must check for RULE_const_object before it follows
// children.
zy_parse_node_t zy_parse_make_const_object(parser_t *parser, size_t src_line, zy_obj_t obj) {
    zy_parse_node_struct_t *pn = static_cast<zy_parse_node_struct_t *>(
        parser_alloc(parser, sizeof(zy_parse_node_struct_t) + sizeof(zy_obj_t)));
    pn->source_line = (uint32_t)src_line;
    pn->kind_num_nodes = RULE_const_object | (1 << 8);
    pn->nodes[0] = (zy_parse_node_t)obj;
    return (zy_parse_node_t)pn;
}

// A small integer fits in the node word itself and takes no chunk memory; other objects get a
// const_object node.
zy_parse_node_t zy_parse_make_const_object_optimised(parser_t *parser, size_t src_line,
                                                     zy_obj_t obj) {
    if (zy_obj_is_small_int(obj)) {
        return zy_parse_node_new_small_int(ZY_OBJ_SMALL_INT_VALUE(obj));
    }
    return zy_parse_make_const_object(parser, src_line, obj);
}

zy_parse_node_t zy_parse_pop_result(parser_t *parser) {
    return pop_result(parser);
}
zy_parse_node_t zy_parse_peek_result(parser_t *parser, size_t pos) {
    return peek_result(parser, pos);
}
void zy_parse_push_result(parser_t *parser, zy_parse_node_t pn) {
    push_result_node(parser, pn);
}
// Points at the deepest of the top n results, so index 0 is the first in source order: with 5
// results and n = 2 it points at entry 3. The pointer holds only until a push, which may move the
// stack.
zy_parse_node_t *zy_parse_result_top(parser_t *parser, size_t n) {
    zy_assert(parser->result_stack_top >= n);
    return &parser->result_stack[parser->result_stack_top - n];
}
// Only the stack shrinks; the memory of dropped struct nodes stays in the chunks until the tree is
// cleared.
void zy_parse_drop_results(parser_t *parser, size_t n) {
    zy_assert(parser->result_stack_top >= n);
    parser->result_stack_top -= n;
}
void zy_parse_free_node_struct(parser_t *parser, zy_parse_node_struct_t *pns) {
    parser_free_parse_node_struct(parser, pns);
}

namespace {

// A struct node of rule_id holding the top num_args results (the deepest becomes child 0).
void push_struct_node(parser_t *parser, size_t src_line, size_t rule_id, size_t num_args) {
    zy_parse_node_struct_t *pn = static_cast<zy_parse_node_struct_t *>(
        parser_alloc(parser, sizeof(zy_parse_node_struct_t) + sizeof(zy_parse_node_t) * num_args));
    pn->source_line = (uint32_t)src_line;
    // The low eight bits hold the rule id and the bits above them the child count: rule 5 with 3
    // children is 0x305.
    pn->kind_num_nodes = (uint32_t)((rule_id & 0xff) | (num_args << 8));
    // The top of the stack is the last child, so the slots are filled from the end to restore
    // source order.
    for (size_t i = num_args; i > 0; i--) {
        pn->nodes[i - 1] = pop_result(parser);
    }
    push_result_node(parser, (zy_parse_node_t)pn);
}

// A pass node without children takes the place of a removed statement, so the parent still finds
// the one result it expects.
void push_pass_stmt(parser_t *parser, size_t src_line) {
    push_struct_node(parser, src_line, RULE_pass_stmt, 0);
}

// The lexer's current token as a leaf (or a constant node) on the result stack.
void push_result_token(parser_t *parser, uint8_t rule_id) {
    zy_lexer_t *lex = parser->lexer;
    zy_parse_node_t pn;
    const char *text = lex->vstr.buf;
    size_t len = lex->vstr.len;
    switch (lex->tok_kind) {
    case ZY_TOKEN_NAME: {
        qstr id = qstr_from_strn(text, len);
        pn = zy_parse_node_new_leaf(ZY_PARSE_NODE_ID, id);
        // Only a name matched directly by atom is an expression of its own. Names that other rules
        // match as a NAME argument stay identifiers even when a constant has the same name.
        if (rule_id == RULE_atom) {
            // A name defined by const() stands for its value.
            zy_map_elem_t *elem =
                zy_map_lookup(&parser->consts, ZY_OBJ_NEW_QSTR(id), ZY_MAP_LOOKUP);
            if (elem != nullptr) {
                pn = zy_parse_make_const_object_optimised(parser, lex->tok_line, elem->value);
            }
        }
        break;
    }
    case ZY_TOKEN_INTEGER: {
        zy_obj_t o = zy_parse_num_integer(text, len, 0, lex);
        pn = zy_parse_make_const_object_optimised(parser, lex->tok_line, o);
        break;
    }
    case ZY_TOKEN_FLOAT_OR_IMAG: {
        zy_obj_t o = zy_parse_num_decimal(text, len, true, false, lex);
        pn = zy_parse_make_const_object(parser, lex->tok_line, o);
        break;
    }
    case ZY_TOKEN_STRING: {
        qstr q;
        // Short strings are always interned. A longer one becomes a leaf only if it is already
        // interned, and otherwise a string object, so long literals do not add to the intern
        // table.
        if (len <= ZYLO_ALLOC_PARSE_INTERN_STRING_LEN) {
            q = qstr_from_strn(text, len);
        } else {
            q = qstr_find_strn(text, len);
        }
        if (q != ZY_QSTRnull) {
            pn = zy_parse_node_new_leaf(ZY_PARSE_NODE_STRING, q);
        } else {
            zy_obj_t o = zy_obj_new_str_copy(&zy_type_str, (const uint8_t *)text, len);
            pn = zy_parse_make_const_object(parser, lex->tok_line, o);
        }
        break;
    }
    case ZY_TOKEN_BYTES: {
        zy_obj_t o = zy_obj_new_bytes((const uint8_t *)text, len);
        pn = zy_parse_make_const_object(parser, lex->tok_line, o);
        break;
    }
    default:
        // Keywords and punctuation carry no text of their own: the token kind is the leaf's value,
        // which is how True, False, None and the ellipsis reach zy_parse_node_is_const.
        pn = zy_parse_node_new_leaf(ZY_PARSE_NODE_TOKEN, lex->tok_kind);
        break;
    }
    push_result_node(parser, pn);
}

// `and_test`/`or_test`: drop operands that cannot decide the result, stop at one that decides
// it. Returns true when a single operand remains (it replaces the node).
bool fold_logical(parser_t *parser, size_t rule_id, size_t *num_args) {
    size_t n = *num_args;
    zy_parse_node_t *ops = zy_parse_result_top(parser, n);
    bool is_or = rule_id == RULE_or_test;
    size_t k = 0;
    for (size_t j = 0; j < n; ++j) {
        zy_parse_node_t pn = ops[j];
        // The last operand is kept even when constant, because it is the value of the expression
        // if the earlier ones do not decide: 0 or 0 must yield the second 0. This also guarantees
        // that at least one operand remains.
        bool last = j + 1 == n;
        if (!last && (is_or ? zy_parse_node_is_const_false(pn) : zy_parse_node_is_const_true(pn))) {
            continue; // cannot change the result
        }
        // Kept operands are moved down in place. For 0 or x or 1 or y, the 0 is skipped, x and 1
        // are kept and the loop stops, so n = 4 becomes k = 2 and the node reads x or 1.
        ops[k++] = pn;
        if (is_or ? zy_parse_node_is_const_true(pn) : zy_parse_node_is_const_false(pn)) {
            break; // decides the result: the rest is never evaluated
        }
    }
    zy_parse_drop_results(parser, n - k);
    *num_args = k;
    return k == 1;
}

// const() definitions in an expr_stmt (2 results). Returns true when it replaced the statement.
bool process_const_def(parser_t *parser) {
    // The target lies below the right-hand side, since results are pushed in source order.
    zy_parse_node_t pn0 = peek_result(parser, 1);
    zy_parse_node_t pn1 = peek_result(parser, 0);
    // Plain statements, augmented and chained assignments, and targets other than a single name go
    // on as ordinary statements, even if they call const.
    if (ZY_PARSE_NODE_IS_NULL(pn1) || ZY_PARSE_NODE_IS_STRUCT_KIND(pn1, RULE_expr_stmt_augassign) ||
        ZY_PARSE_NODE_IS_STRUCT_KIND(pn1, RULE_expr_stmt_assign_list) ||
        !ZY_PARSE_NODE_IS_ID(pn0)) {
        return false;
    }
    zy_parse_node_t *value_slot = &parser->result_stack[parser->result_stack_top - 1];
    if (ZY_PARSE_NODE_IS_STRUCT_KIND(pn1, RULE_annassign)) {
        // With an annotation the value is child 1 of the annassign node, so the slot lies in the
        // tree instead of on the stack. Writing through value_slot later works for both cases.
        value_slot = &((zy_parse_node_struct_t *)pn1)->nodes[1];
    }
    zy_parse_node_t value = *value_slot;
    if (!ZY_PARSE_NODE_IS_STRUCT_KIND(value, RULE_atom_expr_normal)) {
        return false;
    }
    zy_parse_node_struct_t *call = (zy_parse_node_struct_t *)value;
    if (ZY_PARSE_NODE_STRUCT_NUM_NODES(call) < 2 ||
        call->nodes[0] != zy_parse_node_new_leaf(ZY_PARSE_NODE_ID, ZY_QSTR_const) ||
        !ZY_PARSE_NODE_IS_STRUCT_KIND(call->nodes[1], RULE_trailer_paren)) {
        return false;
    }
    // The argument was reduced before this statement was completed. A name defined earlier by
    // const() has thus already become its value, and const(A) is accepted for such an A.
    zy_parse_node_t arg = ((zy_parse_node_struct_t *)call->nodes[1])->nodes[0];
    if (!zy_parse_node_is_const(arg)) {
        zy_obj_t exc =
            zy_obj_new_exception_msg(&zy_type_SyntaxError, ZY_MSG(parse_const_needs_constant));
        // The line comes from the call node, because the lexer has already moved beyond the call.
        zy_obj_exception_add_traceback(exc, parser->lexer->source_name, call->source_line,
                                       ZY_QSTRnull);
        nlr_raise(exc);
    }
    qstr id = ZY_PARSE_NODE_LEAF_ARG(pn0);
    zy_obj_t obj = zy_parse_node_convert_to_obj(arg);
    // The entry is added before the statement is finished, so uses that are parsed later are
    // replaced, while uses parsed earlier remain ordinary names.
    zy_map_lookup(&parser->consts, ZY_OBJ_NEW_QSTR(id), ZY_MAP_LOOKUP_ADD_IF_NOT_FOUND)->value =
        obj;
    if (qstr_str(id)[0] == '_') {
        // A private constant exists only while compiling: nothing is assigned.
        zy_parse_drop_results(parser, 2);
        push_pass_stmt(parser, call->source_line);
        return true;
    }
    *value_slot = arg;
    return false;
}

// Replaces the top num_args constant results by one tuple constant; false if any is not
// constant.
bool build_tuple_from_stack(parser_t *parser, size_t num_args) {
    zy_parse_node_t *items = zy_parse_result_top(parser, num_args);
    // Every item is checked before any is popped, so a false return leaves the stack as it was and
    // the caller can still build a normal node.
    for (size_t i = 0; i < num_args; ++i) {
        if (!zy_parse_node_is_const(items[i])) {
            return false;
        }
    }
    zy_obj_t tuple = zy_obj_new_tuple(num_args, nullptr);
    zy_obj_tuple_t *t = ZY_OBJ_TO_PTR<zy_obj_tuple_t>(tuple);
    // Items are popped last to first, the reverse of their allocation, so each freed node can be
    // the last in the chunk and its memory is reused. The object is read out before its node is
    // freed.
    for (size_t i = num_args; i > 0; --i) {
        zy_parse_node_t pn = pop_result(parser);
        t->items[i - 1] = zy_parse_node_convert_to_obj(pn);
        if (ZY_PARSE_NODE_IS_STRUCT(pn)) {
            parser_free_parse_node_struct(parser, (zy_parse_node_struct_t *)pn);
        }
    }
    push_result_node(parser, zy_parse_make_const_object(parser, 0, tuple));
    return true;
}

// Finishes a rule whose num_args results are on top of the stack. Rule-specific rewrites come
// first, then constant folding, then constant tuples; a struct node is built only if none of these
// settled the result. Whatever path is taken must leave the number of results the waiting parent
// expects.
void push_result_rule(parser_t *parser, size_t src_line, uint8_t rule_id, size_t num_args) {
    if (rule_id == RULE_atom_paren) {
        zy_parse_node_t pn = peek_result(parser, 0);
        // The parentheses node is kept for an empty pair, whose child is null, and around a
        // testlist_comp node, where the parentheses carry meaning.
        if (!ZY_PARSE_NODE_IS_NULL(pn) && !ZY_PARSE_NODE_IS_STRUCT_KIND(pn, RULE_testlist_comp)) {
            return; // redundant parentheses: the inner expression is the result
        }
    } else if (rule_id == RULE_testlist_comp) {
        zy_assert(num_args == 2);
        zy_parse_node_t pn = peek_result(parser, 0);
        if (ZY_PARSE_NODE_IS_STRUCT_KIND(pn, RULE_testlist_comp_3b)) {
            // One item and a trailing comma.
            pop_result(parser);
            num_args -= 1;
        } else if (ZY_PARSE_NODE_IS_STRUCT_KIND(pn, RULE_testlist_comp_3c)) {
            // The node already holds every item (it took over the first): relabel it.
            pop_result(parser);
            zy_parse_node_struct_t *pns = (zy_parse_node_struct_t *)pn;
            // This node was pushed twice when testlist_comp_3c finished. The pop removed one copy
            // and the other remains as the result. Only the low byte changes, so the child count
            // is preserved.
            pns->kind_num_nodes = (pns->kind_num_nodes & ~0xffu) | RULE_testlist_comp;
            return;
        }
    } else if (rule_id == RULE_testlist_comp_3c) {
        // For (a, b, c) the list rule has collected b and c, so num_args goes from 2 to 3 to take
        // in a, which lies just below them.
        num_args += 1; // the first item, pushed by testlist_comp below the others
    } else if (rule_id == RULE_or_test || rule_id == RULE_and_test) {
        if (fold_logical(parser, rule_id, &num_args)) {
            return;
        }
    } else if (rule_id == RULE_not_test_2) {
        zy_parse_node_t pn = peek_result(parser, 0);
        // A constant operand is replaced by the opposite truth value, so not 0 becomes True. Other
        // operands fall through and get a not_test_2 node.
        if (zy_parse_node_is_const_false(pn)) {
            pop_result(parser);
            push_result_node(parser, zy_parse_node_new_leaf(ZY_PARSE_NODE_TOKEN, ZY_TOKEN_KW_TRUE));
            return;
        }
        if (zy_parse_node_is_const_true(pn)) {
            pop_result(parser);
            push_result_node(parser,
                             zy_parse_node_new_leaf(ZY_PARSE_NODE_TOKEN, ZY_TOKEN_KW_FALSE));
            return;
        }
    } else if (rule_id == RULE_expr_stmt) {
        if (process_const_def(parser)) {
            return;
        }
    }

    // Runs after the rewrites above, with num_args as they left it. A true result means the rule
    // is finished, so nothing more is pushed.
    if (zy_parse_fold_constants(parser, rule_id, num_args)) {
        return;
    }

    // Constant tuples.
    bool try_tuple = false;
    if (rule_id == RULE_testlist_star_expr || rule_id == RULE_testlist ||
        rule_id == RULE_subscriptlist) {
        try_tuple = true;
    } else if (rule_id == RULE_testlist_comp) {
        // Items become a tuple only directly inside parentheses; under another parent the same
        // item list must keep its node.
        try_tuple = parser->rule_stack_top > 0 && peek_rule(parser, 0) == RULE_atom_paren;
    } else if (rule_id == RULE_testlist_comp_3c) {
        // The three waiting ancestors must match in this order. That proves the items are enclosed
        // in parentheses, and that the two entries dropped below are the ones made redundant by
        // the tuple.
        try_tuple = parser->rule_stack_top > 2 && peek_rule(parser, 0) == RULE_testlist_comp_3b &&
                    peek_rule(parser, 1) == RULE_testlist_comp &&
                    peek_rule(parser, 2) == RULE_atom_paren;
    }
    if (try_tuple && build_tuple_from_stack(parser, num_args)) {
        if (rule_id == RULE_testlist_comp_3c) {
            // testlist_comp_3b and testlist_comp have nothing left to do: atom_paren takes the
            // tuple directly.
            parser->rule_stack_top -= 2;
        }
        return;
    }

    push_struct_node(parser, src_line, rule_id, num_args);
    if (rule_id == RULE_testlist_comp_3c) {
        // testlist_comp expects two results: the node stands for both.
        push_result_node(parser, peek_result(parser, 0));
    }
}

// Chooses the exception from the lexer's current token and reports its line, so it has to be
// called while the token that did not match is still current.
ZY_NORETURN void raise_syntax_error(parser_t *parser) {
    zy_lexer_t *lex = parser->lexer;
    zy_obj_t exc;
    switch (lex->tok_kind) {
    case ZY_TOKEN_INDENT:
        exc = zy_obj_new_exception_msg(&zy_type_IndentationError, ZY_MSG(parse_unexpected_indent));
        break;
    case ZY_TOKEN_DEDENT_MISMATCH:
        exc = zy_obj_new_exception_msg(&zy_type_IndentationError, ZY_MSG(parse_unindent_mismatch));
        break;
    case ZY_TOKEN_MALFORMED_FSTRING:
        exc = zy_obj_new_exception_msg(&zy_type_SyntaxError, ZY_MSG(parse_malformed_fstring));
        break;
    default:
        exc = zy_obj_new_exception_msg(&zy_type_SyntaxError, ZY_MSG(parse_invalid_syntax));
        break;
    }
    zy_obj_exception_add_traceback(exc, lex->source_name, lex->tok_line, ZY_QSTRnull);
    nlr_raise(exc);
}

// Released on both paths: the lexer and the two stacks belong to the parse.
struct parse_cleanup_t {
    nlr_jump_callback_node_t node; // first, so the callback's context is this record
    parser_t *parser;
};

// Runs when an exception passes through zy_parse, and on success through nlr_pop_jump_callback.
// The pointers are cleared as each resource is released, so the parser must not be used
// afterwards.
void parse_cleanup(void *ctx) {
    parser_t *parser = static_cast<parse_cleanup_t *>(ctx)->parser;
    zy_lexer_free(parser->lexer);
    parser->lexer = nullptr;
    m_free(parser->rule_stack);
    parser->rule_stack = nullptr;
    m_free(parser->result_stack);
    parser->result_stack = nullptr;
    zy_map_deinit(&parser->consts);
}

// Halves the request until an allocation succeeds: 20 is tried as 20, 10, 5 and 2 entries. *n is
// updated along the way so the recorded capacity matches the array. Null means that even the
// smallest attempt failed; nothing is raised here.
template <typename T> T *alloc_stack_maybe(size_t *n) {
    T *p = m_new_maybe<T>(*n);
    while (p == nullptr && *n > 2) {
        *n /= 2;
        p = m_new_maybe<T>(*n);
    }
    return p;
}

} // namespace

// Takes over lex, which is freed whether the parse succeeds or raises, so the caller must not use
// it afterwards. The returned tree belongs to the caller and is released with zy_parse_tree_clear.
zy_parse_tree_t zy_parse(zy_lexer_t *lex, zy_parse_input_kind_t input_kind) {
    parser_t parser;
    memset(&parser, 0, sizeof(parser));
    parser.lexer = lex;
    parser.input_kind = input_kind;
    zy_map_init(&parser.consts, 0);

    parse_cleanup_t cleanup;
    cleanup.parser = &parser;
    // Registered before the stacks are allocated, so that the MemoryError raised below also
    // releases the lexer.
    nlr_push_jump_callback(&cleanup.node, parse_cleanup);

    parser.rule_stack_alloc = ZYLO_ALLOC_PARSE_RULE_INIT;
    parser.rule_stack = alloc_stack_maybe<rule_stack_t>(&parser.rule_stack_alloc);
    parser.result_stack_alloc = ZYLO_ALLOC_PARSE_RESULT_INIT;
    parser.result_stack = alloc_stack_maybe<zy_parse_node_t>(&parser.result_stack_alloc);
    if (parser.rule_stack == nullptr || parser.result_stack == nullptr) {
        zy_raise_msg(&zy_type_MemoryError, nullptr);
    }

    size_t top_level_rule;
    switch (input_kind) {
    case ZY_PARSE_SINGLE_INPUT:
        top_level_rule = RULE_single_input;
        break;
    case ZY_PARSE_EVAL_INPUT:
        top_level_rule = RULE_eval_input;
        break;
    default:
        top_level_rule = RULE_file_input;
        break;
    }
    push_rule(&parser, lex->tok_line, top_level_rule, 0);

    // Tells a waiting rule whether the child just finished failed. A rule fails this way only
    // before any token has been consumed; a mismatch further on raises instead. The next
    // alternative can therefore start from the current token, and the lexer never has to step
    // back.
    bool backtrack = false;
    while (parser.rule_stack_top > 0) {
        size_t i;
        size_t rule_src_line;
        uint8_t rule_id = pop_rule(&parser, &i, &rule_src_line);
        uint8_t rule_act = rule_act_table[rule_id];
        const uint16_t *rule_arg = get_rule_arg(rule_id);
        size_t n = rule_act & RULE_ACT_ARG_MASK;

        switch (rule_act & RULE_ACT_KIND_MASK) {
        case RULE_ACT_OR: {
            // An index above 0 means that alternative i - 1 has returned. If it failed, the scan
            // goes on from alternative i.
            if (i > 0 && !backtrack) {
                break; // an alternative succeeded; its result stands for this rule
            }
            backtrack = false;
            bool done = false;
            for (; i < n; ++i) {
                uint16_t kind = rule_arg[i] & RULE_ARG_KIND_MASK;
                if (kind == RULE_ARG_TOK) {
                    if (lex->tok_kind == (rule_arg[i] & RULE_ARG_ARG_MASK)) {
                        push_result_token(&parser, rule_id);
                        zy_lexer_to_next(lex);
                        done = true;
                        break;
                    }
                } else {
                    zy_assert(kind == RULE_ARG_RULE);
                    // The last alternative runs without this rule waiting below it: its success or
                    // failure is also this rule's, so the parent can read it directly.
                    if (i + 1 < n) {
                        push_rule(&parser, rule_src_line, rule_id, i + 1);
                    }
                    push_rule_from_arg(&parser, rule_arg[i]);
                    done = true;
                    break;
                }
            }
            // Reached when the remaining alternatives were all tokens and none matched. For a rule
            // alternative done is already true, and its outcome is reported later through
            // backtrack.
            if (!done) {
                backtrack = true;
            }
            break;
        }

        case RULE_ACT_AND: {
            if (backtrack) {
                zy_assert(i > 0);
                // The child that failed is argument i - 1. A missing optional child leaves a null
                // result, so every rule argument accounts for exactly one entry on the result
                // stack.
                if ((rule_arg[i - 1] & RULE_ARG_KIND_MASK) == RULE_ARG_OPT_RULE) {
                    push_result_node(&parser, ZY_PARSE_NODE_NULL);
                    backtrack = false;
                } else if (i > 1) {
                    // Tokens were consumed: no other rule can take over from here.
                    raise_syntax_error(&parser);
                } else {
                    break; // fail: leave backtrack set
                }
            }
            bool pushed_child = false;
            for (; i < n; ++i) {
                if ((rule_arg[i] & RULE_ARG_KIND_MASK) == RULE_ARG_TOK) {
                    size_t tok_kind = rule_arg[i] & RULE_ARG_ARG_MASK;
                    if (lex->tok_kind == tok_kind) {
                        // Only names carry information that the rule does not already imply. Other
                        // tokens leave no result, and the counting loop below depends on that.
                        if (tok_kind == ZY_TOKEN_NAME) {
                            push_result_token(&parser, rule_id);
                        }
                        zy_lexer_to_next(lex);
                    } else if (i > 0) {
                        raise_syntax_error(&parser);
                    } else {
                        backtrack = true;
                        break;
                    }
                } else {
                    // The rule must go below its child: the child runs next, and the rule then
                    // resumes at argument i + 1.
                    push_rule(&parser, rule_src_line, rule_id, i + 1);
                    push_rule_from_arg(&parser, rule_arg[i]);
                    pushed_child = true;
                    break;
                }
            }
            if (backtrack || pushed_child) {
                break;
            }

            // Every argument matched: build the node.
            if (input_kind != ZY_PARSE_SINGLE_INPUT && rule_id == RULE_expr_stmt &&
                peek_result(&parser, 0) == ZY_PARSE_NODE_NULL) {
                // A null top result means that nothing follows the expression. A lone identifier
                // is not dropped, since evaluating it can raise NameError. For a constant, both
                // results are replaced by one pass node.
                zy_parse_node_t p = peek_result(&parser, 1);
                if ((ZY_PARSE_NODE_IS_LEAF(p) && !ZY_PARSE_NODE_IS_ID(p)) ||
                    ZY_PARSE_NODE_IS_STRUCT_KIND(p, RULE_const_object)) {
                    // A lone constant (a docstring, a bare number) generates no code.
                    pop_result(&parser);
                    pop_result(&parser);
                    push_pass_stmt(&parser, rule_src_line);
                    break;
                }
            }

            // Counts the arguments that leave a result, and how many of those are present. A NAME,
            // a missing optional rule and a matched rule give num_results = 3 and num_not_null =
            // 2.
            size_t num_results = 0;
            size_t num_not_null = 0;
            for (size_t x = 0; x < n; ++x) {
                uint16_t a = rule_arg[x];
                if ((a & RULE_ARG_KIND_MASK) == RULE_ARG_TOK &&
                    (a & RULE_ARG_ARG_MASK) != ZY_TOKEN_NAME) {
                    continue;
                }
                if (peek_result(&parser, num_results) != ZY_PARSE_NODE_NULL) {
                    num_not_null += 1;
                }
                num_results += 1;
            }

            // Rules with this flag only wrap their child when a single part is present, so that
            // part replaces the node. All the results, nulls included, must be popped before it is
            // pushed back, or the nulls would be counted by the parent.
            if (num_not_null == 1 && (rule_act & RULE_ACT_ALLOW_IDENT)) {
                zy_parse_node_t pn = ZY_PARSE_NODE_NULL;
                for (size_t x = 0; x < num_results; ++x) {
                    zy_parse_node_t p = pop_result(&parser);
                    if (p != ZY_PARSE_NODE_NULL) {
                        pn = p;
                    }
                }
                push_result_node(&parser, pn);
            } else {
                if (rule_act & RULE_ACT_ADD_BLANK) {
                    // Room for the compiler to store the scope of the construct.
                    push_result_node(&parser, ZY_PARSE_NODE_NULL);
                    // The blank is pushed last, so it becomes the node's last child.
                    num_results += 1;
                }
                push_result_rule(&parser, rule_src_line, rule_id, num_results);
            }
            break;
        }

        default: {
            zy_assert((rule_act & RULE_ACT_KIND_MASK) == RULE_ACT_LIST);
            // n is the list form: 1 list, 2 one_or_more, 3 list_with_end.
            bool had_trailing_sep = false;
            bool pushed_child = false;
            if (!backtrack) {
                for (;;) {
                    // Index i counts items and separators together. In forms 1 and 3 even
                    // positions take the item word and odd ones the separator word; form 2 has no
                    // separator and reads word 0 each time.
                    size_t arg = rule_arg[i & 1 & n];
                    if ((arg & RULE_ARG_KIND_MASK) == RULE_ARG_TOK) {
                        if (lex->tok_kind == (arg & RULE_ARG_ARG_MASK)) {
                            if ((i & 1 & n) == 0) {
                                push_result_token(&parser, rule_id);
                            }
                            zy_lexer_to_next(lex);
                            i += 1;
                        } else {
                            // Counting the failed token too makes i mean the same as after a
                            // failed child rule, so the code below handles both with argument i -
                            // 1.
                            i += 1;
                            backtrack = true;
                            break;
                        }
                    } else {
                        push_rule(&parser, rule_src_line, rule_id, i + 1);
                        push_rule_from_arg(&parser, arg);
                        pushed_child = true;
                        break;
                    }
                }
            }
            if (pushed_child) {
                break;
            }
            // Argument i - 1 failed.
            if (i == 1) {
                // Backtrack stays set for the parent. Nothing was consumed or pushed, so there is
                // nothing to undo.
                break; // the first item failed: the list fails
            }
            backtrack = false;
            // An odd i means that the failed argument i - 1 was at an even position, an item. Here
            // i is above 1, so a separator came just before it.
            if (n != 2 && (i & 1) == 1) {
                // An item after a separator failed.
                if (n == 1) {
                    raise_syntax_error(&parser);
                }
                had_trailing_sep = true;
            }
            // For a, b, the items and commas take positions 0 to 3 and position 4 fails, so i = 5
            // and num = 4, halved to 2 items. Without the last comma, i = 4 and num = 3, which
            // also gives (3 + 1) / 2 = 2.
            size_t num = i - 1;
            // When the separator is a rule, its results are on the stack among the items, so num
            // must count them as well.
            if (n != 2 && (rule_arg[1] & RULE_ARG_KIND_MASK) == RULE_ARG_TOK) {
                num = (num + 1) / 2; // separators were not kept
            }
            // A trailing separator keeps the node even for one element, which is what tells a,
            // from a.
            if (num == 1 && !had_trailing_sep) {
                // A one-element list is its element.
            } else {
                push_result_rule(&parser, rule_src_line, rule_id, num);
            }
            break;
        }
        }
    }

    // Retire the current chunk, trimmed to its contents.
    if (parser.cur_chunk != nullptr) {
        zy_parse_chunk_t *chunk = parser.cur_chunk;
        (void)m_realloc_maybe(chunk, sizeof(zy_parse_chunk_t) + chunk->union_.used, false);
        chunk->alloc = chunk->union_.used;
        chunk->union_.next = parser.tree.chunk;
        parser.tree.chunk = chunk;
        parser.cur_chunk = nullptr;
    }

    // If the top rule failed there is no result, and if it ended early there are tokens left over.
    // Both are syntax errors, reported at the current token.
    if (lex->tok_kind != ZY_TOKEN_END || parser.result_stack_top != 1) {
        raise_syntax_error(&parser);
    }
    parser.tree.root = parser.result_stack[0];

    zy_parse_tree_t tree = parser.tree;
    // Runs parse_cleanup, which frees the result stack; the root was therefore read from it
    // beforehand. The chunks are untouched, so the copied tree stays valid.
    nlr_pop_jump_callback(true);
    return tree;
}

// Frees every chunk, and with them all nodes, so the root and any node pointers become invalid.
// Each link is read before its chunk is freed, and resetting the list makes a second call do
// nothing.
void zy_parse_tree_clear(zy_parse_tree_t *tree) {
    zy_parse_chunk_t *chunk = tree->chunk;
    while (chunk != nullptr) {
        zy_parse_chunk_t *next = chunk->union_.next;
        m_free(chunk);
        chunk = next;
    }
    tree->chunk = nullptr;
}

// ---- helpers for the compiler ----

bool zy_parse_node_is_const(zy_parse_node_t pn) {
    if (ZY_PARSE_NODE_IS_SMALL_INT(pn) || ZY_PARSE_NODE_IS_STRING(pn)) {
        return true;
    }
    if (ZY_PARSE_NODE_IS_TOKEN(pn)) {
        size_t kind = ZY_PARSE_NODE_LEAF_ARG(pn);
        return kind == ZY_TOKEN_ELLIPSIS || kind == ZY_TOKEN_KW_FALSE || kind == ZY_TOKEN_KW_NONE ||
               kind == ZY_TOKEN_KW_TRUE;
    }
    if (ZY_PARSE_NODE_IS_STRUCT_KIND(pn, RULE_const_object)) {
        return true;
    }
    if (ZY_PARSE_NODE_IS_STRUCT_KIND(pn, RULE_atom_paren)) {
        // An atom_paren node with a null child is the empty tuple, which is a constant too.
        return ((zy_parse_node_struct_t *)pn)->nodes[0] == ZY_PARSE_NODE_NULL;
    }
    return false;
}

// Requires a node accepted by zy_parse_node_is_const. The two must be kept in step: the last cases
// are chosen by elimination, so a new constant kind added there would be taken here for True or
// the empty tuple.
zy_obj_t zy_parse_node_convert_to_obj(zy_parse_node_t pn) {
    zy_assert(zy_parse_node_is_const(pn));
    if (ZY_PARSE_NODE_IS_SMALL_INT(pn)) {
        return ZY_OBJ_NEW_SMALL_INT(ZY_PARSE_NODE_LEAF_SMALL_INT(pn));
    }
    if (ZY_PARSE_NODE_IS_STRING(pn)) {
        return ZY_OBJ_NEW_QSTR(ZY_PARSE_NODE_LEAF_ARG(pn));
    }
    if (ZY_PARSE_NODE_IS_TOKEN(pn)) {
        switch (ZY_PARSE_NODE_LEAF_ARG(pn)) {
        case ZY_TOKEN_ELLIPSIS:
            return zy_const_ellipsis;
        case ZY_TOKEN_KW_FALSE:
            return zy_const_false;
        case ZY_TOKEN_KW_NONE:
            return zy_const_none;
        default:
            return zy_const_true;
        }
    }
    zy_parse_node_struct_t *pns = (zy_parse_node_struct_t *)pn;
    if (ZY_PARSE_NODE_STRUCT_KIND(pns) == RULE_const_object) {
        return (zy_obj_t)pns->nodes[0];
    }
    return zy_const_empty_tuple; // atom_paren with a null child
}

// A node that is not constant is neither constantly false nor constantly true, so a false return
// here does not mean that the value is true.
bool zy_parse_node_is_const_false(zy_parse_node_t pn) {
    return zy_parse_node_is_const(pn) && !zy_obj_is_true(zy_parse_node_convert_to_obj(pn));
}

bool zy_parse_node_is_const_true(zy_parse_node_t pn) {
    return zy_parse_node_is_const(pn) && zy_obj_is_true(zy_parse_node_convert_to_obj(pn));
}

// Lets the compiler treat a missing, single or multiple part alike, returning the count and
// setting *nodes to the first. When *pn is a single node, *nodes points at the caller's own pn, so
// that variable must outlive the use of the array. Otherwise a matching struct yields its children
// in place, and writing through *nodes changes the tree.
size_t zy_parse_node_extract_list(zy_parse_node_t *pn, size_t pn_kind, zy_parse_node_t **nodes) {
    if (ZY_PARSE_NODE_IS_NULL(*pn)) {
        *nodes = nullptr;
        return 0;
    }
    if (ZY_PARSE_NODE_IS_LEAF(*pn)) {
        *nodes = pn;
        return 1;
    }
    zy_parse_node_struct_t *pns = (zy_parse_node_struct_t *)(*pn);
    if (ZY_PARSE_NODE_STRUCT_KIND(pns) != pn_kind) {
        *nodes = pn;
        return 1;
    }
    *nodes = pns->nodes;
    return ZY_PARSE_NODE_STRUCT_NUM_NODES(pns);
}
