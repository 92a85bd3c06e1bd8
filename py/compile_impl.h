#pragma once
// Internal header of the compiler, shared by its three files: compile.cpp (driver, scopes,
// identifiers, definitions), compile_stmt.cpp (statements) and compile_expr.cpp (expressions).
// Not for use outside the compiler.
//
// Design note. Every handler runs once per pass (scope, stack size, code size, emit) over the
// same tree and must make the same decisions each time, so that labels, child indexes and
// stack counts agree between passes. Errors are recorded, not raised: the first SyntaxError is
// kept in the compiler state and the driver raises it after the passes stop.

#include "py/compile.h"
#include "py/emitbc.h"
#include "py/parse.h"
#include "py/scope.h"

struct compressed_string;

#define INVALID_LABEL (0xffff)

struct compiler_t {
    bool is_repl;
    uint8_t pass; // ZY_PASS_*
    bool have_star;
    zy_obj_t compile_error; // the first SyntaxError, or null
    size_t compile_error_line;

    uint16_t next_label;
    uint16_t num_dict_params;
    uint16_t num_default_params;

    uint16_t break_label; // bit 15 (ZY_EMIT_BREAK_FROM_FOR) marks a break out of a for loop
    uint16_t continue_label;
    uint16_t cur_except_level;
    uint16_t break_continue_except_level;

    scope_t *scope_head;
    scope_t *scope_cur;

    emit_t *emit;
    zy_emit_common_t emit_common;
};

// ---- emitter calls ----
// Once an error is recorded nothing more is emitted: the compilation is abandoned at the end of
// the pass, and code after an error need not keep the emitter's stack count consistent.
#define EMIT(fun) (comp->compile_error == ZY_OBJ_NULL ? zy_emit_bc_##fun(comp->emit) : (void)0)
#define EMIT_ARG(fun, ...)                                                                         \
    (comp->compile_error == ZY_OBJ_NULL ? zy_emit_bc_##fun(comp->emit, __VA_ARGS__) : (void)0)

// ---- shared between the compiler's files ----

// Records a SyntaxError unless one is already pending; takes the line from pn when it is a
// struct node.
void compile_syntax_error(compiler_t *comp, zy_parse_node_t pn, const compressed_string *msg);
void compile_error_set_line(compiler_t *comp, zy_parse_node_t pn);

inline uint16_t comp_next_label(compiler_t *comp) {
    return comp->next_label++;
}

void compile_node(compiler_t *comp, zy_parse_node_t pn);
void compile_load_id(compiler_t *comp, qstr qst);
void compile_store_id(compiler_t *comp, qstr qst);
void compile_delete_id(compiler_t *comp, qstr qst);

// A new scope for pn, appended to the compilation's list (pass 1 only).
scope_t *scope_new_and_link(compiler_t *comp, scope_kind_t kind, zy_parse_node_t pn,
                            uint16_t emit_options);
void close_over_variables_etc(compiler_t *comp, scope_t *this_scope, size_t n_pos_defaults,
                              size_t n_kw_defaults);
// The name of a funcdef / classdef after creating (pass 1) or fetching its scope and making
// the function or class body function on the stack.
qstr compile_funcdef_helper(compiler_t *comp, zy_parse_node_struct_t *pns, uint16_t emit_options);
qstr compile_classdef_helper(compiler_t *comp, zy_parse_node_struct_t *pns, uint16_t emit_options);
// A comprehension of the given kind in the enclosing scope: pns holds the element (or a
// dictorsetmaker_item for a dictionary) and the comp_for node.
void compile_comprehension(compiler_t *comp, zy_parse_node_struct_t *pns, scope_kind_t kind);
// The loops of a comprehension inside its own scope.
void compile_scope_comp_iter(compiler_t *comp, zy_parse_node_struct_t *pns_comp_for,
                             zy_parse_node_t pn_inner_expr, int for_depth);
void compile_declare_global(compiler_t *comp, zy_parse_node_t pn, id_info_t *id_info);
void compile_declare_nonlocal(compiler_t *comp, zy_parse_node_t pn, id_info_t *id_info);
void compile_declare_global_or_nonlocal(compiler_t *comp, zy_parse_node_t pn, id_info_t *id_info,
                                        bool is_global);

// Conditions: jump to label when the truth of pn equals jump_if.
void c_if_cond(compiler_t *comp, zy_parse_node_t pn, bool jump_if, int label);

enum assign_kind_t { ASSIGN_STORE, ASSIGN_AUG_LOAD, ASSIGN_AUG_STORE };
void c_assign(compiler_t *comp, zy_parse_node_t pn, assign_kind_t kind);

void compile_trailer_paren_helper(compiler_t *comp, zy_parse_node_t pn_arglist, bool is_method_call,
                                  int n_positional_extra);
void compile_atom_expr_await(compiler_t *comp, zy_parse_node_struct_t *pns);
void compile_yield_from(compiler_t *comp);
void compile_await_object_method(compiler_t *comp, qstr method);

bool node_is_const_false(zy_parse_node_t pn);
bool node_is_const_true(zy_parse_node_t pn);

// ---- handlers (rule id -> handler table in compile.cpp) ----
#define COMPILE_HANDLERS(X)                                                                        \
    X(generic_all_nodes)                                                                           \
    X(decorated)                                                                                   \
    X(funcdef)                                                                                     \
    X(expr_stmt)                                                                                   \
    X(generic_tuple)                                                                               \
    X(del_stmt)                                                                                    \
    X(break_cont_stmt)                                                                             \
    X(return_stmt)                                                                                 \
    X(yield_stmt)                                                                                  \
    X(raise_stmt)                                                                                  \
    X(import_name)                                                                                 \
    X(import_from)                                                                                 \
    X(global_nonlocal_stmt)                                                                        \
    X(assert_stmt)                                                                                 \
    X(async_stmt)                                                                                  \
    X(if_stmt)                                                                                     \
    X(while_stmt)                                                                                  \
    X(for_stmt)                                                                                    \
    X(try_stmt)                                                                                    \
    X(with_stmt)                                                                                   \
    X(namedexpr)                                                                                   \
    X(test_if_expr)                                                                                \
    X(lambdef)                                                                                     \
    X(or_and_test)                                                                                 \
    X(not_test_2)                                                                                  \
    X(comparison)                                                                                  \
    X(star_expr)                                                                                   \
    X(binary_op)                                                                                   \
    X(term)                                                                                        \
    X(factor_2)                                                                                    \
    X(power)                                                                                       \
    X(atom_expr_normal)                                                                            \
    X(atom_paren)                                                                                  \
    X(atom_bracket)                                                                                \
    X(atom_brace)                                                                                  \
    X(trailer_paren)                                                                               \
    X(trailer_bracket)                                                                             \
    X(trailer_period)                                                                              \
    X(subscript)                                                                                   \
    X(dictorsetmaker_item)                                                                         \
    X(classdef)                                                                                    \
    X(yield_expr)                                                                                  \
    X(const_object)

#define COMPILE_DECLARE_HANDLER(name)                                                              \
    void compile_##name(compiler_t *comp, zy_parse_node_struct_t *pns);
COMPILE_HANDLERS(COMPILE_DECLARE_HANDLER)
#undef COMPILE_DECLARE_HANDLER
