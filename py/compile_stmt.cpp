// Code generation for statements: assignment and deletion targets, control flow, exception
// handling, context managers, the asynchronous forms and imports.

#include "py/compile_impl.h"
#include "py/pystack.h"
#include "py/runtime.h"
#include "py/zystate.h"
#include "supervisor/shared/translate/translate.h"

// A testlist_comp node holding a comprehension: the element and a comp_for.
static bool testlist_comp_has_comp_for(zy_parse_node_struct_t *pns) {
    // The count is tested first, so nodes[1] is read when it is known to exist. A plain pair such
    // as `(a, b)` also has two nodes, so the kind of the second one tells it apart from `(x for x
    // in y)`.
    return ZY_PARSE_NODE_STRUCT_NUM_NODES(pns) == 2 &&
           ZY_PARSE_NODE_IS_STRUCT_KIND(pns->nodes[1], RULE_comp_for);
}

// Opens a loop: new break and continue labels at the current except level. The break label
// is L and the continue label L + 1.
struct loop_labels_t {
    // The three old_ fields hold the enclosing loop's state, so nested loops keep their state on
    // the C++ call stack. The two new labels are kept here as well because the loop compilers
    // place them after the compiler state has gone back to the outer loop.
    uint16_t old_break_label;
    uint16_t old_continue_label;
    uint16_t old_break_continue_except_level;
    uint16_t break_label;
    uint16_t continue_label;
};

// The result must be handed back to end_break_continue_block once the loop body is compiled, and
// loops must close in the reverse order of opening, since the end call restores whatever this call
// saved.
static loop_labels_t start_break_continue_block(compiler_t *comp) {
    loop_labels_t l;
    l.old_break_label = comp->break_label;
    l.old_continue_label = comp->continue_label;
    l.old_break_continue_except_level = comp->break_continue_except_level;
    l.break_label = comp_next_label(comp);
    l.continue_label = comp_next_label(comp);
    comp->break_label = l.break_label;
    comp->continue_label = l.continue_label;
    // The except level at the loop's start is the base for unwinding. A loop opened at level 1
    // with a `break` at level 3 gives 3 - 1 = 2 blocks to unwind on the way out.
    comp->break_continue_except_level = comp->cur_except_level;
    return l;
}

static void end_break_continue_block(compiler_t *comp, const loop_labels_t &l) {
    comp->break_label = l.old_break_label;
    comp->continue_label = l.old_continue_label;
    comp->break_continue_except_level = l.old_break_continue_except_level;
}

// Opens an exception-handling block and keeps exc_stack_size at the deepest nesting met in the
// scope: levels 1, 2, 1, 2 leave it at 2. Each call needs a matching
// compile_decrease_except_level, on error paths too, or the unwind counts of later break and
// continue statements would be too high.
static void compile_increase_except_level(compiler_t *comp, size_t label, int kind) {
    EMIT_ARG(setup_block, label, kind);
    comp->cur_except_level += 1;
    if (comp->cur_except_level > comp->scope_cur->exc_stack_size) {
        comp->scope_cur->exc_stack_size = comp->cur_except_level;
    }
}

static void compile_decrease_except_level(compiler_t *comp) {
    zy_assert(comp->cur_except_level > 0);
    // The test stands on its own beside the assert: at level zero the count stays zero instead of
    // going below it, and END_FINALLY is emitted either way.
    if (comp->cur_except_level > 0) {
        comp->cur_except_level -= 1;
    }
    EMIT(end_finally);
}

// ---- assignment targets ----

static void c_assign_atom_expr(compiler_t *comp, zy_parse_node_struct_t *pns,
                               assign_kind_t assign_kind) {
    // An augmented assignment calls this twice, first with ASSIGN_AUG_LOAD and then with
    // ASSIGN_AUG_STORE. The load leaves the object, and the index if there is one, on the stack,
    // so the store must not compile them again: in `f().x += 1`, f is called once.
    if (assign_kind != ASSIGN_AUG_STORE) {
        compile_node(comp, pns->nodes[0]);
    }
    if (ZY_PARSE_NODE_IS_STRUCT(pns->nodes[1])) {
        zy_parse_node_struct_t *pns1 = (zy_parse_node_struct_t *)pns->nodes[1];
        if (ZY_PARSE_NODE_STRUCT_KIND(pns1) == RULE_atom_expr_trailers) {
            size_t n = ZY_PARSE_NODE_STRUCT_NUM_NODES(pns1);
            if (assign_kind != ASSIGN_AUG_STORE) {
                // All trailers but the last are ordinary loads that lead to the object being
                // changed. For `a.b[0].c = v` the trailers are `.b`, `[0]` and `.c`: the first two
                // are compiled here and `.c` becomes the store.
                for (size_t i = 0; i + 1 < n; i++) {
                    compile_node(comp, pns1->nodes[i]);
                }
            }
            pns1 = (zy_parse_node_struct_t *)pns1->nodes[n - 1];
        }
        if (ZY_PARSE_NODE_STRUCT_KIND(pns1) == RULE_trailer_bracket) {
            if (assign_kind == ASSIGN_AUG_STORE) {
                // The stack holds object, index, result, with the result on top. A store expects
                // the value lowest, as in a plain assignment where it was pushed first, so the
                // rotation gives result, object, index.
                EMIT(rot_three);
                EMIT_ARG(subscr, ZY_EMIT_SUBSCR_STORE);
            } else {
                compile_node(comp, pns1->nodes[0]);
                if (assign_kind == ASSIGN_AUG_LOAD) {
                    // Loading the item uses up an object and an index, so both are copied first
                    // and the originals wait below for the later ASSIGN_AUG_STORE call.
                    EMIT(dup_top_two);
                    EMIT_ARG(subscr, ZY_EMIT_SUBSCR_LOAD);
                } else {
                    EMIT_ARG(subscr, ZY_EMIT_SUBSCR_STORE);
                }
            }
            return;
        }
        if (ZY_PARSE_NODE_STRUCT_KIND(pns1) == RULE_trailer_period) {
            qstr attr = ZY_PARSE_NODE_LEAF_ARG(pns1->nodes[0]);
            if (assign_kind == ASSIGN_AUG_LOAD) {
                EMIT(dup_top);
                EMIT_ARG(attr, attr, ZY_EMIT_ATTR_LOAD);
            } else {
                if (assign_kind == ASSIGN_AUG_STORE) {
                    // The attribute form of the same reordering: object, result becomes result,
                    // object, the layout a plain attribute store has.
                    EMIT(rot_two);
                }
                EMIT_ARG(attr, attr, ZY_EMIT_ATTR_STORE);
            }
            return;
        }
    }
    // Reached when there is no trailer node or the last one is neither a subscript nor an
    // attribute, for example the call in `f(x) = 1`.
    compile_syntax_error(comp, (zy_parse_node_t)pns, ZY_MSG(compile_cannot_assign));
}

// Stores the value on top of the stack into a sequence of targets. The first loop looks for a
// starred target and emits the unpacking, the second emits the stores. At most one target may be
// starred, since two would leave the split of the items undecided.
static void c_assign_tuple(compiler_t *comp, size_t num_tail, zy_parse_node_t *nodes_tail) {
    size_t have_star_index = (size_t)-1;
    for (size_t i = 0; i < num_tail; i++) {
        if (ZY_PARSE_NODE_IS_STRUCT_KIND(nodes_tail[i], RULE_star_expr)) {
            if (have_star_index == (size_t)-1) {
                // The arguments are the numbers of targets before and after the star. For `a, *b,
                // c, d` the star is at index 1 of 4, giving 1 before and 4 - 1 - 1 = 2 after.
                EMIT_ARG(unpack_ex, i, num_tail - i - 1);
                have_star_index = i;
            } else {
                compile_syntax_error(comp, nodes_tail[i], ZY_MSG(compile_multiple_starred));
                return;
            }
        }
    }
    // The index still holds (size_t)-1, so no star was seen and the item count must match the
    // target count exactly. With a star, unpack_ex has been emitted already and a second unpack
    // would take the wrong value apart.
    if (have_star_index == (size_t)-1) {
        EMIT_ARG(unpack_sequence, num_tail);
    }
    // Targets are stored from left to right, each store taking the top value, so the unpack
    // instruction has to leave the leftmost item on top.
    for (size_t i = 0; i < num_tail; i++) {
        if (i == have_star_index) {
            // The star_expr wrapper is taken off before the call because c_assign has no case for
            // it. That is also why a starred target outside a sequence ends in the cannot-assign
            // error.
            c_assign(comp, ((zy_parse_node_struct_t *)nodes_tail[i])->nodes[0], ASSIGN_STORE);
        } else {
            c_assign(comp, nodes_tail[i], ASSIGN_STORE);
        }
    }
}

// Emits the code that stores the top of the stack into a target, and recurses through
// c_assign_tuple for nested ones such as `a, (b, c) = v`. The two augmented kinds work for names,
// attributes and subscripts, while sequences of targets accept ASSIGN_STORE alone.
void c_assign(compiler_t *comp, zy_parse_node_t pn, assign_kind_t assign_kind) {
    zy_cstack_check(); // nested target lists recurse here
    zy_assert(!ZY_PARSE_NODE_IS_NULL(pn));
    if (ZY_PARSE_NODE_IS_LEAF(pn)) {
        if (!ZY_PARSE_NODE_IS_ID(pn)) {
            goto cannot_assign;
        }
        // A name leaves nothing on the stack to reuse between the load and the store, so both
        // store kinds come down to the same instruction.
        if (assign_kind == ASSIGN_AUG_LOAD) {
            compile_load_id(comp, ZY_PARSE_NODE_LEAF_ARG(pn));
        } else {
            compile_store_id(comp, ZY_PARSE_NODE_LEAF_ARG(pn));
        }
        return;
    }
    if (ZY_PARSE_NODE_IS_NULL(pn)) {
        goto cannot_assign;
    }
    {
        zy_parse_node_struct_t *pns = (zy_parse_node_struct_t *)pn;
        switch (ZY_PARSE_NODE_STRUCT_KIND(pns)) {
        case RULE_atom_expr_normal:
            c_assign_atom_expr(comp, pns, assign_kind);
            return;
        case RULE_testlist_star_expr:
        case RULE_exprlist:
            if (assign_kind != ASSIGN_STORE) {
                goto cannot_assign;
            }
            c_assign_tuple(comp, ZY_PARSE_NODE_STRUCT_NUM_NODES(pns), pns->nodes);
            return;
        case RULE_atom_paren:
            // Parentheses are stricter than brackets: an empty pair, or content that is not a
            // testlist_comp, is refused here, whereas `[]` and `[a]` are accepted below.
            if (ZY_PARSE_NODE_IS_NULL(pns->nodes[0]) || assign_kind != ASSIGN_STORE ||
                !ZY_PARSE_NODE_IS_STRUCT_KIND(pns->nodes[0], RULE_testlist_comp)) {
                goto cannot_assign;
            }
            pns = (zy_parse_node_struct_t *)pns->nodes[0];
            break;
        case RULE_atom_bracket:
            if (assign_kind != ASSIGN_STORE) {
                goto cannot_assign;
            }
            if (ZY_PARSE_NODE_IS_NULL(pns->nodes[0])) {
                // With no targets this emits an unpack of zero items, so the value is still
                // checked at run time to be an empty iterable.
                c_assign_tuple(comp, 0, nullptr); // `[] = x`
                return;
            }
            if (!ZY_PARSE_NODE_IS_STRUCT_KIND(pns->nodes[0], RULE_testlist_comp)) {
                // The lone child is not wrapped in a list node, so the bracket node's own child
                // array is passed as an array of length one.
                c_assign_tuple(comp, 1, pns->nodes); // brackets around one target
                return;
            }
            pns = (zy_parse_node_struct_t *)pns->nodes[0];
            break;
        default:
            goto cannot_assign;
        }
        // A parenthesised or bracketed sequence of targets.
        if (testlist_comp_has_comp_for(pns)) {
            // A comprehension shares the testlist_comp kind with a target list, so `[x for x in y]
            // = z` gets this far and has to be turned away before its two nodes are taken for two
            // targets.
            goto cannot_assign;
        }
        c_assign_tuple(comp, ZY_PARSE_NODE_STRUCT_NUM_NODES(pns), pns->nodes);
        return;
    }

cannot_assign:
    compile_syntax_error(comp, pn, ZY_MSG(compile_cannot_assign));
}

// ---- simple statements ----

void compile_expr_stmt(compiler_t *comp, zy_parse_node_struct_t *pns) {
    // A null right side means a bare expression. Otherwise the node's kind selects an annotated,
    // augmented or chained assignment, and whatever is left is a plain assignment.
    zy_parse_node_t pn_rhs = pns->nodes[1];
    if (ZY_PARSE_NODE_IS_NULL(pn_rhs)) {
        // Both conditions matter: an expression statement inside a function typed at the prompt is
        // compiled in the function's scope, so its value is dropped as usual.
        if (comp->is_repl && comp->scope_cur->kind == SCOPE_MODULE) {
            // At the prompt an expression's value is shown.
            compile_load_id(comp, ZY_QSTR___repl_print__);
            compile_node(comp, pns->nodes[0]);
            EMIT_ARG(call_function, 1, 0, 0);
            EMIT(pop_top);
        } else if ((ZY_PARSE_NODE_IS_LEAF(pns->nodes[0]) && !ZY_PARSE_NODE_IS_ID(pns->nodes[0])) ||
                   ZY_PARSE_NODE_IS_STRUCT_KIND(pns->nodes[0], RULE_const_object)) {
            // a lone constant does nothing
        } else {
            // The expression runs for its effects and its value is popped to keep the stack level.
            // A bare name is compiled too, because looking it up can raise NameError.
            compile_node(comp, pns->nodes[0]);
            EMIT(pop_top);
        }
        return;
    }

    if (ZY_PARSE_NODE_IS_STRUCT(pn_rhs)) {
        zy_parse_node_struct_t *pns1 = (zy_parse_node_struct_t *)pn_rhs;
        size_t kind = ZY_PARSE_NODE_STRUCT_KIND(pns1);
        if (kind == RULE_annassign) {
            if (ZY_PARSE_NODE_IS_NULL(pns1->nodes[1])) {
                // `x: T` declares x local in a function; the annotation is not evaluated.
                if (comp->scope_cur->kind == SCOPE_FUNCTION && ZY_PARSE_NODE_IS_ID(pns->nodes[0])) {
                    scope_find_or_add_id(comp->scope_cur, ZY_PARSE_NODE_LEAF_ARG(pns->nodes[0]),
                                         ID_INFO_KIND_LOCAL);
                }
                return;
            }
            // An annotation with a value drops the type and goes on as a plain assignment, so `x:
            // T = v` emits the same code as `x = v`.
            pn_rhs = pns1->nodes[1];
        } else if (kind == RULE_expr_stmt_augassign) {
            // For `a[i] += v` the stack goes from object, index, old value to object, index, old
            // value, v, then to object, index, result after the operation, which is the layout
            // ASSIGN_AUG_STORE expects.
            c_assign(comp, pns->nodes[0], ASSIGN_AUG_LOAD);
            compile_node(comp, pns1->nodes[1]);
            // The token's distance from ZY_TOKEN_DEL_PIPE_EQUAL is added to
            // ZY_BINARY_OP_INPLACE_OR, so a token two places further on selects the operation two
            // places further on. Reordering one of the two enumerations without the other would
            // silently select wrong operators.
            size_t tok = ZY_PARSE_NODE_LEAF_ARG(pns1->nodes[0]);
            // The augmented-assignment kinds run parallel to the in-place operations.
            EMIT_ARG(binary_op,
                     (zy_binary_op_t)(ZY_BINARY_OP_INPLACE_OR + (tok - ZY_TOKEN_DEL_PIPE_EQUAL)));
            c_assign(comp, pns->nodes[0], ASSIGN_AUG_STORE);
            return;
        } else if (kind == RULE_expr_stmt_assign_list) {
            // a = b = v: the value once, then every target from the left.
            size_t rhs = ZY_PARSE_NODE_STRUCT_NUM_NODES(pns1) - 1;
            // The first target is in pns->nodes[0] and the list holds the other targets followed
            // by the value. For `a = b = c = v` the list is b, c, v, so rhs is 2 and v is at index
            // 2.
            compile_node(comp, pns1->nodes[rhs]);
            if (rhs > 0) {
                EMIT(dup_top);
            }
            c_assign(comp, pns->nodes[0], ASSIGN_STORE);
            for (size_t i = 0; i < rhs; i++) {
                // A copy is made for every target except the last, which takes the original, so
                // nothing is left over. With targets a, b and c there are two copies and three
                // stores.
                if (i + 1 < rhs) {
                    EMIT(dup_top);
                }
                c_assign(comp, pns1->nodes[i], ASSIGN_STORE);
            }
            return;
        }
    }

    // Plain assignment; `a, b = c, d` swaps through the stack without building a tuple.
    if (ZY_PARSE_NODE_IS_STRUCT_KIND(pn_rhs, RULE_testlist_star_expr) &&
        ZY_PARSE_NODE_IS_STRUCT_KIND(pns->nodes[0], RULE_testlist_star_expr)) {
        zy_parse_node_struct_t *pns0 = (zy_parse_node_struct_t *)pns->nodes[0];
        zy_parse_node_struct_t *pns1 = (zy_parse_node_struct_t *)pn_rhs;
        // The shortcut needs exactly two items on both sides and no starred target, since a star
        // would need the general unpacking with its variable item count.
        if (ZY_PARSE_NODE_STRUCT_NUM_NODES(pns0) == 2 &&
            ZY_PARSE_NODE_STRUCT_NUM_NODES(pns1) == 2 &&
            !ZY_PARSE_NODE_IS_STRUCT_KIND(pns0->nodes[0], RULE_star_expr) &&
            !ZY_PARSE_NODE_IS_STRUCT_KIND(pns0->nodes[1], RULE_star_expr)) {
            compile_node(comp, pns1->nodes[0]);
            compile_node(comp, pns1->nodes[1]);
            // After `c, d` are pushed, d is on top. Swapping them lets c go to the first target
            // and d to the second, which keeps Python's left-to-right order of stores. Both values
            // are computed before the first store, so `a, b = b, a` works.
            EMIT(rot_two);
            c_assign(comp, pns0->nodes[0], ASSIGN_STORE);
            c_assign(comp, pns0->nodes[1], ASSIGN_STORE);
            return;
        }
    }
    // The value is compiled before the target, so the object and index of a target such as `a[i]`
    // are evaluated after the right side.
    compile_node(comp, pn_rhs);
    c_assign(comp, pns->nodes[0], ASSIGN_STORE);
}

// Follows c_assign_atom_expr in shape: load everything up to the last trailer, then let that
// trailer choose the delete instruction. A parenthesised list deletes its items one by one and may
// be nested, hence the stack check.
static void c_del_stmt(compiler_t *comp, zy_parse_node_t pn) {
    zy_cstack_check();
    if (ZY_PARSE_NODE_IS_ID(pn)) {
        compile_delete_id(comp, ZY_PARSE_NODE_LEAF_ARG(pn));
        return;
    }
    if (ZY_PARSE_NODE_IS_STRUCT_KIND(pn, RULE_atom_expr_normal)) {
        zy_parse_node_struct_t *pns = (zy_parse_node_struct_t *)pn;
        if (ZY_PARSE_NODE_IS_STRUCT(pns->nodes[1])) {
            compile_node(comp, pns->nodes[0]);
            zy_parse_node_struct_t *pns1 = (zy_parse_node_struct_t *)pns->nodes[1];
            if (ZY_PARSE_NODE_STRUCT_KIND(pns1) == RULE_atom_expr_trailers) {
                size_t n = ZY_PARSE_NODE_STRUCT_NUM_NODES(pns1);
                for (size_t i = 0; i + 1 < n; i++) {
                    compile_node(comp, pns1->nodes[i]);
                }
                // What remains is the trailer that names the thing to delete. In `del a.b[0]` the
                // `.b` was loaded as a value and `[0]` is deleted from it. A call as the last
                // trailer matches neither case below and ends in the error.
                pns1 = (zy_parse_node_struct_t *)pns1->nodes[n - 1];
            }
            if (ZY_PARSE_NODE_STRUCT_KIND(pns1) == RULE_trailer_bracket) {
                compile_node(comp, pns1->nodes[0]);
                EMIT_ARG(subscr, ZY_EMIT_SUBSCR_DELETE);
                return;
            }
            if (ZY_PARSE_NODE_STRUCT_KIND(pns1) == RULE_trailer_period) {
                EMIT_ARG(attr, ZY_PARSE_NODE_LEAF_ARG(pns1->nodes[0]), ZY_EMIT_ATTR_DELETE);
                return;
            }
        }
    } else if (ZY_PARSE_NODE_IS_STRUCT_KIND(pn, RULE_atom_paren)) {
        zy_parse_node_t inner = ((zy_parse_node_struct_t *)pn)->nodes[0];
        if (ZY_PARSE_NODE_IS_STRUCT_KIND(inner, RULE_testlist_comp)) {
            zy_parse_node_struct_t *pns = (zy_parse_node_struct_t *)inner;
            if (!testlist_comp_has_comp_for(pns)) {
                for (size_t i = 0; i < ZY_PARSE_NODE_STRUCT_NUM_NODES(pns); ++i) {
                    c_del_stmt(comp, pns->nodes[i]);
                }
                return;
            }
        }
    }
    compile_syntax_error(comp, pn, ZY_MSG(compile_cannot_delete));
}

void compile_del_stmt(compiler_t *comp, zy_parse_node_struct_t *pns) {
    zy_parse_node_t *nodes;
    // Gives one item or many in the same array form, so `del a` and `del a, b` share the loop.
    size_t n = zy_parse_node_extract_list(&pns->nodes[0], RULE_exprlist, &nodes);
    for (size_t i = 0; i < n; i++) {
        c_del_stmt(comp, nodes[i]);
    }
}

void compile_break_cont_stmt(compiler_t *comp, zy_parse_node_struct_t *pns) {
    bool is_break = ZY_PARSE_NODE_STRUCT_KIND(pns) == RULE_break_stmt;
    uint16_t label = is_break ? comp->break_label : comp->continue_label;
    // The label is INVALID_LABEL where no loop is open. It must be tested before the jump is
    // emitted, as there is no target to unwind to.
    if (label == INVALID_LABEL) {
        compile_syntax_error(comp, (zy_parse_node_t)pns,
                             is_break ? ZY_MSG(compile_break_outside_loop)
                                      : ZY_MSG(compile_continue_outside_loop));
        return;
    }
    zy_assert(comp->cur_except_level >= comp->break_continue_except_level);
    // The second argument is how many exception blocks opened since the loop began lie between
    // here and the target. A `break` directly in the loop body gives 0, and one inside a `try`
    // with a `finally` in that body gives 1, so the finally code runs before the loop is left.
    EMIT_ARG(unwind_jump, label, comp->cur_except_level - comp->break_continue_except_level);
}

void compile_return_stmt(compiler_t *comp, zy_parse_node_struct_t *pns) {
    if (comp->scope_cur->kind != SCOPE_FUNCTION) {
        compile_syntax_error(comp, (zy_parse_node_t)pns, ZY_MSG(compile_return_outside_function));
        return;
    }
    // A bare `return` still has to put a value on the stack, since return_value takes one.
    if (ZY_PARSE_NODE_IS_NULL(pns->nodes[0])) {
        EMIT_ARG(load_const_tok, ZY_TOKEN_KW_NONE);
    } else {
        compile_node(comp, pns->nodes[0]);
    }
    EMIT(return_value);
}

void compile_yield_stmt(compiler_t *comp, zy_parse_node_struct_t *pns) {
    compile_node(comp, pns->nodes[0]);
    // The value of a yield expression is whatever the caller sends in. As a statement nobody uses
    // it, so it is popped.
    EMIT(pop_top);
}

void compile_raise_stmt(compiler_t *comp, zy_parse_node_struct_t *pns) {
    // The count tells the instruction how many values to take: 0 for a bare `raise`, which
    // re-raises the current exception, 1 for `raise e`, and 2 for `raise e from cause`, pushed in
    // that order.
    if (ZY_PARSE_NODE_IS_NULL(pns->nodes[0])) {
        EMIT_ARG(raise_varargs, 0);
    } else if (ZY_PARSE_NODE_IS_STRUCT_KIND(pns->nodes[0], RULE_raise_stmt_arg)) {
        zy_parse_node_struct_t *pns_arg = (zy_parse_node_struct_t *)pns->nodes[0];
        compile_node(comp, pns_arg->nodes[0]);
        compile_node(comp, pns_arg->nodes[1]);
        EMIT_ARG(raise_varargs, 2);
    } else {
        compile_node(comp, pns->nodes[0]);
        EMIT_ARG(raise_varargs, 1);
    }
}

void compile_assert_stmt(compiler_t *comp, zy_parse_node_struct_t *pns) {
    // With optimisation on, no code is emitted at all, so neither the condition nor the message is
    // evaluated and their side effects do not happen.
    if (ZY_STATE_VM(zy_optimise_value) != 0) {
        return;
    }
    uint16_t l_end = comp_next_label(comp);
    // Jumps to the end when the condition is true, so the message expression is evaluated after a
    // failure and not otherwise.
    c_if_cond(comp, pns->nodes[0], true, l_end);
    // The name is loaded as a global, so a local variable called AssertionError does not change
    // what is raised. Without a message the class itself is raised and no call is emitted.
    EMIT_ARG(load_global, ZY_QSTR_AssertionError, ZY_EMIT_IDOP_GLOBAL_GLOBAL);
    if (!ZY_PARSE_NODE_IS_NULL(pns->nodes[1])) {
        compile_node(comp, pns->nodes[1]);
        EMIT_ARG(call_function, 1, 0, 0);
    }
    EMIT_ARG(raise_varargs, 1);
    EMIT_ARG(label_assign, l_end);
}

// ---- imports ----

// Emits IMPORT_NAME for a (possibly dotted, possibly aliased) module name and gives the name
// the result is stored under.
static void do_import_name(compiler_t *comp, zy_parse_node_t pn, qstr *q_base) {
    // The caller must have pushed the level and then the from-list, in that order, since
    // IMPORT_NAME uses both. The module is left on the stack for the caller to store or take names
    // from.
    bool is_as = false;
    if (ZY_PARSE_NODE_IS_STRUCT_KIND(pn, RULE_dotted_as_name)) {
        zy_parse_node_struct_t *pns = (zy_parse_node_struct_t *)pn;
        *q_base = ZY_PARSE_NODE_LEAF_ARG(pns->nodes[1]);
        pn = pns->nodes[0];
        is_as = true;
    }
    if (ZY_PARSE_NODE_IS_NULL(pn)) {
        // `from . import x`: the empty name
        *q_base = ZY_QSTR_;
        EMIT_ARG(import, ZY_QSTR_, ZY_EMIT_IMPORT_NAME);
        return;
    }
    if (ZY_PARSE_NODE_IS_ID(pn)) {
        qstr q_full = ZY_PARSE_NODE_LEAF_ARG(pn);
        if (!is_as) {
            *q_base = q_full;
        }
        EMIT_ARG(import, q_full, ZY_EMIT_IMPORT_NAME);
        return;
    }
    zy_assert(ZY_PARSE_NODE_IS_STRUCT_KIND(pn, RULE_dotted_name));
    zy_parse_node_struct_t *pns = (zy_parse_node_struct_t *)pn;
    size_t n = ZY_PARSE_NODE_STRUCT_NUM_NODES(pns);
    // Without an alias `import a.b.c` binds the first part, so the name given back is `a`, while
    // the instruction still receives the full dotted name.
    if (!is_as) {
        *q_base = ZY_PARSE_NODE_LEAF_ARG(pns->nodes[0]);
    }
    // Join the parts with dots in a temporary buffer on the Python stack.
    size_t len = n - 1;
    // The length starts at n - 1 for the dots and adds the parts: `a.bc` has two parts, so 1 + 1 +
    // 2 = 4 bytes, with no terminating zero, since qstr_from_strn is given the length.
    for (size_t i = 0; i < n; i++) {
        len += qstr_len(ZY_PARSE_NODE_LEAF_ARG(pns->nodes[i]));
    }
    char *buf = static_cast<char *>(zy_pystack_alloc(len == 0 ? 1 : len));
    char *dest = buf;
    for (size_t i = 0; i < n; i++) {
        if (i > 0) {
            *dest++ = '.';
        }
        size_t part_len;
        const uint8_t *part = qstr_data(ZY_PARSE_NODE_LEAF_ARG(pns->nodes[i]), &part_len);
        memcpy(dest, part, part_len);
        dest += part_len;
    }
    // The string must be made while the buffer is still allocated, because buf is read here and
    // released on the next line.
    qstr q_full = qstr_from_strn(buf, len);
    zy_pystack_free(buf);
    EMIT_ARG(import, q_full, ZY_EMIT_IMPORT_NAME);
    // With no from-list, importing `a.b.c` yields the top package a. For `import a.b.c as d` the
    // attributes b and c are loaded in turn, so that d is bound to the innermost module.
    if (is_as) {
        for (size_t i = 1; i < n; i++) {
            EMIT_ARG(attr, ZY_PARSE_NODE_LEAF_ARG(pns->nodes[i]), ZY_EMIT_ATTR_LOAD);
        }
    }
}

void compile_import_name(compiler_t *comp, zy_parse_node_struct_t *pns) {
    zy_parse_node_t *nodes;
    size_t n = zy_parse_node_extract_list(&pns->nodes[0], RULE_dotted_as_names, &nodes);
    for (size_t i = 0; i < n; i++) {
        // These are pushed for each module in the list, because every IMPORT_NAME needs its own
        // level and from-list. `import a, b` is therefore two complete imports, with a stored
        // before b is loaded.
        EMIT_ARG(load_const_small_int, 0);          // level
        EMIT_ARG(load_const_tok, ZY_TOKEN_KW_NONE); // no from-list
        qstr q_base = ZY_QSTRnull;
        do_import_name(comp, nodes[i], &q_base);
        compile_store_id(comp, q_base);
    }
}

void compile_import_from(compiler_t *comp, zy_parse_node_struct_t *pns) {
    zy_parse_node_t pn_import_source = pns->nodes[0];

    // The leading dots of a relative import give its level; `...` counts three.
    size_t import_level = 0;
    zy_parse_node_t pn_rel = ZY_PARSE_NODE_NULL;
    bool relative = false;
    // The source is dots alone, as in `from . import x`. The name becomes null, for which
    // do_import_name emits the empty name.
    if (ZY_PARSE_NODE_IS_TOKEN(pn_import_source) ||
        ZY_PARSE_NODE_IS_STRUCT_KIND(pn_import_source, RULE_one_or_more_period_or_ellipsis)) {
        pn_rel = pn_import_source;
        pn_import_source = ZY_PARSE_NODE_NULL;
        relative = true;
    } else if (ZY_PARSE_NODE_IS_STRUCT_KIND(pn_import_source, RULE_import_from_2b)) {
        // Dots followed by a module name, as in `from ..a import x`: the two parts are separated
        // so the dots give the level and the name is imported as usual.
        zy_parse_node_struct_t *pns_2b = (zy_parse_node_struct_t *)pn_import_source;
        pn_rel = pns_2b->nodes[0];
        pn_import_source = pns_2b->nodes[1];
        relative = true;
    }
    if (relative) {
        zy_parse_node_t *nodes;
        size_t n = zy_parse_node_extract_list(&pn_rel, RULE_one_or_more_period_or_ellipsis, &nodes);
        for (size_t i = 0; i < n; i++) {
            // The tokenizer joins three dots into one ellipsis token, so tokens have to be weighed
            // instead of counted: `from ....a import x` arrives as `...` and `.`, giving 3 + 1 =
            // 4.
            import_level += ZY_PARSE_NODE_IS_TOKEN_KIND(nodes[i], ZY_TOKEN_DEL_PERIOD) ? 1 : 3;
        }
    }

    if (ZY_PARSE_NODE_IS_TOKEN_KIND(pns->nodes[1], ZY_TOKEN_OP_STAR)) {
        // A star import binds names that are not known until run time, so it cannot work in a
        // function, whose locals are settled at compile time.
        if (comp->scope_cur->kind != SCOPE_MODULE) {
            compile_syntax_error(comp, (zy_parse_node_t)pns,
                                 ZY_MSG(compile_import_star_not_module));
            return;
        }
        EMIT_ARG(load_const_small_int, (zy_int_t)import_level);
        EMIT_ARG(load_const_str, ZY_QSTR__star_);
        EMIT_ARG(build, 1, ZY_EMIT_BUILD_TUPLE);
        // The name to bind is of no use in a from-import, because the imported names are stored
        // and not the module. The variable is there to satisfy do_import_name.
        qstr dummy_q;
        do_import_name(comp, pn_import_source, &dummy_q);
        EMIT_ARG(import, ZY_QSTRnull, ZY_EMIT_IMPORT_STAR);
        return;
    }

    EMIT_ARG(load_const_small_int, (zy_int_t)import_level);
    zy_parse_node_t *pn_nodes;
    size_t n = zy_parse_node_extract_list(&pns->nodes[1], RULE_import_as_names, &pn_nodes);
    // The names are pushed as strings and gathered into the from-list tuple, which must sit above
    // the level when IMPORT_NAME runs. The original names are used here; aliases matter for the
    // stores alone.
    for (size_t i = 0; i < n; i++) {
        zy_parse_node_struct_t *pns3 = (zy_parse_node_struct_t *)pn_nodes[i];
        EMIT_ARG(load_const_str, ZY_PARSE_NODE_LEAF_ARG(pns3->nodes[0]));
    }
    EMIT_ARG(build, n, ZY_EMIT_BUILD_TUPLE);
    qstr dummy_q;
    do_import_name(comp, pn_import_source, &dummy_q);
    for (size_t i = 0; i < n; i++) {
        zy_parse_node_struct_t *pns3 = (zy_parse_node_struct_t *)pn_nodes[i];
        qstr id2 = ZY_PARSE_NODE_LEAF_ARG(pns3->nodes[0]);
        // Takes one name from the module and leaves the module below it, so the next name can be
        // read from the same object. After the last store the module is still there and is popped.
        EMIT_ARG(import, id2, ZY_EMIT_IMPORT_FROM);
        if (ZY_PARSE_NODE_IS_NULL(pns3->nodes[1])) {
            compile_store_id(comp, id2);
        } else {
            compile_store_id(comp, ZY_PARSE_NODE_LEAF_ARG(pns3->nodes[1]));
        }
    }
    EMIT(pop_top);
}

// ---- compound statements ----

void compile_if_stmt(compiler_t *comp, zy_parse_node_struct_t *pns) {
    uint16_t l_end = comp_next_label(comp);

    // A test known to be false leaves no code for its body, and no failure label is needed, since
    // control simply goes on to the following clauses.
    if (!node_is_const_false(pns->nodes[0])) {
        uint16_t l_fail = comp_next_label(comp);
        c_if_cond(comp, pns->nodes[0], false, l_fail);
        compile_node(comp, pns->nodes[1]);
        // The test cannot fail, so the elif and else clauses can never run and are not compiled.
        if (node_is_const_true(pns->nodes[0])) {
            EMIT_ARG(label_assign, l_end);
            return;
        }
        // The jump over the remaining clauses is needed only if there are any. With a lone `if`,
        // l_fail and l_end fall on the same place and the body can run straight on.
        if (!(ZY_PARSE_NODE_IS_NULL(pns->nodes[2]) && ZY_PARSE_NODE_IS_NULL(pns->nodes[3]))) {
            EMIT_ARG(jump, l_end);
        }
        EMIT_ARG(label_assign, l_fail);
    }

    zy_parse_node_t *pn_elif;
    size_t n_elif = zy_parse_node_extract_list(&pns->nodes[2], RULE_if_stmt_elif_list, &pn_elif);
    for (size_t i = 0; i < n_elif; i++) {
        zy_parse_node_struct_t *pns_elif = (zy_parse_node_struct_t *)pn_elif[i];
        // A false elif is skipped and the search goes on, while a true one, below, closes the
        // statement at once in the way the first test does.
        if (node_is_const_false(pns_elif->nodes[0])) {
            continue;
        }
        uint16_t l_fail = comp_next_label(comp);
        c_if_cond(comp, pns_elif->nodes[0], false, l_fail);
        compile_node(comp, pns_elif->nodes[1]);
        if (node_is_const_true(pns_elif->nodes[0])) {
            EMIT_ARG(label_assign, l_end);
            return;
        }
        EMIT_ARG(jump, l_end);
        EMIT_ARG(label_assign, l_fail);
    }

    compile_node(comp, pns->nodes[3]);
    EMIT_ARG(label_assign, l_end);
}

void compile_while_stmt(compiler_t *comp, zy_parse_node_struct_t *pns) {
    loop_labels_t l = start_break_continue_block(comp);
    // The test sits at the bottom, at the continue label, so a pass costs one conditional jump.
    // The opening jump goes there to test before the first pass. It is left out for `while True`,
    // where the test cannot fail, and a test known to be false leaves just the else body.
    if (!node_is_const_false(pns->nodes[0])) {
        uint16_t top_label = comp_next_label(comp);
        if (!node_is_const_true(pns->nodes[0])) {
            EMIT_ARG(jump, l.continue_label);
        }
        EMIT_ARG(label_assign, top_label);
        compile_node(comp, pns->nodes[1]);
        EMIT_ARG(label_assign, l.continue_label);
        c_if_cond(comp, pns->nodes[0], true, top_label);
    }
    // The outer loop's labels come back before the else body is compiled, so a `break` there
    // leaves the enclosing loop. The break label is placed after the else body, so this loop's own
    // `break` skips it.
    end_break_continue_block(comp, l);
    compile_node(comp, pns->nodes[2]); // else
    EMIT_ARG(label_assign, l.break_label);
}

// `for v in range(...)` with a constant step: the counter lives on the stack, no range object
// is made. The end, unless a small-int constant, is kept on the stack below the counter.
static void compile_for_stmt_optimised_range(compiler_t *comp, zy_parse_node_t pn_var,
                                             zy_parse_node_t pn_start, zy_parse_node_t pn_end,
                                             zy_parse_node_t pn_step, zy_parse_node_t pn_body,
                                             zy_parse_node_t pn_else) {
    loop_labels_t l = start_break_continue_block(comp);
    uint16_t top_label = comp_next_label(comp);
    uint16_t entry_label = comp_next_label(comp);

    bool end_on_stack = !ZY_PARSE_NODE_IS_SMALL_INT(pn_end);
    if (end_on_stack) {
        compile_node(comp, pn_end);
    }
    compile_node(comp, pn_start);
    // Goes to the comparison first, so an empty range such as `range(5, 5)` runs the body zero
    // times and leaves the variable unassigned.
    EMIT_ARG(jump, entry_label);
    EMIT_ARG(label_assign, top_label);
    // The variable gets a copy of the hidden counter, so assigning to it in the body does not
    // alter the number of passes.
    EMIT(dup_top);
    c_assign(comp, pn_var, ASSIGN_STORE);
    compile_node(comp, pn_body);
    // `continue` lands on the step, not on the comparison. Otherwise the counter would stay put
    // and the loop would repeat the same value.
    EMIT_ARG(label_assign, l.continue_label);
    compile_node(comp, pn_step);
    EMIT_ARG(binary_op, ZY_BINARY_OP_INPLACE_ADD);
    EMIT_ARG(label_assign, entry_label);
    if (end_on_stack) {
        // The stack goes from end, counter to end, counter, end, counter, and the swap makes the
        // top pair counter, end. The comparison then has the counter on the left, and the
        // originals stay below for the next pass.
        EMIT(dup_top_two);
        EMIT(rot_two);
    } else {
        EMIT(dup_top);
        compile_node(comp, pn_end);
    }
    // The sign of the step is known now and selects the comparison. `range(5, 0, -2)` compares
    // with MORE: 5, 3 and 1 pass, and -1 > 0 ends the loop.
    if (ZY_PARSE_NODE_LEAF_SMALL_INT(pn_step) >= 0) {
        EMIT_ARG(binary_op, ZY_BINARY_OP_LESS);
    } else {
        EMIT_ARG(binary_op, ZY_BINARY_OP_MORE);
    }
    EMIT_ARG(pop_jump_if, true, top_label);

    // break and continue in the else body belong to the enclosing loop
    end_break_continue_block(comp, l);

    uint16_t end_label = 0;
    if (!ZY_PARSE_NODE_IS_NULL(pn_else)) {
        // The counter (and the end) are dropped before the else body, which may break out of
        // an enclosing loop.
        EMIT(pop_top);
        if (end_on_stack) {
            EMIT(pop_top);
        }
        compile_node(comp, pn_else);
        end_label = comp_next_label(comp);
        EMIT_ARG(jump, end_label);
        // The pops before the else body lowered the compiler's tracked stack depth, but a `break`
        // arrives with the counter, and perhaps the end, still in place. The depth is raised again
        // by 1 or 2 for that path; no instruction is meant to run here.
        EMIT_ARG(adjust_stack_size, 1 + (end_on_stack ? 1 : 0));
    }
    // A `break` comes here to drop the counter and the end. With no else clause, a loop that ends
    // normally falls through to the same pops.
    EMIT_ARG(label_assign, l.break_label);
    EMIT(pop_top);
    if (end_on_stack) {
        EMIT(pop_top);
    }
    if (!ZY_PARSE_NODE_IS_NULL(pn_else)) {
        EMIT_ARG(label_assign, end_label);
    }
}

// A range() argument that can be compiled as a plain expression.
static bool range_arg_is_plain(zy_parse_node_t pn) {
    // Names and constants are not struct nodes and are plain. Starred and keyword arguments are
    // refused, since they have a meaning only within a call; the loop then takes the general path
    // and really calls range.
    if (!ZY_PARSE_NODE_IS_STRUCT(pn)) {
        return true;
    }
    size_t k = ZY_PARSE_NODE_STRUCT_KIND((zy_parse_node_struct_t *)pn);
    return k != RULE_arglist_star && k != RULE_arglist_dbl_star && k != RULE_argument;
}

void compile_for_stmt(compiler_t *comp, zy_parse_node_struct_t *pns) {
    // The counter form is tried first. It needs a simple name as the target and an iterable that
    // is a direct call with a single trailer, so `range(n)[1:]` takes the general path.
    if (ZY_PARSE_NODE_IS_ID(pns->nodes[0]) &&
        ZY_PARSE_NODE_IS_STRUCT_KIND(pns->nodes[1], RULE_atom_expr_normal)) {
        zy_parse_node_struct_t *pns_it = (zy_parse_node_struct_t *)pns->nodes[1];
        if (ZY_PARSE_NODE_IS_ID(pns_it->nodes[0]) &&
            ZY_PARSE_NODE_LEAF_ARG(pns_it->nodes[0]) == ZY_QSTR_range &&
            ZY_PARSE_NODE_IS_STRUCT_KIND(pns_it->nodes[1], RULE_trailer_paren)) {
            zy_parse_node_t pn_range_args = ((zy_parse_node_struct_t *)pns_it->nodes[1])->nodes[0];
            zy_parse_node_t *args;
            size_t n_args = zy_parse_node_extract_list(&pn_range_args, RULE_arglist, &args);
            if (1 <= n_args && n_args <= 3) {
                bool optimize = true;
                // The defaults of range apply until arguments replace them: `range(n)` becomes 0,
                // n, 1 and `range(a, b)` becomes a, b, 1.
                zy_parse_node_t pn_start = zy_parse_node_new_small_int(0);
                zy_parse_node_t pn_end = args[0];
                zy_parse_node_t pn_step = zy_parse_node_new_small_int(1);
                if (n_args >= 2) {
                    pn_start = args[0];
                    pn_end = args[1];
                }
                if (n_args == 3) {
                    pn_step = args[2];
                    // The step must be a non-zero constant because its sign selects the comparison
                    // at compile time. A step of zero goes to the general path, where range itself
                    // raises the ValueError.
                    if (!ZY_PARSE_NODE_IS_SMALL_INT(pn_step) ||
                        ZY_PARSE_NODE_LEAF_SMALL_INT(pn_step) == 0) {
                        optimize = false;
                    }
                }
                if (optimize && range_arg_is_plain(pn_start) && range_arg_is_plain(pn_end)) {
                    compile_for_stmt_optimised_range(comp, pns->nodes[0], pn_start, pn_end, pn_step,
                                                     pns->nodes[2], pns->nodes[3]);
                    return;
                }
            }
        }
    }

    loop_labels_t l = start_break_continue_block(comp);
    // The flag marks the break label seen by nested statements as one that leaves a `for` loop,
    // whose iterator is still on the stack; the break label lies beyond for_iter_end. The copy in
    // l has no flag and is the one placed at the end.
    comp->break_label |= ZY_EMIT_BREAK_FROM_FOR;
    uint16_t pop_label = comp_next_label(comp);

    compile_node(comp, pns->nodes[1]);
    EMIT_ARG(get_iter, true);
    EMIT_ARG(label_assign, l.continue_label);
    // When the iterator is exhausted this jumps to pop_label, and from there the else body runs. A
    // `break` goes past both.
    EMIT_ARG(for_iter, pop_label);
    c_assign(comp, pns->nodes[0], ASSIGN_STORE);
    compile_node(comp, pns->nodes[2]);
    EMIT_ARG(jump, l.continue_label);
    EMIT_ARG(label_assign, pop_label);
    EMIT(for_iter_end);

    end_break_continue_block(comp, l);
    compile_node(comp, pns->nodes[3]); // else
    EMIT_ARG(label_assign, l.break_label);
}

static void compile_try_except(compiler_t *comp, zy_parse_node_t pn_body, size_t n_except,
                               zy_parse_node_t *pn_excepts, zy_parse_node_t pn_else) {
    // Control has three places to go: l1 is the start of the handlers, success_label the else
    // body, and l2, which a finished handler jumps to, the end after the else body.
    uint16_t l1 = comp_next_label(comp);
    uint16_t success_label = comp_next_label(comp);

    compile_increase_except_level(comp, l1, ZY_EMIT_SETUP_BLOCK_EXCEPT);
    compile_node(comp, pn_body);
    EMIT_ARG(pop_except_jump, success_label);

    EMIT_ARG(label_assign, l1);
    EMIT(start_except_handler); // the VM pushed the exception state

    uint16_t l2 = comp_next_label(comp);
    for (size_t i = 0; i < n_except; i++) {
        zy_parse_node_struct_t *pns_except = (zy_parse_node_struct_t *)pn_excepts[i];
        qstr qstr_exception_local = 0;
        uint16_t end_finally_label = comp_next_label(comp);

        if (ZY_PARSE_NODE_IS_NULL(pns_except->nodes[0])) {
            // a bare except catches everything, so nothing may follow it
            if (i + 1 != n_except) {
                compile_syntax_error(comp, pn_excepts[i], ZY_MSG(compile_default_except_not_last));
                // The block opened above is closed before returning, so the except level is
                // balanced even after an error.
                compile_decrease_except_level(comp);
                return;
            }
        } else {
            zy_parse_node_t pns_exception_expr = pns_except->nodes[0];
            if (ZY_PARSE_NODE_IS_STRUCT_KIND(pns_exception_expr, RULE_try_stmt_as_name)) {
                zy_parse_node_struct_t *pns3 = (zy_parse_node_struct_t *)pns_exception_expr;
                pns_exception_expr = pns3->nodes[0];
                qstr_exception_local = ZY_PARSE_NODE_LEAF_ARG(pns3->nodes[1]);
            }
            // The match uses up one copy of the exception. The other remains for the handler's
            // name, for the next clause's test, or for END_FINALLY to raise again.
            EMIT(dup_top);
            compile_node(comp, pns_exception_expr);
            EMIT_ARG(binary_op, ZY_BINARY_OP_EXCEPTION_MATCH);
            EMIT_ARG(pop_jump_if, false, end_finally_label);
        }

        // Zero means the clause has no `as` name. Either way the exception leaves the stack before
        // the handler body runs.
        if (qstr_exception_local == 0) {
            EMIT(pop_top);
        } else {
            compile_store_id(comp, qstr_exception_local);
        }

        // With `as e`, the handler body runs inside a finally that clears e however the body
        // ends.
        uint16_t l3 = 0;
        if (qstr_exception_local != 0) {
            l3 = comp_next_label(comp);
            compile_increase_except_level(comp, l3, ZY_EMIT_SETUP_BLOCK_FINALLY);
        }
        compile_node(comp, pns_except->nodes[1]);
        if (qstr_exception_local != 0) {
            // A None on the stack tells END_FINALLY that the block was reached normally and there
            // is nothing to raise or resume.
            EMIT_ARG(load_const_tok, ZY_TOKEN_KW_NONE);
            EMIT_ARG(label_assign, l3);
            EMIT_ARG(adjust_stack_size, 1); // a return value may be kept here
            // The name is set to None before it is deleted, so the delete succeeds even if the
            // handler body has already run `del e`.
            EMIT_ARG(load_const_tok, ZY_TOKEN_KW_NONE);
            compile_store_id(comp, qstr_exception_local);
            compile_delete_id(comp, qstr_exception_local);
            EMIT_ARG(adjust_stack_size, -1);
            compile_decrease_except_level(comp);
        }
        EMIT_ARG(pop_except_jump, l2);
        EMIT_ARG(label_assign, end_finally_label);
        EMIT_ARG(adjust_stack_size, 1); // the exception instance of a failed match
    }

    compile_decrease_except_level(comp); // END_FINALLY re-raises an unmatched exception
    EMIT(end_except_handler);
    EMIT_ARG(label_assign, success_label);
    // The except block is closed by now, so an exception raised in the else body is not caught by
    // this statement's own handlers.
    compile_node(comp, pn_else);
    EMIT_ARG(label_assign, l2);
}

static void compile_try_finally(compiler_t *comp, zy_parse_node_t pn_body, size_t n_except,
                                zy_parse_node_t *pn_except, zy_parse_node_t pn_else,
                                zy_parse_node_t pn_finally) {
    uint16_t l_finally_block = comp_next_label(comp);
    compile_increase_except_level(comp, l_finally_block, ZY_EMIT_SETUP_BLOCK_FINALLY);
    if (n_except == 0) {
        EMIT_ARG(adjust_stack_size, 3); // the unwind state the VM may keep
        compile_node(comp, pn_body);
        EMIT_ARG(adjust_stack_size, -3);
    } else {
        // The whole try/except is nested in the finally block, so the finally code also runs when
        // a handler or the else body raises.
        compile_try_except(comp, pn_body, n_except, pn_except, pn_else);
    }
    EMIT_ARG(load_const_tok, ZY_TOKEN_KW_NONE);
    EMIT_ARG(label_assign, l_finally_block);
    EMIT_ARG(adjust_stack_size, 1); // a return value may be kept here
    compile_node(comp, pn_finally);
    EMIT_ARG(adjust_stack_size, -1);
    compile_decrease_except_level(comp);
}

void compile_try_stmt(compiler_t *comp, zy_parse_node_struct_t *pns) {
    // The second node has three shapes: a lone finally, except clauses with an else or a finally,
    // or except clauses alone. In the middle shape the else and finally nodes may each be null,
    // and a null finally avoids the outer block.
    zy_parse_node_t pn2 = pns->nodes[1];
    if (ZY_PARSE_NODE_IS_STRUCT_KIND(pn2, RULE_try_stmt_finally)) {
        compile_try_finally(comp, pns->nodes[0], 0, nullptr, ZY_PARSE_NODE_NULL,
                            ((zy_parse_node_struct_t *)pn2)->nodes[0]);
    } else if (ZY_PARSE_NODE_IS_STRUCT_KIND(pn2, RULE_try_stmt_except_and_more)) {
        zy_parse_node_struct_t *pns2 = (zy_parse_node_struct_t *)pn2;
        zy_parse_node_t *pn_excepts;
        size_t n_except =
            zy_parse_node_extract_list(&pns2->nodes[0], RULE_try_stmt_except_list, &pn_excepts);
        if (ZY_PARSE_NODE_IS_NULL(pns2->nodes[2])) {
            compile_try_except(comp, pns->nodes[0], n_except, pn_excepts, pns2->nodes[1]);
        } else {
            compile_try_finally(comp, pns->nodes[0], n_except, pn_excepts, pns2->nodes[1],
                                ((zy_parse_node_struct_t *)pns2->nodes[2])->nodes[0]);
        }
    } else {
        zy_parse_node_t *pn_excepts;
        size_t n_except =
            zy_parse_node_extract_list(&pns->nodes[1], RULE_try_stmt_except_list, &pn_excepts);
        compile_try_except(comp, pns->nodes[0], n_except, pn_excepts, ZY_PARSE_NODE_NULL);
    }
}

static void compile_with_stmt_helper(compiler_t *comp, size_t n, zy_parse_node_t *nodes,
                                     zy_parse_node_t body) {
    // One level of recursion per item, with the body compiled at the innermost. `with a, b:`
    // therefore behaves as `with a:` holding `with b:`, and b is exited before a.
    if (n == 0) {
        compile_node(comp, body);
        return;
    }
    uint16_t l_end = comp_next_label(comp);
    if (ZY_PARSE_NODE_IS_STRUCT_KIND(nodes[0], RULE_with_item)) {
        zy_parse_node_struct_t *pns = (zy_parse_node_struct_t *)nodes[0];
        compile_node(comp, pns->nodes[0]);
        compile_increase_except_level(comp, l_end, ZY_EMIT_SETUP_BLOCK_WITH);
        // The target is assigned inside the protected block, so the manager's __exit__ still runs
        // if the assignment raises. Without a target the result of __enter__ is popped instead.
        c_assign(comp, pns->nodes[1], ASSIGN_STORE);
    } else {
        compile_node(comp, nodes[0]);
        compile_increase_except_level(comp, l_end, ZY_EMIT_SETUP_BLOCK_WITH);
        EMIT(pop_top);
    }
    compile_with_stmt_helper(comp, n - 1, nodes + 1, body);
    EMIT_ARG(with_cleanup, l_end);
    compile_decrease_except_level(comp);
}

void compile_with_stmt(compiler_t *comp, zy_parse_node_struct_t *pns) {
    zy_parse_node_t *nodes;
    size_t n = zy_parse_node_extract_list(&pns->nodes[0], RULE_with_stmt_list, &nodes);
    compile_with_stmt_helper(comp, n, nodes, pns->nodes[1]);
}

// ---- asynchronous statements ----

static void compile_async_for_stmt(compiler_t *comp, zy_parse_node_struct_t *pns) {
    uint16_t while_else_label = comp_next_label(comp);
    uint16_t try_exception_label = comp_next_label(comp);
    uint16_t try_else_label = comp_next_label(comp);
    uint16_t try_finally_label = comp_next_label(comp);

    // The iterator made here stays on the stack for the whole loop. __aiter__ is called but not
    // awaited, unlike __anext__ below.
    compile_node(comp, pns->nodes[1]);
    EMIT_ARG(load_method, ZY_QSTR___aiter__, false);
    EMIT_ARG(call_method, 0, 0, 0);

    loop_labels_t l = start_break_continue_block(comp);
    EMIT_ARG(label_assign, l.continue_label);
    // The except block is opened anew on every pass and covers just the __anext__ step and the
    // store into the target.
    compile_increase_except_level(comp, try_exception_label, ZY_EMIT_SETUP_BLOCK_EXCEPT);
    EMIT(dup_top);
    compile_await_object_method(comp, ZY_QSTR___anext__);
    c_assign(comp, pns->nodes[0], ASSIGN_STORE);
    // Leaves the except block before the loop body, so a StopAsyncIteration raised by the body
    // itself propagates and is not taken for the end of the loop.
    EMIT_ARG(pop_except_jump, try_else_label);

    // StopAsyncIteration ends the loop; anything else propagates.
    EMIT_ARG(label_assign, try_exception_label);
    EMIT(start_except_handler);
    EMIT(dup_top);
    EMIT_ARG(load_global, ZY_QSTR_StopAsyncIteration, ZY_EMIT_IDOP_GLOBAL_GLOBAL);
    EMIT_ARG(binary_op, ZY_BINARY_OP_EXCEPTION_MATCH);
    EMIT_ARG(pop_jump_if, false, try_finally_label);
    EMIT(pop_top);
    EMIT_ARG(pop_except_jump, while_else_label);

    EMIT_ARG(label_assign, try_finally_label);
    EMIT_ARG(adjust_stack_size, 1); // the exception is on the stack when jumping here
    compile_decrease_except_level(comp);
    EMIT(end_except_handler);

    EMIT_ARG(label_assign, try_else_label);
    compile_node(comp, pns->nodes[2]);
    EMIT_ARG(jump, l.continue_label);
    end_break_continue_block(comp, l);

    EMIT_ARG(label_assign, while_else_label);
    compile_node(comp, pns->nodes[3]);
    EMIT_ARG(label_assign, l.break_label);
    // Exhaustion and `break` both arrive here with the iterator still on the stack, so one pop
    // serves both, and the break label needs no ZY_EMIT_BREAK_FROM_FOR flag.
    EMIT(pop_top); // the asynchronous iterator
}

static void compile_async_with_stmt_helper(compiler_t *comp, size_t n, zy_parse_node_t *nodes,
                                           zy_parse_node_t body) {
    if (n == 0) {
        compile_node(comp, body);
        return;
    }
    uint16_t l_finally_block = comp_next_label(comp);
    uint16_t l_aexit_no_exc = comp_next_label(comp);
    uint16_t l_ret_unwind_jump = comp_next_label(comp);
    uint16_t l_end = comp_next_label(comp);

    if (ZY_PARSE_NODE_IS_STRUCT_KIND(nodes[0], RULE_with_item)) {
        zy_parse_node_struct_t *pns = (zy_parse_node_struct_t *)nodes[0];
        compile_node(comp, pns->nodes[0]);
        // A copy is used for __aenter__ and the manager itself stays below, where the exit code
        // finds it when it looks up __aexit__.
        EMIT(dup_top);
        compile_await_object_method(comp, ZY_QSTR___aenter__);
        c_assign(comp, pns->nodes[1], ASSIGN_STORE);
    } else {
        compile_node(comp, nodes[0]);
        EMIT(dup_top);
        compile_await_object_method(comp, ZY_QSTR___aenter__);
        EMIT(pop_top);
    }

    // __aexit__ is looked up only when needed, to keep the stack shallow: values deeper than
    // three are out of reach of the rotations.
    EMIT_ARG(async_with_setup_finally, l_finally_block); // SETUP_FINALLY, stack + 3
    // The block is opened by its own instruction and not by compile_increase_except_level, so the
    // same bookkeeping is done by hand. It pairs with the compile_decrease_except_level at the
    // end.
    comp->cur_except_level += 1;
    if (comp->cur_except_level > comp->scope_cur->exc_stack_size) {
        comp->scope_cur->exc_stack_size = comp->cur_except_level;
    }
    compile_async_with_stmt_helper(comp, n - 1, nodes + 1, body);
    EMIT_ARG(adjust_stack_size, -3);

    // Normal exit: no exception, go to the plain __aexit__ call.
    EMIT_ARG(load_const_tok, ZY_TOKEN_KW_NONE);
    // Turns manager, None into None, manager. The __aexit__ lookup takes the manager from the top
    // and leaves the None for END_FINALLY.
    EMIT(rot_two);
    EMIT_ARG(jump, l_aexit_no_exc);

    // An exception or an unwind arrives here with its value on the stack.
    EMIT_ARG(label_assign, l_finally_block);
    EMIT(dup_top);
    EMIT_ARG(load_global, ZY_QSTR_BaseException, ZY_EMIT_IDOP_GLOBAL_GLOBAL);
    EMIT_ARG(binary_op, ZY_BINARY_OP_EXCEPTION_MATCH);
    EMIT_ARG(pop_jump_if, false, l_ret_unwind_jump);

    // A real exception: __aexit__(type, exc, None) decides whether it is swallowed.
    EMIT(dup_top);
    // Starting from manager, exc, exc, the two rotations give exc, exc, manager, so the method can
    // be looked up on the top value while one exception stays at the bottom for a possible
    // re-raise.
    EMIT(rot_three);
    EMIT(rot_two);
    EMIT_ARG(load_method, ZY_QSTR___aexit__, false);
    // The lookup leaves exc, exc, method, self. Two rotations bring the upper exception over the
    // pair: exc, method, self, exc. The type is then read from a copy and swapped below it, giving
    // the arguments type, exc, None.
    EMIT(rot_three);
    EMIT(rot_three);
    EMIT(dup_top);
    EMIT_ARG(attr, ZY_QSTR___class__, ZY_EMIT_ATTR_LOAD);
    EMIT(rot_two);
    EMIT_ARG(load_const_tok, ZY_TOKEN_KW_NONE);
    EMIT_ARG(call_method, 3, 0, 0);
    compile_yield_from(comp);
    EMIT_ARG(pop_jump_if, false, l_end); // a false result re-raises
    // A true result swallows the exception: it is popped and None put in its place, so END_FINALLY
    // carries on normally.
    EMIT(pop_top);
    EMIT_ARG(load_const_tok, ZY_TOKEN_KW_NONE);
    EMIT_ARG(jump, l_end);
    EMIT_ARG(adjust_stack_size, 2);

    // A return or unwind: call __aexit__(None, None, None) and carry on with the unwind.
    EMIT_ARG(label_assign, l_ret_unwind_jump);
    // Two rotations lift the manager over the two values that describe the unwind, which stay
    // below, untouched, for END_FINALLY to resume.
    EMIT(rot_three);
    EMIT(rot_three);
    EMIT_ARG(label_assign, l_aexit_no_exc);
    EMIT_ARG(load_method, ZY_QSTR___aexit__, false);
    EMIT_ARG(load_const_tok, ZY_TOKEN_KW_NONE);
    EMIT(dup_top);
    EMIT(dup_top);
    EMIT_ARG(call_method, 3, 0, 0);
    compile_yield_from(comp);
    EMIT(pop_top);
    // The unwind path leaves two values and the other paths one. The tracked depth followed the
    // unwind path, so it is lowered by one to agree with the depth at l_end.
    EMIT_ARG(adjust_stack_size, -1);

    EMIT_ARG(label_assign, l_end);
    compile_decrease_except_level(comp);
}

void compile_async_stmt(compiler_t *comp, zy_parse_node_struct_t *pns) {
    zy_parse_node_struct_t *pns0 = (zy_parse_node_struct_t *)pns->nodes[0];
    if (ZY_PARSE_NODE_STRUCT_KIND(pns0) == RULE_funcdef) {
        // Must come before the flags are set, since the scope is read from nodes[4] after this
        // call. The flags are then added to those the scope already has.
        compile_funcdef(comp, pns0);
        scope_t *fscope = (scope_t *)pns0->nodes[4];
        fscope->scope_flags |= ZY_SCOPE_FLAG_GENERATOR | ZY_SCOPE_FLAG_ASYNC;
        return;
    }
    // Tests the generator flag, which an `async def` receives above, because the await steps of
    // `async for` and `async with` suspend the function as a yield does.
    if (!(comp->scope_cur->scope_flags & ZY_SCOPE_FLAG_GENERATOR)) {
        compile_syntax_error(comp, (zy_parse_node_t)pns0, ZY_MSG(compile_async_outside_async));
        return;
    }
    if (ZY_PARSE_NODE_STRUCT_KIND(pns0) == RULE_for_stmt) {
        compile_async_for_stmt(comp, pns0);
    } else {
        zy_assert(ZY_PARSE_NODE_STRUCT_KIND(pns0) == RULE_with_stmt);
        zy_parse_node_t *nodes;
        size_t n = zy_parse_node_extract_list(&pns0->nodes[0], RULE_with_stmt_list, &nodes);
        compile_async_with_stmt_helper(comp, n, nodes, pns0->nodes[1]);
    }
}
