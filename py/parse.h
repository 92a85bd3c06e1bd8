#pragma once
// The parser: turns the lexer's token stream into a compact parse tree for the compiler.
//
// Design note. A parse node is one word. Leaves need no memory: small ints use the small-int
// object encoding, names and strings hold an interned-string number (a string leaf has the
// qstr object tag, so it becomes an object by keeping its bits), tokens hold a token kind.
// Everything else is a pointer (low two bits 00) to a struct node carved from the tree's
// chunks: its line, rule id (low 8 bits) and child count (upper 24 bits), then the children.
// A constant object (long int, float, complex, long str, bytes, folded tuple) is a struct node
// of rule const_object holding the object word as its only child. The tree owns all chunks and
// is released at once by zy_parse_tree_clear.

#include "py/lexer.h"
#include "py/obj.h"

// ---- rule ids, derived from the grammar table ----

enum zy_parse_rule_id_t : uint8_t {
#define DEF_RULE(rule, kind, ...)    RULE_##rule,
#define DEF_RULE_NC(rule, kind, ...) RULE_##rule,
#include "py/grammar.def"
#undef DEF_RULE
#undef DEF_RULE_NC
    RULE_NUMBER_OF,
};
static_assert(RULE_file_input == 0);
static_assert(RULE_yield_expr == 57);
static_assert(RULE_const_object == 58);
static_assert(RULE_generic_colon_test == 59);
static_assert(RULE_yield_arg_from == 175);
static_assert(RULE_NUMBER_OF == 176);

// ---- parse nodes ----

typedef uintptr_t zy_parse_node_t;

#define ZY_PARSE_NODE_NULL      (0)
#define ZY_PARSE_NODE_SMALL_INT (0x1)
#define ZY_PARSE_NODE_ID        (0x02)
#define ZY_PARSE_NODE_STRING    (0x06)
#define ZY_PARSE_NODE_TOKEN     (0x0a)

struct zy_parse_node_struct_t {
    uint32_t source_line;
    uint32_t kind_num_nodes; // rule id in the low 8 bits, child count above
    zy_parse_node_t nodes[];
};

#define ZY_PARSE_NODE_IS_NULL(pn)   ((pn) == ZY_PARSE_NODE_NULL)
#define ZY_PARSE_NODE_IS_LEAF(pn)   ((pn)&3)
#define ZY_PARSE_NODE_IS_STRUCT(pn) ((pn) != ZY_PARSE_NODE_NULL && ((pn)&3) == 0)
#define ZY_PARSE_NODE_IS_STRUCT_KIND(pn, k)                                                        \
    (ZY_PARSE_NODE_IS_STRUCT(pn) &&                                                                \
     ZY_PARSE_NODE_STRUCT_KIND((zy_parse_node_struct_t *)(pn)) == (k))

#define ZY_PARSE_NODE_IS_SMALL_INT(pn) (((pn)&0x1) == ZY_PARSE_NODE_SMALL_INT)
#define ZY_PARSE_NODE_IS_ID(pn)        (((pn)&0x0f) == ZY_PARSE_NODE_ID)
#define ZY_PARSE_NODE_IS_STRING(pn)    (((pn)&0x0f) == ZY_PARSE_NODE_STRING)
#define ZY_PARSE_NODE_IS_TOKEN(pn)     (((pn)&0x0f) == ZY_PARSE_NODE_TOKEN)
#define ZY_PARSE_NODE_IS_TOKEN_KIND(pn, k)                                                         \
    ((pn) == (ZY_PARSE_NODE_TOKEN | ((zy_parse_node_t)(k) << 4)))

// Kind of a non-small-int leaf: ID, STRING or TOKEN.
#define ZY_PARSE_NODE_LEAF_KIND(pn)         ((pn)&0x0f)
#define ZY_PARSE_NODE_LEAF_ARG(pn)          (((uintptr_t)(pn)) >> 4)
#define ZY_PARSE_NODE_LEAF_SMALL_INT(pn)    (((zy_int_t)(intptr_t)(pn)) >> 1)
#define ZY_PARSE_NODE_STRUCT_KIND(pns)      ((pns)->kind_num_nodes & 0xff)
#define ZY_PARSE_NODE_STRUCT_NUM_NODES(pns) ((pns)->kind_num_nodes >> 8)

inline zy_parse_node_t zy_parse_node_new_small_int(zy_int_t val) {
    return (zy_parse_node_t)ZY_PARSE_NODE_SMALL_INT | ((zy_uint_t)val << 1);
}
inline zy_parse_node_t zy_parse_node_new_leaf(size_t kind, zy_uint_t arg) {
    if (kind == ZY_PARSE_NODE_SMALL_INT) {
        return zy_parse_node_new_small_int((zy_int_t)arg);
    }
    return (zy_parse_node_t)(kind | (arg << 4));
}

// True when pn is a constant whose truth value is false / true.
bool zy_parse_node_is_const_false(zy_parse_node_t pn);
bool zy_parse_node_is_const_true(zy_parse_node_t pn);
// True for a small int, string leaf, Ellipsis/False/None/True token, const_object node or the
// empty tuple (atom_paren with a null child).
bool zy_parse_node_is_const(zy_parse_node_t pn);
// The object of a constant node (asserts zy_parse_node_is_const).
zy_obj_t zy_parse_node_convert_to_obj(zy_parse_node_t pn);
// Returns the child count and sets *nodes: 0 for null, the children of a struct node of rule
// pn_kind, otherwise pn itself as a list of one.
size_t zy_parse_node_extract_list(zy_parse_node_t *pn, size_t pn_kind, zy_parse_node_t **nodes);

// ---- trees ----

struct zy_parse_chunk_t {
    size_t alloc;
    union {
        size_t used;
        zy_parse_chunk_t *next;
    } union_;
    uint8_t data[];
};

enum zy_parse_input_kind_t : uint8_t {
    ZY_PARSE_SINGLE_INPUT = 0,
    ZY_PARSE_FILE_INPUT = 1,
    ZY_PARSE_EVAL_INPUT = 2,
};

struct zy_parse_tree_t {
    zy_parse_node_t root;
    zy_parse_chunk_t *chunk;
};

// Parses the whole input. Takes ownership of lex and frees it on every path. Raises
// SyntaxError, IndentationError or MemoryError (and what literal conversion raises).
zy_parse_tree_t zy_parse(zy_lexer_t *lex, zy_parse_input_kind_t input_kind);
void zy_parse_tree_clear(zy_parse_tree_t *tree);
