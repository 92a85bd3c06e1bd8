// Code generation for expressions: conditions, operators, displays, comprehensions, calls,
// trailers, slices, yield and await.

#include "py/compile_impl.h"
#include "py/runtime.h"
#include "supervisor/shared/translate/translate.h"

// Generates stack-machine code for expression nodes: operands are compiled recursively through
// compile_node, then the operator or build step that consumes them is emitted, so a successful
// expression leaves one value on the stack. Conditions take a separate path, c_if_cond, which
// turns truth tests into jumps and leaves nothing behind. Trailers such as calls, attributes and
// subscripts work on the object already on top of the stack. The functions run again in each pass,
// and ZY_PASS_SCOPE has to come first, because it creates comprehension scopes and settles where
// `:=` targets bind. A syntax error is reported and followed by a return, so the code emitted for
// that expression is then incomplete.
bool node_is_const_false(zy_parse_node_t pn) {
    return zy_parse_node_is_const_false(pn);
}
bool node_is_const_true(zy_parse_node_t pn) {
    return zy_parse_node_is_const_true(pn);
}

// Tells `(x for x in y)` from `(x, y)`: both have two nodes, so the count alone does not decide
// and the kind of the second node must be checked as well.
static bool testlist_comp_has_comp_for(zy_parse_node_struct_t *pns) {
    return ZY_PARSE_NODE_STRUCT_NUM_NODES(pns) == 2 &&
           ZY_PARSE_NODE_IS_STRUCT_KIND(pns->nodes[1], RULE_comp_for);
}

// ---- conditions ----

void c_if_cond(compiler_t *comp, zy_parse_node_t pn, bool jump_if, int label) {
    zy_cstack_check(); // `not not ... x` recurses here without passing compile_node
    if (node_is_const_false(pn)) {
        // A constant condition emits no test at all. It becomes an unconditional jump when its
        // value matches jump_if, and otherwise nothing, so control falls through.
        if (!jump_if) {
            EMIT_ARG(jump, label);
        }
        return;
    }
    if (node_is_const_true(pn)) {
        if (jump_if) {
            EMIT_ARG(jump, label);
        }
        return;
    }
    if (ZY_PARSE_NODE_IS_STRUCT(pn)) {
        zy_parse_node_struct_t *pns = (zy_parse_node_struct_t *)pn;
        size_t kind = ZY_PARSE_NODE_STRUCT_KIND(pns);
        size_t n = ZY_PARSE_NODE_STRUCT_NUM_NODES(pns);
        if (kind == RULE_or_test || kind == RULE_and_test) {
            // `or` jumping on true and `and` jumping on false: any operand decides.
            bool short_circuit = (kind == RULE_or_test) == jump_if;
            // Each operand can take the jump by itself, so all of them share the caller's sense
            // and label. For `a or b` with jump_if true, a true `a` jumps at once; otherwise `b`
            // is tested, and if that is false too, control falls through.
            if (short_circuit) {
                for (size_t i = 0; i < n; i++) {
                    c_if_cond(comp, pns->nodes[i], jump_if, label);
                }
            } else {
                // Here an early operand can only rule the jump out, so it is tested with the
                // opposite sense and skips to label2, just past the whole test. For `a or b` with
                // jump_if false, a true `a` goes to label2 and falls through, while a false `a`
                // leaves the decision to `b`, which jumps to label when false.
                uint16_t label2 = comp_next_label(comp);
                for (size_t i = 0; i + 1 < n; i++) {
                    c_if_cond(comp, pns->nodes[i], !jump_if, label2);
                }
                c_if_cond(comp, pns->nodes[n - 1], jump_if, label);
                EMIT_ARG(label_assign, label2);
            }
            return;
        }
        if (kind == RULE_not_test_2) {
            // Negation costs no instruction: the operand is tested with jump_if flipped, so `not
            // not x` ends up with the original sense.
            c_if_cond(comp, pns->nodes[0], !jump_if, label);
            return;
        }
    }
    // Any other expression is computed as an ordinary value, and the jump instruction pops it
    // whether or not the jump is taken.
    compile_node(comp, pn);
    EMIT_ARG(pop_jump_if, jump_if, label);
}

// ---- operators ----

void compile_generic_tuple(compiler_t *comp, zy_parse_node_struct_t *pns) {
    size_t n = ZY_PARSE_NODE_STRUCT_NUM_NODES(pns);
    for (size_t i = 0; i < n; i++) {
        compile_node(comp, pns->nodes[i]);
    }
    EMIT_ARG(build, n, ZY_EMIT_BUILD_TUPLE);
}

// Shared by the plain `:=` expression and by `f(name := value)` arguments. It computes the value,
// settles in the scope pass where the target lives, and stores it while leaving a copy as the
// result of the expression.
static void compile_namedexpr_helper(compiler_t *comp, zy_parse_node_t pn_name,
                                     zy_parse_node_t pn_expr) {
    if (!ZY_PARSE_NODE_IS_ID(pn_name)) {
        compile_syntax_error(comp, pn_name, ZY_MSG(compile_cannot_assign));
        return;
    }
    compile_node(comp, pn_expr);
    // The store consumes one copy; the other stays on the stack as the value of the whole
    // expression.
    EMIT(dup_top);
    qstr target = ZY_PARSE_NODE_LEAF_ARG(pn_name);

    // In a comprehension the target binds in the enclosing scope, honouring a global
    // declaration there.
    scope_t *cur = comp->scope_cur;
    // Scope kinds are changed only in the scope pass, and before compile_store_id below, so that
    // the store already sees the settled entry.
    if (comp->pass == ZY_PASS_SCOPE && SCOPE_IS_COMP_LIKE(cur->kind)) {
        id_info_t *id_parent =
            scope_find_or_add_id(cur->parent, target, ID_INFO_KIND_GLOBAL_IMPLICIT);
        // An implicit entry was either just added or only read so far. The assignment makes it a
        // local of a function-like parent, or an assigned global otherwise; entries of other kinds
        // keep their kind.
        if (id_parent->kind == ID_INFO_KIND_GLOBAL_IMPLICIT) {
            id_parent->kind = SCOPE_IS_FUNC_LIKE(cur->parent->kind)
                                  ? ID_INFO_KIND_LOCAL
                                  : ID_INFO_KIND_GLOBAL_IMPLICIT_ASSIGNED;
        }
        if (id_parent->kind == ID_INFO_KIND_GLOBAL_EXPLICIT) {
            scope_find_or_add_id(cur, target, ID_INFO_KIND_GLOBAL_EXPLICIT);
        } else {
            id_info_t *id_info = scope_find_or_add_id(cur, target, ID_INFO_KIND_UNDECIDED);
            // A parent that has no parent of its own is the outermost scope, so its names are
            // globals. For `[y := x for x in z]` at module level is_global is true; inside a
            // module-level function it is false, and `y` has to reach the function's variable.
            bool is_global = cur->parent->parent == nullptr;
            if (!is_global && id_info->kind == ID_INFO_KIND_GLOBAL_IMPLICIT) {
                // read before in the comprehension: it must now be closed over
                id_info->kind = ID_INFO_KIND_UNDECIDED;
            }
            compile_declare_global_or_nonlocal(comp, pn_name, id_info, is_global);
        }
    }
    compile_store_id(comp, target);
}

void compile_namedexpr(compiler_t *comp, zy_parse_node_struct_t *pns) {
    compile_namedexpr_helper(comp, pns->nodes[0], pns->nodes[1]);
}

// Compiles `a if c else b` as `c`, then `a`, then `b`, although `a` comes first in the tree. With
// depth d before the branches, `a` brings the tracked depth to d+1, the adjustment takes it back
// to d, and `b` raises it to d+1 again, so both paths agree at l_end.
void compile_test_if_expr(compiler_t *comp, zy_parse_node_struct_t *pns) {
    zy_parse_node_struct_t *pns_test_if_else = (zy_parse_node_struct_t *)pns->nodes[1];
    uint16_t l_fail = comp_next_label(comp);
    uint16_t l_end = comp_next_label(comp);
    c_if_cond(comp, pns_test_if_else->nodes[0], false, l_fail);
    compile_node(comp, pns->nodes[0]);
    EMIT_ARG(jump, l_end);
    EMIT_ARG(label_assign, l_fail);
    EMIT_ARG(adjust_stack_size, -1); // only one of the two values is ever pushed
    compile_node(comp, pns_test_if_else->nodes[1]);
    EMIT_ARG(label_assign, l_end);
}

// The result is the deciding operand itself, not a boolean. After each operand but the last,
// jump_if_or_pop either leaves for l_end with the value kept or drops it before the next operand.
// For `a or b or c` two such jumps are emitted, and `c` simply becomes the result if reached.
void compile_or_and_test(compiler_t *comp, zy_parse_node_struct_t *pns) {
    bool cond = ZY_PARSE_NODE_STRUCT_KIND(pns) == RULE_or_test;
    uint16_t l_end = comp_next_label(comp);
    size_t n = ZY_PARSE_NODE_STRUCT_NUM_NODES(pns);
    for (size_t i = 0; i < n; i++) {
        compile_node(comp, pns->nodes[i]);
        if (i + 1 < n) {
            EMIT_ARG(jump_if_or_pop, cond, l_end);
        }
    }
    EMIT_ARG(label_assign, l_end);
}

void compile_not_test_2(compiler_t *comp, zy_parse_node_struct_t *pns) {
    compile_node(comp, pns->nodes[0]);
    EMIT_ARG(unary_op, ZY_UNARY_OP_NOT);
}

// Nodes alternate operand, operator, operand, so `a < b` has 3 nodes and `a < b < c` has 5. In a
// chain each middle operand is evaluated once and kept, and a false link skips the remaining
// operands.
void compile_comparison(compiler_t *comp, zy_parse_node_struct_t *pns) {
    size_t num_nodes = ZY_PARSE_NODE_STRUCT_NUM_NODES(pns);
    compile_node(comp, pns->nodes[0]);
    bool multi = num_nodes > 3;
    uint16_t l_fail = 0;
    if (multi) {
        l_fail = comp_next_label(comp);
    }
    for (size_t i = 1; i + 1 < num_nodes; i += 2) {
        compile_node(comp, pns->nodes[i + 1]);
        // True for each link but the last: with 5 nodes, i = 1 passes (3 < 5) and i = 3 does not
        // (5 < 5). For `a < b < c` the stack goes from a, b to a, b, b and then b, a, b, so after
        // the comparison `b` lies under the result.
        if (i + 2 < num_nodes) {
            // the middle operand is kept for the next comparison
            EMIT(dup_top);
            EMIT(rot_three);
        }
        zy_binary_op_t op;
        if (ZY_PARSE_NODE_IS_TOKEN(pns->nodes[i])) {
            size_t tok = ZY_PARSE_NODE_LEAF_ARG(pns->nodes[i]);
            if (tok == ZY_TOKEN_KW_IN) {
                op = ZY_BINARY_OP_IN;
            } else {
                // The comparison operators are mapped by their distance from the less-than token,
                // so the token and operator enumerations must list them in the same order.
                op = (zy_binary_op_t)(ZY_BINARY_OP_LESS + (tok - ZY_TOKEN_OP_LESS));
            }
        } else {
            zy_parse_node_struct_t *pns2 = (zy_parse_node_struct_t *)pns->nodes[i];
            if (ZY_PARSE_NODE_STRUCT_KIND(pns2) == RULE_comp_op_not_in) {
                op = ZY_BINARY_OP_NOT_IN;
            } else {
                zy_assert(ZY_PARSE_NODE_STRUCT_KIND(pns2) == RULE_comp_op_is);
                op = ZY_PARSE_NODE_IS_NULL(pns2->nodes[0]) ? ZY_BINARY_OP_IS : ZY_BINARY_OP_IS_NOT;
            }
        }
        EMIT_ARG(binary_op, op);
        // A false result jumps to l_fail and stays on the stack above the kept operand; a true one
        // is popped, leaving the kept operand as the left side of the next link.
        if (i + 2 < num_nodes) {
            EMIT_ARG(jump_if_or_pop, false, l_fail);
        }
    }
    if (multi) {
        uint16_t l_end = comp_next_label(comp);
        // A completed chain has just one value on the stack and must skip the cleanup. On the
        // failing path `b, False` is swapped to `False, b` and `b` is popped, so both paths reach
        // l_end at the same depth.
        EMIT_ARG(jump, l_end);
        EMIT_ARG(label_assign, l_fail);
        // a failed link arrives with the kept operand under the false result
        EMIT_ARG(adjust_stack_size, 1);
        EMIT(rot_two);
        EMIT(pop_top);
        EMIT_ARG(label_assign, l_end);
    }
}

// Reaching this node as an ordinary value is an error. Starred call arguments do not come here, as
// compile_trailer_paren_helper handles them itself.
void compile_star_expr(compiler_t *comp, zy_parse_node_struct_t *pns) {
    compile_syntax_error(comp, (zy_parse_node_t)pns, ZY_MSG(compile_star_not_target));
}

void compile_binary_op(compiler_t *comp, zy_parse_node_struct_t *pns) {
    // The operator is computed as an offset from RULE_expr, so the rules for `|`, `^` and `&` must
    // be spaced like their operators. These checks stop the build if either enumeration is
    // reordered.
    static_assert((int)ZY_BINARY_OP_OR + (int)RULE_xor_expr - (int)RULE_expr ==
                  (int)ZY_BINARY_OP_XOR);
    static_assert((int)ZY_BINARY_OP_OR + (int)RULE_and_expr - (int)RULE_expr ==
                  (int)ZY_BINARY_OP_AND);
    zy_binary_op_t op =
        (zy_binary_op_t)(ZY_BINARY_OP_OR + ZY_PARSE_NODE_STRUCT_KIND(pns) - RULE_expr);
    size_t n = ZY_PARSE_NODE_STRUCT_NUM_NODES(pns);
    compile_node(comp, pns->nodes[0]);
    // One node holds a whole run of the same operator. Emitting after each operand makes it
    // left-associative: `a | b | c` becomes a, b, or, c, or.
    for (size_t i = 1; i < n; ++i) {
        compile_node(comp, pns->nodes[i]);
        EMIT_ARG(binary_op, op);
    }
}

// Operators may differ within one node, so they sit between the operands: `a * b / c` has 5 nodes,
// and i = 1 and 3 pick the operators. Each is emitted right after its right operand, which gives
// left-to-right grouping.
void compile_term(compiler_t *comp, zy_parse_node_struct_t *pns) {
    size_t n = ZY_PARSE_NODE_STRUCT_NUM_NODES(pns);
    compile_node(comp, pns->nodes[0]);
    for (size_t i = 1; i + 1 < n; i += 2) {
        compile_node(comp, pns->nodes[i + 1]);
        size_t tok = ZY_PARSE_NODE_LEAF_ARG(pns->nodes[i]);
        // Token 61 becomes operator 25 and token 69 becomes 33. The fixed offset ties the two
        // numberings together, so a change to either must preserve it.
        EMIT_ARG(binary_op, (zy_binary_op_t)(tok - 36)); // operator kinds 61..69 map by -36
    }
}

void compile_factor_2(compiler_t *comp, zy_parse_node_struct_t *pns) {
    compile_node(comp, pns->nodes[1]);
    size_t tok = ZY_PARSE_NODE_LEAF_ARG(pns->nodes[0]);
    zy_unary_op_t op;
    if (tok == ZY_TOKEN_OP_TILDE) {
        op = ZY_UNARY_OP_INVERT;
    } else if (tok == ZY_TOKEN_OP_MINUS) {
        op = ZY_UNARY_OP_NEGATIVE;
    } else {
        zy_assert(tok == ZY_TOKEN_OP_PLUS);
        op = ZY_UNARY_OP_POSITIVE;
    }
    EMIT_ARG(unary_op, op);
}

void compile_power(compiler_t *comp, zy_parse_node_struct_t *pns) {
    compile_node(comp, pns->nodes[0]);
    compile_node(comp, pns->nodes[1]);
    EMIT_ARG(binary_op, ZY_BINARY_OP_POWER);
}

// ---- calls ----

void compile_trailer_paren_helper(compiler_t *comp, zy_parse_node_t pn_arglist, bool is_method_call,
                                  int n_positional_extra) {
    zy_parse_node_t *args;
    size_t n_args = zy_parse_node_extract_list(&pn_arglist, RULE_arglist, &args);

    // Operands counted in n_positional_extra are added to the total without being compiled here,
    // so they must already be on the stack.
    size_t n_positional = (size_t)n_positional_extra;
    size_t n_keyword = 0;
    bool have_star = false;
    bool have_dbl_star = false;
    zy_uint_t star_args = 0; // bit i: argument i is a `*` argument
    for (size_t i = 0; i < n_args; i++) {
        zy_parse_node_t arg = args[i];
        // An argument that is not a struct gets RULE_NUMBER_OF, which none of the tests below
        // match, so it reaches the plain positional branch. The cast pointer on the next line is
        // therefore dereferenced only once a struct kind has matched.
        size_t kind = ZY_PARSE_NODE_IS_STRUCT(arg)
                          ? ZY_PARSE_NODE_STRUCT_KIND((zy_parse_node_struct_t *)arg)
                          : (size_t)RULE_NUMBER_OF;
        zy_parse_node_struct_t *pns_arg = (zy_parse_node_struct_t *)arg;
        if (kind == RULE_arglist_star) {
            if (have_dbl_star) {
                compile_syntax_error(comp, arg, ZY_MSG(compile_star_after_dbl_star));
                return;
            }
            // A `**` argument also raises n_keyword, so have_dbl_star has to be tested first for
            // the more specific message to be chosen.
            if (n_keyword > 0) {
                compile_syntax_error(comp, arg, ZY_MSG(compile_star_after_keyword));
                return;
            }
            // The bitmap is passed as a small int, so it has room for 30 positions.
            if (i >= 30) {
                compile_syntax_error(comp, arg, ZY_MSG(compile_too_many_args));
                return;
            }
            have_star = true;
            // The bit is the argument's position in the source. For `f(a, *b, c, *d)` bits 1 and 3
            // are set, giving 2 + 8 = 10, and n_positional is 4, as a starred argument counts as
            // one however many items it holds.
            star_args |= (zy_uint_t)1 << i;
            compile_node(comp, pns_arg->nodes[0]);
            n_positional++;
        } else if (kind == RULE_arglist_dbl_star) {
            have_dbl_star = true;
            EMIT(load_null); // a ** argument is a keyword pair with a null key
            compile_node(comp, pns_arg->nodes[0]);
            n_keyword++;
        } else if (kind == RULE_argument &&
                   ZY_PARSE_NODE_IS_STRUCT_KIND(pns_arg->nodes[1], RULE_argument_3)) {
            // f(name := value) is positional
            if (have_dbl_star || n_keyword > 0) {
                compile_syntax_error(comp, arg,
                                     have_dbl_star ? ZY_MSG(compile_positional_after_dbl_star)
                                                   : ZY_MSG(compile_positional_after_keyword));
                return;
            }
            compile_namedexpr_helper(comp, pns_arg->nodes[0],
                                     ((zy_parse_node_struct_t *)pns_arg->nodes[1])->nodes[0]);
            n_positional++;
        } else if (kind == RULE_argument &&
                   ZY_PARSE_NODE_IS_STRUCT_KIND(pns_arg->nodes[1], RULE_comp_for)) {
            // f(x for x in y): a generator expression argument
            if (have_dbl_star || n_keyword > 0) {
                compile_syntax_error(comp, arg,
                                     have_dbl_star ? ZY_MSG(compile_positional_after_dbl_star)
                                                   : ZY_MSG(compile_positional_after_keyword));
                return;
            }
            compile_comprehension(comp, pns_arg, SCOPE_GEN_EXPR);
            n_positional++;
        } else if (kind == RULE_argument) {
            // A keyword argument is pushed as a name string followed by its value, so the left
            // side must be a plain identifier. The count goes up by one per pair.
            if (!ZY_PARSE_NODE_IS_ID(pns_arg->nodes[0])) {
                compile_syntax_error(comp, arg, ZY_MSG(compile_keyword_not_name));
                return;
            }
            EMIT_ARG(load_const_str, ZY_PARSE_NODE_LEAF_ARG(pns_arg->nodes[0]));
            compile_node(comp, pns_arg->nodes[1]);
            n_keyword++;
        } else {
            if (have_dbl_star) {
                compile_syntax_error(comp, arg, ZY_MSG(compile_positional_after_dbl_star));
                return;
            }
            if (n_keyword > 0) {
                compile_syntax_error(comp, arg, ZY_MSG(compile_positional_after_keyword));
                return;
            }
            compile_node(comp, arg);
            n_positional++;
        }
    }

    size_t star_flags = (have_star ? 1 : 0) | (have_dbl_star ? 2 : 0);
    // The bitmap goes on top of the arguments whenever either star form occurs, and star_flags in
    // the call tells that it is there. For `f(**d)` the flags are 2 and the bitmap is 0, but it
    // must still be pushed.
    if (star_flags != 0) {
        EMIT_ARG(load_const_small_int, (zy_int_t)star_args);
    }
    if (is_method_call) {
        EMIT_ARG(call_method, n_positional, n_keyword, star_flags);
    } else {
        EMIT_ARG(call_function, n_positional, n_keyword, star_flags);
    }
}

// Like the other trailer functions, this expects the object it applies to on the stack already,
// and leaves the result in its place.
void compile_trailer_paren(compiler_t *comp, zy_parse_node_struct_t *pns) {
    compile_trailer_paren_helper(comp, pns->nodes[0], false, 0);
}

void compile_trailer_bracket(compiler_t *comp, zy_parse_node_struct_t *pns) {
    compile_node(comp, pns->nodes[0]);
    EMIT_ARG(subscr, ZY_EMIT_SUBSCR_LOAD);
}

void compile_trailer_period(compiler_t *comp, zy_parse_node_struct_t *pns) {
    EMIT_ARG(attr, ZY_PARSE_NODE_LEAF_ARG(pns->nodes[0]), ZY_EMIT_ATTR_LOAD);
}

// ---- displays ----

// The items of a brace display; create_map is false when the map is already on the stack
// (the OrderedDict({...}) form).
static void compile_atom_brace_helper(compiler_t *comp, zy_parse_node_struct_t *pns,
                                      bool create_map) {
    zy_parse_node_t pn = pns->nodes[0];
    if (ZY_PARSE_NODE_IS_NULL(pn)) {
        if (create_map) {
            EMIT_ARG(build, 0, ZY_EMIT_BUILD_MAP);
        }
        return;
    }
    if (ZY_PARSE_NODE_IS_STRUCT_KIND(pn, RULE_dictorsetmaker_item)) {
        // The map has to exist before the pair is compiled, since store_map adds each pair to the
        // map lying beneath it.
        if (create_map) {
            EMIT_ARG(build, 1, ZY_EMIT_BUILD_MAP);
        }
        compile_node(comp, pn);
        EMIT(store_map);
        return;
    }
    if (ZY_PARSE_NODE_IS_STRUCT_KIND(pn, RULE_dictorsetmaker)) {
        zy_parse_node_struct_t *pns_dsm = (zy_parse_node_struct_t *)pn;
        zy_parse_node_t pn1 = pns_dsm->nodes[1];
        // The parser uses the same node for dictionaries and sets, so the shape of the first item
        // picks the kind, for comprehensions as well as for plain displays.
        bool first_is_pair =
            ZY_PARSE_NODE_IS_STRUCT_KIND(pns_dsm->nodes[0], RULE_dictorsetmaker_item);
        if (ZY_PARSE_NODE_IS_STRUCT_KIND(pn1, RULE_comp_for)) {
            compile_comprehension(comp, pns_dsm, first_is_pair ? SCOPE_DICT_COMP : SCOPE_SET_COMP);
            return;
        }
        zy_assert(ZY_PARSE_NODE_IS_STRUCT_KIND(pn1, RULE_dictorsetmaker_list));
        zy_parse_node_struct_t *pns1 = (zy_parse_node_struct_t *)pn1;
        zy_parse_node_t *nodes;
        size_t n = zy_parse_node_extract_list(&pns1->nodes[0], RULE_dictorsetmaker_list2, &nodes);

        // The first item decides between a dictionary and a set.
        if (first_is_pair) {
            if (create_map) {
                // The first item is stored apart from the list of the others, hence 1 + n: `{a: 1,
                // b: 2, c: 3}` has n = 2 and asks for a map of 3.
                EMIT_ARG(build, 1 + n, ZY_EMIT_BUILD_MAP);
            }
            compile_node(comp, pns_dsm->nodes[0]);
            EMIT(store_map);
        } else {
            compile_node(comp, pns_dsm->nodes[0]);
        }
        for (size_t i = 0; i < n; i++) {
            bool is_pair = ZY_PARSE_NODE_IS_STRUCT_KIND(nodes[i], RULE_dictorsetmaker_item);
            compile_node(comp, nodes[i]);
            // Later items must have the same form as the first, so `{a: 1, b}` and `{a, b: 1}` are
            // both reported as errors.
            if (first_is_pair) {
                if (!is_pair) {
                    compile_syntax_error(comp, (zy_parse_node_t)pns,
                                         ZY_MSG(compile_expect_key_value));
                    return;
                }
                EMIT(store_map);
            } else if (is_pair) {
                compile_syntax_error(comp, (zy_parse_node_t)pns, ZY_MSG(compile_expect_just_value));
                return;
            }
        }
        // A set is built in one step from all its elements, so it can be emitted only after the
        // loop, unlike a map, which is created first and filled pair by pair.
        if (!first_is_pair) {
            EMIT_ARG(build, 1 + n, ZY_EMIT_BUILD_SET);
        }
        return;
    }
    // a set of one element
    compile_node(comp, pn);
    EMIT_ARG(build, 1, ZY_EMIT_BUILD_SET);
}

void compile_atom_paren(compiler_t *comp, zy_parse_node_struct_t *pns) {
    if (ZY_PARSE_NODE_IS_NULL(pns->nodes[0])) {
        EMIT_ARG(build, 0, ZY_EMIT_BUILD_TUPLE);
        return;
    }
    // Anything but empty parentheses is taken to be a struct node here, with no check before the
    // cast; the parser must not leave a bare leaf in this slot.
    zy_parse_node_struct_t *pns2 = (zy_parse_node_struct_t *)pns->nodes[0];
    if (testlist_comp_has_comp_for(pns2)) {
        compile_comprehension(comp, pns2, SCOPE_GEN_EXPR);
    } else {
        compile_generic_tuple(comp, pns2);
    }
}

void compile_atom_bracket(compiler_t *comp, zy_parse_node_struct_t *pns) {
    if (ZY_PARSE_NODE_IS_NULL(pns->nodes[0])) {
        EMIT_ARG(build, 0, ZY_EMIT_BUILD_LIST);
    } else if (ZY_PARSE_NODE_IS_STRUCT_KIND(pns->nodes[0], RULE_testlist_comp)) {
        zy_parse_node_struct_t *pns2 = (zy_parse_node_struct_t *)pns->nodes[0];
        if (testlist_comp_has_comp_for(pns2)) {
            compile_comprehension(comp, pns2, SCOPE_LIST_COMP);
        } else {
            size_t n = ZY_PARSE_NODE_STRUCT_NUM_NODES(pns2);
            for (size_t i = 0; i < n; i++) {
                compile_node(comp, pns2->nodes[i]);
            }
            EMIT_ARG(build, n, ZY_EMIT_BUILD_LIST);
        }
    } else {
        // A single element is not wrapped in a testlist_comp node, so `[x]` arrives here with the
        // element itself as the child.
        compile_node(comp, pns->nodes[0]);
        EMIT_ARG(build, 1, ZY_EMIT_BUILD_LIST);
    }
}

void compile_atom_brace(compiler_t *comp, zy_parse_node_struct_t *pns) {
    compile_atom_brace_helper(comp, pns, true);
}

// Leaves the value with the key on top of it, the order in which store_map receives a pair.
void compile_dictorsetmaker_item(compiler_t *comp, zy_parse_node_struct_t *pns) {
    // values are evaluated before their keys
    compile_node(comp, pns->nodes[1]);
    compile_node(comp, pns->nodes[0]);
}

// ---- comprehensions ----

void compile_comprehension(compiler_t *comp, zy_parse_node_struct_t *pns, scope_kind_t kind) {
    zy_parse_node_struct_t *pns_comp_for = (zy_parse_node_struct_t *)pns->nodes[1];
    // The scope is created once, in the scope pass, and kept in the tree itself, so later passes
    // find the same scope through nodes[3]. Running another pass first would read a slot that has
    // not been filled.
    if (comp->pass == ZY_PASS_SCOPE) {
        scope_t *s =
            scope_new_and_link(comp, kind, (zy_parse_node_t)pns, comp->scope_cur->emit_options);
        pns_comp_for->nodes[3] = (zy_parse_node_t)s; // the parser's blank slot
    }
    scope_t *this_scope = (scope_t *)pns_comp_for->nodes[3];
    // Puts the comprehension's function on the stack, with no default arguments. The iterable
    // compiled next becomes its single argument, so this order must be kept.
    close_over_variables_etc(comp, this_scope, 0, 0);
    // The outermost iterable is evaluated here, in the enclosing scope.
    compile_node(comp, pns_comp_for->nodes[1]);
    // Taking the iterator here makes a generator expression over a non-iterable fail where it is
    // written, not when its first item is requested. The other kinds pass the iterable itself.
    if (kind == SCOPE_GEN_EXPR) {
        EMIT_ARG(get_iter, false);
    }
    EMIT_ARG(call_function, 1, 0, 0);
}

// Emits one `for` level of a comprehension body and calls itself for each nested `for`. The
// iterator must already be on the stack, and for_depth tells how many levels enclose this one,
// which is needed to find the collection.
void compile_scope_comp_iter(compiler_t *comp, zy_parse_node_struct_t *pns_comp_for,
                             zy_parse_node_t pn_inner_expr, int for_depth) {
    uint16_t l_top = comp_next_label(comp);
    uint16_t l_end = comp_next_label(comp);
    EMIT_ARG(label_assign, l_top);
    EMIT_ARG(for_iter, l_end);
    c_assign(comp, pns_comp_for->nodes[0], ASSIGN_STORE);
    zy_parse_node_t pn_iter = pns_comp_for->nodes[2];
    // Walks the clauses after this `for` in source order. Each `if` adds a test that returns to
    // l_top, which fetches the next item, and the walk goes on; a nested `for` or the end of the
    // clauses finishes it.
    for (;;) {
        if (ZY_PARSE_NODE_IS_NULL(pn_iter)) {
            compile_node(comp, pn_inner_expr);
            // A generator yields the item and pops the value that resuming leaves behind. The
            // other kinds add it to the collection, whose offset grows by 4 per level: 5 for
            // for_depth 0, 9 for 1 and 13 for 2.
            if (comp->scope_cur->kind == SCOPE_GEN_EXPR) {
                EMIT_ARG(yield, ZY_EMIT_YIELD_VALUE);
                EMIT(pop_top);
            } else {
                // The collection lies below one 4-slot iterator group per level.
                EMIT_ARG(store_comp, comp->scope_cur->kind, 4 * (size_t)for_depth + 5);
            }
            break;
        }
        zy_parse_node_struct_t *pns_iter = (zy_parse_node_struct_t *)pn_iter;
        if (ZY_PARSE_NODE_STRUCT_KIND(pns_iter) == RULE_comp_if) {
            c_if_cond(comp, pns_iter->nodes[0], false, l_top);
            pn_iter = pns_iter->nodes[1];
            continue;
        }
        zy_assert(ZY_PARSE_NODE_STRUCT_KIND(pns_iter) == RULE_comp_for);
        compile_node(comp, pns_iter->nodes[1]);
        EMIT_ARG(get_iter, true);
        // The nested call handles all remaining clauses and the inner expression, so this level
        // must stop its walk and emit only its own loop end.
        compile_scope_comp_iter(comp, pns_iter, pn_inner_expr, for_depth + 1);
        break;
    }
    EMIT_ARG(jump, l_top);
    EMIT_ARG(label_assign, l_end);
    EMIT(for_iter_end);
}

// ---- trailers ----

void compile_atom_expr_normal(compiler_t *comp, zy_parse_node_struct_t *pns) {
    compile_node(comp, pns->nodes[0]);
    if (ZY_PARSE_NODE_IS_NULL(pns->nodes[1])) {
        return; // `await x` without trailers
    }
    size_t num_trail = 1;
    // A lone trailer sits directly in nodes[1], while several are wrapped in an atom_expr_trailers
    // node. Pointing at the slot or at the wrapper's children lets the code below treat both as an
    // array of num_trail entries.
    zy_parse_node_struct_t **pns_trail = (zy_parse_node_struct_t **)&pns->nodes[1];
    if (ZY_PARSE_NODE_STRUCT_KIND(pns_trail[0]) == RULE_atom_expr_trailers) {
        num_trail = ZY_PARSE_NODE_STRUCT_NUM_NODES(pns_trail[0]);
        pns_trail = (zy_parse_node_struct_t **)&pns_trail[0]->nodes[0];
    }

    size_t i = 0;
    // Only a literal `super` name called with empty parentheses directly in a function scope
    // qualifies; `super(A, self)` goes through the general loop. The name itself was already
    // compiled above, so it lies under the two operands added here.
    if (comp->scope_cur->kind == SCOPE_FUNCTION && ZY_PARSE_NODE_IS_ID(pns->nodes[0]) &&
        ZY_PARSE_NODE_LEAF_ARG(pns->nodes[0]) == ZY_QSTR_super &&
        ZY_PARSE_NODE_STRUCT_KIND(pns_trail[0]) == RULE_trailer_paren &&
        ZY_PARSE_NODE_IS_NULL(pns_trail[0]->nodes[0])) {
        // super() in a function: the two-argument form with __class__ (a free variable of
        // the method) and the first parameter.
        compile_load_id(comp, ZY_QSTR___class__);
        bool found = false;
        scope_t *cur = comp->scope_cur;
        // Takes the first entry flagged as a parameter, whatever its name, so the object need not
        // be called `self`.
        for (size_t k = 0; k < cur->id_info_len; k++) {
            if (cur->id_info[k].flags & ID_FLAG_IS_PARAM) {
                compile_load_id(comp, cur->id_info[k].qst);
                found = true;
                break;
            }
        }
        if (!found) {
            compile_syntax_error(comp, (zy_parse_node_t)pns_trail[0],
                                 ZY_MSG(compile_super_no_self));
            return;
        }
        // For `super().f(x)` the method is looked up straight from the three stacked operands,
        // with no separate call of `super`. All three trailers are then consumed, hence i = 3; in
        // other cases only the first one is, and the loop below continues at 1.
        if (num_trail >= 3 && ZY_PARSE_NODE_STRUCT_KIND(pns_trail[1]) == RULE_trailer_period &&
            ZY_PARSE_NODE_STRUCT_KIND(pns_trail[2]) == RULE_trailer_paren) {
            EMIT_ARG(load_method, ZY_PARSE_NODE_LEAF_ARG(pns_trail[1]->nodes[0]), true);
            compile_trailer_paren_helper(comp, pns_trail[2]->nodes[0], true, 0);
            i = 3;
        } else {
            EMIT_ARG(call_function, 2, 0, 0);
            i = 1;
        }
    } else if (ZY_PARSE_NODE_IS_ID(pns->nodes[0]) &&
               ZY_PARSE_NODE_LEAF_ARG(pns->nodes[0]) == ZY_QSTR_OrderedDict &&
               ZY_PARSE_NODE_STRUCT_KIND(pns_trail[0]) == RULE_trailer_paren &&
               ZY_PARSE_NODE_IS_STRUCT_KIND(pns_trail[0]->nodes[0], RULE_atom_brace)) {
        // OrderedDict({...}): fill the new object item by item, in source order.
        EMIT_ARG(call_function, 0, 0, 0);
        compile_atom_brace_helper(comp, (zy_parse_node_struct_t *)pns_trail[0]->nodes[0], false);
        i = 1;
    }

    // For `a.b.c(x)` entry 0 is an attribute followed by another attribute and is compiled alone.
    // Entry 1 is followed by a call, so the two are merged into a method call, and the extra
    // increment skips the parentheses.
    for (; i < num_trail; i++) {
        if (i + 1 < num_trail && ZY_PARSE_NODE_STRUCT_KIND(pns_trail[i]) == RULE_trailer_period &&
            ZY_PARSE_NODE_STRUCT_KIND(pns_trail[i + 1]) == RULE_trailer_paren) {
            // a.f(...) calls the method without making a bound method
            EMIT_ARG(load_method, ZY_PARSE_NODE_LEAF_ARG(pns_trail[i]->nodes[0]), false);
            compile_trailer_paren_helper(comp, pns_trail[i + 1]->nodes[0], true, 0);
            i += 1;
        } else {
            compile_node(comp, (zy_parse_node_t)pns_trail[i]);
        }
    }
}

// Pushes start, stop and, if written, step, then builds the slice from 2 or 3 values. A missing
// start or stop is pushed as None to keep the positions fixed, while a missing step is left out,
// so `x[1:5:]` builds from 2 values and `x[1:5:2]` from 3.
void compile_subscript(compiler_t *comp, zy_parse_node_struct_t *pns) {
    if (ZY_PARSE_NODE_STRUCT_KIND(pns) == RULE_subscript_2) {
        compile_node(comp, pns->nodes[0]); // start
        // Moving on to the inner node leaves both forms at a subscript_3, so the rest needs no
        // knowledge of whether a start was given.
        pns = (zy_parse_node_struct_t *)pns->nodes[1];
    } else {
        EMIT_ARG(load_const_tok, ZY_TOKEN_KW_NONE); // no start
    }
    zy_assert(ZY_PARSE_NODE_STRUCT_KIND(pns) == RULE_subscript_3);
    zy_parse_node_t pn = pns->nodes[0];
    if (ZY_PARSE_NODE_IS_NULL(pn)) {
        // [?:]
        EMIT_ARG(load_const_tok, ZY_TOKEN_KW_NONE);
        EMIT_ARG(build, 2, ZY_EMIT_BUILD_SLICE);
        return;
    }
    if (ZY_PARSE_NODE_IS_STRUCT_KIND(pn, RULE_subscript_3c)) {
        // [?::] or [?::x]
        EMIT_ARG(load_const_tok, ZY_TOKEN_KW_NONE);
        zy_parse_node_t pn_step = ((zy_parse_node_struct_t *)pn)->nodes[0];
        if (ZY_PARSE_NODE_IS_NULL(pn_step)) {
            EMIT_ARG(build, 2, ZY_EMIT_BUILD_SLICE);
        } else {
            compile_node(comp, pn_step);
            EMIT_ARG(build, 3, ZY_EMIT_BUILD_SLICE);
        }
        return;
    }
    if (ZY_PARSE_NODE_IS_STRUCT_KIND(pn, RULE_subscript_3d)) {
        // [?:x:] or [?:x:x]
        zy_parse_node_struct_t *pns_d = (zy_parse_node_struct_t *)pn;
        compile_node(comp, pns_d->nodes[0]);
        zy_parse_node_struct_t *pns_sliceop = (zy_parse_node_struct_t *)pns_d->nodes[1];
        if (ZY_PARSE_NODE_IS_NULL(pns_sliceop->nodes[0])) {
            EMIT_ARG(build, 2, ZY_EMIT_BUILD_SLICE);
        } else {
            compile_node(comp, pns_sliceop->nodes[0]);
            EMIT_ARG(build, 3, ZY_EMIT_BUILD_SLICE);
        }
        return;
    }
    // [?:x]
    compile_node(comp, pn);
    EMIT_ARG(build, 2, ZY_EMIT_BUILD_SLICE);
}

// ---- yield and await ----

void compile_yield_from(compiler_t *comp) {
    EMIT_ARG(get_iter, false);
    // Delegation needs a value to send into the iterator at its first resumption, and None is the
    // one a fresh generator accepts.
    EMIT_ARG(load_const_tok, ZY_TOKEN_KW_NONE);
    EMIT_ARG(yield, ZY_EMIT_YIELD_FROM);
}

// Expects the object on the stack, calls the named method without arguments and then delegates to
// an iterator over the result, leaving the final value on the stack.
void compile_await_object_method(compiler_t *comp, qstr method) {
    EMIT_ARG(load_method, method, false);
    EMIT_ARG(call_method, 0, 0, 0);
    compile_yield_from(comp);
}

// Allowed only directly in a function or lambda, so a yield within a comprehension or class body
// is rejected. A bare `yield` gives None.
void compile_yield_expr(compiler_t *comp, zy_parse_node_struct_t *pns) {
    if (comp->scope_cur->kind != SCOPE_FUNCTION && comp->scope_cur->kind != SCOPE_LAMBDA) {
        compile_syntax_error(comp, (zy_parse_node_t)pns, ZY_MSG(compile_yield_outside_function));
        return;
    }
    if (ZY_PARSE_NODE_IS_NULL(pns->nodes[0])) {
        EMIT_ARG(load_const_tok, ZY_TOKEN_KW_NONE);
        EMIT_ARG(yield, ZY_EMIT_YIELD_VALUE);
    } else if (ZY_PARSE_NODE_IS_STRUCT_KIND(pns->nodes[0], RULE_yield_arg_from)) {
        zy_parse_node_struct_t *pns_from = (zy_parse_node_struct_t *)pns->nodes[0];
        // Plain `yield` is accepted in an async function, but `yield from` is reported as an error
        // before its operand is compiled.
        if (comp->scope_cur->scope_flags & ZY_SCOPE_FLAG_ASYNC) {
            compile_syntax_error(comp, (zy_parse_node_t)pns_from,
                                 ZY_MSG(compile_yield_from_in_async));
            return;
        }
        compile_node(comp, pns_from->nodes[0]);
        compile_yield_from(comp);
    } else {
        compile_node(comp, pns->nodes[0]);
        EMIT_ARG(yield, ZY_EMIT_YIELD_VALUE);
    }
}

void compile_atom_expr_await(compiler_t *comp, zy_parse_node_struct_t *pns) {
    if (comp->scope_cur->kind != SCOPE_FUNCTION && comp->scope_cur->kind != SCOPE_LAMBDA) {
        compile_syntax_error(comp, (zy_parse_node_t)pns, ZY_MSG(compile_await_outside_function));
        return;
    }
    // The operand is compiled together with its trailers, so `await f(x)` awaits the result of the
    // call and not `f`.
    compile_atom_expr_normal(comp, pns);
    EMIT_ARG(load_method, ZY_QSTR___await__, false);
    EMIT_ARG(call_method, 0, 0, 0);
    EMIT_ARG(load_const_tok, ZY_TOKEN_KW_NONE);
    // The result of __await__ is delegated to directly. Unlike compile_yield_from, this path emits
    // no get_iter, so that result must itself be an iterator.
    EMIT_ARG(yield, ZY_EMIT_YIELD_FROM);
}
