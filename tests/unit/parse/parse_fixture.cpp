// Rendering of parse trees for the parser tests.

#include "tests/unit/parse/parse_fixture.h"

namespace {

// Renders parse trees as nested text and reads the line number out of an exception. tree parses a
// source inside zy_test_catch, render walks the nodes recursively, and an exception is reported as
// text in place of the tree.
const char *const rule_names[] = {
#define DEF_RULE(rule, kind, ...)    #rule,
#define DEF_RULE_NC(rule, kind, ...) #rule,
#include "py/grammar.def"
#undef DEF_RULE
#undef DEF_RULE_NC
};
// Rule kinds index this array, so its order must follow the rule numbers. The check catches a
// differing count, not a differing order.
static_assert(sizeof(rule_names) / sizeof(rule_names[0]) == RULE_NUMBER_OF);

} // namespace

size_t zy_test_exc_line(zy_obj_t exc) {
    zy_obj_exception_t *e = zy_obj_exception_get_native(exc);
    // One traceback entry takes three values with the line second, so fewer than three means that
    // there is no line to read.
    if (e->traceback == nullptr || e->traceback->len < 3) {
        return 0;
    }
    return e->traceback->data[1];
}

std::string ParseTest::render(zy_parse_node_t pn) {
    if (ZY_PARSE_NODE_IS_NULL(pn)) {
        return "-";
    }
    if (ZY_PARSE_NODE_IS_SMALL_INT(pn)) {
        return std::to_string(ZY_PARSE_NODE_LEAF_SMALL_INT(pn));
    }
    if (ZY_PARSE_NODE_IS_ID(pn)) {
        return qstr_str(ZY_PARSE_NODE_LEAF_ARG(pn));
    }
    if (ZY_PARSE_NODE_IS_STRING(pn)) {
        return std::string("'") + qstr_str(ZY_PARSE_NODE_LEAF_ARG(pn)) + "'";
    }
    if (ZY_PARSE_NODE_IS_TOKEN(pn)) {
        return "t" + std::to_string(ZY_PARSE_NODE_LEAF_ARG(pn));
    }
    // Leaves must be handled before this cast, because only a struct node is a pointer.
    zy_parse_node_struct_t *pns = (zy_parse_node_struct_t *)pn;
    size_t kind = ZY_PARSE_NODE_STRUCT_KIND(pns);
    // nodes[0] is an object here and not a parse node, so it is printed instead of rendered.
    if (kind == RULE_const_object) {
        return "#" + zy_test_print((zy_obj_t)pns->nodes[0]);
    }
    std::string out = std::string("(") + rule_names[kind];
    for (size_t i = 0; i < ZY_PARSE_NODE_STRUCT_NUM_NODES(pns); ++i) {
        out += ' ';
        out += render(pns->nodes[i]);
    }
    return out + ")";
}

std::string ParseTest::tree(const std::string &src, zy_parse_input_kind_t kind) {
    std::string out;
    zy_obj_t exc = zy_test_catch([&] {
        zy_parse_tree_t t = zy_parse(lexer_for(src), kind);
        zy_parse_node_t root = t.root;
        // Eval input always ends with the NEWLINE the lexer supplies: show only the expression.
        if (kind == ZY_PARSE_EVAL_INPUT && ZY_PARSE_NODE_IS_STRUCT_KIND(root, RULE_eval_input)) {
            root = ((zy_parse_node_struct_t *)root)->nodes[0];
        }
        out = render(root);
        // The tree is released only after rendering, since render reads its nodes.
        zy_parse_tree_clear(&t);
    });
    if (exc != ZY_OBJ_NULL) {
        return zy_test_exc(exc) + " @" + std::to_string(zy_test_exc_line(exc));
    }
    return out;
}
